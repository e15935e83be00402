/*
 * Checks how binoculars measure the distance to what the view line meets, with no physics world
 * behind them. A line probe holds surfaces at set distances and answers the rays that RangeCheck
 * casts. Three tests call RangeCheck directly and read back the range or the range point; the last
 * sets a camera manager, then goes through a holder, Equip and UpdateHeldItem.
 */
#include "Game/Equipment/Item/Binoculars.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Graphics/CameraManager.h"
#include "Physics/RaycastFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
uint32_t OpticsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Surfaces along the view line at distances from the eye; foliage is
// marked for rays to pass.
class CLineProbe final : public IRangeProbe
{
public:
    struct SSurface
    {
        float distance;
        bool passThrough;
    };
    // Surfaces are tried in list order and the first within reach wins, so lists must run from
    // near to far. A ray restarted further along sees what is left: from 50 ahead, a surface at
    // 120 lies 70 away, and a length of 100 makes the fraction 0.7.
    bool CastRay(const SPfxRay& ray, float length, SPfxRayResult& result) const override
    {
        ++rays;
        const float start = CVector3f::Dot(ray.origin - eye, ray.direction);
        for (const SSurface& surface : surfaces)
        {
            const float along = surface.distance - start;
            // Both ends count, so a ray that starts exactly on a surface hits it again at fraction
            // zero.
            if (along < 0.0f || along > length)
                continue;
            result.fraction = along / length;
            m_lastPassThrough = surface.passThrough;
            return true;
        }
        return false;
    }
    uint32_t GetMaterialWord(const SPfxRayResult&) const override
    {
        return m_lastPassThrough ? CBinoculars::kPassThroughBit | 5u : 1u;
    }

    CVector3f eye;
    std::vector<SSurface> surfaces;
    mutable int rays = 0;

private:
    // Set by the last hit and read by GetMaterialWord, which ignores the result passed to it, so
    // the material must be asked for before the next cast.
    mutable bool m_lastPassThrough = false;
};

// A holder that looks through its optics.
class CLookingCharacter final : public CCharacter
{
public:
    bool IsUsingOptics() const override { return true; }
};

// The check interval is fixed at one second, which MeasuresOnceAnInterval counts on.
std::unique_ptr<CBinoculars> MakeBinoculars(bool rangeFinder, float maxRange = 1500.0f)
{
    CPropertyContainer settings;
    settings.SetInt(OpticsKey("range_finder"), rangeFinder ? 1 : 0);
    settings.SetFloat(OpticsKey("max_range"), maxRange);
    settings.SetFloat(OpticsKey("range_check_interval"), 1.0f);
    auto binoculars = std::make_unique<CBinoculars>();
    binoculars->Setup(0, settings);
    return binoculars;
}

const CVector3f kViewForward(0.0f, 0.0f, -1.0f);
} // namespace

TEST(BinocularsTest, RangeLooksPastFoliageUpToThreeRays)
{
    struct SCase
    {
        const char* name;
        std::vector<CLineProbe::SSurface> surfaces;
        float maxRange;
        float expected;
    };
    // With three foliage layers the rays end at 10, 20 and 30, so the rock at 40 is never reached.
    const SCase cases[] = {
        {"foliage before rock", {{20.0f, true}, {80.0f, false}}, 1500.0f, 80.0f},
        {"nothing in range", {}, 1500.0f, -1.0f},
        {"rock beyond the range", {{1600.0f, false}}, 1500.0f, -1.0f},
        // Each ray has the full range from its own start.
        {"past foliage beyond the range", {{50.0f, true}, {120.0f, false}}, 100.0f, 120.0f},
        // The third pass-through surface ends the measurement: the old
        // reading (here the initial one) stays.
        {"three foliage layers",
         {{10.0f, true}, {20.0f, true}, {30.0f, true}, {40.0f, false}},
         1500.0f,
         7.0f},
    };
    for (const SCase& c : cases)
    {
        auto binoculars = MakeBinoculars(true, c.maxRange);
        // Seven is neither a surface distance nor the -1 of a miss, so a kept reading can be told
        // from a new one.
        binoculars->SetRange(7.0f);
        CLineProbe probe;
        probe.surfaces = c.surfaces;
        binoculars->RangeCheck(0.1f, probe.eye, kViewForward, probe);
        EXPECT_NEAR(binoculars->GetRange(), c.expected, 0.01f) << c.name;
        EXPECT_LE(probe.rays, CBinoculars::kMaxRays) << c.name;
    }
}

TEST(BinocularsTest, RangePointIsTheSurfaceBehindFoliage)
{
    auto binoculars = MakeBinoculars(true);
    CLineProbe probe;
    probe.eye = CVector3f(5.0f, 2.0f, 0.0f);
    probe.surfaces = {{20.0f, true}, {80.0f, false}};
    binoculars->RangeCheck(0.1f, probe.eye, kViewForward, probe);
    // Forward is negative z, so 80 along the view from z 0 gives -80.
    const CVector3f point = binoculars->GetRangePoint();
    EXPECT_NEAR(point.x, 5.0f, 1e-3f);
    EXPECT_NEAR(point.y, 2.0f, 1e-3f);
    EXPECT_NEAR(point.z, -80.0f, 1e-3f);
}

TEST(BinocularsTest, MeasuresOnceAnInterval)
{
    auto binoculars = MakeBinoculars(true);
    CLineProbe probe;
    probe.surfaces = {{30.0f, false}};
    binoculars->RangeCheck(0.25f, probe.eye, kViewForward, probe);
    EXPECT_FLOAT_EQ(binoculars->GetRange(), 30.0f);
    probe.surfaces = {{60.0f, false}};
    // The first call measured at once. Three more quarter seconds make 0.75, short of the
    // interval, so the moved surface goes unseen; the fifth call completes the second and reads
    // 60.
    for (int i = 0; i < 3; ++i)
    {
        binoculars->RangeCheck(0.25f, probe.eye, kViewForward, probe);
        EXPECT_FLOAT_EQ(binoculars->GetRange(), 30.0f) << "step " << i;
    }
    binoculars->RangeCheck(0.25f, probe.eye, kViewForward, probe);
    EXPECT_FLOAT_EQ(binoculars->GetRange(), 60.0f);
}

TEST(BinocularsTest, HeldToTheEyeOnlyARangeFinderMeasures)
{
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    for (const bool rangeFinder : {true, false})
    {
        auto binoculars = MakeBinoculars(rangeFinder);
        CLookingCharacter holder;
        CLineProbe probe;
        probe.surfaces = {{45.0f, false}};
        binoculars->SetRangeProbe(&probe);
        binoculars->SetHolder(&holder);
        binoculars->Equip(9);
        ASSERT_TRUE(binoculars->IsEnabled());
        ASSERT_EQ(binoculars->HasRangeFinder(), rangeFinder);
        binoculars->UpdateHeldItem(0.016f, false);
        EXPECT_FLOAT_EQ(binoculars->GetRange(), rangeFinder ? 45.0f : -1.0f) << rangeFinder;
        // The binoculars are declared before the holder and outlive it, so the pointer is dropped
        // while the holder still exists.
        binoculars->SetHolder(nullptr);
    }
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
}
