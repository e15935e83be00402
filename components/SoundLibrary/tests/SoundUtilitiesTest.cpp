/*
 * Checks the sound utilities that work on plain values: box polygons, thresholded channels, play
 * conditions and random variation. They need no sound system or core. A condition is evaluated
 * against a minimal instance that is either at a fixed position or has no 3D interface. The random
 * checks seed the platform generator first and set another seed at the end.
 */
#include "SoundLibrary/SoundUtilities.h"
#include "SoundLibrary/SoundInterfaces.h"

#include "Base/Vector.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace NSoundLibrary;

// An instance that is only a place in the world (or nowhere).
class CPositionedInstance final : public ISoundInstance, public ISound3DInterface
{
public:
    explicit CPositionedInstance(bool placed, CVector3f position = {})
        : m_placed(placed), m_position(position)
    {
    }

    // An unplaced instance answers null here, which is how code under test learns that it has no
    // position.
    ISound3DInterface* Get3DInterfacePointer() override { return m_placed ? this : nullptr; }
    CVector3f GetPosition() const override { return m_position; }

    void SetMixer(const std::shared_ptr<IMixer>&) override {}
    void DetachFromMixer() override {}
    void SetIgnoreMixerModulation(bool) override {}
    void SetMixerGains(float, float) override {}
    void Clone(std::shared_ptr<ISoundInstance>&) override {}
    float GetParameterValue(int32_t) const override { return 0.0f; }
    void SetParameterValue(int32_t, float) override {}
    void KeyOff(int32_t) override {}
    int32_t GetParameterIndex(const std::string&) const override { return -1; }
    std::string GetParameterName(int32_t) const override { return {}; }
    int32_t GetNumParameters() const override { return 0; }
    void GetParameterRange(int32_t, float&, float&) const override {}
    bool Start() override { return false; }
    bool Stop(bool) override { return false; }
    bool IsPlaying() const override { return false; }
    bool SetPaused(bool) override { return false; }
    bool IsPaused() const override { return false; }
    void AddPlayCondition(const SSoundCondition&) override {}
    void ClearPlayConditions() override {}
    std::weak_ptr<ISound2DInterface> Get2DInterface() override { return {}; }
    ISound2DInterface* Get2DInterfacePointer() override { return nullptr; }
    std::weak_ptr<ISound3DInterface> Get3DInterface() override { return {}; }
    std::weak_ptr<ISound> GetSound() override { return {}; }
    void SetUserData(void*) override {}
    void GetUserData(void*& out) const override { out = nullptr; }
    void SetSyncPointCallback(SoundSyncPointCallback, void*) override {}
    void Reset() override {}
    void Update(float) override {}
    std::weak_ptr<ISound3DInterface> Get3DInterfaceWeak() override { return {}; }
    float GetScale() const override { return 1.0f; }
    void SetScale(float) override {}
    CVector3f GetVelocity() const override { return {}; }
    CVector3f GetVector() const override { return {}; }
    // The setters do nothing, so the position given to the constructor stays for the life of the
    // object.
    void SetPosition(const CVector3f&) override {}
    void SetVelocity(const CVector3f&) override {}
    void SetVector(const CVector3f&) override {}
    float GetDirectOcclusion() const override { return 0.0f; }
    float GetReverbOcclusion() const override { return 0.0f; }
    void SetDirectOcclusion(float) override {}
    void SetReverbOcclusion(float) override {}

private:
    bool m_placed;
    CVector3f m_position;
};

void ExpectCorners(const SoundPolygon& polygon, std::initializer_list<CVector3f> corners)
{
    // A failed ASSERT leaves only this helper and the calling test goes on, but it does prevent
    // reading past the end of the polygon.
    ASSERT_EQ(polygon.size(), corners.size());
    size_t i = 0;
    for (const CVector3f& corner : corners)
    {
        // Exact comparison is fine, since the corners are the box's own coordinates taken over
        // without arithmetic. The order matters too, because corners are compared index by index.
        EXPECT_EQ(polygon[i].x, corner.x) << i;
        EXPECT_EQ(polygon[i].y, corner.y) << i;
        EXPECT_EQ(polygon[i].z, corner.z) << i;
        ++i;
    }
}
} // namespace

TEST(SoundUtilities, BoxPolygonsRunTheirPairsTheSameWayRound)
{
    // The vector starts with two empty polygons and must end with six, not eight, so the function
    // replaces the contents instead of appending.
    std::vector<SoundPolygon> box(2);
    MakeBoxPolygons(box, 0, 0, 0, 1, 2, 3);
    ASSERT_EQ(box.size(), 6u);
    // Faces i and i + 3 lie opposite each other: y = 0 and y = 2, z = 0 and z = 3, x = 0 and x =
    // 1. Both faces of a pair turn the same way, so their normals are parallel: for faces 0 and 3
    // both point along +y.
    ExpectCorners(box[0], {{0, 0, 0}, {0, 0, 3}, {1, 0, 3}, {1, 0, 0}});
    ExpectCorners(box[1], {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 0, 0}});
    ExpectCorners(box[2], {{0, 0, 0}, {0, 0, 3}, {0, 2, 3}, {0, 2, 0}});
    ExpectCorners(box[3], {{1, 2, 3}, {1, 2, 0}, {0, 2, 0}, {0, 2, 3}});
    ExpectCorners(box[4], {{1, 2, 3}, {1, 0, 3}, {0, 0, 3}, {0, 2, 3}});
    ExpectCorners(box[5], {{1, 2, 3}, {1, 2, 0}, {1, 0, 0}, {1, 0, 3}});
}

TEST(SoundUtilities, ThresholdedChannelsTakeOnlyChangesAboveTheThreshold)
{
    SThresholdedChannels channels;
    channels.current = {0.0f, 0.0f};
    // The first number is a fixed threshold and the second is multiplied by the call's last
    // argument. Channel 0 gets 0.1 + 0 * 0 = 0.1, channel 1 gets 0 + 0.5 * 2 = 1.0.
    channels.thresholds = {{0.1f, 0.0f}, {0.0f, 0.5f}};
    SetChannelValueThresholded(channels, 0, 0.1f, 0.0f);
    EXPECT_EQ(channels.current[0], 0.0f) << "a change of the threshold itself is ignored";
    EXPECT_EQ(channels.dirtyMask, 0u);
    SetChannelValueThresholded(channels, 0, 0.11f, 0.0f);
    EXPECT_EQ(channels.current[0], 0.11f);
    EXPECT_EQ(channels.dirtyMask, 0x1u);
    SetChannelValueThresholded(channels, 1, 0.9f, 2.0f); // threshold 1.0
    EXPECT_EQ(channels.current[1], 0.0f);
    SetChannelValueThresholded(channels, 1, 1.5f, 2.0f);
    EXPECT_EQ(channels.current[1], 1.5f);
    // Each accepted change sets the bit of its channel and keeps earlier ones: 1 for channel 0
    // plus 2 for channel 1 gives 3.
    EXPECT_EQ(channels.dirtyMask, 0x3u);
    SetChannelValueThresholded(channels, 7, 5.0f, 0.0f);
    EXPECT_EQ(channels.dirtyMask, 0x3u) << "a channel outside the arrays is ignored";
}

TEST(SoundUtilities, HeightConditionIsStrictlyAboveAndNeedsAPlace)
{
    // Kind 1 compares the height y with 10 and yields 7 above it, otherwise 3. Exactly 10 is not
    // above, and an instance without a position also gets 3.
    const SSoundCondition height{1, 10.0f, 7, 3};
    CPositionedInstance at(true, CVector3f(0.0f, 10.0f, 0.0f));
    CPositionedInstance above(true, CVector3f(0.0f, 10.001f, 0.0f));
    CPositionedInstance nowhere(false);
    EXPECT_EQ(EvaluateSoundCondition(height, at), 3);
    EXPECT_EQ(EvaluateSoundCondition(height, above), 7);
    EXPECT_EQ(EvaluateSoundCondition(height, nowhere), 3);
    // The height would easily pass a limit of -100, so the answer 3 can come only from the unknown
    // kind.
    EXPECT_EQ(EvaluateSoundCondition(SSoundCondition{5, -100.0f, 7, 3}, above), 3) << "an unknown kind";
}

TEST(SoundUtilities, RandomVariationStaysInItsRange)
{
    // A fixed seed makes the 200 rounds repeat the same values on each run.
    NPlatform::SRand(7);
    EXPECT_EQ(RandomAroundCentre({4.0f, 0.0f}), 4.0f);
    for (int i = 0; i < 200; ++i)
    {
        const float value = RandomAroundCentre({1.0f, 0.5f});
        EXPECT_GE(value, 0.5f);
        EXPECT_LE(value, 1.5f);
        // The order is centre, lowest, highest, spread. Unclamped values could run from 0.5 to
        // 1.5, so both limits, 0.8 and 1.1, can take effect.
        const float clamped = RandomAroundCentreClamped({1.0f, 0.8f, 1.1f, 0.5f});
        EXPECT_GE(clamped, 0.8f);
        EXPECT_LE(clamped, 1.1f);
        const float angle = RandomAngle(0.5f);
        // The argument is a fraction of pi, so 0.5 allows angles up to a quarter turn either way.
        EXPECT_LE(std::abs(angle), 0.5f * 3.1415927f);
    }
    // The generator's state is shared, so a known seed is set again for whatever runs next.
    NPlatform::SRand(1);
}
