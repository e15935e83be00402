/*
 * Drives the player's character in first person, turning input actions into movement, look angles,
 * body and spine turns, stance changes, head bob and equipment choice. The steps share the
 * character's SCharacterControlState: early ones fill in the input and angles, later ones consume
 * them and write velocities and bone requests, so their order in UpdateControl matters. Blended
 * look mode settings supply the speeds and limits. Camera, terrain, effects and GUI are reached
 * through a replaceable world interface. After a death event the same update runs a camera carried
 * by a physics box and skips ordinary control.
 */
#include "Game/Character/CharacterController.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/Quaternion.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/Enterable.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/GameWorld.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace NCharacterSystem
{
namespace
{
using NAnimationSystem::EventIdString;
using NAnimationSystem::StateIdString;

// The player's action ids this controller reads.
enum EFpsAction : uint32_t
{
    E_FPS_LOOK_UP = 1,
    E_FPS_LOOK_DOWN = 2,
    E_FPS_LOOK_LEFT = 3,
    E_FPS_LOOK_RIGHT = 4,
    E_FPS_MOVE_FORWARD = 10,
    E_FPS_MOVE_BACKWARD = 11,
    E_FPS_MOVE_LEFT = 12,
    E_FPS_MOVE_RIGHT = 13,
    E_FPS_WALK = 14,
    E_FPS_CROUCH = 16,
    E_FPS_RISE = 17,
    E_FPS_HOLD_BREATH = 18,
    E_FPS_USE_ENVIRONMENT = 22,
    E_FPS_EQUIP_TWOHANDED = 23,
    E_FPS_EQUIP_ONEHANDED = 24,
    E_FPS_EQUIP_ITEM_SLOT_1 = 25,
    E_FPS_EQUIP_ITEM_SLOT_2 = 26,
    E_FPS_EQUIP_TERVOKMATE = 27,
    E_FPS_EQUIP_BINOCULAR = 28,
    E_FPS_AUTOMOVE = 36,
    E_FPS_MAKE_SOUND = 37,
    E_FPS_LEFT_ALT = 72,
    E_FPS_FREE_LOOK = 73,
    E_FPS_FREE_LOOK_UP = 74,
    E_FPS_FREE_LOOK_DOWN = 75,
    E_FPS_FREE_LOOK_LEFT = 76,
    E_FPS_FREE_LOOK_RIGHT = 77,
    E_FPS_FREE_LOOK_ROLL_LEFT = 78,
    E_FPS_FREE_LOOK_ROLL_RIGHT = 79,
    E_FPS_FREE_LOOK_MOVE_LEFT = 80,
    E_FPS_FREE_LOOK_MOVE_RIGHT = 81,
    E_FPS_FREE_LOOK_MOVE_UP = 82,
    E_FPS_FREE_LOOK_MOVE_DOWN = 83,
    E_FPS_FREE_LOOK_MOVE_FORWARD = 84,
    E_FPS_FREE_LOOK_MOVE_BACKWARD = 85,
    E_FPS_EQUIP_ITEM_LARGE_EQUIPMENT = 87,
};

// Indices into the look settings, in the data's order.
enum EFpsSetting : size_t
{
    // These numbers index the values array of the look settings, so inserting or reordering
    // entries would change which setting a stored number means.
    E_RUN_VELOCITY = 0,
    E_RUN_ANIM_SPEED = 1,
    E_RUN_HEADBOB = 2,
    E_WALK_VELOCITY = 3,
    E_WALK_ANIM_SPEED = 4,
    E_WALK_HEADBOB = 5,
    E_FEET_YAW_DEAD_ZONE = 6,
    E_FEET_YAW_LIMIT = 7,
    E_FEET_YAW_SPEED_ABS = 8,
    E_FEET_YAW_SPEED_REL = 9,
    E_SPINE_YAW_DEAD_ZONE = 10,
    E_SPINE_YAW_LIMIT = 11,
    E_SPINE_YAW_SPEED_ABS = 12,
    E_SPINE_YAW_SPEED_REL = 13,
    E_SPINE_PITCH_SPEED_ABS = 14,
    E_SPINE_PITCH_SPEED_REL = 15,
    E_SPINE_PITCH_SPEED_LIMIT = 16,
    E_SPINE_PITCH_GROUND_TRACK = 17,
    E_SPINE_PITCH_HEAD_TRACK = 18,
    E_SPINE_PITCH_MIN = 19,
    E_SPINE_PITCH_MAX = 20,
    E_HEAD_YAW_SPEED = 21,
    E_HEAD_PITCH_SPEED = 22,
    E_HEAD_PITCH_MIN = 23,
    E_HEAD_PITCH_MAX = 24,
    E_FREE_LOOK_FEET_YAW_LIMIT = 25,
    E_FREE_LOOK_ROLL_LIMIT = 26,
    // The offset limits continue in pairs beyond the named entries. AlignBody adds 2 per axis, so
    // the low ends are 27, 29 and 31 and the high ends 28, 30 and 32.
    E_FREE_LOOK_OFFSET_X_MIN = 27,
    E_FREE_LOOK_OFFSET_X_MAX = 28,
};

constexpr float kFpsPi = std::numbers::pi_v<float>;
constexpr const char* kCameraBoxFile = "models/props/camerabox_lod1-box_col.pfx";

const Input::SActionState* FpsState(Input::CInputActionMap& actions, uint32_t action)
{
    return actions.GetActionState(action, -1);
}

// Relies on firstFrame being the input frame in which the press began and 0 while the action is
// up. An action without a state counts as up.
bool FpsHeld(Input::CInputActionMap& actions, uint32_t action)
{
    const Input::SActionState* state = FpsState(actions, action);
    return state && state->firstFrame != 0;
}

// True in the one input frame in which the press began. The test against 0 is needed because an
// idle action would otherwise match an input frame of 0.
bool FpsPressed(Input::CInputActionMap& actions, uint32_t action)
{
    const Input::SActionState* state = FpsState(actions, action);
    return state && state->firstFrame != 0 && state->firstFrame == Input::GetInputFrame();
}

// The press that ended leaves its held time for the frame of the release.
bool FpsReleased(Input::CInputActionMap& actions, uint32_t action)
{
    const Input::SActionState* state = FpsState(actions, action);
    return state && state->firstFrame == 0 && state->lastHeldTime > 0.0f;
}

// Yields 0 for an action that is up or unknown, so opposite actions can simply be subtracted from
// each other.
float FpsValue(Input::CInputActionMap& actions, uint32_t action)
{
    const Input::SActionState* state = FpsState(actions, action);
    return state && state->firstFrame != 0 ? state->value : 0.0f;
}

// A positive value of the first action, else minus that of the second.
float FpsEitherWay(Input::CInputActionMap& actions, uint32_t positive, uint32_t negative, float scale)
{
    // The positive action wins when both are down; they do not cancel out. With a scale of 2, a
    // value of 0.5 gives 1 on the positive side and -1 on the negative one.
    const float up = FpsValue(actions, positive);
    if (up > 0.0f)
        return up * scale;
    const float down = FpsValue(actions, negative);
    return down > 0.0f ? -down * scale : 0.0f;
}

// The kind is checked before the cast, so a missing body or one of another kind gives null, and
// callers have to test for it.
CCharacter* FpsHumanOf(CCharacterBase& character)
{
    CGameCharacter* body = character.GetGameCharacter();
    return body && body->IsKindOf(CCharacter::StaticClassId()) ? static_cast<CCharacter*>(body) : nullptr;
}

// Returns a reference, so a missing layer needs an object that outlives the call: the static empty
// name.
const StateIdString& FpsLayerState(const CCharacter& character, size_t layer)
{
    static const StateIdString kNone;
    if (layer >= character.GetLayerCount() || !character.GetLayer(layer))
        return kNone;
    return character.GetLayer(layer)->GetCurrentStateName();
}

bool FpsUpperBodyIn(const CCharacter& character, std::initializer_list<const char*> names)
{
    const StateIdString& state = FpsLayerState(character, 1);
    return std::any_of(names.begin(), names.end(),
                       [&state](const char* name) { return state == StateIdString(name); });
}

// The result tells whether the character took the act. The stance code counts a change only when
// it did.
bool FpsAct(CCharacter& character, const char* act) { return character.DoAct(EventIdString(act)); }

CWeapon* FpsActiveWeapon(const CCharacter& character)
{
    const CInventory* inventory = character.GetInventory();
    return inventory ? inventory->GetActiveWeapon() : nullptr;
}

CItem* FpsFirstItem(const CCharacter& character)
{
    const CInventory* inventory = character.GetInventory();
    return inventory ? inventory->GetFirstEquippedItem() : nullptr;
}

// While this holds, movement input is dropped, free look is wound down and an equipment change has
// to unaim first.
bool FpsBowAimed(const CCharacter& character)
{
    const CWeapon* weapon = FpsActiveWeapon(character);
    return weapon && weapon->IsBow() && character.IsInAimPose(true);
}

// Positive where the ground lies below the water level. Dry ground gives a negative depth, which
// stays under any positive limit.
float FpsWaterDepth(const IFPSControllerWorld& world, const CCharacter& character)
{
    return CFPSController::kWaterLevel -
           world.GetTerrainHeight(character.GetBase().GetWorldTransform().GetTranslation());
}

bool FpsCanCrouchHere(const IFPSControllerWorld& world, const CCharacter& character, const CPlayer& player)
{
    return player.GetMaxWaterDepth(1) > FpsWaterDepth(world, character);
}

// Going prone is ruled out by an active bow or a placeable first item, whatever the depth.
// UpdateStance also uses this to lift a prone character that no longer qualifies.
bool FpsCanGoProneHere(const IFPSControllerWorld& world, const CCharacter& character, const CPlayer& player)
{
    const CWeapon* weapon = FpsActiveWeapon(character);
    const CItem* item = FpsFirstItem(character);
    return !(weapon && weapon->IsBow()) && !(item && item->IsPlaceable()) &&
           player.GetMaxWaterDepth(2) > FpsWaterDepth(world, character);
}

// Moves value toward target by at most step.
float FpsApproach(float value, float target, float step)
{
    // Returning the target itself avoids overshoot and gives exact arrival: from 0 toward 1 by 0.3
    // the values are 0.3, 0.6, 0.9 and 1.
    if (std::fabs(target - value) <= step)
        return target;
    return value + (target > value ? step : -step);
}

// A vector step of at most the length; closer than that it snaps.
CVector3f FpsStepToward(const CVector3f& value, const CVector3f& target, float length)
{
    const CVector3f delta = target - value;
    const float distance = delta.Length();
    // The snap returns the target unchanged, which UpdateLook relies on when it compares for exact
    // equality. The second test keeps a zero distance out of the division when the step is
    // negative.
    if (distance <= length || distance <= 0.0f)
        return target;
    return value + delta * (length / distance);
}

// If low exceeds high the result is low, whereas std::clamp has undefined behaviour for such
// bounds.
float FpsClamp(float value, float low, float high) { return std::max(low, std::min(high, value)); }

// The game's own systems.
class CGameFPSWorld final : public IFPSControllerWorld
{
public:
    float GetFrameTime() const override
    {
        return Base::StepFrameTime(0.0f);
    }
    float GetTerrainHeight(const CVector3f& position) const override { return ::GetTerrainHeight(position); }
    CVector3f GetTerrainNormal(const CVector3f& position) const override
    {
        return ::GetTerrainNormal(position);
    }
    CMatrix4f GetCameraTransform() const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        return cameras ? cameras->GetActiveCamera().world : CMatrix4f();
    }
    void SetCameraTransform(const CMatrix4f& transform) override
    {
        if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
            cameras->GetActiveCamera().SetWorld(transform);
    }
    void SendGuiEvent(const char* name) override
    {
        if (CVireoGui* gui = CVireoGui::GetInstance())
            gui->SendEvent(1, name);
    }
    // Through the active scenario's player spawn; nothing while none runs.
    void NotifyScenario(EScenarioNotice notice) override
    {
        NScenario::CScnPlayerSpawn* spawn = NScenario::GetActivePlayerSpawn();
        if (!spawn)
            return;
        switch (notice)
        {
        case E_NOTICE_STAND_UP:
            spawn->Send(NScenario::CScnPlayerSpawn::E_STAND_UP);
            break;
        case E_NOTICE_CROUCH:
            spawn->Send(NScenario::CScnPlayerSpawn::E_CROUCH);
            break;
        case E_NOTICE_GO_PRONE:
            spawn->Send(NScenario::CScnPlayerSpawn::E_GO_PRONE);
            break;
        case E_NOTICE_UNAIM:
            spawn->Send(NScenario::CScnPlayerSpawn::E_AIM_STOP);
            break;
        }
    }
    void PlayEffect(int32_t effectId, const CVector3f& position) override
    {
        CEffectSystem* effects = CEffectSystem::GetInstance();
        if (!effects)
            return;
        CMatrix4f at;
        at.SetTranslation(position);
        effects->PlayEffect(effectId, &at);
    }
    void SetFadeToBlack() override
    {
        if (NGraphicsEngine::CPostEffectsManager* fade = Fade())
        {
            const float black[3] = {0.0f, 0.0f, 0.0f};
            fade->SetFade(black, 1.0f);
        }
    }
    void FadeOutToBlack(float speed) override
    {
        NGraphicsEngine::CPostEffectsManager* fade = Fade();
        // The death camera asks for this fade in each of its frames, so a fade already running
        // must not be restarted. The negated comparison also turns away NaN.
        if (!fade || fade->IsFadingOut() || !(speed > 0.0f))
            return;
        const float black[3] = {0.0f, 0.0f, 0.0f};
        // The speed is passed on as its reciprocal, so 0.25 becomes 4.
        fade->StartFadeToColour(black, 1.0f / speed);
    }
    std::shared_ptr<CPhysicsGameObject> CreateCameraBox(const CPropertyContainer& settings) override
    {
        auto box = std::make_shared<CSimpleRigidObject>();
        box->SetProperties(settings);
        return box;
    }
    void PushCameraBox(CPhysicsGameObject& box, const CVector3f& impulse, float extra) override
    {
        const float strength = impulse.Length();
        // The impulse is split into a unit direction and a strength. A zero impulse has no
        // direction and is dropped.
        if (strength > 0.0f)
            box.ScheduleImpact(impulse * (1.0f / strength), 0.0f, strength, 0, extra);
    }
    void StepCameraBox(CPhysicsGameObject& box, float dt) override { box.Update(dt); }
    void RemoveCameraBox(const std::shared_ptr<CPhysicsGameObject>& box) override
    {
        if (box)
            box->SetEnabled(false);
    }
    // The first-aid screen and the player's sound come with the player's
    // own screens and effects.
    void ShowFirstAidScreen(CPlayer& player) override { (void)player; }
    void MakeSound(CPlayer& player) override { (void)player; }
    // The fatigue's sway on the optics view.
    void AdjustAim(CPlayer& player, float& yaw, float& pitch) override { player.ApplyAimSway(yaw, pitch); }
    // The place the character is in; the character holds it weakly and its
    // placer keeps it alive.
    IEnterable* GetEnvironmentObject(CCharacter& character) override
    {
        return character.GetOccupiedPlaceable().get();
    }
    bool HasHeadTracker() const override { return false; }

private:
    static NGraphicsEngine::CPostEffectsManager* Fade()
    {
        NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
        return engine ? engine->GetPostEffectsManager() : nullptr;
    }
};
} // namespace

CFPSController::CFPSController() : m_world(std::make_shared<CGameFPSWorld>())
{
    // A scale of 1 leaves look input unchanged until other scales are set.
    for (auto& row : m_lookSpeedScales)
        row.fill(1.0f);
    m_resetEvent.Parse("player.reset");
    m_resetEvent.Subscribe(this);
    // Only a payload tagged as a vector is taken.
    m_deathEvent.Parse("player.death", "CVector3f");
    m_deathEvent.Subscribe(this);
}

CFPSController::~CFPSController()
{
    // Both subscriptions were made with this pointer and have to end before the object does.
    m_resetEvent.Unsubscribe(this);
    m_deathEvent.Unsubscribe(this);
}

void CFPSController::SetWorld(std::shared_ptr<IFPSControllerWorld> world)
{
    // Null brings back the game's own systems. Together with the constructor this keeps m_world
    // non-null, and the other methods use it without a check.
    m_world = world ? std::move(world) : std::make_shared<CGameFPSWorld>();
}

void CFPSController::HandleEvent(CEventChannel* channel, void* data)
{
    if (m_deathEvent.Contains(channel))
    {
        // An event without a payload still starts the death camera, using the last known position.
        if (data)
            m_deathPosition = *static_cast<const CVector3f*>(data);
        // A timer of zero or more is what makes UpdateControl run the death camera. The push count
        // of 3 marks its first frame, in which the box is made.
        m_deathTimer = 5.0f;
        m_pushCount = 3;
        return;
    }
    if (m_resetEvent.Contains(channel))
        EndDeathCamera();
}

void CFPSController::EndDeathCamera()
{
    // The world has to be given the box before the reference is dropped.
    if (m_cameraBox)
        m_world->RemoveCameraBox(m_cameraBox);
    m_cameraBox.reset();
    // Any negative value means that no death camera runs, and restoring the count arms the first
    // frame of the next one.
    m_deathTimer = -1.0f;
    m_pushCount = 3;
}

// The fade's level is how much of the scene shows: 1 - its alpha.
bool CFPSController::IsActive() const
{
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    const NGraphicsEngine::CPostEffectsManager* fade = engine ? engine->GetPostEffectsManager() : nullptr;
    // Control waits until a fade-in has finished: an alpha of 0.4 shows 0.6 of the scene and is
    // still inactive. Without a render engine there is no fade to wait for.
    return !fade || !fade->IsFadingIn() || 1.0f - fade->GetFadeAlpha() >= 1.0f;
}

void CFPSController::Activate(CCharacterBase& character)
{
    CCharacter* human = FpsHumanOf(character);
    if (!human)
        return;
    SCharacterControlState& control = human->GetControl();
    const int32_t stance = human->GetStance(true);
    // Stances 0 to 2 double as look mode indices, and another value keeps the old mode. The index
    // is set directly, so the body is not turned as it would be by SwitchLookMode.
    if (stance >= 0 && stance <= 2)
        control.lookModeIndex = stance;
    // Current and target angles are cleared together, since a target left over from before would
    // pull the view away again.
    control.viewYaw = control.viewPitch = control.viewRoll = 0.0f;
    control.targetViewYaw = control.targetViewPitch = control.targetViewRoll = 0.0f;
    control.headYaw = control.headPitch = control.headRoll = 0.0f;
    control.freeLookOffset = control.targetFreeLookOffset = CVector3f(0.0f, 0.0f, 0.0f);
    control.spineYaw = control.spinePitch = 0.0f;
    control.freeLookPitchOffset = 0.0f;
    control.freeLookActive = false;
    m_freeLookResume = false;
}

void CFPSController::Deactivate(CCharacterBase& character)
{
    CCharacter* human = FpsHumanOf(character);
    if (!human)
        return;
    SCharacterControlState& control = human->GetControl();
    // HeadBob switches these requests on in each control update, so they come back by themselves
    // when control resumes.
    control.boneRequests[CCharacter::E_WHOLE_BODY_PARENT].on = false;
    control.boneRequests[CCharacter::E_SPINE].on = false;
}

void CFPSController::UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions)
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    CPlayer* player = characters ? characters->GetPlayer().get() : nullptr;
    CCharacter* human = FpsHumanOf(character);
    // Input belongs to the player's own character, so a call for any other body does nothing.
    if (!IsActive() || !player || !human || player->GetGameCharacter() != human)
        return;
    const float dt = m_world->GetFrameTime();
    if (m_deathTimer >= 0.0f && UpdateDeathCamera(*human, *player))
        return;
    // Movement comes first because Navigate uses its result. The look step must settle the head
    // yaw before AlignBody turns the body toward it, and HeadBob must follow both so that the bone
    // requests carry this frame's angles.
    ReadMovement(*human, *player, actions);
    UpdateLook(*human, *player, actions, dt);
    AlignBody(*human);
    UpdateStance(*human, *player, actions);
    HeadBob(*human);
    RunEnvironmentAndBreath(*human, *player, actions);

    SCharacterControlState& control = human->GetControl();
    // Saved after the steps above have run, so that during the next update these fields still hold
    // this frame's movement beside the new one.
    control.previousMoveMagnitude = control.moveMagnitude;
    control.previousMoveHeading = control.moveHeading;
    control.previousMoveInput = control.moveInput;

    // Equipment is chosen before the first equipped item sees the input. A dead character's item
    // receives none.
    SelectEquipment(*human, actions);
    if (!human->IsDead())
        if (CItem* item = FpsFirstItem(*human))
            item->ProcessInput(dt, human, &actions);
}

void CFPSController::ReadMovement(CCharacter& character, const CPlayer& player,
                                  Input::CInputActionMap& actions)
{
    SCharacterControlState& control = character.GetControl();
    // x is positive to the right and y positive backward, so forward input is (0, -1). Opposite
    // keys cancel out.
    CVector2f input(FpsValue(actions, E_FPS_MOVE_RIGHT) - FpsValue(actions, E_FPS_MOVE_LEFT),
                    FpsValue(actions, E_FPS_MOVE_BACKWARD) - FpsValue(actions, E_FPS_MOVE_FORWARD));
    // A fresh press of forward or any net backward input ends automatic movement. Otherwise it
    // stands in for a fully held forward key.
    if (FpsPressed(actions, E_FPS_MOVE_FORWARD) || input.y > 0.0f)
        control.automove = false;
    else if (control.automove)
        input.y = -1.0f;

    const int32_t stance = character.GetStance(true);
    const bool aimPose = character.IsInAimPose(true);
    const bool usePose = character.IsInUsePose(true);
    // Walking can be toggled only while standing with no item aimed or in use. A press at another
    // time is logged and leaves the setting alone.
    if (FpsPressed(actions, E_FPS_WALK) && stance == 0 && !aimPose && !usePose)
    {
        control.walk = !control.walk;
        m_world->SendGuiEvent(control.walk ? "gui_show_icon_stand" : "gui_show_icon_run");
    }
    else if (FpsPressed(actions, E_FPS_WALK))
        DebugPrintf("CFPSController: the walk key is refused in stance %d%s%s\n", stance,
                    aimPose ? ", aiming" : "", usePose ? ", using an item" : "");
    // Toggled after automove was applied above, so a press takes effect on movement in the next
    // update.
    if (FpsPressed(actions, E_FPS_AUTOMOVE))
        control.automove = !control.automove;

    const bool moving = input.x != 0.0f || input.y != 0.0f;
    // Input is dropped for water that is too deep, for an item used while prone, for an animal
    // caller in use and for an aimed bow. The animal caller is the one case that sends no icon.
    if (!CanMoveInDirection(character, player, input) || (stance == 2 && usePose))
    {
        m_world->SendGuiEvent("gui_show_icon_no_move");
        input = CVector2f(0.0f, 0.0f);
    }
    else if (usePose && character.IsEquippedItemAnimalCaller())
        input = CVector2f(0.0f, 0.0f);
    else if (moving && FpsBowAimed(character))
    {
        m_world->SendGuiEvent("gui_show_icon_no_move");
        input = CVector2f(0.0f, 0.0f);
    }

    control.moveInput = input;
    // Caps diagonal input, where (1, -1) has a length of 1.41, at full magnitude.
    control.moveMagnitude = std::clamp(std::hypot(input.x, input.y), 0.0f, 1.0f);
    // Measured from the backward direction: right is pi / 2 and forward is pi. No input also gives
    // pi, so a resting character reads as heading forward.
    control.moveHeading = input.x == 0.0f && input.y == 0.0f ? kFpsPi : std::atan2(input.x, input.y);
}

bool CFPSController::CanMoveInDirection(CCharacter& character, const CPlayer& player,
                                        const CVector2f& input) const
{
    const float length = std::hypot(input.x, input.y);
    // No input is no forbidden direction. Leaving here also avoids dividing by a zero length.
    if (!(length > 0.0f))
        return true;
    const CVector3f local(input.x / length, 0.0f, input.y / length);
    // Input is relative to the view, so it is turned by the camera's transform before the ground
    // ahead is sampled.
    const CVector3f direction = CVector3f::TransformNormal(local, m_world->GetCameraTransform());
    const CVector3f here = character.GetBase().GetWorldTransform().GetTranslation();
    // The lowest ground height on which the current stance may still stand in water.
    const float limit = kWaterLevel - player.GetMaxWaterDepth(character.GetStance(true));
    const float under = m_world->GetTerrainHeight(here);
    const float ahead = m_world->GetTerrainHeight(here + direction * 10.0f);
    // Movement is refused only if the ground is too low both here and 10 units ahead. With a limit
    // of 10, heights of 9 here and 11 ahead are allowed, which lets a character wade back out,
    // while 9 and 8 are refused.
    return under >= limit || ahead >= limit;
}

// Runs a small state machine: 0 is off, 1 is free look and 2 is the settling phase that UpdateLook
// ends by returning to 0. An item that forbids free look while aimed, active optics or an aimed
// bow interrupts it, and m_freeLookResume remembers to start it again afterwards.
void CFPSController::UpdateFreeLookState(CCharacter& character, Input::CInputActionMap& actions, bool optics)
{
    SCharacterControlState& control = character.GetControl();
    const CItem* item = FpsFirstItem(character);
    const bool itemNotReady = item && character.IsInAimPose(true) && !item->GetWielderCanFreeLook();
    const bool bowAimed = FpsBowAimed(character);
    if (itemNotReady || optics || bowAimed)
    {
        // Leaves the resume flag as it is, so free look still returns after an interruption that
        // lasts many frames.
        if (m_freeLookState == 0)
            return;
        m_freeLookResume = true;
        // A bow goes through the settling phase, while the other two causes switch free look off
        // at once.
        if (bowAimed)
        {
            m_freeLookState = 2;
            return;
        }
        // Fixing the targets at the current view stops the motion where it is, so no leftover
        // easing shows through the optics.
        control.targetViewYaw = control.viewYaw;
        control.targetViewPitch = control.viewPitch;
        control.targetViewRoll = control.viewRoll;
        control.freeLookPitchOffset = 0.0f;
        control.freeLookActive = false;
        m_freeLookState = 0;
        return;
    }
    // Reached once nothing interrupts any more, this takes up the free look that was running
    // before.
    if (m_freeLookState == 0 && m_freeLookResume)
    {
        m_freeLookState = 1;
        control.freeLookPitchOffset = 0.0f;
        control.freeLookActive = true;
    }
    m_freeLookResume = false;
    // A press turns free look on from state 0 and starts settling from state 1. In state 2 it is
    // ignored.
    if (!FpsPressed(actions, E_FPS_FREE_LOOK))
        return;
    if (m_freeLookState == 0)
    {
        m_world->SendGuiEvent("gui_show_icon_freelook");
        m_freeLookState = 1;
        control.freeLookPitchOffset = 0.0f;
        control.freeLookActive = true;
    }
    else if (m_freeLookState == 1)
    {
        m_world->SendGuiEvent("gui_hide_icon_freelook");
        m_freeLookState = 2;
    }
}

void CFPSController::UpdateLook(CCharacter& character, CPlayer& player, Input::CInputActionMap& actions,
                                float dt)
{
    SCharacterControlState& control = character.GetControl();
    const CWeapon* weapon = FpsActiveWeapon(character);
    const bool raised = FpsUpperBodyIn(character, {"UB_S_USEPOSE_STAND_IDLE", "UB_S_USEPOSE_PRONE_IDLE"});
    const bool viewer = character.IsEquippedItemBinoculars() || character.IsEquippedItemCamera();
    // Optics means a shown scope in use, or binoculars or a camera held up. It selects the second
    // look speed scale and interrupts free look.
    const bool optics = (weapon && weapon->IsScopeShown() && character.IsUsingOptics(false)) ||
                        (viewer && (raised || character.IsInUsePose(true)));
    // Has to run first, as the branches below depend on the free look state it may change.
    UpdateFreeLookState(character, actions, optics);

    // The clamp keeps the index within the eight rows of the scale table.
    const size_t mode = static_cast<size_t>(std::clamp(control.lookModeIndex, 0, 7));
    const float k = m_lookSpeedScales[mode][optics ? 1 : 0];
    float yaw = (FpsValue(actions, E_FPS_LOOK_LEFT) - FpsValue(actions, E_FPS_LOOK_RIGHT)) * k;
    float pitch = (FpsValue(actions, E_FPS_LOOK_DOWN) - FpsValue(actions, E_FPS_LOOK_UP)) * k;
    const float zoom = player.GetAimZoom();
    // Slows turning in step with the zoom: at a zoom of 4 the same input turns a quarter as far.
    // Zero or less means no scaling.
    if (zoom > 0.0f)
    {
        yaw /= zoom;
        pitch /= zoom;
    }
    if (player.IsMouseInverted())
        pitch = -pitch;
    // Set afresh in each update because Navigate divides it for prone movement, and the divisions
    // would otherwise pile up from frame to frame.
    control.locomotionSpeed = Setting(control.walk ? E_WALK_ANIM_SPEED : E_RUN_ANIM_SPEED);

    const bool tracker = m_world->HasHeadTracker();
    // Without a tracker in free look, input is added to the view targets. In the settling phase
    // they are left alone, so that the view can reach them.
    if (!tracker || m_freeLookState != 1)
    {
        if (m_freeLookState != 2)
        {
            control.targetViewYaw += Setting(E_HEAD_YAW_SPEED) * yaw;
            control.targetViewPitch += Setting(E_HEAD_PITCH_SPEED) * pitch;
        }
        control.targetFreeLookOffset = CVector3f(0.0f, 0.0f, 0.0f);
    }
    else
    {
        // Tracker values are absolute and replace the targets, where the other branch adds to
        // them.
        control.targetViewYaw =
            FpsEitherWay(actions, E_FPS_FREE_LOOK_LEFT, E_FPS_FREE_LOOK_RIGHT, m_trackerRotation.x);
        control.targetViewPitch =
            FpsEitherWay(actions, E_FPS_FREE_LOOK_UP, E_FPS_FREE_LOOK_DOWN, m_trackerRotation.y);
        control.targetViewRoll =
            FpsEitherWay(actions, E_FPS_FREE_LOOK_ROLL_LEFT, E_FPS_FREE_LOOK_ROLL_RIGHT, m_trackerRotation.z);
        control.targetFreeLookOffset = CVector3f(
            FpsEitherWay(actions, E_FPS_FREE_LOOK_MOVE_RIGHT, E_FPS_FREE_LOOK_MOVE_LEFT, m_trackerOffset.x),
            FpsEitherWay(actions, E_FPS_FREE_LOOK_MOVE_UP, E_FPS_FREE_LOOK_MOVE_DOWN, m_trackerOffset.y),
            FpsEitherWay(actions, E_FPS_FREE_LOOK_MOVE_BACKWARD, E_FPS_FREE_LOOK_MOVE_FORWARD,
                         m_trackerOffset.z));
        // The target pitch is overwritten from the tracker each frame, so ordinary look input has
        // to build up in its own offset to last.
        control.freeLookPitchOffset += Setting(E_HEAD_PITCH_SPEED) * pitch;
        control.targetViewPitch += control.freeLookPitchOffset;
    }

    // Applied before the clamp below, so that sway cannot push the pitch past its limits.
    // Binoculars and cameras are left out.
    if (character.IsUsingOptics(false) && !viewer)
        m_world->AdjustAim(player, control.targetViewYaw, control.targetViewPitch);

    const float pitchMin = Setting(E_HEAD_PITCH_MIN);
    const float pitchMax = Setting(E_HEAD_PITCH_MAX);
    if (tracker)
    {
        // With a tracker, look input steers the head separately from the view. In state 0 this
        // result is replaced further down by the view target.
        control.headYaw += Setting(E_HEAD_YAW_SPEED) * yaw;
        control.headPitch =
            FpsClamp(control.headPitch + Setting(E_HEAD_PITCH_SPEED) * pitch, pitchMin, pitchMax);
    }
    float low = pitchMin;
    if (m_freeLookState == 1)
    {
        const float xMax = Setting(E_FREE_LOOK_OFFSET_X_MAX);
        const float s = xMax > 0.0f ? std::fabs(control.freeLookOffset.x) / xMax : 0.0f;
        // In free look the lower limit rises with a raised head and with sideways offset. With
        // pitchMin = -1, a head pitch of 0.2 and half the maximum offset, it is -0.8 + 0.087, or
        // about -0.713.
        low = std::max(pitchMin, control.headPitch + pitchMin) + 0.17453294f * s;
    }
    control.targetViewPitch = FpsClamp(control.targetViewPitch, low, pitchMax);

    const CVector3f view(control.viewYaw, control.viewPitch, control.viewRoll);
    const CVector3f target(control.targetViewYaw, control.targetViewPitch, control.targetViewRoll);
    CVector3f newView = target;
    // Tracked free look and the settling phase ease toward the target, the three angles moving as
    // one vector. At a frame time of 0.02 the view moves at most 0.12 and the offset 0.04.
    if ((m_freeLookState == 1 && tracker) || m_freeLookState == 2)
    {
        newView = FpsStepToward(view, target, 6.0f * dt);
        control.freeLookOffset =
            FpsStepToward(control.freeLookOffset, control.targetFreeLookOffset, 2.0f * dt);
        // Exact comparison works because FpsStepToward returns the target itself for the last
        // step.
        const bool arrived = newView.x == target.x && newView.y == target.y && newView.z == target.z &&
                             control.freeLookOffset.x == control.targetFreeLookOffset.x &&
                             control.freeLookOffset.y == control.targetFreeLookOffset.y &&
                             control.freeLookOffset.z == control.targetFreeLookOffset.z;
        if (m_freeLookState == 2 && arrived)
        {
            m_freeLookState = 0;
            control.freeLookActive = false;
        }
    }
    else
    {
        control.freeLookOffset = control.targetFreeLookOffset;
        // Outside free look the head follows the view, and through it the body. In free look the
        // head keeps its yaw, so looking around does not turn the character.
        if (m_freeLookState == 0)
        {
            control.headYaw = target.x;
            control.headPitch = target.y;
            control.headRoll = target.z;
        }
    }
    control.viewYaw = newView.x;
    control.viewPitch = newView.y;
    control.viewRoll = newView.z;
}

float CFPSController::GetYawLimit(const SCharacterControlState& control) const
{
    if (m_freeLookState == 0)
        return Setting(E_FEET_YAW_LIMIT);
    const float xMax = Setting(E_FREE_LOOK_OFFSET_X_MAX);
    const float ratio = xMax > 0.0f ? std::fabs(control.freeLookOffset.x) / xMax : 0.0f;
    // The factor falls from 1 with no sideways offset to 0.7 at the maximum. Half the offset gives
    // 0.85, turning a limit of 2 into 1.7.
    return (0.3f - 0.3f * ratio + 0.7f) * Setting(E_FREE_LOOK_FEET_YAW_LIMIT);
}

void CFPSController::AlignBody(CCharacter& character)
{
    SCharacterControlState& control = character.GetControl();
    const float dt = m_world->GetFrameTime();
    const bool follows = m_freeLookState == 0 || m_world->HasHeadTracker();
    // In free look without a tracker the head yaw does not follow the input, so the body is left
    // where it is.
    if (follows)
    {
        // How far the head has turned beyond the dead zone. Zero or less means that it is still
        // within the zone.
        const float e = std::fabs(control.headYaw) - Setting(E_FEET_YAW_DEAD_ZONE);
        const float s = control.headYaw >= 0.0f ? 1.0f : -1.0f;
        const bool turningLeft =
            FpsUpperBodyIn(character, {"UB_S_WIELDPOSE_PRONE_TURN_LEFT",
                                       "UB_S_WIELDPOSE_PRONE_TURN_LEFT_TO_TURN_LEFT_TRANSIT"});
        const bool turningRight =
            FpsUpperBodyIn(character, {"UB_S_WIELDPOSE_PRONE_TURN_RIGHT",
                                       "UB_S_WIELDPOSE_PRONE_TURN_RIGHT_TO_TURN_RIGHT_TRANSIT"});
        const CVector3f velocity = character.GetLinearVelocity();
        // Selects a prone character that moves faster than 0.1, has its head within the dead zone
        // and plays no turning state. Its body then lines up fully with the head.
        const bool m =
            !turningLeft && !turningRight && CVector3f::Dot(velocity, velocity) > 0.01f && e <= 0.0f;
        const float rel = Setting(E_FEET_YAW_SPEED_REL);
        const float abs = Setting(E_FEET_YAW_SPEED_ABS);
        if (character.GetStance(true) != 2)
        {
            // The speed grows with the excess, and the cap stops the turn at the edge of the dead
            // zone. A head yaw of 0.5, a zone of 0.2, rel = 2, abs = 1 and dt = 0.1 give 0.1 *
            // (0.6 + 1) = 0.16, below the 0.3 available.
            if (e > 0.0f)
                RotateBody(character, s * std::min(dt * (rel * e + abs), e), false);
        }
        else if (m)
        {
            const float a = std::fabs(control.headYaw);
            if (a > 0.0f)
                RotateBody(character, s * std::min(dt * (rel * a + abs), a), false);
        }
        else if (e > 0.0f && !character.IsAiming())
        {
            // Beyond the dead zone a prone character turns through animation acts, and the
            // rotation itself follows below once a turning state plays.
            FpsAct(character, "ACT_NAVIGATE");
            FpsAct(character, s > 0.0f ? "UB_ACT_TURN_LEFT" : "UB_ACT_TURN_RIGHT");
        }
        // True when exactly one of the two turning states is playing. The body then turns at the
        // constant speed, in either stance branch.
        if (turningLeft != turningRight)
            RotateBody(character, (turningLeft ? 1.0f : -1.0f) * dt * abs, false);
    }

    for (size_t axis = 0; axis < 3; ++axis)
    {
        // The limits are stored as low and high pairs for x, y and z, so each axis lies two
        // entries further on.
        const float low = Setting(E_FREE_LOOK_OFFSET_X_MIN + 2 * axis);
        const float high = Setting(E_FREE_LOOK_OFFSET_X_MAX + 2 * axis);
        float& value = axis == 0   ? control.freeLookOffset.x
                       : axis == 1 ? control.freeLookOffset.y
                                   : control.freeLookOffset.z;
        value = FpsClamp(value, low, high);
    }

    // Clamping has to follow the turns above, because RotateBody shifts these angles. The target
    // is limited too, or it would draw the view past the limit again.
    const float limit = GetYawLimit(control);
    control.viewYaw = FpsClamp(control.viewYaw, -limit, limit);
    control.targetViewYaw = FpsClamp(control.targetViewYaw, -limit, limit);
    control.headYaw = FpsClamp(control.headYaw, -limit, limit);
    const float rollLimit = Setting(E_FREE_LOOK_ROLL_LIMIT);
    control.viewRoll = FpsClamp(control.viewRoll, -rollLimit, rollLimit);
    AlignSpine(character, control, dt);
}

void CFPSController::AlignSpine(CCharacter& character, SCharacterControlState& control, float dt)
{
    const bool follows = m_freeLookState == 0 || m_world->HasHeadTracker();
    if (follows)
    {
        // The spine trails the head with a dead zone of its own, by the same rule as the feet: a
        // step that grows with the excess and never exceeds it.
        const float d = std::fabs(control.headYaw - control.spineYaw) - Setting(E_SPINE_YAW_DEAD_ZONE);
        if (d > 0.0f)
        {
            const float step =
                std::min(dt * (Setting(E_SPINE_YAW_SPEED_REL) * d + Setting(E_SPINE_YAW_SPEED_ABS)), d);
            control.spineYaw += control.headYaw > control.spineYaw ? step : -step;
        }
    }
    control.spineRoll = m_trackerSpineRoll.x * control.freeLookOffset.x;
    if (follows)
    {
        float target = 0.0f;
        const float ground = Setting(E_SPINE_PITCH_GROUND_TRACK);
        if (ground > 0.0f)
        {
            const CMatrix4f& world = character.GetBase().GetWorldTransform();
            CVector3f forward = world.GetRow(2) * -1.0f;
            forward.y = 0.0f;
            const float length = forward.Length();
            const CVector3f normal = m_world->GetTerrainNormal(world.GetTranslation());
            // Positive uphill: the ground's normal leans back against the facing.
            const float slope = length > 0.0f
                                    ? std::atan2(-CVector3f::Dot(normal, forward * (1.0f / length)), normal.y)
                                    : 0.0f;
            // Leans against the slope in proportion to the setting: an uphill slope of 0.2 with a
            // setting of 0.5 gives -0.1.
            target = -ground * slope;
        }
        // Moves the target part of the way to the head pitch. From -0.1 toward 0.4, a setting of
        // 0.5 gives 0.15, and 1 follows the head completely.
        const float head = Setting(E_SPINE_PITCH_HEAD_TRACK);
        if (head > 0.0f)
            target += head * (control.headPitch - target);
        target = FpsClamp(target, Setting(E_SPINE_PITCH_MIN), Setting(E_SPINE_PITCH_MAX));
        const float d = std::fabs(target - control.spinePitch);
        const float speedLimit = Setting(E_SPINE_PITCH_SPEED_LIMIT);
        const float rate = FpsClamp(Setting(E_SPINE_PITCH_SPEED_REL) * d + Setting(E_SPINE_PITCH_SPEED_ABS),
                                    -speedLimit, speedLimit);
        // The step is capped at the remaining distance, so the pitch does not swing past its
        // target in a long frame.
        control.spinePitch = FpsApproach(control.spinePitch, target, std::min(dt * rate, d));
    }
    const float spineLimit = Setting(E_SPINE_YAW_LIMIT);
    control.spineYaw = FpsClamp(control.spineYaw, -spineLimit, spineLimit);
}

void CFPSController::RotateBody(CCharacter& character, float angle, bool forced)
{
    // Character states can forbid turning. Forced turns, used when the look mode changes, go ahead
    // regardless.
    if (!forced && !character.StatesAllowRotation())
        return;
    CCharacterBase& base = character.GetBase();
    CMatrix4f turn;
    turn.SetRotationY(angle);
    // The turn stands on the left of the world transform, so it is applied about the character's
    // own y axis. The position is put back afterwards, as this must turn the character on the
    // spot.
    CMatrix4f rotated = turn * base.GetWorldTransform();
    rotated.SetTranslation(base.GetWorldTransform().GetTranslation());
    base.SetRotation(rotated);
    base.SetLookDirection(rotated.GetRow(2) * -1.0f);
    SCharacterControlState& control = character.GetControl();
    // The head yaw is relative to the body, so the body's turn is taken off to keep the head
    // facing the same way: 0.5 less a turn of 0.16 leaves 0.34.
    control.headYaw -= angle;
    // During free look and settling, the view and spine angles are kept, so they turn along with
    // the body.
    if (m_freeLookState != 0)
        return;
    control.viewYaw -= angle;
    control.targetViewYaw -= angle;
    control.spineYaw -= angle;
}

void CFPSController::UpdateStance(CCharacter& character, CPlayer& player, Input::CInputActionMap& actions)
{
    SCharacterControlState& control = character.GetControl();
    IEnterable* place = m_world->GetEnvironmentObject(character);
    if (character.StatesAllowStanceChange())
    {
        const int32_t stance = character.GetStance(true);
        int32_t changed = -1;
        // Each press moves one stance at a time: crouch goes from 0 to 1 to 2, and rise goes back
        // the same way. A refused act leaves changed at -1.
        if (FpsPressed(actions, E_FPS_CROUCH))
        {
            if (stance == 0)
            {
                if (!FpsCanCrouchHere(*m_world, character, player))
                    m_world->SendGuiEvent("gui_show_icon_no_crouch");
                else if (FpsAct(character, "ACT_CROUCH"))
                    changed = 1;
            }
            else if (stance == 1)
            {
                // Water, the held equipment and the occupied place can each rule out going prone.
                // No place means no restriction from one.
                if (!FpsCanGoProneHere(*m_world, character, player) || (place && !place->AllowsProne()))
                    m_world->SendGuiEvent("gui_show_icon_no_prone");
                else if (FpsAct(character, "ACT_PRONE"))
                    changed = 2;
            }
        }
        else if (FpsPressed(actions, E_FPS_RISE))
        {
            if (stance == 1 && FpsAct(character, "ACT_STAND"))
                changed = 0;
            else if (stance == 2 && FpsAct(character, "ACT_CROUCH"))
                changed = 1;
        }
        // Lifts a prone character to a crouch when the conditions for lying down have gone, for
        // instance after a bow became active. A change made by key in this update takes
        // precedence.
        if (changed < 0 && stance == 2 && !FpsCanGoProneHere(*m_world, character, player) &&
            FpsAct(character, "ACT_CROUCH"))
            changed = 1;
        // The scenario and the fatigue hear of a change only after the character accepted the act.
        if (changed >= 0)
        {
            m_world->NotifyScenario(changed == 0   ? IFPSControllerWorld::E_NOTICE_STAND_UP
                                    : changed == 1 ? IFPSControllerWorld::E_NOTICE_CROUCH
                                                   : IFPSControllerWorld::E_NOTICE_GO_PRONE);
            player.GetFatigue().UpdateLayer(changed, m_stanceSwitchFatiguePenalty);
        }
    }

    int32_t index = control.lookModeIndex;
    // A place with a look mode of its own overrides the stance. Otherwise aiming or using an item
    // adds 4, so crouching gives mode 1 and crouching with a raised item mode 5.
    const int32_t placeMode = place ? place->GetLookMode() : IEnterable::kStanceLookMode;
    if (placeMode != IEnterable::kStanceLookMode)
        index = placeMode;
    else
    {
        const int32_t stance = character.GetStance(true);
        if (stance >= 0 && stance <= 2)
            index = stance + (character.IsInAimPose(true) || character.IsInUsePose(true) ? 4 : 0);
    }
    // The switch comes first, so that the blend already heads for the new mode in this frame.
    SwitchLookMode(character, index);
    ApplyLookMode(character, m_world->GetFrameTime());
}

void CFPSController::SwitchLookMode(CCharacter& character, int32_t index)
{
    SCharacterControlState& control = character.GetControl();
    // An index out of range or equal to the current one changes nothing, so calling this in every
    // update costs no extra turn.
    if (index < 0 || index >= static_cast<int32_t>(kLookModeCount) || index == control.lookModeIndex)
        return;
    IEnterable* place = m_world->GetEnvironmentObject(character);
    if (place && !place->AllowsLookModeChange())
        return;
    // A mode lets the feet turn if either of its yaw speeds is non-zero.
    auto turns = [](const SLookModeSettings& mode) {
        return mode.values[E_FEET_YAW_SPEED_ABS] != 0.0f || mode.values[E_FEET_YAW_SPEED_REL] != 0.0f;
    };
    const size_t old = static_cast<size_t>(std::clamp(control.lookModeIndex, 0, 7));
    // Turning by the whole head yaw brings that yaw to zero, so the body already faces where the
    // head looked when the new mode's limits apply. One turning mode of the two is enough.
    if (turns(m_lookModes[old]) || turns(m_lookModes[static_cast<size_t>(index)]))
        RotateBody(character, control.headYaw, true);
    control.lookModeIndex = index;
}

void CFPSController::ApplyLookMode(CCharacter& character, float dt)
{
    const SCharacterControlState& control = character.GetControl();
    // Works on a copy, so an item's overrides never alter the stored mode.
    SLookModeSettings effective = m_lookModes[static_cast<size_t>(std::clamp(control.lookModeIndex, 0, 7))];
    if (const CItem* item = FpsFirstItem(character))
    {
        // The item translates the mode's key into the one under which its overrides are stored. A
        // result of 0 matches no record.
        const uint32_t key = static_cast<uint32_t>(item->MapKey(static_cast<int32_t>(effective.modeKey)));
        for (const SLookModeOverride& record : m_overrides)
        {
            if (key == 0 || record.modeKey != key)
                continue;
            // Only values marked present replace the mode's own. If several records share the key,
            // the later one wins.
            for (size_t s = 0; s < SLookModeSettings::kCount; ++s)
                if (record.present[s])
                    effective.values[s] = record.values[s];
        }
    }
    SLookModeSettings next = effective;
    // These four limits approach their new values gradually, as a sudden change would make the
    // view jump. From 1 toward 0.5 with dt = 0.1 the next value is 0.95. All other settings apply
    // at once.
    for (size_t s : {size_t(E_HEAD_PITCH_MIN), size_t(E_HEAD_PITCH_MAX), size_t(E_FEET_YAW_LIMIT),
                     size_t(E_FREE_LOOK_FEET_YAW_LIMIT)})
    {
        const float old = m_currentLookMode.values[s];
        next.values[s] = old + dt * (effective.values[s] - old);
    }
    m_currentLookMode = next;
}

void CFPSController::HeadBob(CCharacter& character)
{
    SCharacterControlState& control = character.GetControl();
    const float dt = m_world->GetFrameTime();
    const float target = control.headBob ? Setting(control.walk ? E_WALK_HEADBOB : E_RUN_HEADBOB) : 0.0f;
    // The strength fades in and out at 0.5 per unit of time, so starting or stopping does not jerk
    // the view.
    control.headBobAmount = FpsApproach(control.headBobAmount, target, 0.5f * dt);
    const float a = control.headBobAmount;
    const float t = control.headBobTime;
    // The sideways sway follows one cosine per cycle, while the lift repeats twice in it. For a
    // strength of 1 the offset is (0.15, -0.1, 0) at t = 0 and (0, 0.3, -0.2) at t = 0.25.
    const float c2 = std::cos(2.0f * kFpsPi * t);
    const float s2 = std::fabs(std::sin(2.0f * kFpsPi * t));
    const float lift = s2 - 0.5f * std::cos(4.0f * kFpsPi * t);
    const CVector3f offset(0.15f * a * c2, 0.2f * a * lift, -0.2f * a * s2);
    // The applied offset chases the computed one by a limited step on each axis, which smooths
    // jumps in the bob's time or strength.
    const float step = 0.3f * dt;
    control.headBobOffset = CVector3f(FpsApproach(control.headBobOffset.x, offset.x, step),
                                      FpsApproach(control.headBobOffset.y, offset.y, step),
                                      FpsApproach(control.headBobOffset.z, offset.z, step));
    CQuaternion rotation;
    rotation.FromEuler(0.026666666f * a * lift, -0.01f * a * c2, -0.005f * a * c2);
    const float angle = CQuaternion::AngleBetween(control.headBobRotation, rotation);
    const float turn = 0.05f * dt;
    // Takes the final rotation when one step reaches it, which also keeps a zero angle out of the
    // division below.
    if (angle <= turn)
        control.headBobRotation = rotation;
    else
        CQuaternion::Slerp(rotation, control.headBobRotation, turn / angle);

    // The results of the look, body and bob steps become bone requests here: the bob moves the
    // whole body, the spine angles bend the spine, and the view angles and free look offset place
    // the camera attachment.
    SBoneControllerRequest& head = control.boneRequests[CCharacter::E_WHOLE_BODY_PARENT];
    head.on = true;
    head.gain = 1.0f;
    head.translation = control.headBobOffset;
    SBoneControllerRequest& spine = control.boneRequests[CCharacter::E_SPINE];
    spine.on = true;
    spine.gain = 1.0f;
    spine.rotation.FromEuler(control.spinePitch, control.spineYaw, control.spineRoll);
    SBoneControllerRequest& view = control.boneRequests[CCharacter::E_ATTACH_CAMERA_POS];
    view.on = true;
    view.gain = 1.0f;
    view.rotation.FromEuler(control.viewPitch, control.viewYaw, control.viewRoll);
    view.translation = control.freeLookOffset;
}

void CFPSController::RunEnvironmentAndBreath(CCharacter& character, CPlayer& player,
                                             Input::CInputActionMap& actions)
{
    bool navigates = true;
    if (IEnterable* place = m_world->GetEnvironmentObject(character))
    {
        // Read before the place is used, so a use that ends the stay affects navigation from the
        // next update on.
        navigates = place->KeepsNavigation();
        if (FpsPressed(actions, E_FPS_USE_ENVIRONMENT))
            place->Use(character);
    }
    if (navigates)
        Navigate(character);

    CFatigue& fatigue = player.GetFatigue();
    // The fatigue refuses a new hold while the last one's penalty runs.
    if (character.IsUsingOptics(false) && FpsPressed(actions, E_FPS_HOLD_BREATH))
        fatigue.StartHoldBreath();
    // Does not ask for optics, so the breath is also released when the player has left them while
    // holding the key.
    if (FpsReleased(actions, E_FPS_HOLD_BREATH))
        player.StopHoldBreath();
    if (FpsPressed(actions, E_FPS_MAKE_SOUND))
        m_world->MakeSound(player);
}

void CFPSController::Navigate(CCharacter& character)
{
    SCharacterControlState& control = character.GetControl();
    const float dt = m_world->GetFrameTime();
    const CVector2f input = control.moveInput;
    const float length = std::hypot(input.x, input.y);
    CVector2f d(0.0f, 0.0f);
    // The direction stays zero without input or when the states forbid movement. Further down that
    // lets the velocity run out instead of cutting it off.
    if (length > 0.0f && character.StatesAllowMovement())
        d = CVector2f(input.x / length, input.y / length);
    const bool going = d.x != 0.0f || d.y != 0.0f;

    // A prone character is put in root motion mode and gets no extra velocity here. The part below
    // this block serves the other stances.
    if (character.GetStance(true) == 2)
    {
        character.SetMotionMode(CGameCharacter::E_MOTION_ROOT);
        if (going && !character.IsAiming())
            FpsAct(character, "ACT_NAVIGATE");
        if (length > 0.0f)
        {
            // Speeds up the animation for diagonal crawling. At 45 degrees both shares are 0.5,
            // the root is 0.707 and the speed grows by a factor of 1.41. Straight ahead the shares
            // are 1 and 0 and nothing changes.
            const float c = std::fabs(std::cos(control.moveHeading));
            const float s = std::fabs(std::sin(control.moveHeading));
            if (c + s > 0.0f)
            {
                const float cn = c / (c + s);
                const float sn = s / (c + s);
                control.locomotionSpeed /= std::sqrt(cn * cn + sn * sn);
            }
        }
        // Keeps the stored velocity in line with the real one, so that leaving the prone stance
        // starts from the actual motion.
        control.navigationVelocity = character.GetLinearVelocity();
        return;
    }

    CCharacterBase& base = character.GetBase();
    const CMatrix4f& world = base.GetWorldTransform();
    const CVector3f facing = world.GetRow(2);
    // Adds the head yaw to the body's heading, so movement follows the look even while the body
    // lags behind. The z row points backward, which fits forward input being negative in y.
    const float a =
        (facing.x == 0.0f && facing.z == 0.0f ? kFpsPi : std::atan2(facing.x, facing.z)) + control.headYaw;
    const CVector3f right(std::cos(a), 0.0f, -std::sin(a));
    const CVector3f forward(std::sin(a), 0.0f, std::cos(a));
    const float speed = Setting(control.walk ? E_WALK_VELOCITY : E_RUN_VELOCITY);
    const CVector3f wanted = (right * d.x + forward * d.y) * speed;
    // Limits the change of velocity: with dt = 0.02 it shifts by at most 0.2 per update, both when
    // starting and when stopping.
    control.navigationVelocity = FpsStepToward(control.navigationVelocity, wanted, 10.0f * dt);
    character.SetMotionMode(CGameCharacter::E_MOTION_EXTRA);
    // The extra velocity is in the character's own frame.
    const CVector3f& v = control.navigationVelocity;
    // The dot products with the three rows express the world velocity along the character's own
    // axes.
    base.SetExtraVelocity(CVector3f(CVector3f::Dot(v, world.GetRow(0)), CVector3f::Dot(v, world.GetRow(1)),
                                    CVector3f::Dot(v, world.GetRow(2))));
    const CVector3f velocity = character.GetLinearVelocity();
    // Asks for the walking act only if the body really moves faster than 0.1, so pushing against
    // an obstacle does not start it.
    if (going && CVector3f::Dot(velocity, velocity) > 0.01f)
        FpsAct(character, "ACT_NAVIGATE");
}

void CFPSController::SelectEquipment(CCharacter& character, Input::CInputActionMap& actions)
{
    CInventory* inventory = character.GetInventory();
    if (!inventory || !character.StatesAllowInventory())
        return;
    SCharacterControlState& control = character.GetControl();
    struct SChoice
    {
        // The number is the equip index compared with the current and pending slots, and the slot
        // is the place in the inventory. They differ for large equipment, which has number 6 and
        // slot 8.
        uint32_t action;
        int32_t number;
        int32_t slot;
    };
    static const SChoice kChoices[] = {
        {E_FPS_EQUIP_TWOHANDED, 1, 1},           {E_FPS_EQUIP_ONEHANDED, 2, 2},
        {E_FPS_EQUIP_ITEM_SLOT_1, 3, 3},         {E_FPS_EQUIP_ITEM_SLOT_2, 4, 4},
        {E_FPS_EQUIP_TERVOKMATE, 0, 0},          {E_FPS_EQUIP_BINOCULAR, 5, 5},
        {E_FPS_EQUIP_ITEM_LARGE_EQUIPMENT, 6, 8}};
    const SChoice* choice = nullptr;
    for (const SChoice& entry : kChoices)
    {
        if (entry.action == E_FPS_EQUIP_TERVOKMATE && FpsHeld(actions, E_FPS_LEFT_ALT))
            continue;
        // The loop does not stop at a match, so of several keys pressed in one frame the last in
        // the table with an item in its slot is taken.
        if (FpsPressed(actions, entry.action) && inventory->GetSlotItem(entry.slot))
            choice = &entry;
    }
    const int32_t current = inventory->GetCurrentSlot();
    // A prone character is told to crouch before a bow comes up, matching the rule that a bow
    // rules out lying down.
    auto crouchForBow = [&character](const CItem* item) {
        const bool bow = item && item->IsWeapon() && static_cast<const CWeapon*>(item)->IsBow();
        if (bow && character.GetStance(true) == 2)
            FpsAct(character, "ACT_CROUCH");
    };
    if (choice && inventory->IsSlotEnabled(choice->slot))
    {
        CItem* item = inventory->GetSlotItem(choice->slot);
        if (item && item->IsAvailable() && item->IsSelectable())
        {
            // Records the wish only. The swap itself is started further down, possibly several
            // updates later.
            if (choice->number != current)
            {
                crouchForBow(item);
                control.pendingItemSlot = choice->number;
            }
            else if (choice->number == 0 || choice->number == 5)
            {
                // Choosing number 0 or 5 while it is already in hand goes back to the item wielded
                // before it. That is stored as an equip index and must be converted to find its
                // inventory slot.
                const int32_t previous = control.lastWieldedSlot;
                crouchForBow(inventory->GetSlotItem(CInventory::SlotFromEquipIndex(previous)));
                control.pendingItemSlot = previous;
            }
        }
    }
    const CWeapon* weapon = inventory->GetActiveWeapon();
    // A swap starts only when no weapon is active or the weapon is idle, and the wish stays
    // pending until then. An aimed bow is unaimed first and put away in a later update. If number
    // 0 is chosen again and nothing else is pending, the item is lowered instead.
    if ((!weapon || weapon->IsIdle()) && control.pendingItemSlot != current)
    {
        if (FpsBowAimed(character))
        {
            FpsAct(character, "UB_ACT_UNAIM");
            m_world->NotifyScenario(IFPSControllerWorld::E_NOTICE_UNAIM);
        }
        else
            character.CanUnwield();
    }
    else if (control.pendingItemSlot == current && current == 0 && choice && choice->number == 0)
        FpsAct(character, "UB_ACT_LOWER_ITEM");
}

// Plays the time between death and the first aid screen. The first frame makes a physics box at
// the camera, pushes it away from the place of death and hides the character. Later frames let the
// box carry the camera until the timer runs out. The result is true throughout, so UpdateControl
// does nothing else meanwhile.
bool CFPSController::UpdateDeathCamera(CCharacter& character, CPlayer& player)
{
    const float dt = m_world->GetFrameTime();
    m_deathTimer -= dt;
    if (m_deathTimer <= 0.0f)
    {
        // Undoes the hiding of the first frame before the camera state is cleared.
        character.GetBase().SetVisible(true);
        m_world->ShowFirstAidScreen(player);
        EndDeathCamera();
        return true;
    }
    // The first frame, once even when no box could be made.
    if (!m_cameraBox && m_pushCount == 3)
    {
        const CMatrix4f camera = m_world->GetCameraTransform();
        CPropertyContainer settings;
        auto key = [](const char* name) { return MakeKeyFromString(name); };
        // The box starts with the camera's own transform, so the view does not jump when it begins
        // to follow the box.
        settings.SetMatrix(key("world"), camera);
        settings.SetString(key("filename"), kCameraBoxFile);
        // The rigid object reads its collision file from "collision".
        settings.SetString(key("collision"), kCameraBoxFile);
        settings.SetInt(key("visible"), 1);
        settings.SetInt(key("dynamic"), 1);
        settings.SetInt(key("key_framed"), 0);
        settings.SetInt(key("fixed"), 0);
        settings.SetInt(key("collision_effect_id_impact"), -1);
        settings.SetInt(key("collision_effect_id_slide"), -1);
        settings.SetInt(key("collision_effect_id_roll"), -1);
        m_cameraBox = m_world->CreateCameraBox(settings);
        // Points from the place of death to the camera, levelled out: a camera at (3, 2, 0) and a
        // death at (0, 0, 4) give (3, 0, -4), or (0.6, 0, -0.8) as a unit vector. Directly above
        // it, the direction stays zero.
        CVector3f push = camera.GetTranslation() - m_deathPosition;
        push.y = 0.0f;
        const float length = push.Length();
        m_deathPushDirection = length > 0.0f ? push * (1.0f / length) : CVector3f(0.0f, 0.0f, 0.0f);
        if (m_cameraBox)
            m_world->PushCameraBox(*m_cameraBox, m_deathPushDirection * kDeathPushStrength, 0.1f);
        if (CInventory* inventory = character.GetInventory())
        {
            // The scope is hidden while its weapon can still be found as the active one, before
            // everything is unequipped.
            if (CWeapon* weapon = inventory->GetActiveWeapon())
                weapon->HideScope();
            inventory->UnequipAll(false);
            inventory->SetSelectedSlot(-1);
        }
        character.GetBase().SetVisible(false);
        character.GetControl().pendingItemSlot = 0;
        m_world->SetFadeToBlack();
    }
    m_world->FadeOutToBlack(0.25f);
    if (m_cameraBox)
    {
        // The box is stepped first, so the camera takes its position for this frame and not the
        // previous one.
        m_world->StepCameraBox(*m_cameraBox, dt);
        CMatrix4f boxTransform;
        if (m_cameraBox->GetTransform(boxTransform))
            m_world->SetCameraTransform(boxTransform);
    }
    if (m_pushCount > 0)
    {
        // Three updates in a row, the first included, push the box upward and away from the death
        // position.
        if (m_cameraBox)
        {
            m_world->PushCameraBox(*m_cameraBox, CVector3f(0.0f, 30.0f, 0.0f), 0.0f);
            m_world->PushCameraBox(*m_cameraBox, m_deathPushDirection * kDeathPushStrength, 0.0f);
        }
        // The count runs 3, 2, 1, 0 even without a box, so the effect plays once, in the third
        // update. Leaving 3 also keeps the setup above from running again.
        if (--m_pushCount == 0)
            m_world->PlayEffect(kDeathEffectId, m_deathPosition);
    }
    FpsAct(character, "ACT_DEATH");
    return true;
}
} // namespace NCharacterSystem
