/*
 * Plays clips by hand to check how an animation instance finishes, loops, eases, binds to a
 * skeleton and owns its clip. Containers built in memory are turned into bytes, loaded back
 * through a RAM stream and wrapped in an instance. The cases then step the instance's control with
 * fixed time steps, so no real clock is involved. Each case makes its own instances, so speed,
 * loop mode and ease state do not carry over.
 */
#include "AnimationTestSupport.h"

#include "Base/Stream.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/Skeleton.h"
#include "platform/Animation/AnimationBinding.h"

#include <gtest/gtest.h>

using namespace NAnimationSystem;

namespace
{
template <class T> std::shared_ptr<T> Read(const NPlatform::SAnimContainer& container)
{
    const std::string bytes = NAnimationTest::Bytes(container);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "test");
    auto resource = std::make_shared<T>();
    return resource->Load(stream) ? resource : nullptr;
}

// Gives null when the clip does not load. The default clip lasts one second and does not travel,
// so times in the cases read as fractions of the clip.
std::shared_ptr<IAnimationInstance> MakeInstance(float duration = 1.0f, float metres = 0.0f)
{
    auto animation = Read<IAnimation>(NAnimationTest::MakeClip(duration, {"Root"}, metres));
    return animation ? std::make_shared<IAnimationInstance>(animation) : nullptr;
}
} // namespace

TEST(AnimationInstance, PlayOnceHoldsTheEndAndFinishesEarly)
{
    const auto instance = MakeInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->GetLoopHelper().GetMode(), 1);
    // 0.3 before the end of a one-second clip puts the finish at 0.7: 0.69 is still short of it,
    // and the next 0.01 reaches it.
    instance->SetEarlyFinishTime(0.3f);
    instance->GetControl().Update(0.69f);
    EXPECT_FALSE(instance->IsFinished());
    instance->GetControl().Update(0.01f);
    EXPECT_TRUE(instance->IsFinished());
    instance->GetControl().Update(5.0f);
    EXPECT_FLOAT_EQ(instance->GetControl().GetLocalTime(), 1.0f); // the last frame, not a wrap

    // Backwards it holds the first frame and finishes at the early time.
    instance->GetControl().SetPlaybackSpeed(-1.0f);
    // From 1.0 this leaves 0.35. Played backwards, the early time counts from the start, so the
    // mark is 0.3 and is not reached yet.
    instance->GetControl().Update(0.65f);
    EXPECT_FALSE(instance->IsFinished());
    instance->GetControl().Update(5.0f);
    EXPECT_FLOAT_EQ(instance->GetControl().GetLocalTime(), 0.0f);
    EXPECT_TRUE(instance->IsFinished());
}

TEST(AnimationInstance, LoopingNeverFinishesAndWillFinishOnlyOnTheWrap)
{
    const auto instance = MakeInstance();
    instance->GetLoopHelper().SetMode(0);
    instance->GetControl().Update(0.9f);
    // 0.9 + 0.05 = 0.95 stays inside the clip, while 0.9 + 0.2 = 1.1 passes the end and wraps to
    // 0.1.
    EXPECT_FALSE(instance->WillFinish(0.05f));
    EXPECT_TRUE(instance->WillFinish(0.2f));
    instance->GetControl().Update(0.2f);
    EXPECT_NEAR(instance->GetControl().GetLocalTime(), 0.1f, 1e-5f);
    EXPECT_FALSE(instance->IsFinished());
    EXPECT_FALSE(instance->WillFinish(0.05f));
    // Play once: WillFinish is IsFinished.
    instance->GetLoopHelper().SetMode(1);
    EXPECT_FALSE(instance->WillFinish(10.0f));
}

TEST(AnimationInstance, TracksFindBonesByNameOrTrackName)
{
    auto skeleton = Read<ISkeleton>(NAnimationTest::MakeSkeleton({"Root", "Spine", "Head"}));
    ASSERT_TRUE(skeleton);
    EXPECT_EQ(skeleton->FindBoneIndex("Head"), 2);
    EXPECT_EQ(skeleton->FindBoneIndex("head"), -1);
    // Head sits two metres up: its inverse bind matrix takes it back down.
    EXPECT_FLOAT_EQ(skeleton->GetInverseBindMatrices()[2].m[3][1], -2.0f);

    auto animation =
        Read<IAnimation>(NAnimationTest::MakeClip(1.0f, {"Head", "Spine_AnimationTrack", "", "Tail"}));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->GetTrackNameHashes()[2], 0u);
    IAnimationInstance instance(animation);
    EXPECT_EQ(instance.GetOwnBinding(), nullptr);
    // This time is lost when the skeleton is mapped, so a caller who needs it has to set it after
    // MapToSkeleton.
    instance.GetControl().SetLocalTime(0.5f);
    instance.MapToSkeleton(skeleton);
    ASSERT_NE(instance.GetOwnBinding(), nullptr);
    // One entry per track: Head is bone 2, Spine_AnimationTrack finds Spine at 1 despite its
    // suffix, and the empty name and Tail match no bone.
    EXPECT_EQ(instance.GetOwnBinding()->trackToBone, (std::vector<int16_t>{2, 1, -1, -1}));
    EXPECT_EQ(&instance.GetControl().GetBinding(), instance.GetOwnBinding());
    EXPECT_FLOAT_EQ(instance.GetControl().GetLocalTime(), 0.0f); // a new control
}

TEST(AnimationInstance, ReferenceFrameComesFromExtractedMotion)
{
    const auto still = MakeInstance();
    const CQuaternion rotation = still->GetReferenceFrameRotation();
    EXPECT_EQ(rotation, CQuaternion(0, 0, 0, 1));
    EXPECT_EQ(still->GetReferenceFrameTranslation(), CVector3f(0, 0, 0));

    const auto walking = MakeInstance(1.0f, 1.4f);
    walking->GetControl().SetLocalTime(0.5f);
    EXPECT_NEAR(walking->GetReferenceFrameTranslation().z, 0.7f, 1e-5f);
}

TEST(AnimationInstance, RestartEaseInKeepsTheTimeAndStartsFromZero)
{
    const auto instance = MakeInstance();
    NPlatform::CAnimControl& control = instance->GetControl();
    control.SetLocalTime(0.4f);
    control.EaseIn(1.0f);
    // Brings the time to 0.9 with the one-second ease half done, so the restart has progress to
    // throw away.
    control.Update(0.5f);
    const float time = control.GetLocalTime();
    instance->RestartEaseIn(0.25f);
    EXPECT_FLOAT_EQ(control.GetLocalTime(), time);
    EXPECT_EQ(control.GetEaseStatus(), NPlatform::CAnimControl::EASING_IN);
    EXPECT_FLOAT_EQ(control.GetEaseFraction(), 0.0f);
    EXPECT_FLOAT_EQ(control.GetEaseInverseDuration(), 4.0f);
}

TEST(AnimationInstance, KeepsItsAnimationAlive)
{
    auto animation = Read<IAnimation>(NAnimationTest::MakeClip(1.0f, {"Root"}));
    std::weak_ptr<IAnimation> watch = animation;
    // Moving the pointer in leaves the instance as sole owner, so the weak pointer shows whether
    // the instance holds the clip.
    auto instance = std::make_shared<IAnimationInstance>(std::move(animation));
    EXPECT_FALSE(watch.expired());
    instance.reset();
    EXPECT_TRUE(watch.expired());
    const float* weights = GetTrackWeightTable();
    EXPECT_FLOAT_EQ(weights[0], 1.0f);
    EXPECT_FLOAT_EQ(weights[kTrackWeightCount - 1], 1.0f);
}
