#pragma once
#include "Game/World/Physics/SimpleRigidObject.h"

// Kept for older data: its description is not read, so it never has a model
// or a body; it stays in the update list and keeps the matrix it is given.
class CAnimatedRigidObject : public CSimpleRigidObject
{
    GAMEOBJECT_IDENTITY("CAnimatedRigidObject", "CAnimatedRigidObject", CSimpleRigidObject)

    CAnimatedRigidObject();

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    bool OnHit(const void* hitRecord, IPfxInstance* source, bool& stop) override;

private:
    CMatrix4f m_stored;
};
