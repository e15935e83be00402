/*
 * Follows a character's pose from clips to skinning matrices. Rigs and clips are written to bytes
 * and loaded back, samplers go into blender layers, and a producer blends the layers, applies bone
 * scales and pose modifiers, and queues skinning palettes. Palette requests go to a queue outside
 * the producers: queue, start, finish, and only then read the output. The last tests sample a
 * crowd task without a producer and drive an inverse-kinematics node through a compiled constraint
 * script.
 */
#include "AnimScriptWriter.h"
#include "AnimationTestSupport.h"

#include "Base/Hash.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Quaternion.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/Constraints/ConstraintRunner.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Skeleton.h"
#include "Graphics/RenderBlockInstance.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Animation/AnimatedSkeleton.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/Pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace NAnimationSystem;
using NGraphicsEngine::SBoneMatrix;

namespace
{
// Makes a resource by writing the container to bytes and loading those, so the tests use the same
// Load path as a file would. A failed load gives null. The stream reads from the local string,
// which outlives it here.
template <class T> std::shared_ptr<T> ReadResource(const NPlatform::SAnimContainer& container)
{
    const std::string bytes = NAnimationTest::Bytes(container);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "test");
    auto resource = std::make_shared<T>();
    return resource->Load(stream) ? resource : nullptr;
}

// Root, then Child one metre above it.
std::shared_ptr<ISkeleton> TwoBoneRig()
{
    return ReadResource<ISkeleton>(NAnimationTest::MakeSkeleton({"Root", "Child"}));
}

// A clip on Root (x from 0 to 1) mapped onto the rig.
std::shared_ptr<IAnimationInstance> RootClip(const std::shared_ptr<ISkeleton>& rig, float metres = 0.0f)
{
    // The clip lasts one second and has a track for Root alone. The metres are its root motion
    // over that second, zero unless a test asks for more.
    auto animation = ReadResource<IAnimation>(NAnimationTest::MakeClip(1.0f, {"Root"}, metres));
    auto instance = std::make_shared<IAnimationInstance>(animation);
    instance->MapToSkeleton(rig);
    return instance;
}

// Only the x offset at index 0 and the scale at indices 7 to 9 are set; the other values keep the
// record's defaults.
SBoneScaleRecord ScaleRecord(float sx, float sy, float sz, float ox = 0.0f)
{
    SBoneScaleRecord record;
    record.values[0] = ox;
    record.values[7] = sx;
    record.values[8] = sy;
    record.values[9] = sz;
    return record;
}

// The length leaves out the terminating zero and the seed is 0. Both are part of the hash, so
// changing either would make the bone lookups below miss.
uint32_t BoneHash(const char* name) { return HashLittle(name, std::strlen(name), 0); }

void ExpectEntry(const SBoneMatrix& entry, const float (&expected)[3][4])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(entry.m[i][j], expected[i][j], 1e-5f) << i << "," << j;
}

constexpr float kIdentityEntry[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

} // namespace

class PalettesTest : public ::testing::Test
{
protected:
    // The queue is shared by the whole process, so jobs are finished on both sides of a test.
    // TearDown runs after the test body's locals are gone, so a test must itself finish the jobs
    // that write to its palettes.
    void SetUp() override { FinishSkinningPaletteJobs(); }
    void TearDown() override { FinishSkinningPaletteJobs(); }
};

TEST(PoseProducer, BoneOrderIsBreadthFirstFromTheRoots)
{
    const struct
    {
        std::vector<int16_t> parents;
        std::vector<int32_t> order;
    } cases[] = {
        {{-1, 0, 1}, {0, 1, 2}},
        {{-1, 0, 0, 1, 2, -1}, {0, 5, 1, 2, 3, 4}},
        {{1, -1, 1}, {1, 0, 2}},
        {{}, {}},
    };
    // In the second case the roots 0 and 5 come first, then the children 1 and 2, then the
    // grandchildren 3 and 4. In the third the root is bone 1, so it has to come before bone 0, its
    // child. No bones give an empty order.
    for (const auto& c : cases)
        EXPECT_EQ(BuildBoneOrder(c.parents), c.order);
}

TEST(PoseProducer, ScaledFlagFollowsTheSquaredDistanceFromOne)
{
    const auto rig = TwoBoneRig();
    ASSERT_TRUE(rig);
    const struct
    {
        float sx, sy, sz;
        bool scaled;
    } cases[] = {{1.05f, 1.05f, 1.05f, false}, {1.2f, 1.0f, 1.0f, true}, {1.0f, 1.0f, 1.0f, false}};
    // A scale of 1.05 on three axes has a squared distance of 3 * 0.0025 = 0.0075 and does not
    // count as scaled. A single axis at 1.2 gives 0.04 and does, so the limit lies between the
    // two.
    for (const auto& c : cases)
    {
        const auto producer = IPoseProducer::Create(rig);
        producer->SetBoneScale(BoneHash("Child"), ScaleRecord(c.sx, c.sy, c.sz));
        EXPECT_EQ(producer->IsScaled(), c.scaled) << c.sx;
        producer->ResetBoneScales();
        EXPECT_EQ(producer->IsScaled(), c.scaled); // never cleared
    }

    NTest::CDiagnostics diagnostics;
    const auto producer = IPoseProducer::Create(rig);
    // The rig has no bone of this name. The flag is still raised and one message is logged, but
    // the scales of the existing bones stay at 1.
    producer->SetBoneScale(BoneHash("Tail"), ScaleRecord(2.0f, 2.0f, 2.0f));
    EXPECT_TRUE(producer->IsScaled());
    EXPECT_EQ(diagnostics.Count("Error in bone scaling, bone not found!\n"), 1u);
    for (const NPlatform::SQsTransform& scale : producer->GetBoneScales())
        EXPECT_FLOAT_EQ(scale.scale.x, 1.0f);
}

TEST(PoseProducer, ParentScaleStretchesTheChildAndLeavesTheRoot)
{
    const auto producer = IPoseProducer::Create(TwoBoneRig());
    producer->SetBoneScale(BoneHash("Root"),
                           ScaleRecord(2.0f, 2.0f, 2.0f, 5.0f)); // a root's offset is unused
    producer->ApplyBoneScalingToReferencePose();
    EXPECT_FLOAT_EQ(producer->GetBoneModelTransform(0).translation.x, 0.0f);
    // The child's offset of (0, 1, 0) is stretched by its parent's scale of 2.
    EXPECT_FLOAT_EQ(producer->GetBoneModelTransform(1).translation.y, 2.0f);
    producer->SetBoneScale(BoneHash("Child"), ScaleRecord(1.0f, 1.0f, 1.0f, 0.5f));
    producer->ApplyBoneScalingToReferencePose();
    // The child's own offset of 0.5 arrives as it is; the root's scale of 2 would have made it 1.
    EXPECT_FLOAT_EQ(producer->GetBoneModelTransform(1).translation.x, 0.5f);
}

TEST(PoseProducer, LayersPassThePoseBelowOrBlendWithIt)
{
    const auto rig = TwoBoneRig();
    const auto producer = IPoseProducer::Create(rig);
    producer->UpdatePose(0.1f); // no layer: nothing happens
    // A layer without samplers hands on the pose below it, here the reference pose with the child
    // at a height of 1.
    const auto empty = IBlender::Create(rig);
    producer->AddLayer(empty);
    EXPECT_TRUE(producer->HasLayer(empty));
    producer->UpdatePose(0.1f);
    EXPECT_FLOAT_EQ(producer->GetBoneModelTransform(1).translation.y, 1.0f);

    // A second layer with a 0.05 control at x = 1 on Root: half of it.
    const auto layer = IBlender::Create(rig);
    const auto track = RootClip(rig);
    track->GetControl().SetLocalTime(1.0f);
    // A speed of zero, together with the zero time steps below, holds the clip at x = 1, so
    // changes in the result come from the weight alone.
    track->GetControl().SetPlaybackSpeed(0.0f);
    track->GetControl().SetMasterWeight(0.05f);
    layer->AddSampler(std::make_shared<ISampler>(rig, track));
    producer->AddLayer(layer);
    producer->UpdatePose(0.0f);
    EXPECT_NEAR(producer->GetBoneModelTransform(0).translation.x, 0.5f, 1e-5f);
    // A weight of 0.05 gave half of the layer's pose and 0.7 gives all of it, so the weight need
    // not reach 1 for a layer to cover the one below.
    track->GetControl().SetMasterWeight(0.7f);
    producer->UpdatePose(0.0f);
    EXPECT_NEAR(producer->GetBoneModelTransform(0).translation.x, 1.0f, 1e-5f);
    // Layers are told apart by identity: a new blender on the same rig is not found.
    EXPECT_FALSE(producer->HasLayer(IBlender::Create(rig)));
}

TEST(PoseProducer, SamplersMarkedForRemovalGoOnceEasedOut)
{
    const auto rig = TwoBoneRig();
    const auto layer = IBlender::Create(rig);
    const auto fading = std::make_shared<ISampler>(rig, RootClip(rig));
    const auto kept = std::make_shared<ISampler>(rig, RootClip(rig));
    layer->AddSampler(fading);
    layer->AddSampler(kept);
    // Both controls are eased out over zero seconds, so the mark set below is the only difference
    // between them. A sampler that has faded but is not marked must stay, since it may be eased in
    // again.
    fading->GetEntry().control->EaseOut(0.0f);
    kept->GetEntry().control->EaseOut(0.0f);
    fading->GetEntry().remove = true;
    // The output needs one slot for each bone of the rig.
    std::vector<NPlatform::SQsTransform> out(2);
    layer->Sample(0.1f, out, rig->GetSkeleton()->referencePose);
    ASSERT_EQ(layer->GetSamplers().size(), 1u);
    EXPECT_EQ(layer->GetSamplers()[0], kept);
    // The sampler's control has to leave the animated skeleton as well, or the two lists would
    // drift apart.
    EXPECT_EQ(layer->GetAnimatedSkeleton().GetControls().size(), 1u);
}

TEST(PoseProducer, RootMotionWeighsControlsByModeAndEase)
{
    const auto rig = TwoBoneRig();
    const auto layer = IBlender::Create(rig);
    const auto track = RootClip(rig, 2.0f); // 2 m along z over 1 s
    track->GetLoopHelper().SetMode(0);
    layer->AddSampler(std::make_shared<ISampler>(rig, track));
    // The odd starting values show that the outputs are written even when no control has weight:
    // the motion must come back as zero with an identity rotation.
    CVector3f t{9.0f, 9.0f, 9.0f};
    CQuaternion q{0.5f, 0.5f, 0.5f, 0.5f};

    track->GetControl().SetMasterWeight(0.0f);
    EXPECT_FLOAT_EQ(layer->BlendReferenceFrameMotion(0.25f, t, q), 0.0f);
    EXPECT_FLOAT_EQ(t.x, 0.0f);
    EXPECT_FLOAT_EQ(t.z, 0.0f);
    EXPECT_FLOAT_EQ(q.w, 1.0f);

    track->GetControl().SetMasterWeight(0.5f);
    // The return value is the total weight. At 2 m per second, 0.25 s covers 0.5 m, which would be
    // 0.25 m if it were not divided by the weight of 0.5.
    EXPECT_FLOAT_EQ(layer->BlendReferenceFrameMotion(0.25f, t, q), 0.5f);
    EXPECT_NEAR(t.z, 0.5f, 1e-5f); // normalised by the weight

    // Played once, a step past the end stops at the end.
    track->GetLoopHelper().SetMode(1);
    // Only 0.1 s of the clip is left, which is 0.2 m. The whole step of 0.5 s would have given 1
    // m.
    track->GetControl().SetLocalTime(0.9f);
    layer->BlendReferenceFrameMotion(0.5f, t, q);
    EXPECT_NEAR(t.z, 0.2f, 1e-5f);

    // Mode 1 skips a control easing in; mode 2 weighs it by the ease.
    track->GetControl().SetLocalTime(0.0f);
    track->GetControl().EaseIn(1.0f);
    track->SetReferenceFrameBlendMode(1);
    EXPECT_FLOAT_EQ(layer->BlendReferenceFrameMotion(0.25f, t, q), 0.0f);
    // Mode 0 leaves the ease out: the full master weight of 0.5 counts although the control is
    // still easing in.
    track->SetReferenceFrameBlendMode(0);
    EXPECT_FLOAT_EQ(layer->BlendReferenceFrameMotion(0.25f, t, q), 0.5f);
}

TEST_F(PalettesTest, PlainPaletteIsInverseBindTimesModel)
{
    const auto producer = IPoseProducer::Create(TwoBoneRig());
    // Root turned a quarter about y and moved to (1, 2, 3).
    const float half = std::sqrt(0.5f);
    producer->SetBoneModelTransform(0, {1.0f, 2.0f, 3.0f}, {0.0f, half, 0.0f, half}, {1.0f, 1.0f, 1.0f});
    // The child followed: one metre above the root.
    EXPECT_NEAR(producer->GetBoneModelTransform(1).translation.y, 3.0f, 1e-5f);
    std::vector<SBoneMatrix> palette(2);
    // The request keeps the address of the output, so the vector must not be resized or destroyed
    // before the jobs are finished.
    producer->QueueSkinningPalette(palette.data());
    EXPECT_EQ(GetQueuedPlainPaletteCount(), 1u);
    StartSkinningPaletteJobs();
    FinishSkinningPaletteJobs();
    // A second finish with no job running must do no harm, as the fixture also calls it without
    // knowing whether jobs were started.
    FinishSkinningPaletteJobs();
    EXPECT_EQ(GetQueuedPlainPaletteCount(), 0u);
    // Rows: x -> -z, y -> y, z -> x; the entry's rows are the matrix's columns.
    const float expected[3][4] = {{0, 0, 1, 1}, {0, 1, 0, 2}, {-1, 0, 0, 3}};
    ExpectEntry(palette[0], expected);
    // The child's bind position (0, 1, 0) lands at (1, 3, 3): the same skin motion.
    ExpectEntry(palette[1], expected);
}

TEST_F(PalettesTest, ScaledPaletteStretchesTheChildFromItsParent)
{
    const auto producer = IPoseProducer::Create(TwoBoneRig());
    // Setting the scales does not move the bones by itself. They have to be applied to the pose
    // before the palette is queued, or the child would still be one unit from its parent.
    producer->SetAllBoneScales(ScaleRecord(2.0f, 2.0f, 2.0f));
    producer->ApplyBoneScalingToReferencePose();
    std::vector<SBoneMatrix> palette(2);
    producer->QueueScaledSkinningPalette(palette.data());
    StartSkinningPaletteJobs();
    FinishSkinningPaletteJobs();
    const float doubled[3][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}};
    ExpectEntry(palette[0], doubled);
    // (0, 1, 0) at the child's bind position goes to (0, 2, 0).
    ExpectEntry(palette[1], doubled);

    // With the scales back at 1 and applied again, the pose is the bind pose. Both kinds of
    // palette then give the identity, so it does not matter which of the two requests writes the
    // shared output last.
    producer->ResetBoneScales();
    producer->ApplyBoneScalingToReferencePose();
    producer->QueueScaledSkinningPalette(palette.data());
    producer->QueueSkinningPalette(palette.data());
    StartSkinningPaletteJobs();
    FinishSkinningPaletteJobs();
    ExpectEntry(palette[1], kIdentityEntry);
}

TEST_F(PalettesTest, ARequestPastTheQueueIsComputedAtOnce)
{
    const auto producer = IPoseProducer::Create(TwoBoneRig());
    // One palette more than the queue holds. The outer vector has its full size before an address
    // is taken, so the queued pointers stay valid.
    std::vector<std::vector<SBoneMatrix>> palettes(kPaletteQueueCapacity + 1, std::vector<SBoneMatrix>(2));
    for (auto& palette : palettes)
    {
        // The 7 marks an output that has not been written yet: it is still there while the request
        // waits and is replaced by 1 once the palette is computed.
        palette[0].m[0][0] = 7.0f;
        producer->QueueSkinningPalette(palette.data());
    }
    EXPECT_EQ(GetQueuedPlainPaletteCount(), kPaletteQueueCapacity);
    EXPECT_FLOAT_EQ(palettes[0][0].m[0][0], 7.0f); // waits for the job
    ExpectEntry(palettes.back()[0], kIdentityEntry);
    StartSkinningPaletteJobs();
    FinishSkinningPaletteJobs();
    ExpectEntry(palettes[0][0], kIdentityEntry);
    // The request in the last slot of the queue has to be worked off too.
    ExpectEntry(palettes[kPaletteQueueCapacity - 1][1], kIdentityEntry);
}

TEST(PoseProducer, CrowdTasksSampleKnownFormsOnly)
{
    const auto rig = TwoBoneRig();
    auto animation = ReadResource<IAnimation>(NAnimationTest::MakeClip(1.0f, {"Root", "Child"}));
    std::vector<NPlatform::SQsTransform> local(2);
    std::vector<SBoneMatrix> palette(2);
    SCrowdSampleTask task;
    // The task holds plain pointers and owns nothing. The clip, the rig and both vectors have to
    // stay alive until it has run.
    task.animation = &animation->GetClip();
    task.time = 1.0f; // x = 1 on both tracks, rotations identity
    task.localPose = local.data();
    task.parents = rig->GetSkeleton()->parents.data();
    task.inverseBindMatrices = rig->GetInverseBindMatrices().data();
    task.output = palette.data();
    task.boneCount = 2;

    NTest::CDiagnostics diagnostics;
    task.kind = 4;
    EXPECT_FALSE(RunCrowdSampleTask(task));
    EXPECT_EQ(diagnostics.Count("Unknown animation format (0x4) maxTrack 0x2\n"), 1u);
    task.kind = 5;
    // The job entry takes the task's address as an integer and returns 1 on success.
    EXPECT_EQ(SampleAnimationTaskJob(reinterpret_cast<uintptr_t>(&task)), 1u);
    // Root at x = 1; the child at x = 2 in model space against a bind at y = 1.
    const float root[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // The clip drives the child to (1, 0, 0) and so replaces its reference height of 1. In model
    // space it is at 1 + 1 = 2 on x and 0 on y, and taking off the bind height leaves -1.
    const float child[3][4] = {{1, 0, 0, 2}, {0, 1, 0, -1}, {0, 0, 1, 0}};
    ExpectEntry(palette[0], root);
    ExpectEntry(palette[1], child);
}

// A relation constraint feeds the inverse-kinematics node of its name in a
// character's pose: weight 0.4 three times saturates the gain at 1 and the
// bone reaches its target once the modifiers apply. A relation of another
// name changes no bone and adds nothing.
TEST(IKNodeInThePose, ARelationOfItsNameRaisesTheGainUntilTheBoneReachesItsTarget)
{
    const auto rig = TwoBoneRig();
    const auto producer = IPoseProducer::Create(rig);
    const auto node = std::make_shared<IIKSetTransform>();
    CPropertyContainer description;
    description.CreateChild(CPropertyContainer::MakeKey("IKBase"))
        .SetString(CPropertyContainer::MakeKey("ID"), "reach");
    description.SetInt(CPropertyContainer::MakeKey("BoneIndex"), 1);
    description.SetFloat(CPropertyContainer::MakeKey("Gain"), 0.0f);
    node->Load(description);
    const float half = std::sqrt(0.5f);
    node->GetImpl().translation = {2.0f, 0.5f, 0.0f};
    node->GetImpl().rotation = {0.0f, half, 0.0f, half};
    // The producer shares the node with the test, so later changes to its gain take effect without
    // adding it again.
    producer->AddPoseModifier(node);
    NCharacterSystem::CAnimationControl control;
    NCharacterSystem::CPoseConstraintTarget target(*producer, *rig, control);
    // This is the producer's own pose, not a copy, so what the modifiers write can be read from it
    // below.
    NPlatform::CAnimPose& pose = producer->GetPose();

    struct SCase
    {
        const char* relation;
        float gainAfterOne, gain;
        float x, y, turnY;
        const char* trace;
    };
    const SCase cases[] = {
        {"reach", 0.4f, 1.0f, 2.0f, 0.5f, half, "CConstraintRunner: reach ran, gain to its node\n"},
        {"elsewhere", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
         "CConstraintRunner: elsewhere ran, no node of its name\n"}};
    for (const SCase& c : cases)
    {
        NTest::CDiagnostics diagnostics;
        NAnimScript::CScriptWriter writer;
        std::string error;
        // The script is compiled from text to bytes and then loaded. The 40 in it is a percentage
        // and arrives as a weight of 0.4.
        ASSERT_TRUE(NAnimScript::CompileScript(std::string("relation ") + c.relation + "\nweight 0 40\n",
                                               writer, error))
            << error;
        const std::string bytes = writer.GetBytes();
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "reach.acsb");
        CAnimationScript script;
        ASSERT_TRUE(script.Load(stream));
        // Both cases use the same node, and the first leaves its gain at 1. Without this reset the
        // second would start from there.
        node->SetGain(0.0f);
        CConstraintRunner runner;
        runner.Run(script, 0.0f, 1.0f, target);
        EXPECT_FLOAT_EQ(node->GetGain(), c.gainAfterOne) << c.relation;
        // Each run adds its weight again: 0.4, 0.8, then 1.2, which is held at 1.
        runner.Run(script, 0.0f, 1.0f, target);
        runner.Run(script, 0.0f, 1.0f, target);
        EXPECT_FLOAT_EQ(node->GetGain(), c.gain) << c.relation;

        // Modifiers write over the pose they find. Starting from the reference pose keeps the
        // second case from seeing the bone where the first one left it.
        pose.SetToReferencePose();
        producer->ApplyPoseModifiers();
        const NPlatform::SQsTransform& bone = pose.GetBoneLocal(1);
        // In the second case the gain is still 0, so the node does nothing and the bone stays at
        // its reference position (0, 1, 0).
        EXPECT_NEAR(bone.translation.x, c.x, 1e-5f) << c.relation;
        EXPECT_NEAR(bone.translation.y, c.y, 1e-5f) << c.relation;
        EXPECT_NEAR(bone.rotation.y, c.turnY, 1e-5f) << c.relation;
        EXPECT_NEAR(pose.GetBoneLocal(0).translation.x, 0.0f, 1e-6f) << "the root stays";
        // The runner has run three times but the message is expected once, so repeated runs do not
        // fill the log. Each case has its own runner and so logs afresh.
        EXPECT_EQ(diagnostics.Count(c.trace), 1u) << c.relation;
    }
}
