#pragma once
#include "Base/Matrix.h"

#include <cstdint>
#include <memory>

struct SCameraSetup;

// Turns the look delta into a yaw and a pitch within limits, optionally
// returns them to rest when the player stops looking around, and applies
// them to the attach frame A (where the eye hangs) and the focus frame F.
// The base class moves nothing.
class CCameraMovement
{
public:
    CCameraMovement(const SCameraSetup& setup, float restYaw, float restPitch);
    virtual ~CCameraMovement() = default;

    virtual void Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt);
    virtual float GetYaw() const { return m_yaw; }
    virtual float GetPitch() const { return m_pitch; }
    virtual void SetYaw(float yaw) { m_yaw = yaw; }
    virtual void SetPitch(float pitch) { m_pitch = pitch; }
    virtual void EnableReturn() { m_returnAllowed = true; }
    virtual void ResetAngles()
    {
        m_yaw = 0.0f;
        m_pitch = 0.0f;
    }
    virtual void StartReturn();
    // The free-focus movements turn a matrix of their caller's.
    virtual void UpdateFreeFocus(CMatrix4f& matrix, const float delta[2], float dt);

    float GetRestYaw() const { return m_restYaw; }
    float GetRestPitch() const { return m_restPitch; }
    bool IsReturning() const { return m_returning || m_returnBlending; }
    // Shifts the yaw limits by the given yaw.
    void ShiftYawLimits(float yaw);

protected:
    // The rotation for F by the mode; false when F is not rotated.
    bool BuildRotation(CMatrix4f& out) const;
    // Brings each angle once into [-2 pi, 2 pi], then clamps by the limits.
    void WrapAndClamp();
    void UpdateReturn(const float delta[2], float dt);
    void WrapRest();
    void AddDelta(const float delta[2]);

    int32_t m_mode;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_yawMin, m_yawMax;
    float m_pitchMin, m_pitchMax;
    float m_restYaw, m_restPitch;
    float m_returnDuration;
    float m_returnDelay;
    float m_idleTime = 0.0f;
    bool m_returnAllowed = false;
    bool m_autoReturn;
    bool m_returning = false;
    bool m_returnBlending = false;
};

// The yaw and pitch replace A's rotation.
class CCameraMovementFree : public CCameraMovement
{
public:
    using CCameraMovement::CCameraMovement;
    void Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt) override;
};

// The yaw and pitch turn A in its own frame.
class CCameraMovementAttached : public CCameraMovement
{
public:
    using CCameraMovement::CCameraMovement;
    void Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt) override;
};

// Keeps its angles for others to read; never turns a frame.
class CCameraMovementParachute : public CCameraMovement
{
public:
    using CCameraMovement::CCameraMovement;
    void Update(CMatrix4f&, CMatrix4f&, const float[2], float) override {}
};

// A stays where it was at the first update.
class CCameraMovementStatic : public CCameraMovement
{
public:
    using CCameraMovement::CCameraMovement;
    void Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt) override;

private:
    bool m_stored = false;
    CMatrix4f m_attach;
};

class CCameraMovementFreeFocus : public CCameraMovement
{
public:
    using CCameraMovement::CCameraMovement;
    void Update(CMatrix4f&, CMatrix4f&, const float[2], float) override {}
    void UpdateFreeFocus(CMatrix4f& matrix, const float delta[2], float dt) override;
};

class CCameraMovementAttachedFreeFocus : public CCameraMovement
{
public:
    using CCameraMovement::CCameraMovement;
    void Update(CMatrix4f&, CMatrix4f&, const float[2], float) override {}
    void UpdateFreeFocus(CMatrix4f& matrix, const float delta[2], float dt) override;
};

// Attached, with a pitch tilt that follows the player's fall through a
// damped spring: up while rising, down while diving.
class CCameraMovementFreefall : public CCameraMovement
{
public:
    using CCameraMovement::CCameraMovement;
    void Update(CMatrix4f& attach, CMatrix4f& focus, const float delta[2], float dt) override;
    // 0..1, the player's character's fall value; read each update.
    static float ReadFallValue();
    float GetTilt() const { return m_tilt; }
    // The target tilt for v = 1 - fall value.
    static float TargetTilt(float v);

private:
    float m_tilt = 0.0f;
    float m_tiltVelocity = 0.0f;
};

// Types 1-4 and 6-8; any other gives the base class. The free, attached,
// parachute and freefall movements start from the start angles as the
// table of types says.
std::unique_ptr<CCameraMovement> CreateCameraMovement(int32_t type, float restYaw, float restPitch,
                                                      float startYaw, float startPitch,
                                                      const SCameraSetup& setup);
