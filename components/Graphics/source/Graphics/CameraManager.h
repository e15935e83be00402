#pragma once
#include "Base/AppSystem.h"
#include "Graphics/Camera.h"

#include <memory>
#include <vector>

namespace NGraphicsEngine
{
// Owns the default camera and the list of cameras, knows the active one and
// the one the frame is drawn with, and updates them all once per frame.
class CCameraManager : public IAppSystem, public CSingle<CCameraManager>
{
public:
    CCameraManager();
    ~CCameraManager() override;
    const char* GetName() const override { return "CCameraManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // A default camera added to the list; nothing is activated.
    CCamera* CreateCamera();
    void Update();

    CCamera& GetActiveCamera() { return *m_active; }
    const CCamera& GetActiveCamera() const { return *m_active; }
    void SetActiveCamera(CCamera* camera) { m_active = camera ? camera : &m_default; }
    CCamera& GetDefaultCamera() { return m_default; }
    CCamera* GetPendingCamera() const { return m_pending; }
    void SetPendingCamera(CCamera* camera) { m_pending = camera; }
    // The camera the frame is drawn with (the engine's snapshot), or null.
    const CCamera* GetRenderCamera() const { return m_render; }
    void SetRenderCamera(const CCamera* camera) { m_render = camera; }
    // After a device reset the active camera rebuilds its projection.
    void MarkActiveCameraForRebuild() { m_active->projectionDirty = true; }
    float GetAspect() const { return m_aspect; }
    // A display-mode change: the active camera takes it at the next update.
    void SetAspect(float aspect) { m_aspect = aspect; }
    // 16:9 for a display wider than 3:2, else 4:3.
    static float AspectForDisplay(int width, int height);

private:
    CCamera* m_pending = nullptr;
    CCamera* m_active = nullptr;
    const CCamera* m_render = nullptr;
    CCamera m_default;
    std::vector<CCamera*> m_cameras;
    std::vector<std::unique_ptr<CCamera>> m_created;
    float m_aspect = 1.333333f;
};
} // namespace NGraphicsEngine
