/*
 * Reads a constraint group's settings and passes hierarchical updates on to its children.
 */
#include "Game/WorldObjects/Destruction/ConstraintControl.h"

#include "Base/PropertyContainer.h"

void CConstraintControl::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetBool(kKeepUprightKey, m_keepUpright);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
}

bool CConstraintControl::HierarchicalUpdate(float dt, bool isChild)
{
    (void)isChild;
    bool result = false;
    // The child call stands left of the or, so it runs even after another child returned true.
    for (size_t i = 0; i < GetChildCount(); ++i)
        if (const std::shared_ptr<CGameObject> child = GetChild(i))
            result = child->HierarchicalUpdate(dt, true) || result;
    return result;
}
