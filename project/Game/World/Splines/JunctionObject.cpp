/*
 * Keeps a named box placed in the world and draws it in white on request. SetTransform is the one
 * path by which the matrix changes, so m_world and m_box stay in step.
 */
#include "Game/World/Splines/JunctionObject.h"

#include "Base/PropertyContainer.h"
#include "Graphics/PrimitiveRenderer.h"
#include "Graphics/RenderEngine.h"

CJunctionObject::~CJunctionObject() = default;

void CJunctionObject::SetProperties(const CPropertyContainer& node)
{
    // Objects of this class carry no object id.
    node.GetString(CPropertyContainer::MakeKey("name"), m_name);
    CMatrix4f world;
    if (node.GetMatrix(CPropertyContainer::MakeKey("world"), world))
        SetTransform(world);
    CVector3f size;
    if (node.GetVec3(CPropertyContainer::MakeKey("size"), size))
    {
        // m_size holds full extents and the box half of them, so both are set together: size
        // (4,2,6) gives half extents (2,1,3).
        m_size = size;
        m_box.halfExtents = size * 0.5f;
    }
}

void CJunctionObject::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    m_box.Update(m_world);
}

bool CJunctionObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CJunctionObject::DebugRender(CRenderContext* context)
{
    (void)context;
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    NGraphicsEngine::PrimitiveRendererImpl* primitives = engine ? engine->GetPrimitiveRenderer() : nullptr;
    if (!primitives)
        return;
    // The corners are in the box's own space, and m_world places them.
    const CVector3f half = m_size * 0.5f;
    primitives->AddOrientedBox(-half, half, m_world, CColor4f{1.0f, 1.0f, 1.0f, 1.0f});
}
