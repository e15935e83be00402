/*
 * Supplies the exchangeable parts of a camera: look input, crosshair movement, smoothing and
 * filters, with factories that pick each by a type number. An input turns the stick and the
 * player's settings into a yaw and pitch delta, which a crosshair movement may scale or partly use
 * up in place. Position filters change the eye and focus points, offset filters add shifts to the
 * two offsets, and some of these read the pitch or drive the field of view through the controller.
 * Several parts carry springs, blends or timers from one call to the next, so each needs steady
 * updates with the elapsed time.
 */
#include "Game/Camera/CameraParts.h"

#include "Base/Scalar.h"
#include "Game/Camera/CameraCollision.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Camera/CameraController.h"
#include "Game/Camera/CameraMovement.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Player/Player.h"
#include "Game/Player/PlayerAimControl.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Settings/SettingsManager.h"

#include <algorithm>
#include <cmath>

namespace NCameraParts
{
constexpr uint32_t kLookUp = 1, kLookDown = 2, kLookLeft = 3, kLookRight = 4;
constexpr int kSettingMultiplier = 11, kSettingTop = 12, kSettingRamp = 13, kSettingStaticCrosshair = 14;
constexpr int kSettingGamePad = 28, kSettingVertical = 29, kSettingHorizontal = 30;

// The callers add a level of 0 to 2 to a base index, so each uses three neighbouring entries: 2-4,
// 5-7, 8-10 or 11-13. The clamp keeps any other index inside the table.
float LookTable(int index) { return kCameraLookTable[std::clamp(index, 0, 13)]; }

float ActionValue(Input::CInputActionMap& map, uint32_t action, bool controlEnabled, bool* digital)
{
    const Input::SActionState* state = map.GetActionState(action, -1);
    // Set ahead of the early return, so the caller learns the kind of source even when the value
    // is held at zero.
    if (digital)
        *digital = !state->analog;
    // With control off, an action without a key reads as zero, while one that has a key still
    // gives its value.
    if (!controlEnabled && map.GetKeyOfAction(action) == -1)
        return 0.0f;
    return state->value;
}

float SpeedOf(const CVector3f& velocity) { return velocity.Length(); }
} // namespace NCameraParts

int32_t CameraSettingValue(int index)
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    // Without a settings manager every setting reads as 0, which is also the lowest level.
    return settings ? settings->GetSetting(index) : 0;
}

int32_t CameraSettingLevel(int index) { return std::clamp(CameraSettingValue(index), 0, 2); }

// Moves current towards target and returns the new value. The caller must keep velocity between
// calls, for it is the spring's memory. With current 1, target 0, velocity 0, stiffness 100,
// damping 10 and dt 0.01, velocity becomes -1 and the result is 0.99.
float DampedSpring(float current, float target, float& velocity, float stiffness, float damping, float dt)
{
    // A long frame counts as 0.1 at most, because a large step in this kind of integration can
    // overshoot and make the spring swing ever wider.
    dt = std::min(dt, 0.1f);
    float x = current - target;
    velocity += dt * (-x * stiffness - damping * velocity);
    // Uses the velocity just updated, not the old one. This order keeps the spring steadier than
    // moving first would.
    x += dt * velocity;
    return target + x;
}

CVector3f DampedSpring(const CVector3f& current, const CVector3f& target, CVector3f& velocity,
                       float stiffness, float damping, float dt)
{
    CVector3f out;
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = DampedSpring(current[axis], target[axis], velocity[axis], stiffness, damping, dt);
    return out;
}

void CCameraSmoothingProportional::Smooth(CVector3f& position, const CVector3f& target, float dt)
{
    // The share of the gap closed in this call, held to 0..1 so that a long frame lands on the
    // target and does not pass it. A rate of 5 and a dt of 0.1 close half the gap.
    const float a = SaturateF(m_rate * dt);
    for (int axis = 0; axis < 3; ++axis)
    {
        const float diff = target[axis] - position[axis];
        float step = diff * a;
        const float limit = m_lagLimit[axis];
        // Widens the step until the gap left over is no more than the limit. With diff 10, a 0.1
        // and limit 2, the step of 1 is raised to 8 and the position trails by 2. A negative limit
        // turns this off for its axis, and a limit of 0 pins the axis to the target.
        if (limit >= 0.0f)
            step = ClampF(step, diff - limit, diff + limit);
        position[axis] += step;
    }
}

void CCameraSmoothingInterpolation::Smooth(CVector3f& position, const CVector3f& target, float dt)
{
    const float a = SaturateF(m_rate * dt);
    for (int axis = 0; axis < 3; ++axis)
    {
        const float diff = target[axis] - position[axis];
        // A blend from 0 to diff, which comes to the same step as the proportional smoothing. The
        // lag limit works as it does there.
        float step = 0.0f + (diff - 0.0f) * a;
        const float limit = m_lagLimit[axis];
        if (limit >= 0.0f)
            step = ClampF(step, diff - limit, diff + limit);
        position[axis] += step;
    }
}

SLookStick ReadLookStick(Input::CInputActionMap* map, bool controlEnabled)
{
    using namespace NCameraParts;
    SLookStick stick;
    if (!map)
        return stick;
    // Left and down count as positive, and opposite actions cancel out. The digital flag of each
    // axis comes from its second action alone, right here and up below.
    stick.x = ActionValue(*map, kLookLeft, controlEnabled, nullptr) -
              ActionValue(*map, kLookRight, controlEnabled, &stick.rightDigital);
    stick.y = ActionValue(*map, kLookDown, controlEnabled, nullptr) -
              ActionValue(*map, kLookUp, controlEnabled, &stick.upDigital);
    return stick;
}

SLookStick ReadLookStick()
{
    const CPlayer* player = CPlayer::GetInstance();
    return player ? ReadLookStick(player->GetActionMap(), player->IsControlEnabled()) : SLookStick();
}

void CCameraInputNonlinear::Read(float delta[2], float dt)
{
    delta[0] = delta[1] = 0.0f;
    if (!m_enabled)
        return;
    const SLookStick s = ReadLookStick();
    const float m = std::sqrt(s.x * s.x + s.y * s.y);
    if (m == 0.0f)
        return;
    // Weakens small pushes for fine aim. A push of 0.5 gets the weight 0.0625 + 0.3 = 0.3625, and
    // the weight reaches 1 at a push of about 0.91. The weight depends on the length of the push,
    // so the direction is kept.
    const float w = SaturateF(m * m * m * m + 0.3f);
    const float k = NCameraParts::LookTable(CameraSettingLevel(NCameraParts::kSettingMultiplier) + 2);
    delta[0] = s.x * k * w * m_horizontal * m_scale * 0.5f * dt;
    delta[1] = s.y * k * w * m_vertical * m_scale * 0.5f * dt;
}

void CCameraInputNonlinearAccel::Read(float delta[2], float dt)
{
    using namespace NCameraParts;
    delta[0] = delta[1] = 0.0f;
    if (!m_enabled)
        return;
    constexpr float a = 1.0f;
    const SLookStick s = ReadLookStick();
    const float m = std::sqrt(s.x * s.x + s.y * s.y);
    float v[2] = {0.0f, 0.0f};
    if (m != 0.0f)
    {
        // Same curve as the plain nonlinear input but with a higher floor: a push of 0.5 has the
        // weight 0.7625.
        const float w = SaturateF(m * m * m * m + 0.7f);
        const float multiplier = LookTable(CameraSettingLevel(kSettingMultiplier) + 8);
        v[0] = s.x * multiplier * w;
        v[1] = s.y * multiplier * w;
        // The dot product with the previous stick is near 1 only if the stick was at the edge and
        // pointed the same way in the last call too. A quick change of direction therefore starts
        // the ramp again.
        const float along = s.x * m_previous[0] + s.y * m_previous[1];
        if (m > 0.98f && along > 0.98f)
        {
            m_edgeTime += dt;
            const float ramp = LookTable(CameraSettingLevel(kSettingRamp) + 5);
            // The cube makes the speed-up start gently: after half the ramp time r is 0.125, so an
            // eighth of the gap to the top speed is closed. From the full ramp time on, r stays at
            // 1.
            const float r = SaturateF(std::pow(m_edgeTime / ramp, 3.0f));
            const float top = LookTable(CameraSettingLevel(kSettingTop) + 11);
            v[0] += (s.x * top - v[0]) * r;
            v[1] += (s.y * top - v[1]) * r;
        }
        else
            m_edgeTime = 0.0f;
    }
    // Stored for a centred stick too. The next push then has a dot product of 0 and clears the
    // edge time, although letting go does not clear it by itself.
    m_previous[0] = s.x;
    m_previous[1] = s.y;
    delta[0] = v[0] * a * m_horizontal * m_scale * 0.5f * dt;
    delta[1] = v[1] * a * m_vertical * m_scale * 0.5f * dt;
}

void CCameraInputMovieCam::Read(float delta[2], float dt)
{
    delta[0] = delta[1] = 0.0f;
    if (!m_enabled || !m_controller || !m_controller->GetManager())
        return;
    const std::shared_ptr<CGameObject> slot = m_controller->GetManager()->GetSceneObject(2);
    // The object in slot 2 may be of any class, so the cast doubles as the test for a movie camera
    // source. An empty slot casts to null and leaves the delta at zero.
    const auto* source = dynamic_cast<const IMovieCameraSource*>(slot.get());
    if (!source || !source->IsMovieCameraEnabled())
        return;
    // Reads the source's own action map and passes true for control, so the player's control state
    // has no part here.
    const SLookStick s = ReadLookStick(source->GetMovieCameraActions(), true);
    delta[0] = s.x * m_horizontal * 2.0f * m_scale * dt;
    delta[1] = s.y * m_vertical * 2.0f * m_scale * dt;
}

void CCameraInputLinear::Read(float delta[2], float dt)
{
    delta[0] = delta[1] = 0.0f;
    if (!m_enabled)
        return;
    const SLookStick s = ReadLookStick();
    constexpr float kDigitalStep = 0.03f;
    // Each axis picks its own time factor: 0.03 per call for a digital source, dt for an analog
    // one. No response curve is applied to either.
    delta[0] = s.x * m_horizontal * m_scale * (s.rightDigital ? kDigitalStep : dt);
    delta[1] = s.y * m_vertical * m_scale * (s.upDigital ? kDigitalStep : dt);
}

// A new movement sets the crosshair of the player's aim: 0 hides it and
// stops the aim work, 1 shows it, any other mode is 3.
CCrosshairMovement::CCrosshairMovement(SCameraCrosshair* crosshair, int32_t setupMode) : m_crosshair(crosshair)
{
    if (CPlayer* player = CPlayer::GetInstance())
        player->GetAimControl().SetCrosshairMode(setupMode == 0 ? 0 : setupMode == 1 ? 1 : 3);
}

void CCrosshairMovement::Apply(float delta[2], bool setCrosshair)
{
    (void)delta;
    if (setCrosshair && m_crosshair)
    {
        m_crosshair->position[0] = 0.0f;
        m_crosshair->position[1] = 0.1f;
    }
}

CCrosshairMovementStatic::CCrosshairMovementStatic(SCameraCrosshair* crosshair, const SCameraSetup& setup)
    : CCrosshairMovement(crosshair, setup.crosshairMode),
      m_position{setup.staticCrosshairPosition[0], setup.staticCrosshairPosition[1]},
      m_inputScale{setup.staticCrosshairScale[0], setup.staticCrosshairScale[1]}
{
}

void CCrosshairMovementStatic::Apply(float delta[2], bool setCrosshair)
{
    // The delta is scaled even when the crosshair is not to be set, since the caller goes on to
    // use it for turning the view.
    delta[0] *= m_inputScale[0];
    delta[1] *= m_inputScale[1];
    if (setCrosshair && m_crosshair)
    {
        m_crosshair->position[0] = m_position[0];
        m_crosshair->position[1] = m_position[1];
    }
}

CCrosshairMovementDynamicSquare::CCrosshairMovementDynamicSquare(SCameraCrosshair* crosshair,
                                                                 const SCameraSetup& setup)
    : CCrosshairMovement(crosshair, setup.crosshairMode),
      m_minimum{setup.dynamicCrosshairMin[0], setup.dynamicCrosshairMin[1]},
      m_maximum{setup.dynamicCrosshairMax[0], setup.dynamicCrosshairMax[1]}
{
}

// Lets the crosshair roam inside a rectangle and hands back as delta just the part that pushes
// past its border, so the view turns only once the crosshair is at the edge. With a maximum of
// 0.3, a position of 0.25 and a delta of 0.1, the sum 0.35 leaves the position at 0.3 and a delta
// of 0.05.
void CCrosshairMovementDynamicSquare::Apply(float delta[2], bool setCrosshair)
{
    // The clamp to -1..1 comes before the border test, so it also caps what can spill over: with a
    // maximum of 0.3 the returned delta is 0.7 at most.
    m_position[0] = ClampF(m_position[0] + delta[0], -1.0f, 1.0f);
    m_position[1] = ClampF(m_position[1] + delta[1], -1.0f, 1.0f);
    delta[0] = delta[1] = 0.0f;
    if (m_position[0] < m_minimum[0] || m_position[0] > m_maximum[0])
    {
        const float bound = m_position[0] < 0.0f ? m_minimum[0] : m_maximum[0];
        delta[0] = m_position[0] - bound;
        m_position[0] = bound;
    }
    if (m_position[1] < m_minimum[1] || m_position[1] > m_maximum[1])
    {
        const float bound = m_position[1] < m_minimum[1] ? m_minimum[1] : m_maximum[1];
        delta[1] = m_position[1] - bound;
        m_position[1] = bound;
    }
    if (setCrosshair && m_crosshair)
    {
        // The look delta counts left as positive, so x changes its sign on the way to the
        // crosshair while y keeps it.
        m_crosshair->position[0] = -m_position[0];
        m_crosshair->position[1] = m_position[1];
    }
}

// Returns false without touching the outputs if there is no player or no character, and the
// filters that call it then leave their points or offsets as they were.
bool GetPlayerCharacterMotion(CVector3f& velocity, CVector3f& facing)
{
    const CPlayer* player = CPlayer::GetInstance();
    const CGameCharacter* character = player ? player->GetGameCharacter() : nullptr;
    if (!character)
        return false;
    velocity = character->GetLinearVelocity();
    CMatrix4f transform;
    // Facing is the negated third row of the transform. The fallback is the same direction for an
    // unrotated character.
    facing = character->GetTransform(transform) ? -transform.GetRow(2) : CVector3f(0.0f, 0.0f, -1.0f);
    return true;
}

void CCameraRunFilter::Filter(CVector3f& eye, CVector3f& focus, const CVector3f& up, float dt)
{
    (void)up;
    CVector3f velocity, facing;
    if (!GetPlayerCharacterMotion(velocity, facing))
        return;
    // The threshold is compared with the squared speed, so a value of 4 stands for a speed of 2.
    if (velocity.LengthSquared() <= m_threshold)
    {
        if (m_blend <= 0.0f)
            return;
        // Fades by a share of what is left, the mirror of the rise below. With dt 0.1 a blend of
        // 0.5 falls to 0.45 here or rises to 0.55 there, so the eye never jumps when running
        // starts or stops.
        m_blend = SaturateF(m_blend - m_blend * dt);
    }
    else
        m_blend = SaturateF(m_blend + (1.0f - m_blend) * dt);
    const CVector3f offset = eye - focus;
    // Lengthens the line from focus to eye without turning it. A distance of 4 with a blend of 0.5
    // and an extra distance of 1 gives 4.5.
    const float distance = offset.Length() + m_blend * m_extraDistance;
    eye = focus + offset.Normalized() * distance;
}

void CCameraParachuteFilter::Filter(CVector3f& eye, CVector3f& focus, const CVector3f& up, float dt)
{
    (void)up;
    (void)dt;
    CVector3f velocity, facing;
    if (!GetPlayerCharacterMotion(velocity, facing))
        return;
    const float speed = NCameraParts::SpeedOf(velocity);
    // Speed draws the eye back: at 50 the offset is 2.5 times as long, and at 100 four times.
    CVector3f offset = (eye - focus) * (1.0f + 3.0f * speed / 100.0f);
    const float length = offset.Length();
    if (length > 4.0f)
    {
        const float c = CVector3f::Dot(offset.Normalized(), facing);
        // An eye in front of the character is drawn in to a length of 4, more so the closer it
        // lies to the facing direction. The pull starts at c = 0.5 with nothing and is complete at
        // c = 1, so a length of 10 with c = 0.75 becomes 7.
        if (c > 0.5f)
            offset = offset.Normalized() * (length + (4.0f - length) * 2.0f * (c - 0.5f));
    }
    eye = focus + offset;
}

void CCameraWaterFilter::Filter(CVector3f& eye, CVector3f& focus, const CVector3f& up, float dt)
{
    (void)up;
    (void)dt;
    // The filter works without a player as well: only heights take part.
    const float h = std::max(focus.y, kLowestFocus);
    // Must come before focus.y is overwritten, as it needs the old height difference. Both points
    // rise by the same amount, which keeps the view angle.
    eye.y = h + (eye.y - focus.y);
    focus.y = h;
}

// The threshold is given as a positive amount in the set-up and mirrored for the downward case,
// where the lower pitch limit takes the place of the upper one.
CCameraPitchFilter::CCameraPitchFilter(const SCameraSetup& setup, const CCameraController* controller)
    : m_controller(controller), m_below(setup.pitchFilterBelow),
      m_threshold(setup.pitchFilterBelow ? -setup.pitchFilterThreshold : setup.pitchFilterThreshold),
      m_limit(setup.pitchFilterBelow ? setup.pitchLimits[0] : setup.pitchLimits[1]),
      m_eyeShift(setup.pitchFilterEyeShift), m_focusShift(setup.pitchFilterFocusShift)
{
}

void CCameraPitchFilter::Filter(CVector3f& eyeOffset, CVector3f& focusOffset, float dt)
{
    (void)dt;
    const CCameraMovement* movement = m_controller ? m_controller->GetMovement() : nullptr;
    const float p = movement ? movement->GetPitch() : 0.0f;
    if (!((m_below && p < m_threshold) || (!m_below && p > m_threshold)))
        return;
    // Runs from 0 at the threshold to 1 at the pitch limit, so the shift grows in without a jump.
    // With threshold 0.4 and limit 0.8, a pitch of 0.6 gives 0.5. Below, both differences are
    // negative and their ratio comes out the same.
    const float t = SaturateF((p - m_threshold) / (m_limit - m_threshold));
    eyeOffset += m_eyeShift * t;
    focusOffset += m_focusShift * t;
}

// The dolly range is the difference of two cotangents of half the field of view, that is, of the
// distances at which an object of half-height 1 fills the view. For 90 degrees against a dolly
// view of 60 it is 1.732 - 1 = 0.732, so a narrower view asks for a larger distance.
CCameraReverseDollyFilter::CCameraReverseDollyFilter(const SCameraSetup& setup, CCameraController* controller)
    : m_speedRange{setup.dollySpeedRange[0], setup.dollySpeedRange[1]}, m_stiffness(setup.dollySpring[0]),
      m_damping(setup.dollySpring[1]), m_baseFov(setup.fov), m_dollyFov(setup.dollyFov),
      m_dollyRange(1.0f / std::tan(setup.dollyFov * 0.5f) - 1.0f / std::tan(setup.fov * 0.5f)),
      m_controller(controller)
{
}

void CCameraReverseDollyFilter::Filter(CVector3f& eyeOffset, CVector3f& focusOffset, float dt)
{
    CVector3f velocity, facing;
    if (!m_controller || !GetPlayerCharacterMotion(velocity, facing))
        return;
    const float s = NCameraParts::SpeedOf(velocity);
    const float fov = m_controller->GetFov();
    if (s > m_speedRange[0])
    {
        const float span = m_speedRange[1] - m_speedRange[0];
        // A range with no width would divide by zero, so any speed above its start then counts as
        // full effect.
        const float t = span > 0.0f ? SaturateF((s - m_speedRange[0]) / span) : 1.0f;
        const float f = m_baseFov + (m_dollyFov - m_baseFov) * t;
        // The field of view lives in the controller and is read back at each call, while its
        // spring velocity is kept here. View and dolly share t, stiffness and damping, so they
        // move together and the subject keeps about the same size.
        m_controller->SetFov(DampedSpring(fov, f, m_fovVelocity, m_stiffness, m_damping, dt));
        m_dolly = DampedSpring(m_dolly, m_dollyRange * t, m_dollyVelocity, m_stiffness, m_damping, dt);
    }
    else
    {
        if (fov == m_baseFov)
            return;
        m_controller->SetFov(DampedSpring(fov, m_baseFov, m_fovVelocity, m_stiffness, m_damping, dt));
        m_dolly = DampedSpring(m_dolly, 0.0f, m_dollyVelocity, m_stiffness, m_damping, dt);
    }
    // Both offsets get the same shift, so the line between eye and focus keeps its length and
    // direction.
    eyeOffset.z += m_dolly;
    focusOffset.z += m_dolly;
}

CCameraSpeedFilter::CCameraSpeedFilter(const SCameraSetup& setup)
    : m_speedRange{setup.speedFilterSpeedRange[0], setup.speedFilterSpeedRange[1]},
      m_stiffness(setup.speedFilterSpring[0]), m_damping(setup.speedFilterSpring[1]),
      m_eyeShift(setup.speedFilterEyeShift), m_focusShift(setup.speedFilterFocusShift)
{
}

void CCameraSpeedFilter::Filter(CVector3f& eyeOffset, CVector3f& focusOffset, float dt)
{
    CVector3f velocity, facing;
    if (!GetPlayerCharacterMotion(velocity, facing))
        return;
    const float s = NCameraParts::SpeedOf(velocity);
    const float span = m_speedRange[1] - m_speedRange[0];
    float t = 0.0f;
    if (s > m_speedRange[0])
        t = span > 0.0f ? SaturateF((s - m_speedRange[0]) / span) : 1.0f;
    // The springs run at low speed too, with a target of zero, which lets the shifts ease out
    // after the character slows down. For a range of 5 to 15, a speed of 10 aims at half of each
    // shift.
    m_currentEyeShift =
        DampedSpring(m_currentEyeShift, m_eyeShift * t, m_eyeVelocity, m_stiffness, m_damping, dt);
    m_currentFocusShift =
        DampedSpring(m_currentFocusShift, m_focusShift * t, m_focusVelocity, m_stiffness, m_damping, dt);
    eyeOffset += m_currentEyeShift;
    focusOffset += m_currentFocusShift;
}

// Reads the settings once and stores the factors in the new input, so a later change of the
// settings needs a new input to take effect.
std::unique_ptr<CCameraInput> CreateCameraInput(int32_t type, const SCameraSetup& setup,
                                                const CCameraController* controller)
{
    using namespace NCameraParts;
    const bool gamePad = CameraSettingValue(kSettingGamePad) != 0;
    // Without the game pad setting, every type but 0 and 3 becomes the linear input, unknown
    // numbers included.
    if (!gamePad && type != 0 && type != 3)
        type = 4;
    // The slider settings count in tenths, so 10 gives a factor of 1. They are ignored with the
    // game pad setting, where the factor is fixed at 1.
    const float horizontal = gamePad ? 1.0f : float(CameraSettingValue(kSettingHorizontal)) * 0.1f;
    const float vertical = gamePad ? 1.0f : float(CameraSettingValue(kSettingVertical)) * 0.1f;
    const float scale = setup.inputScale;
    switch (type)
    {
    case 1:
        return std::make_unique<CCameraInputNonlinear>(scale, horizontal, vertical);
    case 2:
        return std::make_unique<CCameraInputNonlinearAccel>(scale, horizontal, vertical);
    case 3:
        return std::make_unique<CCameraInputMovieCam>(scale, horizontal, vertical, controller);
    case 4:
        return std::make_unique<CCameraInputLinear>(scale, horizontal, vertical);
    default:
        return std::make_unique<CCameraInput>(scale, horizontal, vertical);
    }
}

std::unique_ptr<CCrosshairMovement> CreateCrosshairMovement(int32_t type, const SCameraSetup& setup,
                                                            SCameraCrosshair* crosshair)
{
    // The player's setting overrules the camera's set-up and turns the roaming crosshair into the
    // static one. Other types are not affected.
    if (type == 1 && CameraSettingValue(NCameraParts::kSettingStaticCrosshair) != 0)
        type = 0;
    switch (type)
    {
    case 0:
        return std::make_unique<CCrosshairMovementStatic>(crosshair, setup);
    case 1:
        return std::make_unique<CCrosshairMovementDynamicSquare>(crosshair, setup);
    default:
        return std::make_unique<CCrosshairMovement>(crosshair, setup.crosshairMode);
    }
}

std::unique_ptr<CCameraSmoothing> CreateCameraSmoothing(int32_t type, float rate, bool flag,
                                                        const CVector3f& lagLimit)
{
    switch (type)
    {
    case 1:
        return std::make_unique<CCameraSmoothingProportional>(rate, flag, lagLimit);
    case 2:
        return std::make_unique<CCameraSmoothingInterpolation>(rate, flag, lagLimit);
    default:
        return std::make_unique<CCameraSmoothing>(rate, flag, lagLimit);
    }
}

std::unique_ptr<CCameraPositionFilter> CreateCameraPositionFilter(int32_t type, const SCameraSetup&)
{
    switch (type)
    {
    case 1:
        return std::make_unique<CCameraRunFilter>();
    case 3:
        return std::make_unique<CCameraParachuteFilter>();
    case 4:
        return std::make_unique<CCameraWaterFilter>();
    default:
        return std::make_unique<CCameraPositionFilter>();
    }
}

// The controller goes to the two filters that read the pitch or set the field of view. They keep
// the bare pointer, so it must outlive them.
std::unique_ptr<CCameraOffsetFilter> CreateCameraOffsetFilter(int32_t type, const SCameraSetup& setup,
                                                              CCameraController* controller)
{
    switch (type)
    {
    case 1:
        return std::make_unique<CCameraPitchFilter>(setup, controller);
    case 2:
        return std::make_unique<CCameraReverseDollyFilter>(setup, controller);
    case 3:
        return std::make_unique<CCameraSpeedFilter>(setup);
    default:
        return std::make_unique<CCameraOffsetFilter>();
    }
}
