/*
 * Turns held input actions into steering, animation acts and wound weights for animals, and pushes
 * floating bodies towards shore through their ragdoll. The controllers' methods keep no data of
 * their own: everything that lasts between frames sits in the body's SCharacterControlState, its
 * AI record and a few public fields. A walking or flying frame reads input, writes the animation
 * speed, steers, sends an act and then saves the input as the previous one. The floating
 * controller works in two stages: activation picks a shore point and resets the drift values, and
 * each update pushes towards that point. A character that is not a CAnimalCharacter is left
 * untouched.
 */
#include "Game/Character/AnimalControllers.h"

#include "Base/Clock.h"
#include "Base/Scalar.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Character/CharacterControlState.h"
#include "Game/Character/CharacterManager.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Settings/KeyMap.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/System/Random.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace NCharacterSystem
{
namespace
{
constexpr float kAnimalPi = std::numbers::pi_v<float>;

// Tests the id before the cast, because a negative one would become a huge unsigned index. An
// unknown action or one without a state counts as not held.
bool IsHeld(Input::CInputActionMap& actions, const char* action)
{
    const int32_t id = NKeyMap::FindActionByIdentifier(action);
    if (id < 0)
        return false;
    const Input::SActionState* state = actions.GetActionState(static_cast<uint32_t>(id), 0);
    return state && state->pressed;
}

// An unknown action or one without a state reads as 0, the same as an action at rest.
float HeldValue(Input::CInputActionMap& actions, const char* action)
{
    const int32_t id = NKeyMap::FindActionByIdentifier(action);
    const Input::SActionState* state =
        id < 0 ? nullptr : actions.GetActionState(static_cast<uint32_t>(id), 0);
    return state ? state->value : 0.0f;
}

// The class check is what makes the static_cast valid. Callers must test for null, which stands
// for both no body and a body of another class.
CAnimalCharacter* AnimalOf(CCharacterBase& character)
{
    CGameCharacter* body = character.GetGameCharacter();
    return body && body->IsKindOf(CAnimalCharacter::StaticClassId()) ? static_cast<CAnimalCharacter*>(body)
                                                                     : nullptr;
}

// Passes the layer count, one past the last layer index, instead of naming a single layer. The
// result of DoAct matters to LieDownHurt and to the trot fallback; other callers drop it.
bool SendAct(CAnimalCharacter& body, const char* act)
{
    return body.DoAct(body.GetLayerCount(), NAnimationSystem::EventIdString(act));
}

bool InState(const CAnimalCharacter& body, std::initializer_list<const char*> states)
{
    const NAnimationSystem::StateIdString& current = body.GetCurrentStateName();
    for (const char* state : states)
        if (current == NAnimationSystem::StateIdString(state))
            return true;
    return false;
}

float PlaneLength(const CVector2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The angle is measured from +y towards +x, so straight ahead (0, -1) gives pi. A zero vector also
// answers pi and therefore reads as straight ahead.
float HeadingOf(const CVector2f& v) { return v.x == 0.0f && v.y == 0.0f ? kAnimalPi : std::atan2(v.x, v.y); }

float RangeLerp(const CVector2f& range, float f) { return range.x + (range.y - range.x) * f; }

float MoveTowards(float a, float b, float rate, float dt)
{
    return a == b ? b : MoveTowardsF(a, b, rate, dt);
}

// Walking to running, 0..1.
float RunFraction(const SCharacterControlState& state)
{
    // Velocity is in input units, not metres per second: a length of 0.5 or less gives 0, 0.75
    // gives 0.5, and 1 or more gives 1.
    return 2.0f * (ClampF(PlaneLength(state.velocity), 0.5f, 1.0f) - 0.5f);
}

void WriteAnimationSpeed(CAnimalCharacter& body, const SCharacterControlState& state)
{
    // Runs before steering, so it uses the turn amount and velocity left by the last steered
    // frame. With walk 1.5, run 8, velocity length 0.75 and turn amount -0.5 the result is 0.5 *
    // 4.75 = 2.375.
    body.animationSpeedParameter =
        AbsF(state.turnAmount) * (state.walkSpeed + (state.runSpeed - state.walkSpeed) * RunFraction(state));
    body.animationSpeedEnabled = true;
}

void StoreInput(SCharacterControlState& state, const CVector2f& input)
{
    state.moveInput = input;
    // Only the magnitude is capped: two full keys give an input of length 1.41 and a magnitude of
    // 1, while moveInput keeps its full length.
    state.moveMagnitude = SaturateF(PlaneLength(input));
    state.moveHeading = HeadingOf(input);
}

// Has to come after steering, which replaces moveHeading. The saved heading is then the one the
// body really took, not the one the keys asked for.
void KeepPrevious(SCharacterControlState& state)
{
    state.previousMoveInput = state.moveInput;
    state.previousMoveMagnitude = state.moveMagnitude;
    state.previousMoveHeading = state.moveHeading;
}

// Steering steps 2 to 5 with a given speed.
CVector2f SteerWithSpeed(CAnimalCharacter& body, const CVector2f& input, float speed, float turnRate,
                         float dt)
{
    SCharacterControlState& state = body.GetAnimalControlState();
    // The AI's moves press their keys in the body's own frame (right +x,
    // ahead -z); the body turns and looks in the world's. Taken as a world
    // direction, the input turned a body facing away from -z only part of
    // the way, so it walked past its target.
    const CMatrix4f& frame = body.GetBase().GetWorldTransform();
    // Copies of the rows, taken before SetLookDirection below can turn the frame they come from.
    const CVector3f right = frame.GetRow(0);
    const CVector3f back = frame.GetRow(2);
    const CVector2f turned(input.x * right.x + input.y * back.x, input.x * right.z + input.y * back.z);
    const float inputLength = PlaneLength(turned);
    CVector2f direction =
        inputLength > 0.0f ? CVector2f(turned.x / inputLength, turned.y / inputLength) : turned;
    // A moving body may only swing its direction gradually. A body at rest has no direction to
    // turn from and takes the wanted one at once.
    if (PlaneLength(state.velocity) > 0.0f)
    {
        const float from = std::atan2(state.velocity.y, state.velocity.x);
        float turn = std::atan2(direction.y, direction.x) - from;
        // Brings the difference back into -pi..pi so the body turns the short way: from 170 to
        // -170 degrees is -340, which becomes +20.
        if (turn > kAnimalPi)
            turn -= 2.0f * kAnimalPi;
        if (turn < -kAnimalPi)
            turn += 2.0f * kAnimalPi;
        // At 3 radians per second and a frame of 0.02 s the direction swings by at most 0.06
        // radians.
        const float limit = turnRate * dt;
        turn = ClampF(turn, -limit, limit);
        direction = CVector2f(std::cos(from + turn), std::sin(from + turn));
    }
    state.velocity = CVector2f(direction.x * speed, direction.y * speed);
    // Replaces the heading StoreInput took from the raw input, which was in the body's frame; this
    // one is in the world's.
    state.moveHeading = HeadingOf(state.velocity);

    const CVector3f facing = back * -1.0f;
    // The sine of the angle to the new direction, negative to the right: 30 degrees right gives
    // -0.5. Past 90 degrees the sine would shrink again, so a direction behind the body is set to
    // the full -1 or 1 of its side.
    float target = -(direction.x * right.x + direction.y * right.z);
    if (direction.x * facing.x + direction.y * facing.z < 0.0f)
        target = target < 0.0f ? -1.0f : 1.0f;
    // Reads the velocity just written, so the limits belong to the new speed. With the default
    // ranges the turn amount stays within 0.5 either way at a walk and within 1 at a full run.
    const float f = RunFraction(state);
    const float limit = RangeLerp(body.turnLimitRange, f);
    state.turnAmount =
        ClampF(MoveTowards(state.turnAmount, target, RangeLerp(body.turnRateRange, f), dt), -limit, limit);
    // A zero direction would leave the body nothing to look along, so it keeps its facing.
    if (PlaneLength(direction) > 0.0f)
        body.GetBase().SetLookDirection(CVector3f(direction.x, 0.0f, direction.y));
    return direction;
}

// Trotting and stotting count as running here. These states keep their move input while the body
// timer runs.
bool IsBodyRunning(const CAnimalCharacter& body)
{
    return InState(body, {"S_NAVIGATE_RUN", "S_START_RUN", "S_STOP_RUN", "S_NAVIGATE_TROT",
                          "S_NAVIGATE_STOTT", "S_NAVIGATE_RUN_INTERRUPT", "S_NAVIGATE_TROT_INTERRUPT"});
}

bool IsLyingDown(const CAnimalCharacter& body)
{
    return InState(body, {"S_LYING_DOWN_AWAKE", "S_LYING_DOWN_AWAKE_TO_SLEEP", "S_LYING_DOWN_HURT",
                          "S_LYING_DOWN_SLEEPING", "S_LYING_DOWN_SLEEPING_TO_AWAKE"});
}

bool IsBirdInAir(const CAnimalCharacter& body)
{
    return InState(body, {"S_NAVIGATE_LANDING", "S_NAVIGATE_FLY", "S_FLUSH_LOOP_TO_FLYING", "S_STOP_FLY",
                          "S_IDLE_START_FLY", "S_RUN_START_FLY"});
}

// The ground has to lie at least 1 m above the water level, so at 201 or higher, and the body may
// lean at most 0.35 to either side. Damage over time at or above the threshold also rules it out.
bool CanLieDownHurt(CAnimalCharacter& body)
{
    const SAnimalAIRecord& ai = body.GetAI();
    const CVector3f position = body.GetBase().GetWorldTransform().GetTranslation();
    return ai.wounded && ai.damageOverTime < body.GetTuning().lieDownThreshold &&
           AbsF(body.postureValue) <= 0.35f &&
           GetTerrainHeight(position) - CAnimalCharacter::kWaterLevel >= 1.0f;
}

void LieDownHurt(CAnimalCharacter& body)
{
    SAnimalAIRecord& ai = body.GetAI();
    // This is called on every frame in which CanLieDownHurt holds, so the damage entry and the
    // path refresh are tied to the act being accepted; otherwise they would pile up while the
    // request is refused.
    if (SendAct(body, "ACT_LAY_DOWN_HURT") && ai.damageRate > 0.0f)
    {
        ai.addedDamageOverTime.push_back(1.0f);
        ++ai.pathRefreshes;
    }
    // Happens whether or not the act was accepted. The threat is placed 1.9 above the player's
    // position, or above the origin when there is no character manager.
    if (ai.threatState == 1 || ai.threatState == 2)
    {
        const CCharacterManager* manager = CCharacterManager::GetInstance();
        const CVector3f player = manager ? manager->GetPlayerPosition() : CVector3f(0.0f, 0.0f, 0.0f);
        ai.threatPoint = CVector3f(player.x, player.y + 1.9f, player.z);
    }
}

void MoveWeightToOne(float& weight, float dt) { weight = MoveTowards(weight, 1.0f, 1.0f, dt); }
} // namespace

CVector2f CAnimalController::ReadMoveInput(Input::CInputActionMap& actions)
{
    CVector2f input;
    // The values are assigned, not summed, so opposed keys do not cancel: forward and backward
    // both at 1 give y = 1.
    if (IsHeld(actions, "MOVE_FORWARD"))
        input.y = -HeldValue(actions, "MOVE_FORWARD");
    if (IsHeld(actions, "MOVE_BACKWARD"))
        input.y = HeldValue(actions, "MOVE_BACKWARD");
    if (IsHeld(actions, "MOVE_LEFT"))
        input.x = -HeldValue(actions, "MOVE_LEFT");
    if (IsHeld(actions, "MOVE_RIGHT"))
        input.x = HeldValue(actions, "MOVE_RIGHT");
    return input;
}

void CAnimalController::Activate(CCharacterBase& character)
{
    // UpdateWoundWeights only raises weights, so without this clearing a wound's animation would
    // start from whatever weight was left before.
    if (CAnimalCharacter* body = AnimalOf(character))
        body->GetAnimalControlState().woundWeights.fill(0.0f);
}

void CAnimalController::UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions)
{
    UpdateControlFor(character, actions, Base::StepFrameTime(Base::kPausedFrameTime));
}

void CAnimalController::UpdateControlFor(CCharacterBase& character, Input::CInputActionMap& actions, float dt)
{
    CAnimalCharacter* body = AnimalOf(character);
    if (!body)
        return;
    SCharacterControlState& state = body->GetAnimalControlState();
    const SAnimalTuning& tuning = body->GetTuning();
    CVector2f input = ReadMoveInput(actions);
    // Lying down hurt beats movement: the input is dropped, and the frame goes on through the idle
    // branch below.
    if (CanLieDownHurt(*body))
    {
        LieDownHurt(*body);
        input = CVector2f();
    }
    // While the body timer runs, an animal that is not already running is held in place by
    // dropping its input.
    if (body->bodyTimer > 0.0f && !IsBodyRunning(*body))
        input = CVector2f();
    state.walkSpeed = tuning.walkSpeed;
    state.runSpeed = state.charge ? tuning.chargeSpeed : tuning.runSpeed;
    WriteAnimationSpeed(*body, state);
    if (input.x != 0.0f || input.y != 0.0f)
    {
        // Steering comes before the acts because it stores moveMagnitude, which the lying-down
        // test below reads.
        Steer(*body, input, body->acceleration, body->turnRate, dt);
        const bool busy = body->GetAI().busy;
        // The order sets the priority: getting up into a run, charge, stott, trot, plain
        // navigation. Getting up this way needs full input; a lying animal with less falls through
        // to the later choices. A busy AI rules out stott and trot, and such an animal gets
        // ACT_NAVIGATE.
        if (IsLyingDown(*body) && state.moveMagnitude >= 1.0f)
            SendAct(*body, "ACT_LAY_TO_RUN");
        else if (state.charge)
            SendAct(*body, "ACT_CHARGE");
        else if (state.stott && !busy)
            SendAct(*body, "ACT_NAVIGATE_STOTT");
        else if (state.trot && !busy)
        {
            // A refused trot falls back to plain navigation unless the animal is trotting already;
            // sending ACT_NAVIGATE then would ask it to leave the trot.
            if (!SendAct(*body, "ACT_NAVIGATE_TROT") &&
                !InState(*body, {"S_NAVIGATE_TROT", "S_NAVIGATE_TROT_INTERRUPT"}))
                SendAct(*body, "ACT_NAVIGATE");
        }
        else
            SendAct(*body, "ACT_NAVIGATE");
        KeepPrevious(state);
    }
    else
        IdleActs(*body, actions);
    // Runs with and without movement, so wound weights keep rising while the animal stands or
    // lies.
    UpdateWoundWeights(*body, dt);
}

CVector2f CAnimalController::Steer(CAnimalCharacter& body, const CVector2f& input, float acceleration,
                                   float turnRate, float dt)
{
    SCharacterControlState& state = body.GetAnimalControlState();
    StoreInput(state, input);
    // Speed chases the length of the input, so full input aims at 1. The walk and run speeds of
    // the tuning play no part in it.
    const float speed = MoveTowards(PlaneLength(state.velocity), PlaneLength(input), acceleration, dt);
    return SteerWithSpeed(body, input, speed, turnRate, dt);
}

void CAnimalController::IdleActs(CAnimalCharacter& body, Input::CInputActionMap& actions)
{
    struct SIdleAct
    {
        const char* action;
        const char* act;
        bool needsIdleAI;
    };
    // Table order is priority, since only the first held action is handled. The flag marks the
    // looks, which are withheld while the AI is busy.
    static constexpr SIdleAct kActs[] = {
        {"ANIMAL_LOOK_AT", "ACT_LOOK_AT", true},        {"ANIMAL_LOOK_LEFT", "ACT_LOOK_LEFT", true},
        {"ANIMAL_LOOK_RIGHT", "ACT_LOOK_RIGHT", true},  {"ANIMAL_LISTEN", "ACT_LISTEN", false},
        {"ANIMAL_SCENT", "ACT_SCENT", false},           {"ANIMAL_EAT", "ACT_IDLE_EAT", false},
        {"ANIMAL_LAY_DOWN", "ACT_LAY_DOWN", false},     {"ANIMAL_SLEEP", "ACT_SLEEP", false},
        {"ANIMAL_WAKE_UP", "ACT_WAKE_UP", false},       {"ANIMAL_GET_UP", "ACT_GET_UP", false},
        {"ANIMAL_THREATENED", "ACT_THREATENED", false}, {"ANIMAL_BLUFF_CHARGE", "ACT_BLUFF_CHARGE", false},
    };
    for (const SIdleAct& entry : kActs)
    {
        if (!IsHeld(actions, entry.action))
            continue;
        if (!entry.needsIdleAI || !body.GetAI().busy)
            SendAct(body, entry.act);
        // Returns even when a busy AI held the look back, so a held look also blocks the actions
        // further down the table.
        return;
    }
}

void CAnimalController::UpdateWoundWeights(CAnimalCharacter& body, float dt)
{
    SAnimalAIRecord& ai = body.GetAI();
    std::array<float, 5>& weights = body.GetAnimalControlState().woundWeights;
    // A copy, so the loop stays valid even if an act sent from inside it changes the AI's wound
    // list.
    const std::vector<std::pair<float, int32_t>> wounds = ai.wounds;
    bool otherMoved = false;
    for (const auto& [value, kind] : wounds)
    {
        // Kinds index the five weights, so kNoWound (6) and anything else outside 0..4 is skipped.
        // The negated comparison also skips a weight that is not a number.
        if (!(value > body.GetTuning().woundWeightThreshold) || kind < 0 || kind >= 5)
            continue;
        // In these states the wounded animation is called off with ACT_NOT_WOUNDED; in any other
        // state it is requested along with its selector modifier. The weights below move in both
        // cases.
        const bool still = InState(body, {"S_START_WALK",
                                          "S_LAY_TO_RUN",
                                          "S_LAY_DOWN",
                                          "S_LAY_DOWN_HURT",
                                          "S_LYING_DOWN_HURT",
                                          "S_LYING_DOWN_AWAKE",
                                          "S_LYING_DOWN_AWAKE_TO_SLEEP",
                                          "S_LYING_DOWN_SLEEPING",
                                          "S_LYING_DOWN_SLEEPING_TO_AWAKE",
                                          "S_GET_UP",
                                          "S_STRING_JUMP_LEFT",
                                          "S_STRING_JUMP_RIGHT",
                                          "S_DEAD",
                                          "S_DYING",
                                          "S_DIE_LEFT",
                                          "S_DIE_RIGHT",
                                          "S_DIE_RUNNING",
                                          "S_DIE_LYING_DOWN",
                                          "S_NAVIGATE_RUN",
                                          "S_NAVIGATE_RUN_INTERRUPT",
                                          "S_NAVIGATE_WALK",
                                          "S_NAVIGATE_WALK_INTERRUPT",
                                          "S_START_RUN"});
        if (still)
            SendAct(body, "ACT_NOT_WOUNDED");
        else
        {
            SendAct(body, "ACT_WOUNDED");
            body.SetModifier(body.GetLayerCount(),
                             NAnimationSystem::ModifierIdString("MOD_WOUNDED_ANIMATION_SELECTOR"));
        }
        const size_t slot = static_cast<size_t>(kind);
        // The first wound that counts becomes the current one and raises its own weight. Kind 4
        // raises its weight without becoming current, so a later wound can still take that place.
        if (ai.currentWoundKind == SAnimalAIRecord::kNoWound)
        {
            ai.locked = true;
            MoveWeightToOne(weights[slot], dt);
            if (kind != 4)
                ai.currentWoundKind = kind;
        }
        else if (ai.currentWoundKind == kind)
            MoveWeightToOne(weights[slot], dt);
        else if (!otherMoved)
        {
            // Wounds of other kinds share weight 4, moved once per call however many there are.
            // With nothing current and wounds of kinds 1, 2 and 3 over the threshold, kind 1
            // becomes current, kind 2 raises weight 4 and kind 3 adds nothing.
            MoveWeightToOne(weights[4], dt);
            otherMoved = true;
        }
    }
}

void CLandBirdController::UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions)
{
    UpdateControlFor(character, actions, Base::StepFrameTime(Base::kPausedFrameTime));
}

void CLandBirdController::UpdateControlFor(CCharacterBase& character, Input::CInputActionMap& actions,
                                           float dt)
{
    CAnimalCharacter* body = AnimalOf(character);
    if (!body)
        return;
    SCharacterControlState& state = body->GetAnimalControlState();
    const CVector2f input = CAnimalController::ReadMoveInput(actions);
    state.walkSpeed = body->GetTuning().walkSpeed;
    state.runSpeed = body->GetTuning().runSpeed;
    WriteAnimationSpeed(*body, state);
    const bool inAir = IsBirdInAir(*body);
    if (input.x == 0.0f && input.y == 0.0f)
    {
        // A bird that is neither in an air state nor in the flush loop has its flying wish
        // cleared. It gets idle acts only at or below its hover height.
        if (!inAir && !InState(*body, {"S_FLUSH_LOOP"}))
        {
            state.flying = false;
            if (!(body->GetHeightAboveTerrain() > body->hoverHeight))
                IdleActs(*body, actions);
        }
        else
            IdleActs(*body, actions);
        return;
    }
    StoreInput(state, input);
    // Stopping is looked at only in the air, where it wins over a held start. On the ground only
    // the start action has an effect.
    if (inAir && IsHeld(actions, "ANIMAL_STOP_FLY"))
        state.flying = false;
    else if (IsHeld(actions, "ANIMAL_START_FLY"))
        state.flying = true;
    // The flying flag is the wish and inAir the present state. If they differ, the bird changes
    // over: landing sends its act without steering, while Fly on the ground steers and asks for
    // flight.
    if (!inAir && !state.flying)
        Walk(*body, dt);
    else if (inAir && !state.flying)
        SendAct(*body, "ACT_START_LANDING");
    else
        Fly(*body, dt);
    KeepPrevious(state);
}

float CLandBirdController::Draw(const CVector2f& range)
{
    const float r = static_cast<float>(NPlatform::Rand());
    // Goes by way of -1..1 and back to 0..1: r = 0 gives range.x and r = 32767 gives range.y.
    return range.x + (range.y - range.x) * (((r / 16383.5f - 1.0f) + 1.0f) * 0.5f);
}

void CLandBirdController::Walk(CAnimalCharacter& body, float dt)
{
    SCharacterControlState& state = body.GetAnimalControlState();
    state.wobbleElapsed += dt;
    // Time past the old period carries over, so 0.52 s against a period of 0.5 leaves 0.02. If the
    // rest exceeds the newly drawn period it restarts at 0, which keeps the blend from passing 1.
    if (state.wobbleElapsed > state.wobblePeriod)
    {
        const float oldPeriod = state.wobblePeriod;
        state.wobblePeriod = Draw(body.wobblePeriodRange);
        state.wobbleElapsed -= oldPeriod;
        if (state.wobbleElapsed > state.wobblePeriod)
            state.wobbleElapsed = 0.0f;
        // The old goal becomes the new start, so the wobble has no jump between periods.
        state.wobblePrevious = state.wobbleNext;
        state.wobbleNext = Draw(body.wobbleFactorRange);
    }
    // A period of 0 would divide by zero; the blend then stays at the previous factor.
    const float blend = state.wobblePeriod > 0.0f ? state.wobbleElapsed / state.wobblePeriod : 0.0f;
    // With factors -0.2 and 0.2 and a blend of 0.75 the wobble is 0.1, so an input of 1 asks for
    // 1.1. The clamp below still holds the speed at 1.
    const float wanted = PlaneLength(state.moveInput) *
                         (state.wobblePrevious + (state.wobbleNext - state.wobblePrevious) * blend + 1.0f);
    const float speed = SaturateF(MoveTowards(PlaneLength(state.velocity), wanted, body.acceleration, dt));
    SteerWithSpeed(body, state.moveInput, speed, body.turnRate, dt);
    SendAct(body, "ACT_NAVIGATE");
}

// Unlike Walk, there is no wobble and no cap at 1, so a diagonal input of length 1.41 is chased in
// full.
void CLandBirdController::Fly(CAnimalCharacter& body, float dt)
{
    SCharacterControlState& state = body.GetAnimalControlState();
    const float speed =
        MoveTowards(PlaneLength(state.velocity), PlaneLength(state.moveInput), body.acceleration, dt);
    SteerWithSpeed(body, state.moveInput, speed, body.turnRate, dt);
    SendAct(body, "ACT_FLY");
}

void CLandBirdController::IdleActs(CAnimalCharacter& body, Input::CInputActionMap& actions)
{
    const SCharacterControlState& state = body.GetAnimalControlState();
    const float speedSquared = state.velocity.x * state.velocity.x + state.velocity.y * state.velocity.y;
    const bool standing = InState(body, {"S_STD_IDLE"});
    const bool lying = InState(body, {"S_LAY_IDLE"});
    // The squares stand for speeds between 0.2 and 0.75 in input units, so a walking bird looks
    // about only in that band.
    const bool slow = InState(body, {"S_NAVIGATE", "S_NAVIGATE_RUN_TO_START_FLY"}) && speedSquared > 0.04f &&
                      speedSquared < 0.5625f;
    const bool looks = standing || slow || lying;
    const bool headIdle = standing || lying;
    const char* act = nullptr;
    if (looks)
    {
        static constexpr std::pair<const char*, const char*> kLooks[] = {
            {"ANIMAL_LOOK_AT", "ACT_LOOK_AT"},
            {"ANIMAL_LOOK_LEFT", "ACT_LOOK_LEFT"},
            {"ANIMAL_LOOK_RIGHT", "ACT_LOOK_RIGHT"},
            {"ANIMAL_LISTEN", "ACT_LISTEN"}};
        for (const auto& [action, look] : kLooks)
            if (!act && IsHeld(actions, action))
                act = look;
    }
    if (!act)
    {
        // Eating is tried after the looks and is sent at once, whatever the bird's state and
        // without asking the head layer.
        if (IsHeld(actions, "ANIMAL_EAT"))
        {
            SendAct(body, "ACT_IDLE_EAT");
            return;
        }
        if (headIdle)
            act = "ACT_HEAD_IDLE";
    }
    if (!act)
        return;
    // The head layer is the last; without one the act goes out as it is.
    const size_t headLayer = body.GetLayerCount() > 0 ? body.GetLayerCount() - 1 : 0;
    const bool headFree =
        body.GetLayerCount() == 0 || !body.GetLayer(headLayer) ||
        body.GetLayer(headLayer)->GetCurrentStateName() != NAnimationSystem::StateIdString("S_HEAD_NONE");
    // While the head layer is in S_HEAD_NONE, the chosen act is replaced by ACT_HEAD_IDLE. A look
    // that is still held can go out on a later frame, once the layer has left that state.
    if (headFree)
        SendAct(body, act);
    else if (looks)
        SendAct(body, "ACT_HEAD_IDLE");
}

void CFloatingAnimalController::Update(CCharacterBase* character, Input::CInputActionMap* actions, float dt)
{
    (void)actions;
    if (character)
        Drift(*character, dt);
}

void CFloatingAnimalController::FindShore(CCharacterBase& character)
{
    CAnimalCharacter* body = AnimalOf(character);
    if (!body)
        return;
    SCharacterControlState& state = body->GetAnimalControlState();
    state.driftTime = 0.0f;
    state.targetDriftSpeed = 0.0f;
    // Zero tells Drift to take the strength from the ragdoll's mass on its next run.
    state.driftStrength = 0.0f;
    const CMatrix4f& world = character.GetWorldTransform();
    const CVector3f facing = world.GetRow(2) * -1.0f;
    const CVector3f side = world.GetRow(0);
    CVector3f directions[8] = {facing,        side,          facing * -1.0f, side * -1.0f,
                               facing + side, facing - side, side - facing,  (facing + side) * -1.0f};
    // The diagonal sums are longer than the straight directions; at equal length, every direction
    // is sampled at the same distance.
    for (CVector3f& direction : directions)
        direction.Normalize();
    const CVector3f origin = world.GetTranslation();
    // Distance is the outer loop, so the nearest ring with land wins, and within a ring the order
    // of the array decides. A search that finds nothing costs 199 * 8 = 1592 height lookups.
    for (int distance = 1; distance <= kShoreSearchDistance; ++distance)
        for (const CVector3f& direction : directions)
        {
            CVector3f point = origin + direction * static_cast<float>(distance);
            const float height = GetTerrainHeight(point);
            if (!(height > CAnimalCharacter::kWaterLevel))
                continue;
            point.y = height + 2.0f;
            state.shoreTarget = point;
            return;
        }
}

void CFloatingAnimalController::Drift(CCharacterBase& character, float dt)
{
    CAnimalCharacter* body = AnimalOf(character);
    const std::shared_ptr<NAnimationSystem::IRagdollInstance>& ragdoll = character.GetRagdollInstance();
    if (!body || !ragdoll)
        return;
    SCharacterControlState& state = body->GetAnimalControlState();
    const SAnimalTuning& tuning = body->GetTuning();
    if (state.driftStrength == 0.0f)
        state.driftStrength = ragdoll->GetMass();
    state.driftTime += dt;
    // One swell lasts 5 s, so this resets after 25000 s, or 5000 whole swells, where the sine is
    // back at its start. It keeps the time from growing until small frame steps are lost in the
    // float.
    if (state.driftTime * 0.2f >= 5000.0f)
        state.driftTime = 0.0f;
    // With amplitude and base both 0.5 the wanted speed swings between 0 and 1: it peaks 1.25 s
    // into the swell and reaches 0 at 3.75 s.
    state.targetDriftSpeed =
        std::sin(state.driftTime * 2.0f * kAnimalPi * 0.2f) * tuning.driftSpeedAmplitude +
        tuning.driftSpeedBase;
    const CVector3f position = character.GetWorldTransform().GetTranslation();
    CVector3f toShore = state.shoreTarget - position;
    toShore.y = 0.0f;
    // Pushing stops where the water is 0.3 or less deep, that is with ground at 199.7 or higher.
    // The length test keeps a body exactly at its target from normalising a zero vector.
    if (!(CAnimalCharacter::kWaterLevel - GetTerrainHeight(position) > 0.3f) ||
        toShore.LengthSquared() <= 0.0f)
        return;
    toShore.Normalize();
    const CVector3f velocity = body->GetLinearVelocity();
    const float along = CVector3f::Dot(toShore, velocity);
    const float strength = state.driftStrength * tuning.driftFactor;
    // Within 0.1 of the wanted speed the body is left alone, so it is not nudged back and forth
    // around it.
    if (AbsF(along - state.targetDriftSpeed) > 0.1f)
    {
        // The push shrinks as the body nears the wanted speed: 0.25 against 0.5 gives 0.5, and 1.5
        // against 0.5 is clamped to -1, a full brake. A wanted speed of 0 cannot be divided by, so
        // the push is full strength against the motion.
        const float push = state.targetDriftSpeed == 0.0f
                               ? (along <= 0.0f ? 1.0f : -1.0f)
                               : ClampF(1.0f - along / state.targetDriftSpeed, -1.0f, 1.0f);
        // A quarter for each of the four bones, so the impulses add up to push * strength.
        for (int32_t bone : body->driftBones)
            ragdoll->ApplyImpulseAtBone(bone, toShore * (0.25f * push * strength));
    }
    // What is left of the velocity beside the shore direction, vertical motion included. Above a
    // squared length of 0.1, about 0.32 in speed, it is braked by a fixed tenth of the strength,
    // split over the same bones.
    CVector3f across = velocity - toShore * along;
    if (across.LengthSquared() > 0.1f)
    {
        across.Normalize();
        for (int32_t bone : body->driftBones)
            ragdoll->ApplyImpulseAtBone(bone, across * (0.25f * -0.1f * strength));
    }
}
} // namespace NCharacterSystem
