#pragma once
#include "Base/AppSystem.h"
#include "Graphics/Win32/DeviceLayer.h"

namespace NGraphicsEngine
{
struct SPassContext;
struct STextureResource;

// The post-effect chain as the frame sees it.
class CPostEffectsManager
{
public:
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void Render(SPassContext&) { ++m_renders; }
    void RenderFade(SPassContext&) {}
    int GetRenderCount() const { return m_renders; }

private:
    bool m_enabled = false;
    int m_renders = 0;
};

// Runs the render passes of a frame. Its passes, instances and global
// constants grow with their own parts; the frame calls what is here.
class CRenderEngine : public IAppSystem, public CSingle<CRenderEngine>
{
public:
    const char* GetName() const override { return "CRenderEngine"; }

    void SwapRenderPassLists() {}
    void UpdateShaderTime() {}
    void WriteDrawConstants(SPassContext&) {}
    void DrawPasses(SPassContext&) {}
    void DrawScenePasses(SPassContext&) { ++m_sceneDraws; }
    void DrawOverlayPasses(SPassContext&) {}
    void FinishFrame(int) {}
    void Resize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetSceneDrawCount() const { return m_sceneDraws; }

    // The texture the scene is copied into before the post effects run.
    STextureResource* GetFrameCopyTexture() const { return m_frameCopy; }
    void SetFrameCopyTexture(STextureResource* texture) { m_frameCopy = texture; }
    CPostEffectsManager* GetPostEffectsManager() { return m_postEffects.get(); }
    void SetPostEffectsManager(std::unique_ptr<CPostEffectsManager> manager) { m_postEffects = std::move(manager); }

    SVertexConstantMirror& GetVertexConstants() { return m_vertexConstants; }
    SPixelConstantMirror& GetPixelConstants() { return m_pixelConstants; }

private:
    std::unique_ptr<CPostEffectsManager> m_postEffects;
    STextureResource* m_frameCopy = nullptr;
    SVertexConstantMirror m_vertexConstants;
    SPixelConstantMirror m_pixelConstants;
    int m_width = 0;
    int m_height = 0;
    int m_sceneDraws = 0;
};
} // namespace NGraphicsEngine
