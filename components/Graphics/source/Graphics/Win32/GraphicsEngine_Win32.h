/*
 * Declares how display settings become a Direct3D device and how other code drives that device
 * through a frame. Settings pass through SDeviceSettings to the platform's present parameters, a
 * set of which the engine keeps as a member. One object serves two callers: the application
 * framework through IAppSystem, and drawing code through IGraphicsEngine. Several inline setters
 * only store a flag or a callback, so calling them does nothing by itself until other code reads
 * the member. Parts held by unique_ptr belong to the engine, and the getters lend them out as
 * plain pointers that the caller must not delete.
 */
#pragma once
#include "Base/AppSystem.h"
#include "Graphics/Camera.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/PassContext.h"
#include "platform/Render/RenderTypes.h"

#include <memory>
#include <string>

namespace NPlatform
{
// Forward declarations are enough here because the class holds these types only through pointers.
// SPresentParameters is a member by value, which is why RenderTypes.h has to be included in full.
class CRenderDevice;
class CEvent;
struct SWindow;
} // namespace NPlatform

namespace NGraphicsEngine
{
struct SDisplaySettings;
struct SRenderDevice;
struct SDeviceContext;
struct STextureResource;

// The device request built from the display settings.
struct SDeviceSettings
{
    int width = 0;
    int height = 0;
    int presentIntervalCode = 0; // 0 immediate, 1..4 every n-th vertical blank
    int multisample = 0;
    int colourTargetCount = 1;
    // A bare pointer with no copy of the text, so the string behind it must outlive each use of
    // these settings.
    const char* title = nullptr;
    uint16_t refreshRate = 0;
    bool fullscreen = false;
    int creationFlags = 0;
    void* window = nullptr;
};

// First of two steps: the result feeds BuildPresentParameters. Both take their input by const
// reference and return a new value, so a changed mode can be prepared without touching the device.
SDeviceSettings BuildDeviceSettings(const SDisplaySettings& display);
NPlatform::SPresentParameters BuildPresentParameters(const SDeviceSettings& settings);
// The ramp SetGamma applies: gamma clamped to 0.8..1.2, pow(x, gamma).
void ComputeGammaRamp(float gamma, NPlatform::SGammaRamp& ramp);

// The system that owns the render device and the frame: it opens the device
// from the display settings, survives device loss, presents the previous
// frame and draws the new one at the end of every frame, on the main thread.
class CGraphicsEnginePC_D3D : public IGraphicsEngine, public IAppSystem
{
public:
    using DeviceCallback = void (*)();

    // Constructor and destructor need their bodies in a source file where CEvent, CRenderDevice
    // and the other unique_ptr targets are complete types. Defaulting them inline would make each
    // includer instantiate the deletion of an incomplete type.
    CGraphicsEnginePC_D3D();
    ~CGraphicsEnginePC_D3D() override;
    CGraphicsEnginePC_D3D(const CGraphicsEnginePC_D3D&) = delete;
    CGraphicsEnginePC_D3D& operator=(const CGraphicsEnginePC_D3D&) = delete;
    // The cast is unchecked. It holds only while the registered IGraphicsEngine really is this
    // class; another implementation behind the interface would give undefined behaviour.
    static CGraphicsEnginePC_D3D* GetInstance()
    {
        return static_cast<CGraphicsEnginePC_D3D*>(IGraphicsEngine::GetInstance());
    }

    // IAppSystem
    const char* GetName() const override { return "CGraphicsEngine"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // IGraphicsEngine
    void UpdateCameras() override;
    void Update() override;
    void EndFrame() override;
    bool RefreshDeviceObjects() override;
    bool SetDisplayMode(int width, int height, int multisample, int fullscreen, int refreshRate) override;
    bool SetFullscreen(bool fullscreen) override;
    bool SetVSync(bool vsync) override;
    void SetPresentEnabled(bool enabled) override { m_presentEnabled = enabled; }
    float GetDrawTime() const override { return m_drawTime; }
    void SetRenderScene(bool render) override { m_renderScene = render; }
    bool GetRenderScene() const { return m_renderScene; }
    void SetGamma(float gamma) override;
    CShadowManager* GetShadowManager() override { return m_shadowManager.get(); }
    const CShadowManager* GetShadowManager() const override { return m_shadowManager.get(); }
    SFontTable* GetFontTable() override { return m_fontTable.get(); }
    const SFontTable* GetFontTable() const override { return m_fontTable.get(); }
    CUVAnimationHandler* GetUVAnimationHandler() override { return m_uvAnimation.get(); }
    const CUVAnimationHandler* GetUVAnimationHandler() const override { return m_uvAnimation.get(); }
    // The three overloads differ in how much the caller fixes: size, rectangles and file name, the
    // name alone, or nothing. Progress is polled with IsFrameCaptureDone rather than returned, and
    // the result is fetched through the getters.
    void RequestFrameCapture(const char* fileName, int width, int height, const NPlatform::SRectI* sourceRect,
                             const NPlatform::SRectI* destRect) override;
    void RequestFrameCapture() override;
    void RequestFrameCapture(const char* fileName) override;
    bool IsFrameCaptureDone() const override { return m_captureDone; }
    std::string GetFrameCaptureFileName() const override { return m_captureFileName; }
    STextureResource* GetFrameCaptureTexture() const override { return m_captureTexture; }
    void ReleaseFrameCapture() override;
    void WaitForDrawFinished() override;

    // The device and the frame.
    SRenderDevice* CreateDevice(const SDeviceSettings& settings);
    void ShutdownDevice();
    // Blocking reset with new settings; false when they cannot be met (the
    // old mode is restored) or a quit message arrives while waiting.
    bool ResetDevice(const SDeviceSettings& settings);
    bool TryResetDevice();
    NPlatform::HRESULT Present();
    bool ApplyDisplaySettings();
    void OnDeviceReset();
    bool Draw();

    // What the main loop's device check asks before each frame.
    bool HasDevice() const { return m_renderDevice != nullptr; }
    bool TestCooperativeLevel() const;
    bool IsDeviceUsable() const;
    void SetDeviceUsable(bool usable);
    DeviceCallback GetDeviceLostCallback() const { return m_preReset; }
    void SetDeviceLostCallback(DeviceCallback callback) { m_preReset = callback; }
    int GetBackBufferWidth() const;
    int GetBackBufferHeight() const;
    bool IsDrawFinished() const { return m_drawFinished; }

    // Lends the platform device that m_device owns. HasDevice looks at the separate m_renderDevice
    // pointer instead, so the two have to be set and cleared together to agree.
    NPlatform::CRenderDevice* GetDevice() const { return m_device.get(); }
    SRenderDevice* GetRenderDevice() const { return m_renderDevice; }
    SDeviceContext* GetDeviceContext() const { return m_deviceContext; }
    const CCamera& GetDrawCamera() const { return m_drawCamera; }

    // The last presented frame goes to this PNG file on SaveCapturedFrame
    // (the run harness's TERVOK_CAPTURE).
    void SetCapturedFrameFile(const std::string& path);
    bool SaveCapturedFrame() const;

private:
    void ApplyGammaRamp(float gamma);
    void CaptureFrame();
    void FinishFrameCapture();
    void CreateRenderEngine(const CPropertyContainer* settings);
    void UpdateDisplayModeAfterReset(bool withMultisample);
    void FinishReset();
    bool ResetWith(const SDeviceSettings& settings, NPlatform::HRESULT& result);

    float m_drawTime = 0.0f;
    // Starts true because no draw is under way on a new engine, so IsDrawFinished gives the right
    // answer before the first frame.
    bool m_drawFinished = true;
    std::unique_ptr<NPlatform::CEvent> m_finishedEvent;
    bool m_captureResize = false;
    int m_captureWidth = 0;
    int m_captureHeight = 0;
    std::string m_captureFileName;
    STextureResource* m_captureTexture = nullptr;
    std::unique_ptr<NPlatform::SRectI> m_captureSourceRect;
    std::unique_ptr<NPlatform::SRectI> m_captureDestRect;
    bool m_captureDone = false;
    // Together with m_captureDone this tells the states apart: both start false, which means no
    // capture has been asked for.
    bool m_capturePending = false;
    std::unique_ptr<CUVAnimationHandler> m_uvAnimation;
    bool m_renderScene = true;
    bool m_presentEnabled = true;
    SPassContext m_passContext;
    std::unique_ptr<CShadowManager> m_shadowManager;
    std::unique_ptr<SFontTable> m_fontTable;
    CCamera m_drawCamera;
    // 1.0 leaves the ramp linear, since pow(x, 1) is x. It is also a value a caller may ask for,
    // so the separate flag, not the number, says whether a change is waiting.
    float m_pendingGamma = 1.0f;
    bool m_gammaPending = false;

    DeviceCallback m_preReset = nullptr;
    DeviceCallback m_postReset = nullptr;
    // Members are destroyed in reverse order of declaration. Unless they are reset earlier,
    // m_ownRenderEngine therefore goes before this device, while the font table and shadow manager
    // go after it. Keep that in mind before moving any of them.
    std::unique_ptr<NPlatform::CRenderDevice> m_device;
    SRenderDevice* m_renderDevice = nullptr;
    SDeviceContext* m_deviceContext = nullptr;
    NPlatform::SPresentParameters m_presentParameters;
    NPlatform::SWindow* m_ownWindow = nullptr;
    std::unique_ptr<class CRenderEngine> m_ownRenderEngine;
    std::string m_capturedFrameFile;
};
} // namespace NGraphicsEngine
