/*
 * Checks sampling of clips, playback with looping and easing, poses held in local and model space,
 * and the inverse of a bone transform. The clip and control tests mostly run on the small clip
 * from MakeBinding, so expected values can be worked out by hand from x = 2 * time. Callbacks are
 * checked through a listener that stores what it is told. Every test builds its own objects, so
 * the tests can run in any order.
 */
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationControl.h"
#include "platform/Animation/Pose.h"
#include "platform/Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NPlatform;

namespace
{
// Rotation and scale keep the defaults of SQsTransform, so only the position matters in the
// comparisons.
SQsTransform At(float x, float y = 0.0f, float z = 0.0f)
{
    SQsTransform t;
    t.translation = {x, y, z};
    return t;
}

// A quaternion holds the half angle: sine on the axis, cosine in w. A turn of pi gives y = 1 and w
// = 0, apart from rounding.
SAnimQuat AboutY(float radians) { return {0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)}; }

// One track moving from x = 0 to x = 2 over a 1 s clip of three frames.
std::shared_ptr<SAnimBinding> MakeBinding(float duration = 1.0f)
{
    auto clip = std::make_shared<SAnimClip>();
    clip->duration = duration;
    clip->trackCount = 1;
    clip->frameCount = 3;
    // One key per frame for the single track. With the default duration the frames lie at 0, 0.5
    // and 1 s.
    clip->keys = {At(0), At(1), At(2)};
    clip->annotationNames = {""};
    auto binding = std::make_shared<SAnimBinding>();
    binding->animation = clip;
    // Track 0 drives bone 0.
    binding->trackToBone = {0};
    return binding;
}

// Keeps the loop count of each callback in order, so a test sees both how often the control called
// and with what number.
struct SRecordingListener : IAnimControlListener
{
    void LoopOverflow(CAnimControl&, float, int loops) override { overflows.push_back(loops); }
    void LoopUnderflow(CAnimControl&, float, int loops) override { underflows.push_back(loops); }
    void EasedIn(CAnimControl&) override { ++easedIn; }
    void EasedOut(CAnimControl&) override { ++easedOut; }
    std::vector<int> overflows, underflows;
    int easedIn = 0, easedOut = 0;
};
} // namespace

TEST(AnimClip, SamplesLinearlyAndClampsOutsideTheClip)
{
    const auto binding = MakeBinding();
    SQsTransform out[1];
    // 0.25 s lies halfway between the keys at 0 and 0.5 s, hence x = 0.5. Times outside the clip
    // take the nearest end key, and a NaN time takes the first key.
    const struct
    {
        float time, x;
    } cases[] = {{0.0f, 0.0f},  {0.25f, 0.5f}, {0.75f, 1.5f}, {1.0f, 2.0f},
                 {-1.0f, 0.0f}, {5.0f, 2.0f},  {NAN, 0.0f}};
    for (const auto& c : cases)
    {
        binding->animation->SampleTracks(c.time, out);
        // EXPECT_NEAR fails when the result is NaN, so the last case also shows that a bad time
        // does not spread into the output.
        EXPECT_NEAR(out[0].translation.x, c.x, 1e-5f) << c.time;
    }
}

TEST(AnimClip, RotationTakesTheShorterArc)
{
    // The same rotation stored with opposite signs must not swing the long way.
    const SAnimQuat a = AboutY(0.2f);
    const SAnimQuat b = AboutY(0.4f);
    // Negating all four parts leaves the rotation the same but makes its dot product with `a`
    // negative, which is the case where a plain blend takes the longer arc.
    const SAnimQuat negated{-b.x, -b.y, -b.z, -b.w};
    const SAnimQuat mid = Slerp(a, negated, 0.5f);
    const SAnimQuat expected = AboutY(0.3f);
    const float dot = mid.x * expected.x + mid.y * expected.y + mid.z * expected.z + mid.w * expected.w;
    // The result may come back with either sign. For unit quaternions an absolute dot product of 1
    // means the same rotation, here 0.3, midway between 0.2 and 0.4.
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
}

TEST(AnimClip, ExtractedMotionAccumulatesAcrossLoops)
{
    SAnimClip clip;
    clip.duration = 1.0f;
    clip.trackCount = 0;
    clip.frameCount = 2;
    // Two motion frames, z = 0 at the start and z = 2 at the end, make 2 metres per second. No
    // bone tracks are needed for this.
    clip.motion = {{{0, 0, 0}, {}}, {{0, 0, 2}, {}}};
    // 0.5 s to the end, one full pass, then 0.25 s: 1 + 2 + 0.5 metres.
    EXPECT_NEAR(clip.GetDeltaReferenceFrame(0.5f, 0.25f, 2).translation.z, 1.0f + 2.0f + 0.5f, 1e-5f);
    // With loops = 0 this is 0.5 s of plain forward motion. The same times with loops = -1 mean
    // going back over the start: 0.5 metres down to 0, then 0.5 metres from the end to 0.75 s.
    EXPECT_NEAR(clip.GetDeltaReferenceFrame(0.25f, 0.75f, 0).translation.z, 1.0f, 1e-5f);
    EXPECT_NEAR(clip.GetDeltaReferenceFrame(0.25f, 0.75f, -1).translation.z, -1.0f, 1e-5f);
    SAnimClip still;
    still.duration = 1.0f;
    still.frameCount = 1;
    // A clip without motion frames must yield the identity, whose w is 1, and not read from the
    // empty list.
    EXPECT_FLOAT_EQ(still.GetReferenceFrame(0.5f).rotation.w, 1.0f);
}

TEST(AnimControl, WrapsAndTellsListenersOnce)
{
    CAnimControl control(MakeBinding());
    SRecordingListener listener;
    control.AddListener(&listener);
    control.Update(0.6f);
    EXPECT_TRUE(listener.overflows.empty());
    // 0.6 + 0.6 = 1.2 s passes the end once and leaves 0.2 s.
    control.Update(0.6f);
    EXPECT_NEAR(control.GetLocalTime(), 0.2f, 1e-5f);
    // 0.2 + 2.0 = 2.2 s passes the end twice in one update. That gives one callback carrying 2,
    // not two callbacks.
    control.Update(2.0f);
    ASSERT_EQ(listener.overflows, (std::vector<int>{1, 2}));

    control.SetPlaybackSpeed(-1.0f);
    // Backwards, 0.2 - 0.5 = -0.3 wraps to 0.7, and the loop count is reported as negative.
    control.Update(0.5f);
    EXPECT_NEAR(control.GetLocalTime(), 0.7f, 1e-5f);
    EXPECT_EQ(listener.underflows, (std::vector<int>{-1}));
}

TEST(AnimControl, FutureTimeChangesNothing)
{
    CAnimControl control(MakeBinding());
    control.SetLocalTime(0.9f);
    float time = 0.0f;
    int loops = 0;
    // 0.9 + 0.2 = 1.1 s, so the answer is 0.1 s after one loop, while the control itself stays at
    // 0.9 s.
    control.GetFutureTime(0.2f, time, loops);
    EXPECT_NEAR(time, 0.1f, 1e-5f);
    EXPECT_EQ(loops, 1);
    EXPECT_FLOAT_EQ(control.GetLocalTime(), 0.9f);
}

TEST(AnimControl, EaseRules)
{
    CAnimControl control(MakeBinding());
    SRecordingListener listener;
    control.AddListener(&listener);
    // A new control counts as eased in, so its weight is the master weight alone.
    control.SetMasterWeight(0.5f);
    EXPECT_FLOAT_EQ(control.GetWeight(), 0.5f);

    // From eased in, an ease-out starts at T = 0 and takes its whole length.
    EXPECT_FLOAT_EQ(control.EaseOut(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(control.GetEaseInverseDuration(), 0.5f);
    // T advances by time * inverse duration: 0.5 * 0.5 = 0.25.
    control.Update(0.5f);
    EXPECT_FLOAT_EQ(control.GetEaseFraction(), 0.25f);
    EXPECT_LT(control.GetWeight(), 0.5f);

    // Reversing mid-way continues from 1 - T.
    EXPECT_FLOAT_EQ(control.EaseIn(1.0f), 0.25f);
    // The ease-out stood at T = 0.25, so the ease-in starts at 0.75 and has a quarter of its 1 s
    // left. The update of 0.25 s below finishes it.
    EXPECT_EQ(control.GetEaseStatus(), CAnimControl::EASING_IN);
    control.Update(0.25f);
    EXPECT_EQ(control.GetEaseStatus(), CAnimControl::EASED_IN);
    EXPECT_EQ(listener.easedIn, 1);

    // No length at all: immediate.
    control.EaseOut(0.0f);
    // A length of zero has no inverse, so a fixed large value takes its place. Even a step of
    // 1e-30 s must then complete the ease.
    EXPECT_FLOAT_EQ(control.GetEaseInverseDuration(), CAnimControl::kImmediateInverseDuration);
    control.Update(1e-30f);
    EXPECT_EQ(control.GetEaseStatus(), CAnimControl::EASED_OUT);
    EXPECT_FLOAT_EQ(control.GetWeight(), 0.0f);
    EXPECT_EQ(listener.easedOut, 1);
}

TEST(AnimControl, EaseCurvesRunBetweenTheirEnds)
{
    CAnimControl control(MakeBinding());
    // Started from the eased-in state, the ease-in begins again at T = 0, so the weight drops to 0
    // before any update.
    control.EaseIn(1.0f);
    EXPECT_FLOAT_EQ(control.GetWeight(), 0.0f);
    control.Update(0.5f);
    EXPECT_FLOAT_EQ(control.GetWeight(), 0.5f);
    control.EaseOut(1.0f); // T = 0.5 -> 0.5
    // Both curves give 0.5 at their middle, so turning round there causes no jump in weight.
    EXPECT_FLOAT_EQ(control.GetWeight(), 0.5f);
}

TEST(AnimPose, ModelSpaceFollowsLocalChanges)
{
    auto skeleton = std::make_shared<SAnimSkeleton>();
    skeleton->boneNames = {"root", "child", "grandchild"};
    // Each entry is the index of the bone's parent, and -1 marks the root.
    skeleton->parents = {-1, 0, 1};
    skeleton->referencePose = {At(1), At(0, 1), At(0, 0, 1)};
    skeleton->floatSlotNames = {"blink"};
    CAnimPose pose(skeleton);
    EXPECT_EQ(pose.GetFloatSlots().size(), 1u);
    EXPECT_TRUE(pose.IsModelStale(2));
    // Asking for the last bone brings its whole parent chain up to date, which is why bone 1 is no
    // longer stale afterwards.
    EXPECT_NEAR(pose.GetBoneModel(2).translation.x, 1.0f, 1e-6f);
    EXPECT_FALSE(pose.IsModelStale(1));

    SQsTransform turned = At(5);
    turned.rotation = AboutY(static_cast<float>(M_PI)); // turns +z into -z
    pose.SetBoneLocal(0, turned);
    // A change at the root must reach the grandchild, not just the direct child.
    EXPECT_TRUE(pose.IsModelStale(2));
    const SQsTransform model = pose.GetBoneModel(2);
    EXPECT_NEAR(model.translation.x, 5.0f, 1e-5f);
    // The grandchild's local offset of +1 in z is turned by the root to -1.
    EXPECT_NEAR(model.translation.z, -1.0f, 1e-5f);

    // Moving a bone in model space leaves its child where it was.
    pose.SetBoneModel(1, At(9));
    EXPECT_TRUE(pose.IsLocalStale(1));
    EXPECT_NEAR(pose.GetBoneModel(2).translation.z, -1.0f, 1e-5f);
    // The new position is 9 - 5 = 4 to the right of the root in model space. The root is turned by
    // half a circle, so in its local space that is -4.
    EXPECT_NEAR(pose.GetBoneLocal(1).translation.x, -4.0f, 1e-5f);
}

TEST(AnimMath, InverseMatrixUndoesTheTransform)
{
    SQsTransform t = At(1, 2, 3);
    t.rotation = AboutY(0.7f);
    t.scale = {2.0f, 2.0f, 2.0f};
    float inverse[4][4];
    GetInverseMatrix(t, inverse);
    // The bone's own origin maps back to zero.
    for (int j = 0; j < 3; ++j)
    {
        // Treats the point (1, 2, 3, 1) as a row vector times the matrix, so the translation sits
        // in the fourth row.
        const float v = 1 * inverse[0][j] + 2 * inverse[1][j] + 3 * inverse[2][j] + inverse[3][j];
        EXPECT_NEAR(v, 0.0f, 1e-5f);
    }
}
