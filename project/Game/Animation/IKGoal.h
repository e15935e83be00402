#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>

namespace NAnimationSystem
{
// A hand or foot goal of a character: the point the limb reaches for, on
// the target points whose mask shares a bit with its own.
class CIKGoal
{
public:
    explicit CIKGoal(uint32_t mask) : m_mask(mask) {}

    uint32_t GetMask() const { return m_mask; }
    bool IsOn() const { return m_on; }
    const CVector3f& GetPosition() const { return m_position; }
    // Meaningful only while oriented.
    const CMatrix4f& GetTransform() const { return m_transform; }
    bool IsOriented() const { return m_oriented; }

    // A position alone, or a full transform whose translation is the position.
    void SetTarget(const CVector3f& position)
    {
        m_position = position;
        m_oriented = false;
        m_on = true;
    }
    void SetTarget(const CVector3f& position, const CMatrix4f& transform)
    {
        m_position = position;
        m_transform = transform;
        m_oriented = true;
        m_on = true;
    }
    void SwitchOff() { m_on = false; }

private:
    uint32_t m_mask;
    CVector3f m_position{0.0f, 0.0f, 0.0f};
    CMatrix4f m_transform;
    bool m_oriented = false;
    bool m_on = false;
};

// Places the feet of a two-legged skeleton on the ground.
class ILegIKSolver
{
public:
    virtual ~ILegIKSolver() = default;
    // The reference pose's root translation and foot heights, in model space.
    virtual void Setup(const CVector3f& rootTranslation, float leftFootHeight, float rightFootHeight,
                       float extra) = 0;
};

// The bones a leg solver is set up from, and the solver.
struct SLegIKSetup
{
    int32_t rootBone = 0;
    int32_t footBones[2] = {-1, -1};
    ILegIKSolver* solver = nullptr;
};
} // namespace NAnimationSystem
