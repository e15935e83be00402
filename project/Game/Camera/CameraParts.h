#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>

struct SCameraSetup;

// The parts a camera controller is built from. The base classes are the
// plain forms: the smoothing follows its target at once, the input gives no
// look delta, the crosshair stays, a filter changes nothing and the
// collision leaves the eye where it is. The factories give these until the
// typed parts exist.

class CCameraSmoothing
{
public:
    CCameraSmoothing(int32_t type, float rate, bool flag, const CVector3f& lagLimit)
        : m_type(type), m_rate(rate), m_flag(flag), m_lagLimit(lagLimit)
    {
    }
    virtual ~CCameraSmoothing() = default;
    // Moves position toward target.
    virtual void Update(CVector3f& position, const CVector3f& target, float dt)
    {
        (void)dt;
        position = target;
    }
    int32_t GetType() const { return m_type; }
    float GetRate() const { return m_rate; }

protected:
    int32_t m_type;
    float m_rate;
    bool m_flag;
    CVector3f m_lagLimit;
};

class CCameraInput
{
public:
    virtual ~CCameraInput() = default;
    // Adds this frame's look delta (x yaw, y pitch) to delta.
    virtual void Update(float delta[2], float dt)
    {
        (void)delta;
        (void)dt;
    }
    // Forgets what it has gathered.
    virtual void ClearAccumulators() {}
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

protected:
    bool m_enabled = true;
};

class CCrosshairMovement
{
public:
    virtual ~CCrosshairMovement() = default;
    // Takes the look delta; withCamera is set when the render camera is
    // being driven.
    virtual void Update(float delta[2], bool withCamera, float dt)
    {
        (void)delta;
        (void)withCamera;
        (void)dt;
    }
    virtual void ClearPosition() {}
};

class CCameraCollision
{
public:
    virtual ~CCameraCollision() = default;
    // The fraction of the focus-to-eye line the eye may keep.
    virtual float Collide(const CMatrix4f& attach, const CVector3f& up, const CVector3f& forward,
                          const CVector3f& eye, const CVector3f& focus, int32_t flags)
    {
        (void)attach;
        (void)up;
        (void)forward;
        (void)eye;
        (void)focus;
        (void)flags;
        return 1.0f;
    }
};

// Changes the eye, the focus and the up vector after they are placed.
class CCameraPositionFilter
{
public:
    explicit CCameraPositionFilter(int32_t type) : m_type(type) {}
    virtual ~CCameraPositionFilter() = default;
    virtual void Apply(CVector3f& eye, CVector3f& focus, CVector3f& up, float dt)
    {
        (void)eye;
        (void)focus;
        (void)up;
        (void)dt;
    }
    int32_t GetType() const { return m_type; }

private:
    int32_t m_type;
};

// Changes copies of the attach and focus offsets before they are applied.
class CCameraOffsetFilter
{
public:
    explicit CCameraOffsetFilter(int32_t type) : m_type(type) {}
    virtual ~CCameraOffsetFilter() = default;
    virtual void Apply(CVector3f& attachOffset, CVector3f& focusOffset, float dt)
    {
        (void)attachOffset;
        (void)focusOffset;
        (void)dt;
    }
    int32_t GetType() const { return m_type; }

private:
    int32_t m_type;
};

std::unique_ptr<CCameraInput> CreateCameraInput(int32_t type, const SCameraSetup& setup);
std::unique_ptr<CCameraCollision> CreateCameraCollision(int32_t type, const SCameraSetup& setup);
std::unique_ptr<CCrosshairMovement> CreateCrosshairMovement(int32_t type, const SCameraSetup& setup);
std::unique_ptr<CCameraSmoothing> CreateCameraSmoothing(int32_t type, float rate, bool flag,
                                                        const CVector3f& lagLimit);
std::unique_ptr<CCameraPositionFilter> CreateCameraPositionFilter(int32_t type, const SCameraSetup& setup);
std::unique_ptr<CCameraOffsetFilter> CreateCameraOffsetFilter(int32_t type, const SCameraSetup& setup);
