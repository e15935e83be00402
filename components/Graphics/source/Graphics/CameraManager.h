#pragma once
#include "Base/AppSystem.h"
#include "Graphics/Camera.h"

namespace NGraphicsEngine
{
// Owns the cameras and the current one.
class CCameraManager : public IAppSystem, public CSingle<CCameraManager>
{
public:
    const char* GetName() const override { return "CCameraManager"; }

    void Update() {}
    CCamera& GetActiveCamera() { return m_active; }
    // The camera the frame is drawn with (the engine's snapshot), or null.
    const CCamera* GetRenderCamera() const { return m_render; }
    void SetRenderCamera(const CCamera* camera) { m_render = camera; }
    void MarkActiveCameraForRebuild() { m_rebuild = true; }
    bool IsRebuildMarked() const { return m_rebuild; }
    void SetAspect(float aspect) { m_active.SetAspect(aspect); }

private:
    CCamera m_active;
    const CCamera* m_render = nullptr;
    bool m_rebuild = false;
};
} // namespace NGraphicsEngine
