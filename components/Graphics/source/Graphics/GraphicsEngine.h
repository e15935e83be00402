#pragma once
#include "Base/AppSystem.h"

#include <string>

namespace NPlatform
{
struct SRectI;
}

namespace NGraphicsEngine
{
class CShadowManager;
class CUVAnimationHandler;
struct SFontTable;
struct STextureResource;

// The graphics engine's operations, in the order of its table. The unnamed
// ones do nothing here and answer as the engine always did.
class IGraphicsEngine : public CSingle<IGraphicsEngine>
{
public:
    ~IGraphicsEngine() override = default;
    virtual void UpdateCameras() = 0;
    // Per-frame graphics work before the frame is handed over.
    virtual void Update() = 0;
    // Presents the previous frame and draws this one.
    virtual void EndFrame() = 0;
    virtual bool RefreshDeviceObjects() = 0;
    // Negative arguments keep the current value.
    virtual bool SetDisplayMode(int width, int height, int multisample, int fullscreen, int refreshRate) = 0;
    // Switches the display; true when unchanged or applied.
    virtual bool SetFullscreen(bool fullscreen) = 0;
    virtual bool SetVSync(bool vsync) = 0;
    virtual void SetPresentEnabled(bool enabled) = 0;
    virtual float GetDrawTime() const = 0;
    virtual void Slot10(int) {}
    // Whether the 3D scene is drawn this frame.
    virtual void SetRenderScene(bool render) = 0;
    virtual void Slot12(int) {}
    // Applied at the next EndFrame; clamped to 0.8..1.2.
    virtual void SetGamma(float gamma) = 0;
    virtual CShadowManager* GetShadowManager() = 0;
    virtual const CShadowManager* GetShadowManager() const = 0;
    virtual SFontTable* GetFontTable() = 0;
    virtual const SFontTable* GetFontTable() const = 0;
    virtual CUVAnimationHandler* GetUVAnimationHandler() = 0;
    virtual const CUVAnimationHandler* GetUVAnimationHandler() const = 0;
    virtual void OnStateChange() {}
    virtual void OnLoadBegin() {}
    // A capture of the next drawn frame, resized and saved when named.
    virtual void RequestFrameCapture(const char* fileName, int width, int height,
                                     const NPlatform::SRectI* sourceRect,
                                     const NPlatform::SRectI* destRect) = 0;
    // Into a texture at back-buffer size, kept until released.
    virtual void RequestFrameCapture() = 0;
    // Saved as BMP at back-buffer size.
    virtual void RequestFrameCapture(const char* fileName) = 0;
    virtual bool IsFrameCaptureDone() const = 0;
    virtual std::string GetFrameCaptureFileName() const = 0;
    virtual STextureResource* GetFrameCaptureTexture() const = 0;
    virtual void ReleaseFrameCapture() = 0;
    virtual bool GetOption(int) const { return false; }
    virtual void BeginResourceBatch() {}
    virtual void EndResourceBatch() {}
    virtual void WaitForDrawFinished() = 0;
    virtual void Slot33() {}
    virtual void Slot34() {}
    virtual bool Slot35() const { return true; }
    virtual bool Slot36() const { return false; }
    virtual int Slot37() const { return -1; }
};

// Incremented once per EndFrame; its parity picks the double-buffered slot
// that writers fill, the other slot is drawn.
uint32_t GetGraphicsFrameCounter();
} // namespace NGraphicsEngine
