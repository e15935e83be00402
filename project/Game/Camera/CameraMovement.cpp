/*
 * Keeps the camera's yaw and pitch and uses them to turn the attach and focus frames the camera is
 * built from. The movements differ in what the angles are measured against: the world, the
 * target's own frame, or nothing at all for the one that holds its first frame. Those that take
 * input add it, wrap and limit the angles, and may blend back to the rest angles after a time
 * without input. The factory at the end picks the movement by type number and gives it its
 * starting angles.
 */
#include "Game/Camera/CameraMovement.h"

#include "Base/Scalar.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/Character/Character.h"
#include "Game/Player/Player.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 2.0f * kPiF;

float HeadingOf(const CMatrix4f& matrix)
{
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    matrix.GetYawPitchRoll(pitch, yaw, roll);
    return yaw;
}

CMatrix4f MovementRotation(float yaw, float pitch)
{
    CMatrix4f rotation;
    rotation.SetRotationEuler(yaw, pitch, 0.0f);
    return rotation;
}

// The rotation replaces the frame's own; its position stays.
void ReplaceRotation(CMatrix4f& frame, const CMatrix4f& rotation)
{
    const CVector3f position = frame.GetTranslation();
    frame = rotation;
    frame.SetTranslation(position);
}

// The rotation turns the frame about its own axes; its position stays.
void RotateInOwnFrame(CMatrix4f& frame, const CMatrix4f& rotation)
{
    const CVector3f position = frame.GetTranslation();
    frame.SetTranslation(CVector3f());
    // The rotation stands on the left so that it acts before the frame's own and turns about the
    // frame's axes; the other order would turn about the world's.
    frame = rotation * frame;
    frame.SetTranslation(position);
}

// Removes a single turn, which is enough while an angle grows by less than a turn between calls.
// The range is two pi either way, not pi: 7.0 becomes about 0.717, but 4.0 stays.
float WrapOnce(float angle)
{
    if (angle < -kTwoPi)
        return angle + kTwoPi;
    if (angle > kTwoPi)
        return angle - kTwoPi;
    return angle;
}

float WrapFully(float angle)
{
    // An infinite angle would keep the loops below running for ever, and a NaN would pass through
    // them unchanged.
    if (!std::isfinite(angle))
        return 0.0f;
    // Takes off as many turns as needed: 20.0 goes through 13.717 and 7.434 to about 1.150.
    while (angle < -kTwoPi)
        angle += kTwoPi;
    while (angle > kTwoPi)
        angle -= kTwoPi;
    return angle;
}

// Limits count only when the maximum is larger, so a pair of zeros leaves the angle free.
float ClampByLimits(float angle, float minimum, float maximum)
{
    return maximum > minimum ? ClampF(angle, minimum, maximum) : angle;
}
} // namespace

CCameraMovement::CCameraMovement(const SCameraSetup& setup, float restYaw, float restPitch)
    : m_mode(setup.movementMode), m_yawMin(setup.yawLimits[0]), m_yawMax(setup.yawLimits[1]),
      m_pitchMin(setup.pitchLimits[0]), m_pitchMax(setup.pitchLimits[1]), m_restYaw(restYaw),
      m_restPitch(restPitch), m_returnDuration(setup.returnDuration), m_returnDelay(setup.returnDelay),
      m_autoReturn(setup.autoReturn)
{
}

// The plain movement leaves both frames alone, so the camera keeps the targets' own rotation.
void CCameraMovement::Update(CMatrix4f&, CMatrix4f&, const float[2], float) {}

void CCameraMovement::UpdateFreeFocus(CMatrix4f&, const float[2], float) {}

// The mode decides how the focus frame turns: 1 with both angles, 2 with yaw only, 3 with pitch
// only. For other modes the callers leave the focus frame as it is.
bool CCameraMovement::BuildRotation(CMatrix4f& out) const
{
    switch (m_mode)
    {
    case 1:
        out = MovementRotation(m_yaw, m_pitch);
        return true;
    case 2:
        out = MovementRotation(m_yaw, 0.0f);
        return true;
    case 3:
        out = MovementRotation(0.0f, m_pitch);
        return true;
    default:
        return false;
    }
}

void CCameraMovement::AddDelta(const float delta[2])
{
    m_yaw += delta[0];
    m_pitch += delta[1];
}

void CCameraMovement::WrapAndClamp()
{
    m_yaw = ClampByLimits(WrapOnce(m_yaw), m_yawMin, m_yawMax);
    m_pitch = ClampByLimits(WrapOnce(m_pitch), m_pitchMin, m_pitchMax);
}

// Both ends move by the same amount, so an equal pair, meaning no limit, stays equal.
void CCameraMovement::ShiftYawLimits(float yaw)
{
    m_yawMin += yaw;
    m_yawMax += yaw;
}

void CCameraMovement::WrapRest()
{
    const auto towards = [](float current, float rest) {
        float difference = rest - current;
        if (difference > kPiF)
            difference -= kTwoPi;
        else if (difference < -kPiF)
            difference += kTwoPi;
        return WrapOnce(current + difference);
    };
    m_restYaw = towards(m_yaw, m_restYaw);
    m_restPitch = towards(m_pitch, m_restPitch);
}

// Counts the time without input and, past the delay, blends toward rest if autoReturn is set or
// StartReturn was called. Any input stops the blend and restarts the count.
void CCameraMovement::UpdateReturn(const float delta[2], float dt)
{
    if (!m_returnAllowed)
        return;
    if (delta[0] == 0.0f && delta[1] == 0.0f)
    {
        m_idleTime += dt;
        if (m_idleTime > m_returnDelay && m_autoReturn)
        {
            m_returnBlending = true;
            WrapRest();
        }
    }
    else
    {
        m_idleTime = 0.0f;
        m_returnBlending = false;
        m_returning = false;
    }
    if (!m_returning && !m_returnBlending)
        return;
    // Set for a return begun by StartReturn too, because the free movement reads this flag to keep
    // its rest angles fixed during the blend.
    m_returnBlending = true;
    // With a delay of 1, a duration of 3 and 2.5 seconds idle, r is 0.5. A duration of 0 goes to
    // rest at once.
    const float r =
        m_returnDuration > 0.0f ? SaturateF((m_idleTime - m_returnDelay) / m_returnDuration) : 1.0f;
    if (r >= 1.0f)
    {
        m_returning = false;
        m_returnBlending = false;
    }
    // r is applied to what is left of the way in each frame, so the angles close in faster than r
    // itself grows.
    m_yaw += r * (m_restYaw - m_yaw);
    m_pitch += r * (m_restPitch - m_pitch);
}

// The movements skip UpdateReturn while the delay is 0, so a delay is filled in here or the return
// would not run. Setting the idle time to the delay starts the blend at once, from r near 0.
void CCameraMovement::StartReturn()
{
    m_returning = true;
    if (m_returnDelay == 0.0f)
        m_returnDelay = 1.0f;
    if (m_returnDuration == 0.0f)
        m_returnDuration = 3.0f;
    m_idleTime = m_returnDelay;
    WrapRest();
}

void CCameraMovementFree::Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt)
{
    AddDelta(delta);
    WrapAndClamp();
    if (m_returnDelay > 0.0f)
        UpdateReturn(delta, dt);
    // Between returns the rest is the attach target's own direction.
    if (!m_returnBlending)
    {
        // Must be read before ReplaceRotation below removes the target's own rotation from the
        // frame.
        float roll = 0.0f;
        attach.GetYawPitchRoll(m_restPitch, m_restYaw, roll);
    }
    ReplaceRotation(attach, MovementRotation(m_yaw, m_pitch));
    CMatrix4f rotation;
    if (BuildRotation(rotation))
        ReplaceRotation(focus, rotation);
}

void CCameraMovementAttached::Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt)
{
    // The return comes before the clamp, so the blended angles are held to the limits as well.
    if (m_returnDelay > 0.0f)
        UpdateReturn(delta, dt);
    AddDelta(delta);
    WrapAndClamp();
    RotateInOwnFrame(attach, MovementRotation(m_yaw, m_pitch));
    CMatrix4f rotation;
    if (BuildRotation(rotation))
        RotateInOwnFrame(focus, rotation);
}

// The attach frame of the first update is kept for the life of the object and handed back each
// time; input is ignored and the focus frame is not changed.
void CCameraMovementStatic::Update(CMatrix4f& attach, CMatrix4f&, const float[2], float)
{
    if (!m_stored)
    {
        m_attach = attach;
        m_stored = true;
    }
    attach = m_attach;
}

void CCameraMovementFreeFocus::UpdateFreeFocus(CMatrix4f& matrix, const float delta[2], float dt)
{
    AddDelta(delta);
    if (m_returnDelay > 0.0f)
        UpdateReturn(delta, dt);
    m_yaw = WrapFully(m_yaw);
    m_pitch = WrapFully(m_pitch);
    if (m_yawMax > m_yawMin)
    {
        // The yaw limits lie around the frame's own heading: heading 1.0 with limits -0.5 and 0.5
        // allows 0.5 to 1.5. The heading is read before the rotation is replaced.
        const float heading = HeadingOf(matrix);
        m_yaw = ClampF(m_yaw, heading + m_yawMin, heading + m_yawMax);
    }
    m_pitch = ClampByLimits(m_pitch, m_pitchMin, m_pitchMax);
    ReplaceRotation(matrix, MovementRotation(m_yaw, m_pitch));
}

void CCameraMovementAttachedFreeFocus::UpdateFreeFocus(CMatrix4f& matrix, const float delta[2], float dt)
{
    AddDelta(delta);
    if (m_returnDelay > 0.0f)
        UpdateReturn(delta, dt);
    // The limits need no heading added here, because the rotation is applied within the frame,
    // which already carries it.
    m_yaw = ClampByLimits(WrapFully(m_yaw), m_yawMin, m_yawMax);
    m_pitch = ClampByLimits(WrapFully(m_pitch), m_pitchMin, m_pitchMax);
    RotateInOwnFrame(matrix, MovementRotation(m_yaw, m_pitch));
}

// Without a player or a matching character the value is 0, which Update turns into 1 and so into
// the full tilt of 0.4.
float CCameraMovementFreefall::ReadFallValue()
{
    const CPlayer* player = CPlayer::GetInstance();
    const auto* character = player ? dynamic_cast<const CCharacter*>(player->GetGameCharacter()) : nullptr;
    return character ? SaturateF(character->GetFallValue()) : 0.0f;
}

// Between 0.4 and 0.6 there is no tilt; beyond that it grows evenly and is full at 0.2 and 0.8.
// For example 0.7 gives 0.2 and 0.3 gives -0.2.
float CCameraMovementFreefall::TargetTilt(float v)
{
    constexpr float kRiseTilt = 0.4f, kDiveTilt = -0.4f;
    constexpr float kUpperBound = 0.8f, kUpperStart = 0.6f, kLowerStart = 0.4f, kLowerBound = 0.2f;
    if (v > kUpperStart)
        return kRiseTilt * SaturateF((v - kUpperStart) / (kUpperBound - kUpperStart));
    if (v >= kLowerStart)
        return 0.0f;
    return kDiveTilt * SaturateF((v - kLowerStart) / (kLowerBound - kLowerStart));
}

void CCameraMovementFreefall::Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt)
{
    constexpr float kStiffness = 10.0f, kDamping = 10.0f;
    if (m_returnDelay > 0.0f)
        UpdateReturn(delta, dt);
    AddDelta(delta);
    const float target = TargetTilt(1.0f - ReadFallValue());
    m_tilt = DampedSpring(m_tilt, target, m_tiltVelocity, kStiffness, kDamping, dt);
    // The tilt goes on first, so yaw and pitch then turn about the tilted axes. The focus frame
    // gets no tilt.
    RotateInOwnFrame(attach, MovementRotation(0.0f, m_tilt));
    WrapAndClamp();
    RotateInOwnFrame(attach, MovementRotation(m_yaw, m_pitch));
    CMatrix4f rotation;
    if (BuildRotation(rotation))
        RotateInOwnFrame(focus, rotation);
}

// The result is not null for any type: an unknown number gets the plain movement, which turns
// nothing.
std::unique_ptr<CCameraMovement> CreateCameraMovement(int32_t type, float restYaw, float restPitch,
                                                      float startYaw, float startPitch,
                                                      const SCameraSetup& setup)
{
    std::unique_ptr<CCameraMovement> movement;
    // The relative movements count from rest: their own rest is 0.
    const auto relative = [&](std::unique_ptr<CCameraMovement> made, float yaw, float pitch) {
        made->SetYaw(yaw);
        made->SetPitch(pitch);
        // The limits move with the starting angle: limits -1 and 1 with a start of 0.5 become -0.5
        // and 1.5.
        made->ShiftYawLimits(yaw);
        return made;
    };
    switch (type)
    {
    case 1:
        movement = std::make_unique<CCameraMovementFree>(setup, restYaw, restPitch);
        movement->SetYaw(startYaw);
        movement->SetPitch(startPitch);
        // This yaw is a world heading, so the limits are moved to lie around the rest heading.
        movement->ShiftYawLimits(restYaw);
        return movement;
    case 2:
        return relative(std::make_unique<CCameraMovementAttached>(setup, 0.0f, 0.0f), startYaw - restYaw,
                        startPitch - restPitch);
    case 3:
        return relative(std::make_unique<CCameraMovementParachute>(setup, 0.0f, 0.0f), restYaw - startYaw,
                        restPitch - startPitch);
    case 4:
        return std::make_unique<CCameraMovementStatic>(setup, restYaw, restPitch);
    case 6:
        // Types 6 and 7 keep their yaw limits unshifted, because UpdateFreeFocus applies them
        // relative to the frame it is given.
        movement = std::make_unique<CCameraMovementFreeFocus>(setup, restYaw, restPitch);
        break;
    case 7:
        movement = std::make_unique<CCameraMovementAttachedFreeFocus>(setup, restYaw, restPitch);
        break;
    case 8:
        return relative(std::make_unique<CCameraMovementFreefall>(setup, 0.0f, 0.0f), startYaw - restYaw,
                        startPitch - restPitch);
    default:
        return std::make_unique<CCameraMovement>(setup, restYaw, restPitch);
    }
    movement->SetYaw(startYaw);
    movement->SetPitch(startPitch);
    return movement;
}
