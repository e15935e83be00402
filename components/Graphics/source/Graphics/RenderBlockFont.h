#pragma once
// Glyph quads in screen space drawn with the "2DTex1" programs and one tint
// for the whole batch. The owner locks the buffer, writes six "2DTex1"
// vertices per glyph (x and y as fractions of the back buffer, u, v), sets
// the quad count and colour and unlocks before the block is drawn.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockFont : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 16;
    static constexpr uint32_t kVerticesPerQuad = 6;

    class CRenderBlockTypeFont : public CRenderBlockType
    {
    public:
        CRenderBlockTypeFont();
        ~CRenderBlockTypeFont() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    CRenderBlockFont() = default;
    ~CRenderBlockFont() override;
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // A fresh dynamic buffer for this many quads; the quad count is cleared.
    void CreateQuadBuffer(uint32_t quads);
    // The buffer's vertices for the owner to write, null without a buffer;
    // the buffer stays locked until UnlockQuads.
    float* LockQuads();
    void UnlockQuads();
    float* GetMappedVertices() const { return m_mapped; }
    // Unlocks a buffer the owner still holds, then releases it.
    void ReleaseQuadBuffer();

    uint32_t producerValue = 0;
    uint32_t quadCount = 0;
    uint8_t colour[4] = {255, 255, 255, 255};

private:
    float* m_mapped = nullptr;
};

CRenderBlockFont::CRenderBlockTypeFont* GetFontRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeFontRenderBlockType();
} // namespace NGraphicsEngine
