/*
 * Runs CFPSController frame by frame on a real character, state machine, clock and action map,
 * with CRecordingWorld in place of the surroundings. A test writes key states into the action map,
 * Step lets the controller read them and then moves the character, and the results are read back
 * from the control state, the transform and the world's records. Death and reset come in through
 * the event system instead. NextFrame has to come before a press that is meant to count as new,
 * because presses are stamped with the clock's frame number.
 */
#include "StateMachineTestSupport.h"

#include "Base/Clock.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "GameSystem/Input/InputActionMap.h"
#include "SampleData.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace NFPSControllerTest
{
using namespace NCharacterSystem;
using NAnimationSystem::StateIdString;

constexpr float kFrame = 1.0f / 30.0f;

// Terrain by a function, the camera where the test puts it, and a record of
// what the controller asked for.
class CRecordingWorld final : public IFPSControllerWorld
{
public:
    float GetFrameTime() const override { return kFrame; }
    float GetTerrainHeight(const CVector3f& position) const override
    {
        // An empty std::function throws when called, so flat ground at 210 answers until a test
        // sets its own terrain.
        return height ? height(position) : 210.0f;
    }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
    CMatrix4f GetCameraTransform() const override { return camera; }
    void SetCameraTransform(const CMatrix4f& transform) override { camera = transform; }
    void SendGuiEvent(const char* name) override { gui.push_back(name); }
    void NotifyScenario(EScenarioNotice notice) override { notices.push_back(notice); }
    void PlayEffect(int32_t effectId, const CVector3f&) override { effects.push_back({frame, effectId}); }
    void SetFadeToBlack() override { ++blackFades; }
    void FadeOutToBlack(float) override {}
    std::shared_ptr<CPhysicsGameObject> CreateCameraBox(const CPropertyContainer& settings) override
    {
        settings.GetString(MakeKeyFromString("filename"), boxFile);
        auto box = std::make_shared<CSimpleRigidObject>();
        boxes.push_back(box);
        return box;
    }
    void PushCameraBox(CPhysicsGameObject&, const CVector3f& impulse, float) override
    {
        pushes.push_back(impulse);
    }
    void StepCameraBox(CPhysicsGameObject&, float) override {}
    void RemoveCameraBox(const std::shared_ptr<CPhysicsGameObject>&) override { ++removed; }
    void ShowFirstAidScreen(CPlayer&) override { firstAidFrame = frame; }
    void MakeSound(CPlayer&) override {}
    void AdjustAim(CPlayer&, float&, float&) override {}
    IEnterable* GetEnvironmentObject(CCharacter&) override { return nullptr; }
    bool HasHeadTracker() const override { return false; }

    std::function<float(const CVector3f&)> height;
    CMatrix4f camera;
    std::vector<std::string> gui;
    std::vector<EScenarioNotice> notices;
    std::vector<std::pair<int, int32_t>> effects;
    std::vector<std::shared_ptr<CPhysicsGameObject>> boxes;
    std::vector<CVector3f> pushes;
    std::string boxFile;
    int blackFades = 0;
    int removed = 0;
    int firstAidFrame = -1;
    int frame = 0;
};

// The event system in place before the members that subscribe are made,
// and gone after they are.
struct SFpsEventInstall
{
    explicit SFpsEventInstall(CEventSystem& events) { CEventSystem::SetInstance(&events); }
    ~SFpsEventInstall() { CEventSystem::SetInstance(nullptr); }
    SFpsEventInstall(const SFpsEventInstall&) = delete;
    SFpsEventInstall& operator=(const SFpsEventInstall&) = delete;
};

// The player's character on a machine of the three stances, its controller
// on the sample data's look settings, and an action map the test presses.
class FPSControllerTest : public testing::Test, public NStateMachineTest::CStateMachineFixture
{
protected:
    FPSControllerTest() : m_actions(nullptr, "fps_test", 94)
    {
        Base::CClock::SetInstance(&m_clock);
        m_clock.Update();
        m_clock.Update();
        m_actions.SetEnabled(true);
        CCharacterManager::SetInstance(&m_manager);

        NSampleData::CStateMachineWriter writer;
        writer.Transition("StandToCrouch", "S_CROUCH_IDLE", "ACT_CROUCH");
        writer.Transition("CrouchToStand", "S_STAND_IDLE", "ACT_STAND");
        writer.Transition("CrouchToProne", "S_PRONE_IDLE", "ACT_PRONE");
        writer.Transition("ProneToCrouch", "S_CROUCH_IDLE", "ACT_CROUCH");
        writer.State("S_STAND_IDLE", {"StandToCrouch"});
        writer.State("S_CROUCH_IDLE", {"CrouchToStand", "CrouchToProne"});
        writer.State("S_PRONE_IDLE", {"ProneToCrouch"});
        writer.State("S_DEAD", {});
        writer.SetInitialState("S_STAND_IDLE");
        m_machine = Load(writer);
        auto instance = std::make_shared<NAnimationSystem::CStateMachineInstance>(m_machine);
        instance->SetOwner(&m_character.GetBase());
        std::vector<std::shared_ptr<CRuleSystem>> layers{std::make_shared<CRuleSystem>(instance)};
        layers.back()->SetState(StateIdString("S_STAND_IDLE"));
        // Layer 0 alone gets rules: the resize fills the other slots with null pointers.
        layers.resize(CCharacter::kLayerSlots);
        m_character.SetLayers(std::move(layers), 0);
        // Kinematic motion writes the transform directly, so Position() changes without a physics
        // proxy.
        m_character.SetKinematic(true);

        m_player = std::make_shared<CPlayer>();
        m_player->SetGameCharacter(&m_character);
        m_manager.SetPlayer(m_player);
        m_world = std::make_shared<CRecordingWorld>();
        m_controller.Load(SampleControllerSettings());
        m_controller.SetWorld(m_world);
    }
    ~FPSControllerTest() override
    {
        // The clock and the manager installed by the constructor are members of this fixture. This
        // body runs before the members are destroyed, so clearing the pointers here leaves no
        // global pointing at a dead object.
        m_manager.SetPlayer(nullptr);
        CCharacterManager::SetInstance(nullptr);
        CPlayer::SetInstance(nullptr);
        Base::CClock::SetInstance(nullptr);
    }

    // The first-person section of the sample player definition.
    static CPropertyContainer SampleControllerSettings()
    {
        CPropertyContainer controllers;
        NSampleData::FillSampleCharacterControllers(controllers);
        return controllers.GetChild(MakeKeyFromString("FPS"));
    }

    // Starts the next frame: presses begun now count as pressed.
    void NextFrame()
    {
        m_clock.Update();
        ++m_world->frame;
        for (uint32_t action = 0; action < 94; ++action)
        {
            Input::SActionState& state = *m_actions.GetActionState(action, -1);
            // Release leaves 0.1 here. With NextFrame between the release and the next Step, the
            // controller finds no trace of it.
            state.lastHeldTime = 0.0f;
        }
    }
    void Press(uint32_t action, float value = 1.0f)
    {
        Input::SActionState& state = *m_actions.GetActionState(action, -1);
        // The stamp equals the current frame only until NextFrame moves the clock on, so Step has
        // to follow in the same frame for the press to count as new.
        state.firstFrame = m_clock.GetFrameCounter();
        state.value = value;
    }
    void Hold(uint32_t action, float value = 1.0f)
    {
        Press(action, value);
        // One frame back, the key looks as if it went down earlier: it is down but not newly
        // pressed.
        --m_actions.GetActionState(action, -1)->firstFrame;
    }
    void Release(uint32_t action)
    {
        Input::SActionState& state = *m_actions.GetActionState(action, -1);
        state.firstFrame = 0;
        state.value = 0.0f;
        state.lastHeldTime = 0.1f;
    }
    void Step()
    {
        // Control first, motion second: what the controller asks for in this frame moves the
        // character in the same frame.
        m_controller.UpdateControl(m_character.GetBase(), m_actions);
        m_character.ApplyMotion(kFrame);
    }
    void Frame()
    {
        NextFrame();
        Step();
    }
    void PutInState(const char* state) { m_character.GetLayer(0)->SetState(StateIdString(state)); }
    SCharacterControlState& Control() { return m_character.GetControl(); }
    CVector3f Position() const { return m_character.GetBase().GetWorldTransform().GetTranslation(); }

    // The order of these members matters. m_install is made after m_events and before the player
    // and the controller, and destruction runs backwards, so the subscribers go first, then the
    // installed pointer is cleared, and only then does the event system itself go.
    CEventSystem m_events;
    SFpsEventInstall m_install{m_events};
    NTest::CFakeTime m_time;
    Base::CClock m_clock;
    CCharacterManager m_manager;
    std::shared_ptr<NAnimationSystem::CStateMachine> m_machine;
    CCharacter m_character;
    std::shared_ptr<CPlayer> m_player;
    std::shared_ptr<CRecordingWorld> m_world;
    CFPSController m_controller;
    Input::CInputActionMap m_actions;
};

// Indices into the action map; each has to stay below the 94 slots it is made with, which is also
// the bound of the loop in NextFrame.
enum EAction : uint32_t
{
    LOOK_UP = 1,
    LOOK_DOWN = 2,
    LOOK_LEFT = 3,
    MOVE_FORWARD = 10,
    MOVE_BACKWARD = 11,
    MOVE_RIGHT = 13,
    WALK = 14,
    CROUCH = 16,
    RISE = 17,
    AUTOMOVE = 36,
    FREE_LOOK = 73,
};

// The run's script on the sample settings: run ahead, turn with the mouse,
// crouch and stand, and run on.
TEST_F(FPSControllerTest, TheScriptedPlayerRunsTurnsCrouchesAndStandsOnTheSampleSettings)
{
    ASSERT_GT(m_controller.GetLookMode(0).values[0], 0.0f) << "the sample's run velocity";
    NextFrame();
    // One press flips the walk flag of a standing character; the rest of the script needs it off,
    // at the run velocity.
    Press(WALK);
    Step();
    ASSERT_FALSE(Control().walk);
    Release(WALK);
    for (int i = 0; i < 60; ++i)
    {
        Frame();
        // Held after the Frame, so the key first acts in the next one: 59 of the 60 frames run,
        // about 1.97 s, and 5 units in that time need a mean of about 2.5 units per second.
        Hold(MOVE_FORWARD);
    }
    Release(MOVE_FORWARD);
    const CVector3f afterFirstRun = Position();
    EXPECT_LT(afterFirstRun.z, -5.0f) << "the character faces -z";

    for (int i = 0; i < 10; ++i)
    {
        Frame();
        Hold(LOOK_LEFT, 6.0f);
    }
    Release(LOOK_LEFT);
    // With no input, these two seconds give the feet time to catch up with the view, which brings
    // headYaw, the angle left between them, close to 0.
    for (int i = 0; i < 60; ++i)
        Frame();
    // Row 2 points backwards, since the character faces -z, so it is negated to give the forward
    // direction.
    const CVector3f heading = m_character.GetBase().GetWorldTransform().GetRow(2) * -1.0f;
    EXPECT_LT(heading.x, -0.2f) << "looking left turned the body to the left";
    EXPECT_NEAR(Control().headYaw, 0.0f, 0.2f) << "the feet followed the view into the dead zone";

    // Starting from zero makes the effect of the stance changes exact: after crouching and
    // standing up again the value has to be 0.1.
    m_player->GetFatigue().SetValue(0.0f);
    NextFrame();
    Press(CROUCH);
    Step();
    EXPECT_EQ(m_character.GetLayer(0)->GetCurrentStateName(), StateIdString("S_CROUCH_IDLE"));
    Release(CROUCH);
    // The state changes in the Step of the press, while the look mode is checked one frame later,
    // once the controller has seen the new state.
    Frame();
    EXPECT_EQ(Control().lookModeIndex, 1);
    NextFrame();
    Press(RISE);
    Step();
    EXPECT_EQ(m_character.GetLayer(0)->GetCurrentStateName(), StateIdString("S_STAND_IDLE"));
    Release(RISE);
    EXPECT_EQ(m_world->notices,
              (std::vector<IFPSControllerWorld::EScenarioNotice>{IFPSControllerWorld::E_NOTICE_CROUCH,
                                                                 IFPSControllerWorld::E_NOTICE_STAND_UP}));
    EXPECT_NEAR(m_player->GetFatigue().GetValue(), 0.1f, 1e-6f) << "raised to the sample's switch penalty";

    const CVector3f start = Position();
    for (int i = 0; i < 90; ++i)
    {
        Frame();
        Hold(MOVE_FORWARD);
    }
    const CVector3f moved = Position() - start;
    // 89 frames with the key down are about 2.97 s, so 10 units need a mean of about 3.4 units per
    // second along the heading saved before crouching; a body that had turned meanwhile would fall
    // short.
    EXPECT_GT(CVector3f::Dot(moved, heading), 10.0f);
}

TEST_F(FPSControllerTest, ForwardAndBackwardEndAutomove)
{
    struct SCase
    {
        const char* what;
        uint32_t action;
        bool pressedNow;
        bool automoveAfter;
        // Expected moveInput.y: forward is -1 and backward +1, and automove supplies the -1 when
        // no key does.
        float y;
    };
    for (const SCase& c :
         {SCase{"no input", 0, false, true, -1.0f}, SCase{"held backward", MOVE_BACKWARD, false, false, 1.0f},
          SCase{"forward pressed", MOVE_FORWARD, true, false, -1.0f},
          SCase{"strafing only", MOVE_RIGHT, false, true, -1.0f}})
    {
        NextFrame();
        // Set again for each case, since the backward and forward cases switch it off.
        Control().automove = true;
        if (c.action != 0)
        {
            if (c.pressedNow)
                Press(c.action);
            else
                Hold(c.action);
        }
        Step();
        EXPECT_EQ(Control().automove, c.automoveAfter) << c.what;
        EXPECT_FLOAT_EQ(Control().moveInput.y, c.y) << c.what;
        if (c.action != 0)
            Release(c.action);
    }
    NextFrame();
    Control().automove = false;
    Press(AUTOMOVE);
    Step();
    EXPECT_TRUE(Control().automove);
}

TEST_F(FPSControllerTest, WalkTogglesOnlyStandingAndAlternatesTheIcons)
{
    PutInState("S_CROUCH_IDLE");
    const bool before = Control().walk;
    NextFrame();
    Press(WALK);
    Step();
    EXPECT_EQ(Control().walk, before);
    EXPECT_TRUE(m_world->gui.empty());

    PutInState("S_STAND_IDLE");
    for (int i = 0; i < 3; ++i)
    {
        NextFrame();
        // No Release is needed between presses: each one is stamped with its own frame and so
        // counts as new. Three flips, an odd number, end at the opposite of the start.
        Press(WALK);
        Step();
    }
    EXPECT_EQ(Control().walk, !before);
    EXPECT_EQ(m_world->gui,
              (std::vector<std::string>{"gui_show_icon_run", "gui_show_icon_stand", "gui_show_icon_run"}));
}

TEST_F(FPSControllerTest, DeepWaterUnderAndAheadRefusesMovement)
{
    m_player->SetMaxWaterDepths(1.0f, 0.5f, 0.0f);
    struct SCase
    {
        float ahead;
        bool moves;
    };
    for (const SCase& c : {SCase{198.5f, false}, SCase{199.2f, true}})
    {
        m_world->gui.clear();
        // The character stands on the part at 198.5 and faces the part beyond z = -5. The ground
        // underfoot is the same in both cases; raising only the ground ahead, by 0.7 to 199.2,
        // lets it move.
        m_world->height = [&c](const CVector3f& p) { return p.z < -5.0f ? c.ahead : 198.5f; };
        EXPECT_EQ(m_controller.CanMoveInDirection(m_character, *m_player, CVector2f(0.0f, -1.0f)), c.moves)
            << c.ahead;
        NextFrame();
        Hold(MOVE_FORWARD);
        Step();
        EXPECT_EQ(Control().moveInput.y, c.moves ? -1.0f : 0.0f) << c.ahead;
        EXPECT_EQ(m_world->gui == std::vector<std::string>{"gui_show_icon_no_move"}, !c.moves) << c.ahead;
    }
    EXPECT_TRUE(m_controller.CanMoveInDirection(m_character, *m_player, CVector2f(0.0f, 0.0f)));
}

TEST_F(FPSControllerTest, DiagonalCrawlingPlaysRootTwoFaster)
{
    PutInState("S_PRONE_IDLE");
    Control().lookModeIndex = 2;
    auto crawlSpeed = [this](float x, float y) {
        NextFrame();
        Hold(MOVE_RIGHT, x);
        Hold(MOVE_BACKWARD, y);
        Step();
        return Control().locomotionSpeed;
    };
    const float straight = crawlSpeed(0.0f, 1.0f);
    // Both axes at 1 give an input of length sqrt(2), about 1.414, against 1 for straight; the
    // playback speed has to grow by the same factor.
    const float diagonal = crawlSpeed(1.0f, 1.0f);
    EXPECT_NEAR(diagonal / straight, std::sqrt(2.0f), 1e-4f);
    EXPECT_EQ(m_character.GetMotionMode(), CGameCharacter::E_MOTION_ROOT);
}

TEST_F(FPSControllerTest, AFullSidewaysFreeLookOffsetLeavesSeventyPercentOfTheFeetLimit)
{
    NextFrame();
    Press(FREE_LOOK);
    Step();
    ASSERT_EQ(m_controller.GetFreeLookState(), 1);
    EXPECT_EQ(m_world->gui, std::vector<std::string>{"gui_show_icon_freelook"});
    const float limit = m_controller.GetLookSetting("free_look_feet_yaw_limit");
    Control().freeLookOffset.x = m_controller.GetLookSetting("free_look_offset_x_max");
    // Far beyond the limit, so AlignBody has to pull it back and the value left is the limit
    // itself.
    Control().headYaw = 10.0f;
    m_controller.AlignBody(m_character);
    EXPECT_NEAR(Control().headYaw, 0.7f * limit, 1e-5f);
    // The offset alone shrinks the limit: at 0 the whole of it is back. The second press below
    // relies on this 0 as well.
    Control().freeLookOffset.x = 0.0f;
    EXPECT_NEAR(m_controller.GetYawLimit(Control()), limit, 1e-5f);

    NextFrame();
    Press(FREE_LOOK);
    Step();
    EXPECT_EQ(m_controller.GetFreeLookState(), 0) << "the view returned at once: nothing to travel";
    EXPECT_FALSE(Control().freeLookActive);
}

// Looking down asks the eye bone for a positive turn about its x axis, the
// view pitch; looking up for a negative one. (The sample eye bone looks
// down on a positive turn.)
TEST_F(FPSControllerTest, LookingDownAsksTheEyesForAPositivePitch)
{
    for (const auto& [action, sign] : {std::pair{LOOK_DOWN, 1.0f}, std::pair{LOOK_UP, -1.0f}})
    {
        for (int i = 0; i < 5; ++i)
        {
            Frame();
            Hold(action, 0.5f);
        }
        Release(action);
        Frame();
        const SBoneControllerRequest& view = Control().boneRequests[CCharacter::E_ATTACH_CAMERA_POS];
        EXPECT_GT(sign * Control().viewPitch, 0.01f) << action;
        EXPECT_TRUE(view.on);
        // The x part of a quaternion that turns by the view pitch about x: a pitch of 0.2 gives
        // sin(0.1), about 0.0998.
        EXPECT_NEAR(view.rotation.x, std::sin(0.5f * Control().viewPitch), 1e-5f) << action;
        EXPECT_NEAR(view.rotation.y, 0.0f, 1e-5f) << action;
        // Back to level for the other way.
        Control().viewPitch = Control().targetViewPitch = Control().headPitch = 0.0f;
    }
}

TEST_F(FPSControllerTest, DeathRunsTheBoxCameraForFiveSecondsThenTheFirstAidScreen)
{
    // A 3-4-5 triangle: the direction to this point is (0.6, 0, 0.8), so the push away from it is
    // (-0.6, 0, -0.8).
    const CVector3f at(3.0f, 0.0f, 4.0f);
    CVector3f payload = at;
    CSendEvent::SendMsg("player.death", "CVector3f", &payload);
    EXPECT_FLOAT_EQ(m_controller.GetDeathTimer(), 5.0f);
    // The camera is 2 units up. Were this height counted, the x part of the push would be 3 /
    // 5.39, about 0.56, instead of 0.6.
    m_world->camera.SetTranslation(CVector3f(0.0f, 2.0f, 0.0f));
    // Five seconds at 30 frames per second are 150 frames; the bound of 160 ends the loop should
    // the screen never come.
    for (int i = 0; i < 160 && m_world->firstAidFrame < 0; ++i)
        Frame();
    ASSERT_EQ(m_world->boxes.size(), 1u);
    EXPECT_EQ(m_world->boxFile, "models/props/camerabox_lod1-box_col.pfx");
    EXPECT_EQ(m_world->effects, (std::vector<std::pair<int, int32_t>>{{3, 41}}));
    EXPECT_NEAR(m_world->firstAidFrame, 150, 1);
    EXPECT_EQ(m_world->blackFades, 1);
    EXPECT_EQ(m_world->removed, 1);
    EXPECT_EQ(m_controller.GetCameraBox(), nullptr);
    EXPECT_FLOAT_EQ(m_controller.GetDeathTimer(), -1.0f);
    // Away from where death came from, flat.
    EXPECT_NEAR(m_controller.GetDeathPushDirection().x, -0.6f, 1e-5f);
    EXPECT_NEAR(m_controller.GetDeathPushDirection().z, -0.8f, 1e-5f);
    ASSERT_EQ(m_world->pushes.size(), 7u) << "one with the box, then two in each of three frames";
    EXPECT_EQ(m_world->pushes[1].y, 30.0f);
}

TEST_F(FPSControllerTest, ResetRemovesTheBoxAtOnce)
{
    CVector3f payload(1.0f, 0.0f, 0.0f);
    CSendEvent::SendMsg("player.death", "CVector3f", &payload);
    Frame();
    Frame();
    ASSERT_NE(m_controller.GetCameraBox(), nullptr);
    CSendEvent::SendMsg("player.reset", "", nullptr);
    EXPECT_EQ(m_controller.GetCameraBox(), nullptr);
    EXPECT_EQ(m_world->removed, 1);
    EXPECT_FLOAT_EQ(m_controller.GetDeathTimer(), -1.0f);
    EXPECT_EQ(m_controller.GetPushCount(), 3);
    Frame();
    // The record of boxes is never emptied, so a second death camera would make the count 2.
    EXPECT_EQ(m_world->boxes.size(), 1u) << "no death camera after the reset";
}
} // namespace NFPSControllerTest
