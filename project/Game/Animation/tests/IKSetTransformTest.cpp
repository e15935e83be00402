/*
 * Runs an inverse-kinematics node against a two-bone pose, then checks ragdoll set-up, the foot
 * placement solver and the conversion of a matrix to a transform. The node tests share one target
 * on bone 1: a helper fills the node, Apply writes to the pose, and the bone's local transform is
 * read back. The ragdoll tests build a container in memory, write it to bytes and set it up again
 * through a stream, so the writer and the reader have to agree.
 */
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Base/Key.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/Animation/Constraints/RagdollSetup.h"
#include "Physics/PhysicsSystem.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Pose.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace NAnimationSystem;

namespace
{
// Root at the origin, Child at (0, 1, 0) unrotated.
std::shared_ptr<const NPlatform::SAnimSkeleton> IKTwoBones()
{
    // The three arrays run in parallel by bone index, and a parent of -1 marks a root. A bone
    // added later needs an entry in each of them.
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->boneNames = {"Root", "Child"};
    skeleton->parents = {-1, 0};
    NPlatform::SQsTransform child;
    child.translation = {0.0f, 1.0f, 0.0f};
    skeleton->referencePose = {NPlatform::SQsTransform(), child};
    return skeleton;
}

// A quarter turn about y.
NPlatform::SAnimQuat IKQuarterTurn()
{
    // The components are x, y, z, w. A turn of 90 degrees has a half angle of 45, whose sine and
    // cosine are both sqrt(0.5), about 0.7071.
    const float h = std::sqrt(0.5f);
    return {0.0f, h, 0.0f, h};
}

// The magnitude of w is taken because q and -q are the same rotation. For the quarter turn,
// acos(0.7071) is 0.785, which doubles to 1.571, or 90 degrees.
float IKAngleOf(const NPlatform::SAnimQuat& q) { return 2.0f * std::acos(std::fabs(q.w)); }

// An absolute target on the child bone with the given gain.
IIKSetTransform& IKAbsoluteNode(IIKSetTransform& node, float gain)
{
    // The fields are written directly, without SetTranslation and its base bone argument, so the
    // target is not an offset from another bone.
    CIKSetTransformImpl& impl = node.GetImpl();
    impl.bone_index = 1;
    impl.gain = gain;
    impl.translation = {2.0f, 1.0f, 0.0f};
    impl.rotation = IKQuarterTurn();
    impl.scale = {3.0f, 3.0f, 3.0f};
    return node;
}
} // namespace

// With a gain of 0.5, x goes from 0 to 2 and stops at 1, and the scale goes from 1 to 3 and stops
// at 2. The height is 1 at both ends and must not change.
TEST(IKSetTransform, HalfGainMovesTheBoneHalfWayAlongTheArc)
{
    NPlatform::CAnimPose pose(IKTwoBones());
    IIKSetTransform node;
    ASSERT_TRUE(IKAbsoluteNode(node, 0.5f).Apply(pose));
    const NPlatform::SQsTransform& bone = pose.GetBoneLocal(1);
    EXPECT_NEAR(bone.translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(bone.translation.y, 1.0f, 1e-5f);
    EXPECT_NEAR(bone.scale.x, 2.0f, 1e-5f);
    // Half of a quarter turn, about the same axis: slerp, not a normalised lerp of the ends.
    EXPECT_NEAR(IKAngleOf(bone.rotation), 3.1415927f / 4.0f, 1e-4f);
    EXPECT_NEAR(bone.rotation.x, 0.0f, 1e-6f);
}

TEST(IKSetTransform, FullOrExcessGainCopiesTheTargetAndNoGainLeavesThePose)
{
    // Without a limit, a gain of 1.3 would overshoot to x = 2.6. Both gains have to give the
    // target itself.
    for (const float gain : {1.0f, 1.3f})
    {
        NPlatform::CAnimPose pose(IKTwoBones());
        IIKSetTransform node;
        ASSERT_TRUE(IKAbsoluteNode(node, gain).Apply(pose));
        const NPlatform::SQsTransform& bone = pose.GetBoneLocal(1);
        EXPECT_FLOAT_EQ(bone.translation.x, 2.0f) << gain;
        EXPECT_FLOAT_EQ(bone.rotation.y, IKQuarterTurn().y) << gain;
        EXPECT_FLOAT_EQ(bone.scale.z, 3.0f) << gain;
    }
    // NaN fails every ordered comparison, so a test for "gain <= 0" alone would let it through. It
    // has to be refused like zero and negative gains.
    for (const float gain : {0.0f, -0.5f, std::nanf("")})
    {
        NPlatform::CAnimPose pose(IKTwoBones());
        IIKSetTransform node;
        EXPECT_FALSE(IKAbsoluteNode(node, gain).Apply(pose)) << gain;
        EXPECT_FLOAT_EQ(pose.GetBoneLocal(1).translation.x, 0.0f);
    }
}

TEST(IKSetTransform, RelativeTargetsStartFromTheBaseBone)
{
    NPlatform::CAnimPose pose(IKTwoBones());
    IIKSetTransform node;
    node.GetImpl().bone_index = 1;
    // The second argument picks the base bone: -1 stands for the bone itself, and 0 is the root's
    // index. No gain is set in this test, and the full offset is still expected.
    node.SetTranslation({0.5f, 0.0f, 0.0f}, -1);
    node.SetRotation(IKQuarterTurn());
    ASSERT_TRUE(node.Apply(pose));
    // Added to the bone's own current translation (0, 1, 0).
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(1).translation.x, 0.5f);
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(1).translation.y, 1.0f);

    // Relative to the root: the root's translation plus the offset.
    node.SetTranslation({0.5f, 0.0f, 0.0f}, 0);
    // This Apply works on the pose the first one changed, where the bone is at (0.5, 1, 0). With
    // the root as base the result is (0, 0, 0) plus the offset, so the height of 1 is gone.
    ASSERT_TRUE(node.Apply(pose));
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(1).translation.y, 0.0f);
    // A bone outside the pose changes nothing.
    node.GetImpl().bone_index = 7;
    EXPECT_FALSE(node.Apply(pose));
}

TEST(IKSetTransform, AddGainSaturates)
{
    IIKSetTransform node;
    node.SetGain(0.0f);
    // The sum runs 0.4, 0.8, 1.2 and is held at 1. Taking off 5 from there would give -4, which is
    // held at 0.
    for (int i = 0; i < 3; ++i)
        node.AddGain(0.4f);
    EXPECT_FLOAT_EQ(node.GetGain(), 1.0f);
    node.AddGain(-5.0f);
    EXPECT_FLOAT_EQ(node.GetGain(), 0.0f);
}

TEST(IKSetTransform, LoadReadsTheBaseChildAndTheNodeKeys)
{
    CPropertyContainer node;
    // The ID and the filter sit in a child container, while the bone index and the gain are keys
    // of the node itself. Load has to read both levels.
    CPropertyContainer& base = node.CreateChild(CPropertyContainer::MakeKey("IKBase"));
    base.SetString(CPropertyContainer::MakeKey("ID"), "LeftHand");
    base.SetInt(CPropertyContainer::MakeKey("Filter"), 9);
    node.SetInt(CPropertyContainer::MakeKey("BoneIndex"), 4);
    node.SetFloat(CPropertyContainer::MakeKey("Gain"), 0.25f);
    IIKSetTransform ik;
    ik.Load(node);
    EXPECT_EQ(ik.GetIdText(), "LeftHand");
    EXPECT_EQ(ik.GetId(), ik.GetIdHash()) << "found by it in a pose";
    EXPECT_EQ(ik.GetIdHash(), CPropertyContainer::MakeKey("LeftHand"));
    EXPECT_EQ(ik.GetFilter(), 9u);
    EXPECT_EQ(ik.GetBoneIndex(), 4);
    EXPECT_FLOAT_EQ(ik.GetGain(), 0.25f);
}

namespace
{
// An animation skeleton of three bones, a ragdoll skeleton of two with a
// body on each, a hinge, a spring (type 5) and the mappers both ways.
std::vector<uint8_t> RagdollFileBytes()
{
    // IKTwoBones returns a pointer to const, so the skeleton is copied by value before a bone is
    // added or renamed.
    auto animation = std::make_shared<NPlatform::SAnimSkeleton>(*IKTwoBones());
    animation->boneNames.push_back("Hand");
    animation->parents.push_back(1);
    animation->referencePose.emplace_back();
    auto ragdollSkeleton = std::make_shared<NPlatform::SAnimSkeleton>(*IKTwoBones());
    ragdollSkeleton->boneNames = {"Pelvis", "Spine"};
    auto toRagdoll = std::make_shared<NPlatform::SAnimSkeletonMapper>();
    toRagdoll->toSkeleton = 1;
    // The position in the map is the source bone and the value is the target bone. Hand has no
    // counterpart in the ragdoll skeleton, hence -1.
    toRagdoll->boneMap = {0, 1, -1};
    auto toAnimation = std::make_shared<NPlatform::SAnimSkeletonMapper>();
    toAnimation->fromSkeleton = 1;
    toAnimation->boneMap = {0, 1};
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->skeleton = 1;
    ragdoll->bodies.resize(2);
    // The bodies are listed in the reverse order of the bones, so a lookup that returned the bone
    // index in place of the body index would be caught.
    ragdoll->bodies[0].bone = 1;
    ragdoll->bodies[1].bone = 0;
    ragdoll->constraints.resize(2);
    ragdoll->constraints[0].type = NPlatform::SRagdollConstraint::kTypeLimitedHinge;
    ragdoll->constraints[1].type = 5;
    for (NPlatform::SRagdollConstraint& joint : ragdoll->constraints)
        joint.bodyB = 1;
    NPlatform::SAnimContainer container;
    container.skeletons = {animation, ragdollSkeleton};
    container.mappers = {toRagdoll, toAnimation};
    container.ragdolls = {ragdoll};
    std::string error;
    // The error is checked with EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    std::vector<uint8_t> bytes = NPlatform::WriteAnimContainer(container, error);
    EXPECT_EQ(error, "");
    return bytes;
}

bool SetUpIKRagdoll(const std::vector<uint8_t>& bytes, CPhysicsSystem* physics, SRagdollSetup& out)
{
    // The stream reads from the caller's vector and ends with this call, so a temporary passed as
    // bytes lives long enough.
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "ragdoll.anm");
    return SetUpRagdollFromStream(stream, physics, out);
}
} // namespace

TEST(RagdollSetup, BodiesGetAFreshGroupAndJointsTheSetUpFactor)
{
    CPhysicsSystem physics;
    SRagdollSetup first;
    SRagdollSetup second;
    ASSERT_TRUE(SetUpIKRagdoll(RagdollFileBytes(), &physics, first));
    ASSERT_TRUE(SetUpIKRagdoll(RagdollFileBytes(), &physics, second));
    // Both set-ups come from equal bytes in the same physics system, so the difference in group
    // comes from the set-up and not from the file.
    EXPECT_NE(first.group, second.group);
    for (const NPlatform::SRagdollBody& body : first.ragdoll.bodies)
        EXPECT_EQ(body.collisionFilter, (first.group << 16) | 10u);
    // The hinge gets the factor 5, while the joint of type 5 stays at 0.
    EXPECT_FLOAT_EQ(first.ragdoll.constraints[0].setupFactor, 5.0f);
    EXPECT_FLOAT_EQ(first.ragdoll.constraints[1].setupFactor, 0.0f);
    ASSERT_TRUE(first.animationToRagdoll && first.ragdollToAnimation && first.animationSkeleton);
    // Three bones show that this is the container's first skeleton and not the ragdoll's, which
    // has two.
    EXPECT_EQ(first.animationSkeleton->GetBoneCount(), 3u);
    // Bone to body: by the ragdoll skeleton's names, then the body list.
    EXPECT_EQ(first.GetRigidBodyIndex(MakeKeyFromString("Spine")), 0);
    EXPECT_EQ(first.GetRigidBodyIndex(MakeKeyFromString("Pelvis")), 1);
    EXPECT_EQ(first.GetRigidBodyIndex(MakeKeyFromString("Hand")), -1);
}

TEST(RagdollSetup, TruncatedOrRagdollLessFilesAreRefused)
{
    NTest::CDiagnostics diagnostics;
    const std::vector<uint8_t> whole = RagdollFileBytes();
    SRagdollSetup setup;
    // The lengths run from nothing at all to a single byte short of the whole, so a cut in the
    // last bytes has to be noticed too.
    for (const size_t keep : {size_t(0), size_t(11), whole.size() / 2, whole.size() - 1})
        EXPECT_FALSE(
            SetUpIKRagdoll(std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep)), nullptr, setup))
            << keep;
    NPlatform::SAnimContainer empty;
    // This container is well formed and lacks only a ragdoll, so the refusal is not caused by
    // damaged bytes.
    empty.skeletons.push_back(IKTwoBones());
    std::string error;
    EXPECT_FALSE(SetUpIKRagdoll(NPlatform::WriteAnimContainer(empty, error), nullptr, setup));
}

TEST(RagdollSetup, FootPlacementNeedsADirection)
{
    const float good[7] = {0.0f, 1.0f, 0.0f, 0.0f, 0.1f, 0.4f, 0.2f};
    const auto solver = CreateFootPlacementSolver(good);
    ASSERT_TRUE(solver);
    // The value 0.2 occurs only at index 6 of the input and is expected at index 3 of the stored
    // values, behind the three numbers of the direction.
    EXPECT_FLOAT_EQ(solver->GetSetup().values[3], 0.2f);
    // This differs from the good input only in its second number. With it at zero, the direction
    // has no length and no solver is made.
    const float flat[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.4f, 0.2f};
    EXPECT_FALSE(CreateFootPlacementSolver(flat));
}

TEST(IKMatrixToQsTransform, KeepsTranslationAndRotationWithUnitScale)
{
    CMatrix4f matrix;
    matrix.SetRotationY(3.1415927f / 2.0f);
    matrix.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
    const NPlatform::SQsTransform t = MatrixToQsTransform(matrix);
    EXPECT_FLOAT_EQ(t.translation.z, 3.0f);
    // The sign is dropped because either of q and -q is a correct answer for the same matrix.
    EXPECT_NEAR(std::fabs(t.rotation.y), std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(t.scale.x, 1.0f);
}
