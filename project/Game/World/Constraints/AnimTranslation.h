#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/World/Constraints/AnimBase.h"
#include "Game/World/Splines/ExtrudableObject.h"

// A mover that slides its children along "translation", with a tube along
// its rail.
class CAnimTranslation : public CAnimBase, public CExtrudableObject
{
    GAMEOBJECT_IDENTITY("CAnimTranslation", "CAnimTranslation", CAnimBase)

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;

private:
    CVector3f m_translation;
    CVector3f m_shakeDirection;
    CMatrix4f m_base;
    CMatrix4f m_local;
};
