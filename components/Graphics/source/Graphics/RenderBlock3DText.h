#pragma once
// Glyph quads placed in the world by the instance transform. The owner fills
// the vertex buffer (four floats per vertex, six vertices per glyph) and the
// glyph count; the kind draws them with the block's colour.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;
struct SGpuResource;
class CFont;

class CRenderBlock3DText : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 16;

    class CRenderBlockType3DText : public CRenderBlockType
    {
    public:
        CRenderBlockType3DText();
        ~CRenderBlockType3DText() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    CRenderBlock3DText() = default;
    ~CRenderBlock3DText() override;
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // Installs the owner's buffer of glyph vertices (taken over).
    void SetVertexBuffer(SVertexBufferResource* buffer);
    // Installs a rebuilt buffer; the one it replaces stays as the previous
    // buffer until the next rebuild.
    void ReplaceGlyphBuffer(SVertexBufferResource* buffer);

    // Glyphs drawn: two triangles each from vertex 0.
    uint8_t colour[4] = {255, 255, 255, 255};
    int16_t glyphCount = 0;
    // Held for the text geometry that fills the block; the draw reads none
    // of them.
    std::shared_ptr<CFont> font;
    float origin[2] = {0.0f, 0.0f};
    int32_t cachedIndices[2] = {-1, -1};
    uint8_t layoutBytes[2] = {2, 16};
    float extent[2] = {0.0f, 0.0f};
    uint32_t textHash = 0;
    uint8_t textFlags = 0;
    uint8_t storedFlags = 0;
    // Six per laid-out glyph, visible or not.
    int32_t vertexCount = 0;
    SGpuResource* previousBuffer = nullptr;
};

CRenderBlock3DText::CRenderBlockType3DText* Get3DTextRenderBlockType();
std::unique_ptr<IRenderBlockType> Make3DTextRenderBlockType();
} // namespace NGraphicsEngine
