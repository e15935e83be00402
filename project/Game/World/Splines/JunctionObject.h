/*
 * Declares a box object that exposes its name, full size and oriented box to other code.
 */
#pragma once
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

#include <string>

// A named, placed box; shown only in the debug view.
class CJunctionObject : public CGameObject
{
    GAMEOBJECT_IDENTITY("CJunctionObject", "CJunctionObject", CGameObject)

    CJunctionObject() = default;
    ~CJunctionObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    // The box changes only through SetProperties and SetTransform, so there is nothing to do per
    // frame.
    bool NeedsUpdate() const override { return false; }
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;

    const std::string& GetName() const { return m_name; }
    const COBB& GetBox() const { return m_box; }
    // Full extents along the box's axes.
    const CVector3f& GetSize() const { return m_size; }

private:
    std::string m_name;
    CMatrix4f m_world;
    CVector3f m_size;
    // DebugRender draws from m_size and m_world, not from this, so all three must agree.
    COBB m_box;
};
