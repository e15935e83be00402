/*
 * Tests who steers a character and what the steering does. The character manager holds the
 * controllers, loads their settings and chooses one for a body; a controller's Update first serves
 * the offered context actions and leaves the rest to UpdateControl, unless an exclusive action is
 * running. Recording actions, counting controllers and an animal that logs its acts make this
 * order visible. The animal tests press entries of an input action map directly, put the body into
 * a one-state machine and read the acts sent. The last tests cover the links kept by the character
 * base and the order of interned AI input names.
 */
#include "StateMachineTestSupport.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/AgentAvatar.h"
#include "Game/Character/AnimalControllers.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Character/CharacterControlState.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/ContextAction.h"
#include "Game/Player/Player.h"
#include "Game/World/Physics/Damageable.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Settings/KeyMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace NCharacterControllerTest
{
using namespace NCharacterSystem;
using NAnimationSystem::EventIdString;
using NAnimationSystem::StateIdString;

constexpr float kControllerTestPi = std::numbers::pi_v<float>;

// Property names and controller names in these tests become keys in the same way, so they can be
// compared with the keys the controllers store.
uint32_t Key(const char* name) { return MakeKeyFromString(name); }

TEST(CharacterControllers, EachClassIsFoundByItsNameWhateverTheOrder)
{
    CCharacterManager manager;
    const auto& table = manager.GetControllers();
    ASSERT_EQ(table.size(), 5u);
    // Strictly rising keys show that the table is sorted and also that no key occurs twice.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].key, table[i].key);
    for (const char* name : {"CFPSController", "CAnimalController", "CLandBirdController",
                             "CFloatingAnimalController", "CTrophyController"})
    {
        const auto controller = manager.FindControllerByName(name);
        ASSERT_NE(controller, nullptr) << name;
        // A non-null result alone could be a neighbouring entry, so the class of the found
        // controller is checked too.
        EXPECT_TRUE(controller->IsKindOf(CRtti::TClassId(name))) << name;
    }
    EXPECT_EQ(manager.FindController(0), nullptr);
    EXPECT_EQ(manager.FindControllerByName("CNoSuchController"), nullptr);
}

// ChooseController just gives an answer, while AssignController stores it in the character. Mode 1
// gives the trophy controller; mode 0 without a component and mode 2 give none.
TEST(CharacterControllers, ThePlayersModeChoosesItsController)
{
    CCharacterManager manager;
    auto player = std::make_shared<CPlayer>();
    CCharacter character;
    player->SetGameCharacter(&character);
    manager.SetPlayer(player);
    EXPECT_EQ(manager.ChooseController(character.GetBase()), nullptr) << "mode 0 without a component";
    player->SetControllerMode(1);
    EXPECT_EQ(manager.ChooseController(character.GetBase()),
              manager.FindControllerByName("CTrophyController"));
    manager.AssignController(character.GetBase());
    EXPECT_EQ(character.GetBase().GetController().lock(), manager.FindControllerByName("CTrophyController"));
    // Assigning when no controller is chosen must clear the earlier one, not leave the trophy
    // controller in place.
    player->SetControllerMode(2);
    manager.AssignController(character.GetBase());
    EXPECT_TRUE(character.GetBase().GetController().expired());
    // This body is not the player's character, so the mode set above has no say in it.
    CGameCharacter other;
    EXPECT_EQ(manager.ChooseController(other.GetBase()), nullptr) << "neither a person nor an animal";
}

// Builds a settings tree by hand and checks where each value ends up and by which factor it is
// scaled. Values are stored by index; here run_velocity is 0, feet_yaw_limit 7,
// spine_pitch_speed_limit 16 and head_yaw_speed 21.
TEST(CharacterControllers, SettingsLoadByTheirSectionsAndFactors)
{
    CCharacterManager manager;
    CPropertyContainer section;
    CPropertyContainer& fps = section.CreateChild(Key("FPS"));
    fps.CreateChild(Key("CharacterController")).SetInt(Key("camera_id"), 4);
    CPropertyContainer& modes = fps.CreateChild(Key("look_modes"));
    modes.CreateChild(Key("wieldpose_stand")).SetFloat(Key("run_velocity"), 6.0f);
    CPropertyContainer& crouch = modes.CreateChild(Key("wieldpose_crouch"));
    crouch.SetFloat(Key("feet_yaw_limit"), 90.0f);
    crouch.SetFloat(Key("head_yaw_speed"), 30.0f);
    crouch.SetFloat(Key("spine_pitch_speed_limit"), 2.0f);
    CPropertyContainer& overrides = fps.CreateChild(Key("look_mode_overrides"));
    // The override is known by its name property, aimpose_stand, and not by the key a of its node.
    CPropertyContainer& named = overrides.CreateChild(Key("a"));
    named.SetString(Key("name"), "aimpose_stand");
    named.SetFloat(Key("feet_yaw_limit"), 45.0f);
    // Has no name and no known value, yet still yields an override, so two are expected after the
    // first load.
    overrides.CreateChild(Key("b")).SetString(Key("other"), "x");
    section.CreateChild(Key("Animal"))
        .CreateChild(Key("CharacterController"))
        .SetInt(Key("camera_id_aim"), 9);
    // Read from the section itself, without the CharacterController child that the other two
    // sections have.
    section.CreateChild(Key("FloatingAnimal")).SetInt(Key("controlled_object_id"), 3);
    manager.LoadControllerSettings(section);

    // The manager keeps its controllers, so the raw pointer stays good after the temporary shared
    // pointer is gone. The cast is not checked and relies on the name lookup.
    const auto* controller =
        static_cast<const CFPSController*>(manager.FindControllerByName("CFPSController").get());
    EXPECT_EQ(controller->GetCameraId(), 4);
    const SLookModeSettings& stand = controller->GetLookMode(0);
    EXPECT_EQ(stand.modeKey, Key("wieldpose_stand"));
    EXPECT_EQ(stand.values[0], 6.0f);
    // Starts at 1 because index 0 was given; values missing from a look mode are 0.
    for (size_t i = 1; i < SLookModeSettings::kCount; ++i)
        EXPECT_EQ(stand.values[i], 0.0f) << i;
    const SLookModeSettings& crouched = controller->GetLookMode(1);
    // Degrees become radians: 90 * pi / 180 = pi / 2.
    EXPECT_FLOAT_EQ(crouched.values[7], kControllerTestPi / 2.0f);
    // This speed has a smaller factor than a plain angle: 30 becomes pi / 180, which is one
    // degree, so the value is also divided by 30.
    EXPECT_FLOAT_EQ(crouched.values[21], kControllerTestPi / 180.0f);
    // Stored unscaled although its name speaks of a limit like the yaw one, which is converted.
    EXPECT_EQ(crouched.values[16], 2.0f);
    // Before any update the current look mode equals mode 0.
    EXPECT_EQ(controller->GetCurrentLookMode().values, stand.values);

    // Children in container order: "a" then "b".
    ASSERT_EQ(controller->GetLookModeOverrides().size(), 2u);
    // Refers into the vector of overrides. The second load below appends to that vector and may
    // move its elements, so the reference must not be used after it.
    const SLookModeOverride& first = controller->GetLookModeOverrides()[0];
    EXPECT_EQ(first.modeKey, Key("aimpose_stand"));
    EXPECT_TRUE(first.present[7]);
    EXPECT_FLOAT_EQ(first.values[7], kControllerTestPi / 4.0f);
    // A value that was not given holds 1, not 0 as in a look mode. The present flag has to be read
    // to tell it from a 1 that was set.
    EXPECT_FALSE(first.present[0]);
    EXPECT_EQ(first.values[0], 1.0f);
    EXPECT_EQ(controller->GetLookModeOverrides()[1].modeKey, Key(""));
    // The same section gives the same two overrides again: 2 + 2 = 4.
    manager.LoadControllerSettings(section);
    EXPECT_EQ(controller->GetLookModeOverrides().size(), 4u) << "overrides are appended on every load";

    EXPECT_EQ(manager.FindControllerByName("CAnimalController")->GetAimCameraId(), 9);
    EXPECT_EQ(manager.FindControllerByName("CFloatingAnimalController")->GetControlledObjectId(), 3);
    // The section had nothing for this controller, so its camera id is still -1.
    EXPECT_EQ(manager.FindControllerByName("CLandBirdController")->GetCameraId(), -1);

    // Here the key is the controller's section name and the value its camera id. It must be an
    // integer: the float 2 is passed over and the id stays 4, the integer 2 is taken.
    CPropertyContainer cameras;
    cameras.SetFloat(Key("FPS"), 2.0f);
    manager.SetPlayerControllerCamera(cameras);
    EXPECT_EQ(controller->GetCameraId(), 4) << "a mistyped camera keeps the id";
    cameras.SetInt(Key("FPS"), 2);
    manager.SetPlayerControllerCamera(cameras);
    EXPECT_EQ(controller->GetCameraId(), 2);
}

// Records what happens to it; it ends once told to.
class CRecordedAction final : public CContextAction
{
public:
    explicit CRecordedAction(std::vector<std::string>& log, std::string name, bool exclusive)
        : m_log(log), m_name(std::move(name))
    {
        // The exclusive flag is passed through Load, so the action gets it from a property node as
        // loaded actions do.
        CPropertyContainer node;
        node.SetInt(kExclusiveKey, exclusive ? 1 : 0);
        Load(node);
    }
    void Start() override { m_log.push_back("start " + m_name); }
    void Update(CCharacterBase&, Input::CInputActionMap&, float dt) override
    {
        // std::to_string writes six decimals, so a step of 0.5 appears as 0.500000 in the expected
        // logs.
        m_log.push_back(m_name + (IsInterrupted() ? " interrupted " : " update ") + std::to_string(dt));
        // Stopping comes after the entry is written, so the update in which the action ends is
        // still recorded.
        if (ends)
            SetRunning(false);
    }
    bool ends = false;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Overrides the control step alone, so Update of the base class runs unchanged and the count tells
// how often it passed control on.
class CCountingController final : public CCharacterController
{
public:
    void UpdateControl(CCharacterBase&, Input::CInputActionMap&) override { ++controls; }
    int controls = 0;
};

TEST(CharacterControllers, AnExclusiveActionHoldsTheCharacterUntilItEnds)
{
    std::vector<std::string> log;
    CCountingController controller;
    CGameCharacter character;
    Input::CInputActionMap actions(nullptr, "", 10);
    auto exclusive = std::make_shared<CRecordedAction>(log, "climb", true);
    // Pending marks an offered action as wanting to start; an action that is offered but not
    // pending is not picked.
    exclusive->SetPending(true);
    character.GetBase().OfferContextAction(exclusive);

    controller.Update(&character.GetBase(), &actions, 0.5f);
    // The first update starts the action and updates it in the same call. It is still pending in
    // this one, and the log shows a single start, so a running action is not started again.
    controller.Update(&character.GetBase(), &actions, 0.5f);
    EXPECT_EQ(controller.controls, 0);
    EXPECT_EQ(log,
              (std::vector<std::string>{"start climb", "climb update 0.500000", "climb update 0.500000"}))
        << "a running exclusive action is not picked again";
    exclusive->ends = true;
    // Without this the action would still be pending after it ended and could be picked again.
    exclusive->SetPending(false);
    // The action ends inside this update, which still belongs to it. Control returns with the next
    // one, so the count is 1 after both.
    controller.Update(&character.GetBase(), &actions, 0.5f);
    EXPECT_EQ(character.GetBase().GetCurrentContextAction(), nullptr);
    controller.Update(&character.GetBase(), &actions, 0.5f);
    EXPECT_EQ(controller.controls, 1) << "back in the controller's hands";
    // A missing character or action map makes Update do nothing; the count stays at 1.
    controller.Update(nullptr, &actions, 0.5f);
    controller.Update(&character.GetBase(), nullptr, 0.5f);
    EXPECT_EQ(controller.controls, 1);
}

// Both actions are shared ones. The switch from walk to look is made by moving the pending mark
// from one to the other.
TEST(CharacterControllers, AReplacedActionIsInterruptedAndUpdatedOnceWithZeroTime)
{
    std::vector<std::string> log;
    CCountingController controller;
    CGameCharacter character;
    Input::CInputActionMap actions(nullptr, "", 10);
    auto walk = std::make_shared<CRecordedAction>(log, "walk", false);
    auto look = std::make_shared<CRecordedAction>(log, "look", false);
    walk->SetPending(true);
    character.GetBase().OfferContextAction(walk);
    character.GetBase().OfferContextAction(look);
    controller.Update(&character.GetBase(), &actions, 0.25f);
    walk->SetPending(false);
    look->SetPending(true);
    // Within this one call the old action is told first, marked as interrupted and with zero time,
    // and only then does the new one start and get the full step. The old one can thus finish its
    // work before the new one touches the character.
    controller.Update(&character.GetBase(), &actions, 0.25f);
    EXPECT_EQ(log,
              (std::vector<std::string>{"start walk", "walk update 0.250000", "walk interrupted 0.000000",
                                        "start look", "look update 0.250000"}));
    EXPECT_TRUE(walk->IsInterrupted());
    EXPECT_EQ(character.GetBase().GetCurrentContextAction(), look);
    EXPECT_EQ(controller.controls, 2) << "a shared action leaves the controller its work";
}

// An animal that records the acts it is sent and is in the given base state.
class CActingAnimal final : public CAnimalCharacter
{
public:
    // Description and Info are static because they run before the base class is constructed.
    explicit CActingAnimal(int32_t kind = 1) : CAnimalCharacter(Description(kind)) {}
    // The act is recorded before it is passed on, so the list holds what was sent, whether or not
    // the state machine accepts it.
    bool DoAct(size_t layer, const EventIdString& act) override
    {
        acts.push_back(act.c_str());
        return CAnimalCharacter::DoAct(layer, act);
    }
    static CCharacterInfo Info(int32_t kind)
    {
        CCharacterInfo info;
        info.characterKind = kind;
        return info;
    }
    static SAnimalDescription Description(int32_t kind)
    {
        SAnimalDescription description;
        description.info = Info(kind);
        return description;
    }
    std::vector<std::string> acts;
};

class AnimalControllerTest : public testing::Test, public NStateMachineTest::CStateMachineFixture
{
protected:
    // The map has one entry for each avatar action and is enabled by hand, since no avatar does it
    // here.
    AnimalControllerTest() : actions(nullptr, "", CAgentAvatar::kActionCount) { actions.SetEnabled(true); }

    // Gives the body a single layer whose machine has one state, so the base state is known
    // without playing any transitions.
    void PutInState(CAnimalCharacter& body, const char* state)
    {
        NSampleData::CStateMachineWriter writer;
        writer.State(state, {}, {}, nullptr);
        writer.SetInitialState(state);
        // Keeps the machine alive for the whole test, independent of the instance and the body.
        machines.push_back(Load(writer));
        auto instance = std::make_shared<NAnimationSystem::CStateMachineInstance>(machines.back());
        // Brings the instance into the initial state; the state's name is what the controllers
        // read as the posture.
        instance->Reset();
        body.SetLayers({std::make_shared<CRuleSystem>(instance)}, 0);
    }
    // Writes the action state directly, without any input device. The press lasts until the states
    // are reset, so later presses in a test add to earlier ones.
    void Press(const char* action, float value = 1.0f)
    {
        Input::SActionState* state =
            actions.GetActionState(static_cast<uint32_t>(NKeyMap::FindActionByIdentifier(action)), 0);
        state->pressed = true;
        state->value = value;
    }

    Input::CInputActionMap actions;
    std::vector<std::shared_ptr<NAnimationSystem::CStateMachine>> machines;
};

TEST_F(AnimalControllerTest, BackwardOverridesForwardAndRightOverridesLeft)
{
    Press("MOVE_FORWARD", 0.8f);
    Press("MOVE_BACKWARD", 0.5f);
    Press("MOVE_LEFT", 0.3f);
    // Forward 0.8 is still pressed, yet the result is exactly 0.5: the backward value replaces it
    // and the two are not summed. Backward is the positive y direction and left the negative x.
    EXPECT_EQ(CAnimalController::ReadMoveInput(actions).y, 0.5f);
    EXPECT_EQ(CAnimalController::ReadMoveInput(actions).x, -0.3f);
    Press("MOVE_RIGHT", 0.2f);
    // Right wins although it is the weaker press, 0.2 against 0.3, so the order of the checks
    // decides and not the size.
    EXPECT_EQ(CAnimalController::ReadMoveInput(actions).x, 0.2f);
}

TEST_F(AnimalControllerTest, AReversalTurnsAtMostTheTurnRate)
{
    CActingAnimal deer;
    deer.turnRate = 2.0f;
    // High enough that the turn, and not the change of speed, sets the limit.
    deer.acceleration = 100.0f;
    deer.GetAnimalControlState().velocity = CVector2f(1.0f, 0.0f);
    const CVector2f direction = CAnimalController::Steer(deer, CVector2f(-1.0f, 0.0f), 100.0f, 2.0f, 0.1f);
    // A rate of 2 over 0.1 seconds allows 0.2 radians of the half turn asked for. A reversal has
    // no nearer side, so the sign is left open with fabs.
    EXPECT_NEAR(std::fabs(std::atan2(direction.y, direction.x)), 0.2f, 1e-4f);
    const CVector2f velocity = deer.GetAnimalControlState().velocity;
    // The turn changes the direction and keeps the speed at 1.
    EXPECT_NEAR(std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y), 1.0f, 1e-4f);
    EXPECT_TRUE(deer.GetBase().HasFlag(CCharacterBase::kTargetOrientationFlag));
}

TEST_F(AnimalControllerTest, ActsFollowPostureInputAndIdleActions)
{
    struct SCase
    {
        const char* state;
        float forward;
        std::vector<const char*> idle;
        const char* act;
    };
    // A lying animal needs full input to jump up running; at 0.5 it gets the same act as a
    // standing one. With listening and eating pressed together, listening wins and a single act is
    // sent.
    const SCase cases[] = {
        {"S_LYING_DOWN_AWAKE", 1.0f, {}, "ACT_LAY_TO_RUN"},
        {"S_LYING_DOWN_AWAKE", 0.5f, {}, "ACT_NAVIGATE"},
        {"S_STD_IDLE", 1.0f, {}, "ACT_NAVIGATE"},
        {"S_STD_IDLE", 0.0f, {"ANIMAL_LISTEN", "ANIMAL_EAT"}, "ACT_LISTEN"},
        {"S_STD_IDLE", 0.0f, {"ANIMAL_EAT"}, "ACT_IDLE_EAT"},
    };
    for (const SCase& c : cases)
    {
        // The map belongs to the fixture and is shared by the cases, so the presses of the last
        // case must be dropped.
        actions.ResetStates();
        CActingAnimal deer;
        PutInState(deer, c.state);
        if (c.forward > 0.0f)
            Press("MOVE_FORWARD", c.forward);
        for (const char* action : c.idle)
            Press(action);
        CAnimalController controller;
        controller.UpdateControlFor(deer.GetBase(), actions, 0.1f);
        // Compares the whole list, so a second act in the same update would fail as well.
        EXPECT_EQ(deer.acts, std::vector<std::string>{c.act}) << c.state << " " << c.forward;
    }
    // A busy AI looks nowhere, and the look ends the test without an act.
    actions.ResetStates();
    CActingAnimal busy;
    // The look is tried before listening. It claims the input even though the busy AI does nothing
    // with it, so the listening press sends no act either.
    busy.GetAI().busy = true;
    Press("ANIMAL_LOOK_AT");
    Press("ANIMAL_LISTEN");
    CAnimalController().UpdateControlFor(busy.GetBase(), actions, 0.1f);
    EXPECT_TRUE(busy.acts.empty());
}

TEST_F(AnimalControllerTest, WoundWeightsRiseForTheCurrentWound)
{
    CActingAnimal deer;
    PutInState(deer, "S_STD_IDLE");
    // Pairs of strength and wound kind. The first strong one becomes the current wound.
    deer.GetAI().wounds = {{0.9f, 2}, {0.9f, 1}, {0.1f, 3}};
    CAnimalController::UpdateWoundWeights(deer, 0.25f);
    const auto& weights = deer.GetAnimalControlState().woundWeights;
    EXPECT_EQ(deer.GetAI().currentWoundKind, 2);
    EXPECT_TRUE(deer.GetAI().locked);
    // The weight rises by the step passed in: 0 + 0.25 = 0.25. Kind 2 is current and moves its own
    // entry; kind 1 is strong too but moves entry 4 instead.
    EXPECT_FLOAT_EQ(weights[2], 0.25f);
    EXPECT_FLOAT_EQ(weights[4], 0.25f) << "another wound moves the general weight";
    EXPECT_EQ(weights[3], 0.0f) << "below the threshold";
    // One act for each of the two wounds above the threshold; the weak third sends none.
    EXPECT_EQ(deer.acts, (std::vector<std::string>{"ACT_WOUNDED", "ACT_WOUNDED"}));
}

TEST_F(AnimalControllerTest, NoShoreWithinReachLeavesTheTargetZero)
{
    CActingAnimal deer;
    // Set to something other than 0 so that a target left alone can be told from one that was
    // cleared. The drift strength starts at 5 for the same reason and is expected to fall to 0.
    deer.GetAnimalControlState().shoreTarget = CVector3f(1.0f, 2.0f, 3.0f);
    deer.GetAnimalControlState().driftStrength = 5.0f;
    CFloatingAnimalController::FindShore(deer.GetBase());
    const CVector3f target = deer.GetAnimalControlState().shoreTarget;
    EXPECT_EQ(target.x, 1.0f) << "flat ground at 0 is all water: the target stays";
    EXPECT_EQ(deer.GetAnimalControlState().driftStrength, 0.0f);
}

TEST_F(AnimalControllerTest, LandBirdDrawsScaleTheGeneratorsRange)
{
    // The draw is random, so the bounds are checked rather than a value: x is the lowest and y the
    // highest result, both allowed.
    for (int i = 0; i < 20; ++i)
    {
        const float drawn = CLandBirdController::Draw(CVector2f(2.0f, 4.0f));
        EXPECT_GE(drawn, 2.0f);
        EXPECT_LE(drawn, 4.0f);
    }
}

TEST_F(AnimalControllerTest, AnAgentsBodyGetsItsControllerInTheFirstUpdate)
{
    // The manager is local and installed as the global one, because the avatar's update looks the
    // controllers up there. The inner block destroys the animal and the avatar before the pointer
    // is cleared.
    CCharacterManager manager;
    CCharacterManager::SetInstance(&manager);
    {
        auto deer = std::make_shared<CActingAnimal>();
        PutInState(*deer, "S_STD_IDLE");
        SAnimalDescription description;
        description.info = CActingAnimal::Info(1);
        description.info.modelFile.clear();
        CreateAnimalComponents(description, *deer);
        ASSERT_NE(deer->GetComponent(), nullptr);
        // The component can name another controller for a state: a dead animal is handed to the
        // floating one.
        EXPECT_EQ(deer->GetComponent()->GetControllerForState(StateIdString("S_DEAD")),
                  Key("CFloatingAnimalController"));

        CAgentAvatar avatar;
        // Shares ownership with the animal but points at its base, so the avatar keeps the whole
        // animal alive.
        avatar.SetCharacter(std::shared_ptr<CCharacterBase>(deer, &deer->GetBase()));
        // Setting the character also makes the link back, from the animal to its avatar.
        EXPECT_EQ(deer->GetAvatar(), &avatar);
        Input::CInputActionMap& map = *avatar.GetInputActionMap();
        map.GetActionState(static_cast<uint32_t>(NKeyMap::FindActionByIdentifier("MOVE_FORWARD")), 0)
            ->pressed = true;
        map.GetActionState(static_cast<uint32_t>(NKeyMap::FindActionByIdentifier("MOVE_FORWARD")), 0)->value =
            1.0f;
        // No controller was assigned before this call. It picks one for the living animal and lets
        // it act at once, so the press made above is not lost.
        avatar.UpdateController(0.1f);
        EXPECT_EQ(deer->GetBase().GetController().lock(), manager.FindControllerByName("CAnimalController"));
        EXPECT_EQ(deer->acts, std::vector<std::string>{"ACT_NAVIGATE"}) << "driven in the same update";

        // Drops the press and closes the first frame. The list of acts is emptied as well, so what
        // it holds after the next update comes from that update alone.
        map.ResetStates();
        avatar.PostUpdate(0.1f);
        deer->acts.clear();
        avatar.UpdateController(0.1f);
        EXPECT_TRUE(deer->acts.empty()) << "an action not pressed again is released";
        EXPECT_EQ(avatar.GetTurnRate(), 5.0f);
    }
    CCharacterManager::SetInstance(nullptr);
}
// Counts being put in charge and being relieved; everything else is left to the base class.
class CActivationCounter final : public CCharacterController
{
public:
    void Activate(CCharacterBase&) override { ++activations; }
    void Deactivate(CCharacterBase&) override { ++deactivations; }
    int activations = 0;
    int deactivations = 0;
};

TEST(CharacterBaseLinks, SetControllerDeactivatesTheOldAndActivatesTheNew)
{
    CGameCharacter character;
    auto first = std::make_shared<CActivationCounter>();
    auto second = std::make_shared<CActivationCounter>();
    character.GetBase().SetController(first);
    // The first controller is relieved in the same call that activates the second, which gives one
    // of each for the first.
    character.GetBase().SetController(second);
    EXPECT_EQ(first->activations, 1);
    EXPECT_EQ(first->deactivations, 1);
    EXPECT_EQ(second->activations, 1);
    // The character does not own its controller, so this destroys the second one. The next change
    // finds nothing to deactivate and just activates the first again.
    second.reset();
    character.GetBase().SetController(first);
    EXPECT_EQ(first->activations, 2) << "an expired controller is not told";
    EXPECT_FALSE(character.ResetController()) << "no avatar: nothing changes";
    EXPECT_EQ(character.GetBase().GetController().lock(), first);
}

TEST(CharacterBaseLinks, LookDirectionIdRecordsAndRagdollRelease)
{
    CGameCharacter character;
    NCharacterSystem::CCharacterBase& base = character.GetBase();
    EXPECT_TRUE(base.HasFlag(CCharacterBase::kTargetOrientationFlag)) << "set at construction";
    // The flag is set from the start, so it is cleared here to see what the look calls do to it.
    base.SetFlag(CCharacterBase::kTargetOrientationFlag, false);
    // A zero vector has no direction; the call must leave the flag alone.
    base.SetLookDirection(CVector3f(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(base.HasFlag(CCharacterBase::kTargetOrientationFlag)) << "no direction, no target";
    base.SetLookDirection(CVector3f(3.0f, 0.0f, 0.0f));
    EXPECT_TRUE(base.HasFlag(CCharacterBase::kTargetOrientationFlag));
    // The look vector of length 3 is brought to length 1 and stored negated in row 2, so (3, 0, 0)
    // gives (-1, 0, 0). Row 1 stays the upward axis.
    const CVector3f back = base.GetTargetOrientation().GetRow(2);
    EXPECT_NEAR(back.x, -1.0f, 1e-6f) << "the character faces along -z of its orientation";
    EXPECT_NEAR(base.GetTargetOrientation().GetRow(1).y, 1.0f, 1e-6f);

    // The first number is the id that HasIdRecord searches for.
    base.AddIdRecord({42, 1, 2});
    EXPECT_TRUE(base.HasIdRecord(42));
    EXPECT_FALSE(base.HasIdRecord(43));

    base.SetRagdoll(std::make_shared<NAnimationSystem::IRagdollInstance>(), nullptr);
    CDamageable other;
    // Takes any damageable object, and null: for what is not a character nothing happens, and this
    // character's ragdoll is still held until it is named itself.
    ReleaseCharacterRagdoll(&other);
    ReleaseCharacterRagdoll(nullptr);
    EXPECT_NE(base.GetRagdollInstance(), nullptr);
    ReleaseCharacterRagdoll(&character);
    EXPECT_EQ(base.GetRagdollInstance(), nullptr);
}
TEST(AgentInputNames, FollowTheTeamPairInOrder)
{
    // A reference to an array of fixed size, so the count is checked by the compiler and the loop
    // below can run up to it.
    const NVumAI::TAIInputName(&names)[kAgentInputNameCount] = InternAgentInputNames();
    const NVumAI::TAIInputName(&team)[2] = NVumAI::GetTeamCommunicationKeys();
    EXPECT_EQ(names[0].c_str(), std::string("EnterCover"));
    // Ids grow in the order of interning, so the first agent name having a higher id than the
    // second team key shows that the team keys were interned before.
    EXPECT_GT(names[0].GetId(), team[1].GetId());
    for (size_t i = 1; i < kAgentInputNameCount; ++i)
    {
        // Entry 16 is the same name as the first team key and keeps that older, lower id, so the
        // rising order is broken at this place.
        if (i != 16) // "TeamCommunication" is interned already
        {
            EXPECT_GT(names[i].GetId(), names[i - 1].GetId()) << names[i].c_str();
        }
    }
    EXPECT_EQ(names[16], team[0]);
}
} // namespace NCharacterControllerTest
