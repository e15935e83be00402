#pragma once
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

// A box marking where a destroy-location manager looks for structures.
class CDlmTrigger : public CGameObject
{
    // An id of its own, but the empty name of CGameObject.
    RTTI_CLASS_IDENTITY("CDlmTrigger", CGameObject)

    void SetProperties(const CPropertyContainer& node) override;
    void DebugRender(CRenderContext* context) override;
    // The box follows.
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = m_world;
        return true;
    }

    const COBB& GetBox() const { return m_box; }

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    COBB m_box;
    CMatrix4f m_world;
};

// Structures touching it count towards the goal.
class CIncludeTrigger : public CDlmTrigger
{
    GAMEOBJECT_IDENTITY("CIncludeTrigger", "CIncludeTrigger", CDlmTrigger)
};

// Structures touching it never count, whatever includes them.
class CExcludeTrigger : public CDlmTrigger
{
    GAMEOBJECT_IDENTITY("CExcludeTrigger", "CExcludeTrigger", CDlmTrigger)
};
