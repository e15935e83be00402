#pragma once
#include "Physics/PfxDebugger.h"
#include "Physics/PhysicsSystem.h"

class IPrimitiveRenderer;
namespace NGraphicsEngine
{
class CCamera;
}

// What the physics layer needs of the view, from the render engine: the
// active camera that the floating origin follows, and debug drawing through
// the primitive renderer with the active camera's box test.

// The camera manager's active camera; none without a camera manager.
class CPfxActiveCamera final : public CPhysicsSystem::IPfxCamera
{
public:
    bool GetWorldMatrix(CMatrix4f& out) const override;
};

// Draws through a primitive renderer and tests boxes against a camera's
// frustum and far plane. Without either given, each call takes the render
// engine's primitive renderer and the camera manager's active camera as
// they are then; with nothing to draw with, nothing is drawn and nothing
// is visible.
class CPfxPrimitiveDebugRenderer final : public IPfxDebugRenderer
{
public:
    explicit CPfxPrimitiveDebugRenderer(IPrimitiveRenderer* primitives = nullptr,
                                        const NGraphicsEngine::CCamera* camera = nullptr)
        : m_primitives(primitives), m_camera(camera)
    {
    }

    void DrawLine(const CVector3f& from, const CColor4f& fromColor, const CVector3f& to,
                  const CColor4f& toColor) override;
    void DrawBox(const CVector3f& min, const CVector3f& max, const CColor4f& color) override;
    void DrawCross(const CVector3f& point, float halfSize, const CColor4f& color) override;
    void DrawAxes(const CMatrix4f& transform, float size) override;
    bool IsBoxVisible(const CVector3f& min, const CVector3f& max) const override;

private:
    IPrimitiveRenderer* Primitives() const;
    const NGraphicsEngine::CCamera* Camera() const;

    IPrimitiveRenderer* m_primitives;
    const NGraphicsEngine::CCamera* m_camera;
};

// Hands the physics system its camera and its debugger over the render
// engine; both live until the process ends.
void InstallPhysicsViewHooks(CPhysicsSystem& physics);
