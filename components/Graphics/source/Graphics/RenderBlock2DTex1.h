#pragma once
// One textured screen rectangle, optionally rotated: the engine's own GUI
// images. Its owner makes the quad buffer and places the quad; nothing reads
// these blocks from model files.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NPlatform
{
class CRenderDevice;
}

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;
class ITextureBase;

// Placement of a quad: centre and half extents in back-buffer pixels, the
// rotation in radians and the texture rectangle.
struct S2DTex1Quad
{
    float x = 0.0f;
    float y = 0.0f;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float angle = 0.0f;
    float uLeft = 0.0f;
    float vTop = 0.0f;
    float uRight = 1.0f;
    float vBottom = 1.0f;
    bool additive = false;
    bool wrap = false;
    bool aspect = false;
};

class CRenderBlock2DTex1 : public CRenderBlock
{
public:
    // Four floats per vertex: x and y as fractions of the back buffer, u, v.
    static constexpr uint32_t kStride = 16;
    static constexpr uint32_t kVertexCount = 4;

    class CRenderBlockType2DTex1 : public CRenderBlockType
    {
    public:
        CRenderBlockType2DTex1();
        ~CRenderBlockType2DTex1() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // A fresh dynamic buffer of four vertices; the quad is invalid until the
    // next SetQuad.
    void CreateQuadBuffer();
    // Writes the quad's triangle strip for the current back-buffer size.
    // Without a buffer nothing changes; a buffer that cannot be locked
    // leaves the block invalid.
    void SetQuad(const S2DTex1Quad& quad);
    bool IsQuadValid() const { return m_valid; }

    // Drawn instead of material texture 0 while set; the owner keeps it.
    ITextureBase* overrideTexture = nullptr;
    // Applied to x around the quad's centre when the aspect flag is set.
    float horizontalScale = 1.0f;
    bool additive = false;
    bool wrap = false;
    bool aspect = false;

private:
    bool m_valid = false;
};

CRenderBlock2DTex1::CRenderBlockType2DTex1* Get2DTex1RenderBlockType();
std::unique_ptr<IRenderBlockType> Make2DTex1RenderBlockType();

// Material slot's gamma mode, 0 for an empty slot.
int32_t GetSlotGamma(const CMaterial& material, int slot);
// The instance's first packed colour as four floats in byte order; white
// without instance data.
void GetInstanceColour0(const CRenderBlockInstance& instance, float colour[4]);
// A triangle strip over the stream-0 vertices; fewer than three draw nothing.
void DrawStrip(NPlatform::CRenderDevice* device, uint32_t vertexCount);
} // namespace NGraphicsEngine
