/*
 * Connects the physics system to the view. InstallPhysicsViewHooks hands it a camera object and a
 * debugger whose renderer draws through the primitive renderer. Both adapters look up the engine's
 * singletons at call time, so they can be installed before the camera manager or the render engine
 * exists. A missing singleton turns a query into false and a draw call into nothing.
 */
#include "Main/PhysicsViewHooks.h"

#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PrimitiveRenderer.h"
#include "Graphics/RenderEngine.h"

#include <memory>

bool CPfxActiveCamera::GetWorldMatrix(CMatrix4f& out) const
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return false;
    out = cameras->GetActiveCamera().world;
    return true;
}

IPrimitiveRenderer* CPfxPrimitiveDebugRenderer::Primitives() const
{
    // A renderer given to the constructor wins. Otherwise the engine's is fetched again on each
    // call and not cached, so no pointer outlives a render engine that has been replaced.
    if (m_primitives)
        return m_primitives;
    const NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    return engine ? engine->GetPrimitiveRenderer() : nullptr;
}

const NGraphicsEngine::CCamera* CPfxPrimitiveDebugRenderer::Camera() const
{
    if (m_camera)
        return m_camera;
    // Same order as in Primitives(): the given camera first, then whichever is active now.
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    return cameras ? &cameras->GetActiveCamera() : nullptr;
}

void CPfxPrimitiveDebugRenderer::DrawLine(const CVector3f& from, const CColor4f& fromColor,
                                          const CVector3f& to, const CColor4f& toColor)
{
    if (IPrimitiveRenderer* primitives = Primitives())
        primitives->AddLine(from, to, fromColor, toColor);
}

void CPfxPrimitiveDebugRenderer::DrawBox(const CVector3f& min, const CVector3f& max, const CColor4f& color)
{
    if (IPrimitiveRenderer* primitives = Primitives())
        primitives->AddBox(min, max, color);
}

void CPfxPrimitiveDebugRenderer::DrawCross(const CVector3f& point, float halfSize, const CColor4f& color)
{
    if (IPrimitiveRenderer* primitives = Primitives())
        primitives->AddCross(point, halfSize, color);
}

void CPfxPrimitiveDebugRenderer::DrawAxes(const CMatrix4f& transform, float size)
{
    if (IPrimitiveRenderer* primitives = Primitives())
        primitives->AddAxes(transform, size);
}

bool CPfxPrimitiveDebugRenderer::IsBoxVisible(const CVector3f& min, const CVector3f& max) const
{
    // The camera's box test includes its far plane and leaves out the near one.
    const NGraphicsEngine::CCamera* camera = Camera();
    // Without a camera the box counts as not visible.
    return camera && camera->IsAABBVisible(min, max);
}

void InstallPhysicsViewHooks(CPhysicsSystem& physics)
{
    // Static because the physics system is given plain pointers to them. A second call passes the
    // same two objects again, with a new debugger.
    static CPfxActiveCamera camera;
    static CPfxPrimitiveDebugRenderer renderer;
    physics.SetCamera(&camera);
    physics.SetDebugger(std::make_unique<CPfxDebugger>(&renderer));
}
