#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"

#include <cstdint>

// An explosion-like push in a box around a point. Effects and projectiles
// build one, place it, size it and fire it at once. This form keeps the
// pulse's shape and powers and shakes the camera when fired; pushing the
// bodies in the box needs the physics objects' scheduled impacts.
class CForcePulse : public CGameObject
{
public:
    static constexpr float kDefaultPower = 500.0f;

    GAMEOBJECT_IDENTITY("CForcePulse", "CForcePulse", CGameObject)

    // The half sizes become the lengths of the first three rows, the centre
    // the translation.
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    bool Update(float dt) override;

    void SetExtents(const CVector3f& halfExtents) { m_extents = halfExtents; }
    void SetForcePower(float power) { m_forcePower = power; }
    void SetPhysicImpulse(float impulse) { m_physicImpulse = impulse; }
    void Fire();

    const CVector3f& GetCenter() const { return m_center; }
    const CVector3f& GetExtents() const { return m_extents; }
    float GetForcePower() const { return m_forcePower; }
    float GetPhysicImpulse() const { return m_physicImpulse; }

private:
    CVector3f m_center{0.0f, 0.0f, 0.0f};
    CVector3f m_extents{0.0f, 0.0f, 0.0f};
    CMatrix4f m_world;
    float m_forcePower = kDefaultPower;
    float m_physicImpulse = kDefaultPower;
};
