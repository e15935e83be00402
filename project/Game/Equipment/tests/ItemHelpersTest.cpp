/*
 * Checks the small helpers used by items: zoom stepping and zoom bounds, the filter that skips
 * listed objects, the spring and the signed random number. Settings are built in memory and read
 * into a zoom helper, which is then driven past both ends of its range. The filter is fed
 * stand-alone physics instances whose kind and owner the test picks.
 */
#include "Base/PropertyContainer.h"
#include "Game/Equipment/Item/IgnoreFilter.h"
#include "Game/Equipment/Item/ItemMath.h"
#include "Game/Equipment/Item/ZoomHelper.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Physics/PfxInstance.h"

#include <gtest/gtest.h>

namespace
{
uint32_t HelperKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Answers yes to exactly one type code, so a test can present the same owner once as a rigid body
// and once as a character.
class CKindInstance final : public IPfxInstance
{
public:
    explicit CKindInstance(int32_t kind) : m_kind(kind) {}
    bool IsOfType(int32_t code) const override { return code == m_kind; }

private:
    int32_t m_kind;
};

class CPlainObject final : public CPhysicsGameObject
{
};
} // namespace

TEST(ZoomHelperTest, StepListKeepsFourAndStepsStayInRange)
{
    CPropertyContainer settings;
    // Six steps are offered and the first four are kept, so index 3 is the last one and holds 8.
    // Six zoom calls in either direction run past the end and must stop there.
    const float steps[] = {2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f};
    CPropertyValue list;
    list.SetFloatList(steps, 6);
    settings.SetValue(HelperKey("zoom_steps"), list);
    settings.SetString(HelperKey("overlay_id"), "scope_overlay");
    CZoomHelper zoom;
    ReadZoomSettings(settings, zoom);
    EXPECT_EQ(zoom.GetStepCount(), 4);
    EXPECT_EQ(zoom.GetOverlayId(), "scope_overlay");
    for (int i = 0; i < 6; ++i)
        zoom.ZoomIn(0.1f);
    EXPECT_EQ(zoom.GetStepIndex(), 3);
    EXPECT_FLOAT_EQ(zoom.GetCurrentZoom(), 8.0f);
    for (int i = 0; i < 6; ++i)
        zoom.ZoomOut(0.1f);
    EXPECT_EQ(zoom.GetStepIndex(), 0);
}

TEST(ZoomHelperTest, ContinuousBoundsBecomeExponentsAndClamp)
{
    struct SCase
    {
        float value;
        int32_t exponent;
    };
    // The bound is the base-2 logarithm cut to a whole number and never below 1: 12 gives 3, 16.9
    // gives 4, and 0.5 or a negative value gives 1.
    for (const SCase& row : {SCase{1.0f, 1}, SCase{2.0f, 1}, SCase{8.0f, 3}, SCase{12.0f, 3}, SCase{0.5f, 1},
                             SCase{-4.0f, 1}, SCase{16.9f, 4}})
        EXPECT_EQ(ZoomBoundExponent(row.value), row.exponent) << row.value;

    CPropertyContainer settings;
    settings.SetFloat(HelperKey("min_zoom"), 2.0f);
    settings.SetFloat(HelperKey("max_zoom"), 12.0f);
    settings.SetFloat(HelperKey("zoom_speed"), 1.0f);
    CZoomHelper zoom;
    ReadZoomSettings(settings, zoom);
    EXPECT_FALSE(zoom.IsStepped());
    EXPECT_FLOAT_EQ(zoom.GetCurrentZoom(), 1.0f);
    zoom.ZoomOut(5.0f);
    EXPECT_FLOAT_EQ(zoom.GetCurrentZoom(), 1.0f);
    // The bounds 2 and 12 have become 1 and 3. At speed 1 this adds 1.5 to the current 1, giving
    // 2.5, and the next call would reach 12.5 but is held at 3.
    zoom.ZoomIn(1.5f);
    EXPECT_FLOAT_EQ(zoom.GetCurrentZoom(), 2.5f);
    zoom.ZoomIn(10.0f);
    EXPECT_FLOAT_EQ(zoom.GetCurrentZoom(), 3.0f);
}

TEST(IgnoreFilterTest, ListedObjectsAreSkippedButCharactersAreAlwaysHit)
{
    auto shooter = std::make_shared<CPlainObject>();
    shooter->SetObjectId(0x4711u, 1u);
    auto other = std::make_shared<CPlainObject>();
    other->SetObjectId(0x4712u, 1u);

    CIgnoreFilter filter(0x100u);
    filter.Ignore(0x4711u);
    CKindInstance body(E_PFX_RIGID_BODY);
    body.SetOwner(shooter.get());
    EXPECT_FALSE(filter.AcceptInstance(body));
    body.SetOwner(other.get());
    EXPECT_TRUE(filter.AcceptInstance(body));
    // Has the same ignored owner as the rejected rigid body, so the kind alone makes the
    // difference.
    CKindInstance character(E_PFX_CHARACTER);
    character.SetOwner(shooter.get());
    EXPECT_TRUE(filter.AcceptInstance(character));
}

TEST(ItemMathTest, SpringSettlesOnTargetAndRandomStaysSigned)
{
    SSpringStep spring{4.0f, 1.0f};
    // 400 steps of 0.01 s give the spring 4 s to settle.
    for (int i = 0; i < 400; ++i)
        spring.Step(2.0f, 0.01f);
    EXPECT_NEAR(spring.position, 2.0f, 1e-3f);

    uint32_t seed = 0;
    // The first draw of the C run-time generator from seed 0 is 38.
    EXPECT_FLOAT_EQ(SignedRandomFloat(seed), 38.0f / 32767.0f * 2.0f - 1.0f);
    // The generator computes seed * 214013 + 2531011, so seed 0 becomes 2531011. Its upper bits,
    // 2531011 / 65536 cut to a whole number, are the 38 used above.
    EXPECT_EQ(seed, 2531011u);
    for (int i = 0; i < 1000; ++i)
    {
        const float value = SignedRandomFloat(seed);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 1.0f);
    }
}
