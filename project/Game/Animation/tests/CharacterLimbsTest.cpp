/*
 * Tests how a character feeds its limbs: UpdateIKTargets picks a target point of the attached
 * object for each goal, and UpdateLegIK hands the leg solver heights taken from the reference
 * pose. Fakes stand at both ends, an attachment whose points a test can move and a solver that
 * only records its calls. The goal tests depend on the order of updates, since each one continues
 * from the target and blend left by the one before.
 */
#include "CharacterRigTestSupport.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/IKGoal.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Character/CharacterBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using NAnimationSystem::CIKGoal;
using NCharacterSystem::CCharacterBase;
using NCharacterSystem::SIKTargetPoint;

namespace NCharacterLimbsTest
{
class CTargetOffer final : public NCharacterSystem::ICharacterAttachment
{
public:
    // Hands out the address of the list itself, so a test can edit `points` between updates
    // without attaching the object again.
    const std::vector<SIKTargetPoint>* GetIKTargetPoints() const override { return &points; }
    std::vector<SIKTargetPoint> points;
};

SIKTargetPoint TargetAt(float x, uint32_t mask, bool oriented)
{
    SIKTargetPoint point;
    // Points differ only along x, so which one is nearest can be read off the numbers.
    point.transform.SetTranslation(CVector3f(x, 0.0f, 0.0f));
    point.mask = mask;
    point.oriented = oriented;
    return point;
}

class CRecordingLegSolver final : public NAnimationSystem::ILegIKSolver
{
public:
    void Setup(const CVector3f& rootTranslation, float leftFootHeight, float rightFootHeight,
               float extra) override
    {
        // The values must follow the member order of SCall: left, right and extra are all floats,
        // so a swap would compile and only spoil the checks.
        calls.push_back({rootTranslation, leftFootHeight, rightFootHeight, extra});
    }
    struct SCall
    {
        CVector3f root;
        float left;
        float right;
        float extra;
    };
    std::vector<SCall> calls;
};
} // namespace NCharacterLimbsTest

TEST(CharacterIKTargets, GoalsTakeTheNearestMatchingPointAndBlendOverToANewOne)
{
    using NCharacterLimbsTest::TargetAt;
    const auto offer = std::make_shared<NCharacterLimbsTest::CTargetOffer>();
    // 0: hands' point, 1: hands' oriented point, 2: feet's point.
    offer->points = {TargetAt(8.0f, 1, false), TargetAt(2.0f, 1 | 4, true), TargetAt(-1.0f, 2, false)};
    CCharacterBase character;
    character.SetAttachedObject(offer);
    // A goal matches a point when their masks share a bit. Mask 1 matches points 0 and 1 (1 | 4),
    // mask 2 matches point 2, and mask 8 matches none.
    const auto hand = std::make_shared<CIKGoal>(1);
    const auto foot = std::make_shared<CIKGoal>(2);
    const auto tail = std::make_shared<CIKGoal>(8);
    // Slot 1 is left out on purpose: the update has to cope with an empty slot between filled
    // ones.
    character.SetIKGoal(0, hand);
    character.SetIKGoal(2, foot);
    character.SetIKGoal(3, tail);
    // Gives the goal a target beforehand, so that finding it off afterwards is the work of the
    // update.
    tail->SetTarget(CVector3f(1.0f, 1.0f, 1.0f));

    character.UpdateIKTargets(0.1f);
    EXPECT_TRUE(character.GetIKGoal(1) == nullptr);
    // Points 0 and 1 both match, at 8 and 2; the nearer one wins.
    EXPECT_EQ(hand->GetPosition(), CVector3f(2.0f, 0.0f, 0.0f)) << "the first target is taken at once";
    EXPECT_TRUE(hand->IsOriented());
    EXPECT_EQ(hand->GetTransform().GetTranslation(), CVector3f(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(foot->GetPosition(), CVector3f(-1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(foot->IsOriented());
    EXPECT_FALSE(tail->IsOn()) << "no point shares its mask";

    // The hands' point moves off; a plain one lies nearer now.
    offer->points[1].transform.SetTranslation(CVector3f(3.0f, 0.0f, 0.0f));
    offer->points[0].transform.SetTranslation(CVector3f(1.5f, 0.0f, 0.0f));
    character.UpdateIKTargets(0.6f);
    // The blend starts from where the old point is now, 3, not from the 2 it had before: 3 - 1.5 *
    // 0.6 = 2.1.
    EXPECT_NEAR(hand->GetPosition().x, 3.0f + (1.5f - 3.0f) * 0.6f, 1e-5f);
    EXPECT_TRUE(hand->IsOn());
    // The steps add up to 1.2, past the end of the blend at 1, and must not overshoot the new
    // point.
    character.UpdateIKTargets(0.6f);
    EXPECT_EQ(hand->GetPosition(), CVector3f(1.5f, 0.0f, 0.0f))
        << "a step past the end settles on the new point";
    EXPECT_FALSE(hand->IsOriented());
    character.UpdateIKTargets(0.6f);
    EXPECT_EQ(hand->GetPosition(), CVector3f(1.5f, 0.0f, 0.0f));

    // Without an attached object nothing changes.
    offer->points.clear();
    character.SetAttachedObject({});
    character.UpdateIKTargets(0.1f);
    EXPECT_TRUE(hand->IsOn());
}

TEST(CharacterIKTargets, AGoneTargetIsLeftAtOnce)
{
    using NCharacterLimbsTest::TargetAt;
    const auto offer = std::make_shared<NCharacterLimbsTest::CTargetOffer>();
    offer->points = {TargetAt(2.0f, 1, false)};
    CCharacterBase character;
    character.SetAttachedObject(offer);
    const auto hand = std::make_shared<CIKGoal>(1);
    character.SetIKGoal(0, hand);
    character.UpdateIKTargets(0.1f);
    offer->points = {TargetAt(6.0f, 1, false)};
    character.UpdateIKTargets(0.1f);
    // The point at 2 is no longer offered, so there is nothing to blend from. A blend would have
    // stood at 2 + 4 * 0.1 = 2.4 after this step.
    EXPECT_EQ(hand->GetPosition(), CVector3f(6.0f, 0.0f, 0.0f));
}

TEST(CharacterLegIK, TheSolverIsSetUpFromTheScaledReferencePose)
{
    NCharacterRigTest::CCharacterRig rig;
    CCharacterBase character;
    character.SetAnimationControl(rig.MakeControl());
    NAnimationSystem::SBoneScaleRecord stretched;
    stretched.values[8] = 2.0f;
    // The scale is set on the pose before the update, which has to take it into account.
    character.GetAnimationControl()->GetPose()->SetAllBoneScales(stretched);
    NCharacterLimbsTest::CRecordingLegSolver solver;
    NAnimationSystem::SLegIKSetup setup;
    setup.rootBone = 1;
    setup.footBones[0] = 2;
    setup.footBones[1] = 3;
    // The setup keeps a plain pointer, so the solver must outlive its use.
    setup.solver = &solver;

    character.UpdateLegIK(setup);
    ASSERT_EQ(solver.calls.size(), 1u);
    // The heights are expected at twice their unscaled size: bone 3 stands at 3 in the animated
    // pose, as checked below, and reaches the solver as 6.
    EXPECT_EQ(solver.calls[0].root, CVector3f(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(solver.calls[0].left, 4.0f);
    EXPECT_EQ(solver.calls[0].right, 6.0f);
    EXPECT_EQ(solver.calls[0].extra, 0.0f);
    EXPECT_EQ(character.GetAnimationControl()->GetBoneTransform(3).GetTranslation().y, 3.0f)
        << "the animated pose stays as it was";

    // The skeleton has no bone 4, so this update must skip the solver, as must the one for a
    // character without a control. The count therefore stays at 1 after both.
    setup.footBones[1] = 4;
    character.UpdateLegIK(setup);
    CCharacterBase withoutControl;
    withoutControl.UpdateLegIK(setup);
    EXPECT_EQ(solver.calls.size(), 1u) << "a bone outside the skeleton, or no pose: no set-up";
}
