/*
 * Passes lines, crosses and boxes on to the render engine's debug primitives, looking the engine
 * up on each call so that drawing without one does nothing.
 */
#include "Game/AI/AIDebugDrawer.h"

#include "Graphics/RenderEngine.h"

// Lets a caller skip preparing a view. The drawing calls do not rely on it, as each tests the
// engine itself.
bool CEngineAIDebugDrawer::IsAvailable()
{
    return NGraphicsEngine::CRenderEngine::GetInstance() != nullptr;
}

void CEngineAIDebugDrawer::AddLine(const CVector3f& a, const CVector3f& b, const float colourA[4],
                                   const float colourB[4])
{
    if (auto* engine = NGraphicsEngine::CRenderEngine::GetInstance())
        engine->DebugDrawLine(a, b, colourA, colourB);
}

void CEngineAIDebugDrawer::AddCross(const CVector3f& point, float halfSize, const float colour[4])
{
    if (auto* engine = NGraphicsEngine::CRenderEngine::GetInstance())
        engine->DebugDrawCross(point, halfSize, colour);
}

void CEngineAIDebugDrawer::AddBox(const CVector3f& minimum, const CVector3f& maximum, const float colour[4])
{
    if (auto* engine = NGraphicsEngine::CRenderEngine::GetInstance())
        engine->DebugDrawBox(minimum, maximum, colour);
}
