#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>

class CCameraCollision;
class CCameraController;
struct SCameraSetup;
namespace Input
{
class CInputActionMap;
}

// The parts a camera controller is built from, chosen by the type numbers
// of its set-up. Each base class is the plain form: the smoothing follows
// its target at once, the input gives no look delta, a filter changes
// nothing. All of them run on the main thread inside the controller's frame.

// The look speeds of the settings levels: multipliers at 2..4 and 8..10,
// ramps at 5..7, top multipliers at 11..13.
inline constexpr float kCameraLookTable[14] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.7f, 0.86f,
                                               1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.5f, 10.0f};

// A settings value by index; 0 without a settings manager.
int32_t CameraSettingValue(int index);
// Settings values 11, 12 and 13 hold levels 0..2; anything else read as
// stored would index past the look table.
int32_t CameraSettingLevel(int index);

// One step of a damped spring on the displacement current - target; dt is
// capped at 0.1 so that a long frame cannot make it overshoot and diverge.
float DampedSpring(float current, float target, float& velocity, float stiffness, float damping, float dt);
CVector3f DampedSpring(const CVector3f& current, const CVector3f& target, CVector3f& velocity,
                       float stiffness, float damping, float dt);

// What the crosshair movement hands to the aim: its screen position in
// [-1, 1]. The crosshair's mode is the player's aim control's.
struct SCameraCrosshair
{
    float position[2] = {0.0f, 0.0f};
};

class CCameraSmoothing
{
public:
    CCameraSmoothing(float rate, bool flag, const CVector3f& lagLimit)
        : m_lagLimit(lagLimit), m_rate(rate), m_flag(flag)
    {
    }
    virtual ~CCameraSmoothing() = default;
    virtual void Smooth(CVector3f& position, const CVector3f& target, float dt)
    {
        (void)dt;
        position = target;
    }
    float GetRate() const { return m_rate; }

protected:
    CVector3f m_lagLimit;
    float m_rate;
    bool m_flag;
};

// Moves a share saturate(rate x dt) of the way; an axis whose lag limit is
// not negative never lags further than the limit behind.
class CCameraSmoothingProportional : public CCameraSmoothing
{
public:
    using CCameraSmoothing::CCameraSmoothing;
    void Smooth(CVector3f& position, const CVector3f& target, float dt) override;
};

// The same result written as an interpolation.
class CCameraSmoothingInterpolation : public CCameraSmoothing
{
public:
    using CCameraSmoothing::CCameraSmoothing;
    void Smooth(CVector3f& position, const CVector3f& target, float dt) override;
};

// The four look actions of a map: x = left - right, y = down - up.
struct SLookStick
{
    float x = 0.0f;
    float y = 0.0f;
    bool rightDigital = true;
    bool upDigital = true;
};
// An action counts when control is enabled or the map binds it; a null map
// gives a still stick.
SLookStick ReadLookStick(Input::CInputActionMap* map, bool controlEnabled);
// The player's action map, in the slot in use.
SLookStick ReadLookStick();

class CCameraInput
{
public:
    CCameraInput(float scale, float horizontal, float vertical)
        : m_scale(scale), m_horizontal(horizontal), m_vertical(vertical)
    {
    }
    virtual ~CCameraInput() = default;
    // Sets delta to this frame's look (x yaw, y pitch); nothing while disabled.
    virtual void Read(float delta[2], float dt)
    {
        (void)dt;
        delta[0] = delta[1] = 0.0f;
    }
    virtual void Reset() {}
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    float GetHorizontalSensitivity() const { return m_horizontal; }
    float GetVerticalSensitivity() const { return m_vertical; }

protected:
    float m_scale;
    float m_horizontal;
    float m_vertical;
    bool m_enabled = true;
};

class CCameraInputNonlinear : public CCameraInput
{
public:
    using CCameraInput::CCameraInput;
    void Read(float delta[2], float dt) override;
    void Reset() override { m_accumulated[0] = m_accumulated[1] = 0.0f; }

private:
    float m_accumulated[2] = {0.0f, 0.0f};
};

// A full deflection held along the same direction ramps up to the top
// multiplier over the ramp time.
class CCameraInputNonlinearAccel : public CCameraInput
{
public:
    using CCameraInput::CCameraInput;
    void Read(float delta[2], float dt) override;
    void Reset() override
    {
        m_previous[0] = m_previous[1] = 0.0f;
        m_edgeTime = 0.0f;
    }
    float GetEdgeTime() const { return m_edgeTime; }

private:
    float m_previous[2] = {0.0f, 0.0f};
    float m_edgeTime = 0.0f;
};

// A scene object that lends its own look actions to the movie camera.
class IMovieCameraSource
{
public:
    virtual ~IMovieCameraSource() = default;
    virtual Input::CInputActionMap* GetMovieCameraActions() const = 0;
    virtual bool IsMovieCameraEnabled() const = 0;
};

// Reads the look actions of the object in the manager's third scene slot.
class CCameraInputMovieCam : public CCameraInput
{
public:
    CCameraInputMovieCam(float scale, float horizontal, float vertical, const CCameraController* controller)
        : CCameraInput(scale, horizontal, vertical), m_controller(controller)
    {
    }
    void Read(float delta[2], float dt) override;

private:
    const CCameraController* m_controller;
};

// A digital look action turns by a fixed 0.03 per frame, an analogue one by
// its value over the frame time.
class CCameraInputLinear : public CCameraInput
{
public:
    using CCameraInput::CCameraInput;
    void Read(float delta[2], float dt) override;
};

class CCrosshairMovement
{
public:
    // Sets the aim's crosshair mode from the set-up's: 0, 1, else 3.
    CCrosshairMovement(SCameraCrosshair* crosshair, int32_t setupMode);
    virtual ~CCrosshairMovement() = default;
    // Takes its share of the look delta; with setCrosshair the aim's
    // crosshair position is written.
    virtual void Apply(float delta[2], bool setCrosshair);
    virtual void Reset() {}

protected:
    SCameraCrosshair* m_crosshair;
};

class CCrosshairMovementStatic : public CCrosshairMovement
{
public:
    CCrosshairMovementStatic(SCameraCrosshair* crosshair, const SCameraSetup& setup);
    void Apply(float delta[2], bool setCrosshair) override;

private:
    float m_position[2];
    float m_inputScale[2];
};

// The crosshair moves inside its box first; only what passes the box's
// edge turns the camera.
class CCrosshairMovementDynamicSquare : public CCrosshairMovement
{
public:
    CCrosshairMovementDynamicSquare(SCameraCrosshair* crosshair, const SCameraSetup& setup);
    void Apply(float delta[2], bool setCrosshair) override;
    void Reset() override { m_position[0] = m_position[1] = 0.0f; }
    const float* GetPosition() const { return m_position; }

private:
    float m_position[2] = {0.0f, 0.0f};
    float m_minimum[2];
    float m_maximum[2];
};

// Changes the eye, the focus and the up vector after they are placed.
class CCameraPositionFilter
{
public:
    virtual ~CCameraPositionFilter() = default;
    virtual void Filter(CVector3f& eye, CVector3f& focus, const CVector3f& up, float dt)
    {
        (void)eye;
        (void)focus;
        (void)up;
        (void)dt;
    }
};

// Running pulls the eye back by up to the extra distance.
class CCameraRunFilter : public CCameraPositionFilter
{
public:
    void Filter(CVector3f& eye, CVector3f& focus, const CVector3f& up, float dt) override;
    float GetBlend() const { return m_blend; }

private:
    float m_threshold = 10.0f;
    float m_extraDistance = 1.0f;
    float m_blend = 0.0f;
};

class CCameraParachuteFilter : public CCameraPositionFilter
{
public:
    void Filter(CVector3f& eye, CVector3f& focus, const CVector3f& up, float dt) override;
};

// Keeps the focus above the water surface, the eye moved with it.
class CCameraWaterFilter : public CCameraPositionFilter
{
public:
    static constexpr float kLowestFocus = 200.75f;
    void Filter(CVector3f& eye, CVector3f& focus, const CVector3f& up, float dt) override;
};

// Changes copies of the eye and focus offsets before they are applied.
class CCameraOffsetFilter
{
public:
    virtual ~CCameraOffsetFilter() = default;
    virtual void Filter(CVector3f& eyeOffset, CVector3f& focusOffset, float dt)
    {
        (void)eyeOffset;
        (void)focusOffset;
        (void)dt;
    }
};

// Shifts the offsets as the pitch passes a threshold toward its limit.
class CCameraPitchFilter : public CCameraOffsetFilter
{
public:
    CCameraPitchFilter(const SCameraSetup& setup, const CCameraController* controller);
    void Filter(CVector3f& eyeOffset, CVector3f& focusOffset, float dt) override;

private:
    const CCameraController* m_controller;
    bool m_below;
    float m_threshold;
    float m_limit;
    CVector3f m_eyeShift;
    CVector3f m_focusShift;
};

// Widens the view and moves both points forward as the player speeds up.
class CCameraReverseDollyFilter : public CCameraOffsetFilter
{
public:
    CCameraReverseDollyFilter(const SCameraSetup& setup, CCameraController* controller);
    void Filter(CVector3f& eyeOffset, CVector3f& focusOffset, float dt) override;
    float GetDolly() const { return m_dolly; }
    float GetDollyRange() const { return m_dollyRange; }

private:
    float m_speedRange[2];
    float m_stiffness;
    float m_damping;
    float m_fovVelocity = 0.0f;
    float m_dollyVelocity = 0.0f;
    float m_baseFov;
    float m_dollyFov;
    float m_dollyRange;
    float m_dolly = 0.0f;
    CCameraController* m_controller;
};

class CCameraSpeedFilter : public CCameraOffsetFilter
{
public:
    explicit CCameraSpeedFilter(const SCameraSetup& setup);
    void Filter(CVector3f& eyeOffset, CVector3f& focusOffset, float dt) override;

private:
    float m_speedRange[2];
    float m_stiffness;
    float m_damping;
    CVector3f m_eyeShift;
    CVector3f m_focusShift;
    CVector3f m_currentEyeShift;
    CVector3f m_currentFocusShift;
    CVector3f m_eyeVelocity;
    CVector3f m_focusVelocity;
};

// The player character's velocity and facing; false without one.
bool GetPlayerCharacterMotion(CVector3f& velocity, CVector3f& facing);

// Settings value 28 at 0 turns every input other than types 0 and 3 into the
// linear one.
std::unique_ptr<CCameraInput> CreateCameraInput(int32_t type, const SCameraSetup& setup,
                                                const CCameraController* controller = nullptr);
std::unique_ptr<CCameraCollision> CreateCameraCollision(int32_t type, const SCameraSetup& setup,
                                                        CCameraController* controller = nullptr);
// Settings value 14 turns the dynamic box (type 1) into the static crosshair.
std::unique_ptr<CCrosshairMovement> CreateCrosshairMovement(int32_t type, const SCameraSetup& setup,
                                                            SCameraCrosshair* crosshair = nullptr);
std::unique_ptr<CCameraSmoothing> CreateCameraSmoothing(int32_t type, float rate, bool flag,
                                                        const CVector3f& lagLimit);
std::unique_ptr<CCameraPositionFilter> CreateCameraPositionFilter(int32_t type, const SCameraSetup& setup);
std::unique_ptr<CCameraOffsetFilter> CreateCameraOffsetFilter(int32_t type, const SCameraSetup& setup,
                                                              CCameraController* controller = nullptr);
