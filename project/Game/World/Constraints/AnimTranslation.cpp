/*
 * Moves its children along a straight line by scaling one translation vector. SetProperties turns
 * the speed into a share of the path and sets up the tube, Update writes the current offset into
 * m_local, and GetTransform puts it on top of m_base. SetTransform therefore moves the whole rail
 * and leaves the progress along it alone.
 */
#include "Game/World/Constraints/AnimTranslation.h"

#include "Base/PropertyContainer.h"

void CAnimTranslation::PostLoad()
{
    CAnimBase::PostLoad();
    LoadSavedState();
}

void CAnimTranslation::SetProperties(const CPropertyContainer& node)
{
    CAnimBase::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_base);
    node.GetVec3(CPropertyContainer::MakeKey("translation"), m_translation);
    // The description's speed is in metres per second.
    const float length = m_translation.Length();
    // A path of 4 m at 2 m/s gives 0.5, half the path per second. A path of no length gets speed 0
    // instead of a division by zero.
    m_speed = length > 0.0f ? m_speed / length : 0.0f;
    m_shakeDirection = m_translation.Normalized();
    if (m_translation.LengthSquared() == 0.0f)
        return;
    SetOwner(GetClassName(), GetObjectId());
    CExtrudableObject::SetProperties(node);
    SetMatrix(m_base);
    SetSegment(CVector3f(), m_translation);
}

bool CAnimTranslation::Update(float dt)
{
    const bool tube = CExtrudableObject::Update();
    // Taken before the stopped test, so a single requested update still gets through while the
    // mover is stopped.
    const bool once = ConsumeUpdateOnce();
    if (IsStopped() && !once)
        return tube;
    CVector3f offset = m_translation * Advance(dt);
    if (GetMoverFlags() & kShake)
        offset = offset + m_shakeDirection * GetShake();
    m_local = CMatrix4f();
    m_local.SetTranslation(offset);
    return true;
}

void CAnimTranslation::SetTransform(const CMatrix4f& matrix)
{
    m_base = matrix;
    SetMatrix(matrix);
}

bool CAnimTranslation::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_local * m_base;
    return true;
}
