#pragma once
#include "Base/Matrix.h"
#include "Game/World/Constraints/AnimBase.h"

// A mover that turns its children about one local axis by up to "angle"
// degrees.
class CAnimRotation : public CAnimBase
{
    GAMEOBJECT_IDENTITY("CAnimRotation", "CAnimRotation", CAnimBase)

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_base = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    // The angle turned now, in degrees.
    float GetCurrentAngle() const { return m_currentAngle; }

private:
    CMatrix4f m_base;
    int32_t m_angle = 0;
    int32_t m_rotationAxis = 0;
    CMatrix4f m_local;
    float m_currentAngle = 0.0f;
};
