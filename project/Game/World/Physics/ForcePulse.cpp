/*
 * Derives a box from a matrix and, when fired, shakes the camera at the matrix's position if a
 * camera manager exists.
 */
#include "Game/World/Physics/ForcePulse.h"

#include "Game/Camera/CameraControlManager.h"

void CForcePulse::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    // Row lengths ignore rotation: a row of 3, 4, 0 gives 5.
    m_extents = CVector3f(matrix.GetRow(0).Length(), matrix.GetRow(1).Length(), matrix.GetRow(2).Length());
    m_center = matrix.GetTranslation();
}

bool CForcePulse::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

bool CForcePulse::Update(float dt)
{
    (void)dt;
    return false;
}

void CForcePulse::Fire()
{
    if (CCameraControlManager* control = CCameraControlManager::GetInstance())
        control->AddShakeAtPosition(m_world.GetTranslation(), 0.5f, 5.0f, -0.1f);
}
