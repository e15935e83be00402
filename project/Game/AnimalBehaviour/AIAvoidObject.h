#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Resources/InstanceCollection.h"

// An invisible sphere level designers place where animals must not walk and
// the navigation patches do not block them. Every one joins the collection
// that the animals' avoid-object probe walks.
class CAIAvoidObject : public CGameObject, public CCollection<CAIAvoidObject>
{
    GAMEOBJECT_IDENTITY("CAIAvoidObject", "CAIAvoidObject", CGameObject)

    CAIAvoidObject() = default;
    ~CAIAvoidObject() override;

    // "world" and "radius", each only when present.
    void SetProperties(const CPropertyContainer& node) override;
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;

    bool IsAvoidEnabled() const { return m_enabled; }
    void SetAvoidEnabled(bool enabled) { m_enabled = enabled; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }
    CVector3f GetCentre() const { return CVector3f(m_world.m[3][0], m_world.m[3][1], m_world.m[3][2]); }

private:
    // Not the game object's enabled state: disabling the object keeps it avoided.
    bool m_enabled = true;
    float m_radius = 0.0f;
    CMatrix4f m_world;
};
