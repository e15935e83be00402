/*
 * Passes debug shapes on to the render engine. The one shared drawer has no state and looks the
 * engine up on each call, so it may be held before an engine exists and never keeps a pointer to
 * an old one.
 */
#include "Graphics/DebugDraw.h"

#include "Graphics/RenderEngine.h"

namespace NGraphicsEngine
{
namespace
{
class CEngineDebugDrawer final : public IDebugDrawer
{
public:
    bool IsOn() const override
    {
        const IRenderEngine* engine = IRenderEngine::GetInstance();
        return engine && engine->IsDebugDrawOn();
    }
    void DrawLine(const CVector3f& from, const CVector3f& to, const float colour[4]) override
    {
        // The engine call takes a colour for each end; giving it the same one twice draws the line
        // in a single colour.
        if (IRenderEngine* engine = IRenderEngine::GetInstance())
            engine->DebugDrawLine(from, to, colour, colour);
    }
    void DrawSphere(const CVector3f& centre, float radius, const float colour[4]) override
    {
        if (IRenderEngine* engine = IRenderEngine::GetInstance())
            engine->DebugDrawSphere(centre, radius, colour);
    }
    void DrawCross(const CVector3f& point, float halfSize, const float colour[4]) override
    {
        if (IRenderEngine* engine = IRenderEngine::GetInstance())
            engine->DebugDrawCross(point, halfSize, colour);
    }
};
} // namespace

IDebugDrawer& GetEngineDebugDrawer()
{
    static CEngineDebugDrawer drawer;
    return drawer;
}
} // namespace NGraphicsEngine
