/*
 * Turns the eased position of the base class into a rotation about one axis. Update builds that
 * rotation in m_local, and GetTransform places it with m_base.
 */
#include "Game/World/Constraints/AnimRotation.h"

#include "Base/PropertyContainer.h"

#include <cstdlib>
#include <numbers>

void CAnimRotation::PostLoad()
{
    CAnimBase::PostLoad();
    LoadSavedState();
}

void CAnimRotation::SetProperties(const CPropertyContainer& node)
{
    // Has to come first, since it reads the m_speed that is rescaled below to whole movements per
    // second: 45 with an angle of -90 gives 0.5, so a turn takes 2 s. The sign of the angle only
    // sets the direction.
    CAnimBase::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_base);
    node.GetInt(CPropertyContainer::MakeKey("angle"), m_angle);
    node.GetInt(CPropertyContainer::MakeKey("rotation_axis"), m_rotationAxis);
    // The description's speed is in degrees per second.
    m_speed = m_angle != 0 ? m_speed / float(std::abs(m_angle)) : 0.0f;
}

bool CAnimRotation::Update(float dt)
{
    // Taken before the test, so the bit is cleared even while the mover runs.
    const bool once = ConsumeUpdateOnce();
    if (IsStopped() && !once)
        return false;
    float angle = float(m_angle) * Advance(dt);
    if (GetMoverFlags() & kShake)
        angle += GetShake();
    m_currentAngle = angle;
    const float radians = angle * std::numbers::pi_v<float> / 180.0f;
    m_local = CMatrix4f();
    if (m_rotationAxis == 0)
        m_local.SetRotationX(radians);
    else if (m_rotationAxis == 1)
        m_local.SetRotationY(radians);
    else if (m_rotationAxis == 2)
        m_local.SetRotationZ(radians);
    return true;
}

bool CAnimRotation::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_local * m_base;
    return true;
}
