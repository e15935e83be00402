/*
 * Covers CGameCharacter from its rule layers to its motion, turning and ragdoll requests. Acts and
 * modifiers go to a layer by index, or to all layers when the index equals their number, and each
 * layer answers from the state its own instance is in. Motion turns a mode, a velocity and a time
 * step into a new transform, either directly or through the physics proxy. The character manager
 * and the physics system are reached through global instances, which the tests that need them
 * install first and clear again afterwards.
 */
#include "StateMachineTestSupport.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterControlState.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Player/Player.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace NGameCharacterTest
{
using namespace NAnimationSystem;
using NCharacterSystem::CRuleSystem;
using NSampleData::CStateMachineWriter;

// Two states, "GC_IDLE" (initial) and "GC_WALK", joined by "GC_ACT_WALK" and
// "GC_ACT_IDLE".
class GameCharacterTest : public testing::Test, public NStateMachineTest::CStateMachineFixture
{
protected:
    GameCharacterTest()
    {
        CStateMachineWriter writer;
        writer.State("GC_IDLE", {"GC_IDLE_WALK"}, {}, nullptr);
        writer.State("GC_WALK", {"GC_WALK_IDLE"}, {}, nullptr);
        writer.Transition("GC_IDLE_WALK", "GC_WALK", "GC_ACT_WALK");
        writer.Transition("GC_WALK_IDLE", "GC_IDLE", "GC_ACT_IDLE");
        writer.SetInitialState("GC_IDLE");
        m_machine = Load(writer);
    }

    std::shared_ptr<CRuleSystem> Rules() const
    {
        // Each call makes an instance with a current state of its own over the one shared machine,
        // and Reset puts it in the initial state, GC_IDLE.
        auto instance = std::make_shared<CStateMachineInstance>(m_machine);
        instance->Reset();
        return std::make_shared<CRuleSystem>(instance);
    }

    std::shared_ptr<CStateMachine> m_machine;
};

TEST_F(GameCharacterTest, TheLayerCountAddressesEveryLayerAndNoLayersAnswerPlainly)
{
    // Without layers acts are refused, yet the animation counts as finished, so code that waits
    // for its end isn't held up.
    CGameCharacter empty;
    EXPECT_FALSE(empty.CanDoAct(0, EventIdString("GC_ACT_WALK")));
    EXPECT_FALSE(empty.DoAct(0, EventIdString("GC_ACT_WALK")));
    EXPECT_TRUE(empty.IsLayerAnimationFinished(0));

    CGameCharacter character;
    const auto first = Rules();
    const auto second = Rules();
    // GC_WALK has no transition for GC_ACT_WALK, so this layer refuses the act from here on, which
    // tells the two layers apart.
    second->DoAct(EventIdString("GC_ACT_WALK"));
    character.SetLayers({first, nullptr, second}, 0);
    const EventIdString walk("GC_ACT_WALK");
    EXPECT_FALSE(character.CanDoAct(2, walk)) << "the third layer walks already";
    // The index 3 equals the number of layers and stands for all of them, passing over the empty
    // one; one layer that accepts is enough for true.
    EXPECT_TRUE(character.CanDoAct(3, walk)) << "any layer may";
    EXPECT_FALSE(character.DoAct(1, walk)) << "an empty layer does nothing";
    EXPECT_TRUE(character.DoAct(3, walk));
    EXPECT_EQ(first->GetCurrentStateName(), StateIdString("GC_WALK"));
    EXPECT_EQ(character.GetCurrentStateName(), StateIdString("GC_WALK"));
    EXPECT_EQ(character.GetBase().GetCurrentStateName(), StateIdString("GC_WALK"))
        << "the base part answers through the character";

    character.SetModifier(3, ModifierIdString("GC_MOD"));
    EXPECT_TRUE(first->HasModifier(ModifierIdString("GC_MOD")));
    EXPECT_TRUE(second->HasModifier(ModifierIdString("GC_MOD")));
    character.ResetRuleTriggers();
    EXPECT_FALSE(first->HasModifier(ModifierIdString("GC_MOD")));
}

TEST_F(GameCharacterTest, StateFlagsAllowRotationAndMovementOnlyWhenEveryLayerDoes)
{
    constexpr uint32_t kRotate = 1u << 0, kMove = 1u << 6, kUpright = 1u << 9;
    CGameCharacter character;
    const auto first = Rules();
    const auto second = Rules();
    character.SetLayers({first, second}, 0);
    // The instances share the machine's states.
    CState* state = first->GetInstance()->GetCurrentState();
    ASSERT_NE(state, nullptr);
    struct SCase
    {
        uint32_t flags;
        bool rotate, move, upright;
    };
    for (const SCase& c :
         {SCase{kRotate | kMove, true, true, false}, SCase{kRotate | kUpright, true, false, true},
          SCase{kMove, false, true, false}, SCase{0, false, false, false}})
    {
        // Both layers are in GC_IDLE and share its state object, so one write changes the flags of
        // both.
        state->SetFlags(c.flags);
        EXPECT_EQ(character.StatesAllowRotation(), c.rotate) << c.flags;
        EXPECT_EQ(character.StatesAllowMovement(), c.move) << c.flags;
        EXPECT_EQ(character.StatesForceUpright(), c.upright) << c.flags;
    }

    // A layer with rules but no current state refuses; the upright test skips it.
    state->SetFlags(kRotate | kMove | kUpright);
    CGameCharacter stateless;
    // The second layer's instance has no machine and so no current state. Rotation and movement
    // need every layer's consent and fail; the upright test is answered by the first layer.
    stateless.SetLayers(
        {first, std::make_shared<CRuleSystem>(std::make_shared<CStateMachineInstance>(nullptr))}, 0);
    EXPECT_FALSE(stateless.StatesAllowRotation());
    EXPECT_FALSE(stateless.StatesAllowMovement());
    EXPECT_TRUE(stateless.StatesForceUpright());
}

TEST_F(GameCharacterTest, UpdateRulesFiresTheIdleActWhenTheUpdateActTestedNothing)
{
    CGameCharacter character;
    const auto rules = Rules();
    // No transition answers to GC_ACT_NOTHING, so the update act finds nothing to test and the
    // idle act, GC_ACT_WALK, gets its turn.
    rules->SetActs(EventIdString("GC_ACT_NOTHING"), EventIdString("GC_ACT_WALK"));
    character.SetLayers({rules}, 0);
    // Even without fire the call refreshes whether the character is alive; no act is tried.
    character.UpdateRules(false);
    EXPECT_TRUE(rules->IsAlive()) << "a new character has health";
    EXPECT_EQ(rules->GetCurrentStateName(), StateIdString("GC_IDLE")) << "no fire, no acts";
    character.UpdateRules(true);
    EXPECT_EQ(rules->GetCurrentStateName(), StateIdString("GC_WALK"));
    EXPECT_EQ(rules->GetInstance()->GetEventsLookedUp(), 0u);

    character.SetHealth(0.0f);
    character.UpdateRules(false);
    EXPECT_FALSE(rules->IsAlive());
}

TEST(GameCharacter, ConstructionTakesHealthFromTheInfoAndAnswersItsKinds)
{
    CCharacterInfo info;
    info.health = 80.0f;
    CGameCharacter character(info);
    EXPECT_EQ(character.GetHealth(), 80.0f);
    EXPECT_EQ(character.GetMaxHealth(), 80.0f);
    EXPECT_EQ(CGameCharacter().GetHealth(), 50.0f);
    EXPECT_STREQ(character.GetClassName(), "CGameCharacter");
    for (const char* kind : {"CGameCharacter", "CDamageable", "CGameObject", "CCharacterBase"})
        EXPECT_TRUE(character.IsKindOf(CRtti::TClassId(kind))) << kind;
    EXPECT_FALSE(character.IsKindOf(CRtti::TClassId("CCharacter")));
    EXPECT_EQ(character.GetCharacterBase(), &character.GetBase());
    EXPECT_EQ(character.GetBase().GetGameObject(), &character);
}

// Extra velocity (1, 0, 0) per second in the character's frame, a quarter turn
// about y so that it points along world -z.
struct SMotionRun
{
    SMotionRun(int32_t mode, bool kinematic)
    {
        CMatrix4f turned;
        // The rows are the local axes in world space: local x lies along world -z, so a local
        // velocity of (1, 0, 0) moves the character by -0.5 in z over 0.5 s.
        turned.SetRow(0, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        turned.SetRow(2, CVector3f(1.0f, 0.0f, 0.0f), 0.0f);
        character.GetBase().SetWorldTransform(turned);
        character.SetMotionMode(mode);
        character.SetKinematic(kinematic);
        character.GetBase().SetExtraVelocity(CVector3f(1.0f, 0.0f, 0.0f));
    }
    CGameCharacter character;
};

TEST(GameCharacterMotion, ModesMoveKinematicallyByTheirVelocity)
{
    struct SCase
    {
        int32_t mode;
        CVector3f position;
    };
    // Modes 5 to 7 hand on local velocities with x negated.
    for (const SCase& c :
         {SCase{0, {0.0f, 0.0f, -0.5f}}, SCase{1, {0.0f, 0.0f, 0.0f}}, SCase{2, {0.0f, 0.0f, -0.5f}},
          SCase{3, {0.0f, 0.0f, 0.0f}}, SCase{5, {-0.5f, 0.0f, 0.0f}}, SCase{7, {-0.5f, 0.0f, 0.0f}},
          SCase{8, {0.0f, 0.0f, 0.0f}}, SCase{9, {0.0f, 0.0f, 0.0f}}})
    {
        // A new run for each mode, since ApplyMotion uses up the extra velocity. Modes 0 and 2
        // turn it into world space, -0.5 along z; modes 5 and 7 leave it in the local frame and
        // give -0.5 along x; the other modes listed don't move.
        SMotionRun run(c.mode, true);
        run.character.ApplyMotion(0.5f);
        const CVector3f at = run.character.GetBase().GetWorldTransform().GetTranslation();
        EXPECT_NEAR(at.x, c.position.x, 1e-5f) << c.mode;
        EXPECT_NEAR(at.z, c.position.z, 1e-5f) << c.mode;
        run.character.ApplyMotion(0.5f);
        const CVector3f again = run.character.GetBase().GetWorldTransform().GetTranslation();
        EXPECT_NEAR(again.z, at.z, 1e-5f) << "the extra velocity is used once; mode " << c.mode;
    }
    SMotionRun still(0, true);
    // So short a step is skipped and mustn't use up the extra velocity: the next step still moves
    // by the full 1 * 0.5.
    still.character.ApplyMotion(0.00001f);
    EXPECT_EQ(still.character.GetBase().GetWorldTransform().GetTranslation().z, 0.0f);
    still.character.ApplyMotion(0.5f);
    EXPECT_NEAR(still.character.GetBase().GetWorldTransform().GetTranslation().z, -0.5f, 1e-5f)
        << "the tiny step kept the extra velocity";
}

TEST(GameCharacterMotion, WithoutTheKinematicFlagThePhysicsProxyMovesTheCharacter)
{
    CPhysicsSystem physics;
    // The inner block matters: the character and the body are destroyed at its end, while the
    // physics system is still installed and alive.
    CPhysicsSystem::SetInstance(&physics);
    {
        SPfxCharacterShapes shapes;
        for (int stance = 0; stance < 3; ++stance)
        {
            shapes.first[stance] = CVector3f(0.0f, 0.4f, 0.0f);
            shapes.second[stance] = CVector3f(0.0f, 1.4f, 0.0f);
        }
        SMotionRun run(2, false);
        auto body = MakePfxInstance<CPfxCharacterInstance>(physics, nullptr, CMatrix4f(), shapes, false);
        body->AddToWorld();
        run.character.GetBase().SetPhysicsProxy(CPfxCharacterInstanceWrapper(body));
        run.character.ApplyMotion(0.5f);
        CMatrix4f placed;
        body->GetTransform(placed, true);
        const CVector3f at = run.character.GetBase().GetWorldTransform().GetTranslation();
        // Exact equality, because the character takes its x and z from the body instead of working
        // them out again.
        EXPECT_EQ(at.x, placed.GetTranslation().x);
        EXPECT_EQ(at.z, placed.GetTranslation().z);
        EXPECT_LT(at.z, 0.0f) << "the proxy was driven along world -z";
        body->RemoveFromWorld();
    }
    CPhysicsSystem::SetInstance(nullptr);
}

TEST(GameCharacter, ComputeVelocityDividesTheStepByTheTime)
{
    CGameCharacter character;
    CMatrix4f at;
    at.SetTranslation(CVector3f(1.0f, 0.0f, 2.0f));
    character.GetBase().SetWorldTransform(at);
    character.ComputeVelocity(0.5f);
    // 2 units in 0.5 s are 4 units per second, measured from the transform the character began
    // with.
    EXPECT_NEAR(character.GetBase().GetWorldVelocity().z, 4.0f, 1e-5f);
    character.ComputeVelocity(0.5f);
    EXPECT_EQ(character.GetBase().GetWorldVelocity().z, 0.0f) << "the transform became the previous one";
}

TEST(GameCharacter, LodLevelsFollowTheDistanceOverTheCameraFactor)
{
    struct SCase
    {
        float distanceSquared, factor;
        int32_t level;
    };
    // The factor divides the distance, so its square divides the squared one: with factor 2, 196 /
    // 4 = 49 is level 1 and 195 / 4 = 48.75 is level 0. A distance exactly on a limit belongs to
    // the farther level, as 49 and 10000 show.
    for (const SCase& c :
         {SCase{48.9f, 1.0f, 0}, SCase{49.0f, 1.0f, 1}, SCase{399.0f, 1.0f, 1}, SCase{2499.0f, 1.0f, 2},
          SCase{9999.0f, 1.0f, 3}, SCase{10000.0f, 1.0f, 4}, SCase{196.0f, 2.0f, 1}, SCase{195.0f, 2.0f, 0}})
        EXPECT_EQ(CGameCharacter::LodLevelFor(c.distanceSquared, c.factor), c.level) << c.distanceSquared;
}

// Turns at 1 radian per second.
class CSlowAvatar final : public CAvatar
{
public:
    void GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const override { out.reset(); }
    float GetTurnRate() const override { return 1.0f; }
    float GetSecondRate() const override { return 1.0f; }
};

TEST(GameCharacter, RotateTowardsTargetTurnsByTheAvatarsRateAndSnapsAtTheEnd)
{
    CGameCharacter character;
    CSlowAvatar avatar;
    SCharacterControlState control;
    control.turning = true;
    character.SetControlState(&control);
    character.SetFlag(CGameCharacter::kTurnFlag, true);
    character.GetBase().SetLookDirection(CVector3f(1.0f, 0.0f, 0.0f)); // a quarter turn
    character.RotateTowardsTarget(0.5f, true);
    EXPECT_EQ(character.GetBase().GetWorldTransform().GetRow(2).z, 1.0f) << "nothing turns without an avatar";

    character.SetAvatar(&avatar);
    character.RotateTowardsTarget(0.5f, true);
    // Row 2 starts at +z, so the arc cosine of its z part is the angle turned so far. The whole
    // turn is about 1.571, and an angle below 1.5 means it has not arrived.
    const float turned = std::acos(character.GetBase().GetWorldTransform().GetRow(2).z);
    EXPECT_GT(turned, 0.1f);
    EXPECT_LT(turned, 1.5f) << "part of the way";
    EXPECT_TRUE(control.turning);
    // At 1 radian per second this step allows up to 2 radians, more than the whole quarter turn,
    // so it ends on the target. Row 2 points backwards, hence -1 for a look direction of +x.
    character.RotateTowardsTarget(2.0f, true);
    EXPECT_NEAR(character.GetBase().GetWorldTransform().GetRow(2).x, -1.0f, 1e-5f);
    EXPECT_FALSE(control.turning) << "a step past the target snaps and ends the turn";
    character.RotateTowardsTarget(0.1f, true);
    EXPECT_FALSE(character.GetBase().HasFlag(NCharacterSystem::CCharacterBase::kTargetOrientationFlag));
}

TEST(GameCharacter, ThePlayerRefusesRagdollRequests)
{
    CCharacterManager manager;
    CCharacterManager::SetInstance(&manager);
    manager.SetPlayer(std::make_shared<CPlayer>());
    {
        CCharacter player;
        manager.GetPlayer()->SetGameCharacter(&player);
        // A refusal leaves no trace: the owner id stays 0 and no ragdoll is wanted.
        EXPECT_FALSE(player.RequestRagdoll(7));
        EXPECT_EQ(player.GetRagdollOwnerId(), 0);
        EXPECT_FALSE(player.GetBase().IsRagdollWanted());
    }

    CCharacterManager::SetInstance(nullptr);
    CAnimalCharacter animal;
    // False here doesn't mean refused: the request is recorded, with owner 7 and flag 1, although
    // there is no ragdoll to hand over yet.
    EXPECT_FALSE(animal.RequestRagdoll(7)) << "no ragdoll is held yet";
    EXPECT_EQ(animal.GetRagdollOwnerId(), 7);
    EXPECT_TRUE(animal.GetBase().IsRagdollWanted());
    EXPECT_EQ(animal.GetRagdollFlags(), 1u);
}
} // namespace NGameCharacterTest
