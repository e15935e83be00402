#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

#include <cstdint>

// A group of jointed pieces of a structure: the joints move them, so the
// group neither follows its parent nor pushes its own matrix to them.
class CConstraintControl : public CGameObject
{
    GAMEOBJECT_IDENTITY("CConstraintControl", "CConstraintControl", CGameObject)

    static constexpr uint32_t kKeepUprightKey = 0x17b81adau;

    void SetProperties(const CPropertyContainer& node) override;
    bool HierarchicalUpdate(float dt, bool isChild) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = m_world;
        return true;
    }

    bool KeepsUpright() const { return m_keepUpright; }

private:
    bool m_keepUpright = false;
    CMatrix4f m_world;
};
