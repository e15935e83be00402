#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"
#include "Game/World/Splines/ExtrudableObject.h"

// A static tube along a curve given in the level data.
class CExtrudeSplineObject : public CGameObject, public CExtrudableObject
{
    GAMEOBJECT_IDENTITY("CExtrudeSplineObject", "CExtrudeSplineObject", CGameObject)

    static constexpr uint32_t kUsePathKey = 0xa10248f4u;

    CExtrudeSplineObject() = default;
    ~CExtrudeSplineObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    // Stays in the update list while the tube is in use.
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    bool GetWorldBoundingBox(CAABB& box) const override;

private:
    CMatrix4f m_world;
};
