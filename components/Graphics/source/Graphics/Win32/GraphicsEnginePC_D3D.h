#pragma once
#include "Base/AppSystem.h"
#include "Graphics/GraphicsEngine.h"

namespace NGraphicsEngine
{
// The graphics engine over the rendering device. Until the device layer
// exists, the device always tests ready.
class CGraphicsEnginePC_D3D : public IGraphicsEngine, public IAppSystem, public CSingle<CGraphicsEnginePC_D3D>
{
public:
    using DeviceCallback = void (*)();

    const char* GetName() const override { return "CGraphicsEnginePC_D3D"; }

    void Update() override {}
    void SetRenderScene(bool render) override { m_renderScene = render; }
    bool GetRenderScene() const { return m_renderScene; }
    void EndFrame() override {}
    bool SetFullscreen(bool fullscreen) override;

    // Applies the display record and takes its size as the back buffer's.
    void ApplyDisplaySettings();
    int GetBackBufferWidth() const { return m_backBufferWidth; }
    int GetBackBufferHeight() const { return m_backBufferHeight; }

    bool HasDevice() const { return true; }
    // The device's answer to "can I draw?": ready.
    bool TestCooperativeLevel() const { return true; }
    bool IsDeviceUsable() const { return m_deviceUsable; }
    void SetDeviceUsable(bool usable) { m_deviceUsable = usable; }
    DeviceCallback GetDeviceLostCallback() const { return m_deviceLost; }
    void SetDeviceLostCallback(DeviceCallback callback) { m_deviceLost = callback; }
    // False without a device; true while the device is usable.
    bool TryResetDevice() const { return HasDevice() && m_deviceUsable; }

private:
    bool m_renderScene = false;
    bool m_deviceUsable = true;
    DeviceCallback m_deviceLost = nullptr;
    int m_backBufferWidth = 0;
    int m_backBufferHeight = 0;
};
} // namespace NGraphicsEngine
