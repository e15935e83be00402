/*
 * Keeps an oriented box in step with its world matrix and draws its edges for debugging.
 */
#include "Game/WorldObjects/Destruction/DlmTrigger.h"

#include "Base/PropertyContainer.h"
#include "Graphics/RenderEngine.h"

void CDlmTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
    CVector3f size;
    node.GetVec3(CPropertyContainer::MakeKey("size"), size);
    // The size runs from the centre to the faces: (2, 1, 3) gives a box 4 by 2 by 6.
    const CAABB local = CAABB::FromPoints(size * -1.0f, size);
    m_box = COBB();
    COBB::Set(local.min, local.max, m_box, m_world);
    m_box.Update(m_world);
}

void CDlmTrigger::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    m_box.Update(m_world);
}

void CDlmTrigger::DebugRender(CRenderContext* context)
{
    (void)context;
    auto* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!engine)
        return;
    // The bit test below takes an edge from its lower corner alone, so the 12 edges are drawn once
    // each.
    CVector3f corners[8];
    m_box.GetCorners(corners);
    // Corners run (x, z, y) with y fastest: edges join corners one bit apart.
    for (int a = 0; a < 8; ++a)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(a & bit))
                engine->DebugDrawLine(corners[a], corners[a | bit], m_colour, m_colour);
}
