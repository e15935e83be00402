#pragma once
#include "Game/Gui/GuiWindow.h"

#include <cstdint>
#include <memory>
#include <string>

namespace NGraphicsEngine
{
class CRenderBlock2DTex1;
class CRenderBlockInstance;
class ITextureBase;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// A window that draws a textured, optionally rotated quad through the GUI
// pass, under its layer.
class CGuiImage : public CGuiWindow
{
public:
    enum EImageFlags : uint16_t
    {
        E_ADDITIVE = 1 << 1,
        E_WIDE_ROTATION = 1 << 3,
    };

    CGuiImage();
    // Leaves the GUI pass; the quad block goes after any draw that names it.
    ~CGuiImage() override;

    void* Update() override;
    void SetProperties(const CPropertyContainer& properties) override;

    // By name through the texture manager, with the texture rectangle.
    void SetTexture(const std::string& name, float left, float top, float right, float bottom);
    // A texture the caller made (a capture, say): drawn in place of the named
    // one while set.
    void SetTexture(std::shared_ptr<NGraphicsEngine::ITextureBase> texture, float left, float top, float right,
                    float bottom);
    void SetUV(float left, float top, float right, float bottom);
    // Forgets the name and both textures: nothing is drawn.
    void ClearTexture();
    void SetAngle(float angle);

    const std::string& GetTextureName() const { return m_textureName; }
    bool HasTexture() const;
    uint16_t GetImageFlags() const { return m_imageFlags; }
    const uint8_t* GetColour() const;
    NGraphicsEngine::CRenderBlock2DTex1* GetQuadBlock() const { return m_quad.get(); }
    NGraphicsEngine::CRenderBlockInstance* GetInstance() const { return m_instance; }

private:
    void LoadTexture();
    void BuildQuad();

    float m_textureLeft = 0.0f;
    float m_textureRight = 1.0f;
    float m_textureTop = 0.0f;
    float m_textureBottom = 1.0f;
    std::string m_textureName;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_texture;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_overrideTexture;
    std::unique_ptr<NGraphicsEngine::SRenderInstanceData> m_object;
    std::unique_ptr<NGraphicsEngine::CRenderBlock2DTex1> m_quad;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    float m_angle = 0.0f;
    uint16_t m_imageFlags = 0;
};
