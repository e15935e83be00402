/*
 * Reads the placement and radius of an avoid sphere from its property node, hands the matrix out
 * and draws the sphere as debug circles.
 */
#include "Game/AnimalBehaviour/AIAvoidObject.h"

#include "Base/PropertyContainer.h"
#include "Graphics/RenderEngine.h"

CAIAvoidObject::~CAIAvoidObject() = default;

void CAIAvoidObject::SetProperties(const CPropertyContainer& node)
{
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
    node.GetFloat(CPropertyContainer::MakeKey("radius"), m_radius);
}

bool CAIAvoidObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CAIAvoidObject::DebugRender(CRenderContext* context)
{
    (void)context;
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!engine)
        return;
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    engine->DebugDrawCircles(m_world, m_radius, kWhite);
    // Half a turn about the local x axis draws the other half.
    CMatrix4f turned = m_world;
    // Rows 1 and 2 are the local y and z axes. Row 0 and the translation in row 3 stay as they
    // are, so both sets of circles share one centre.
    for (int row = 1; row <= 2; ++row)
        for (int column = 0; column < 3; ++column)
            turned.m[row][column] = -turned.m[row][column];
    engine->DebugDrawCircles(turned, m_radius, kWhite);
}
