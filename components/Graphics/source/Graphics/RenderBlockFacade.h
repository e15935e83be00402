/*
 * Declares a block whose flags word picks culling, opacity, snow and two optional colours. The
 * nested kind holds the resources its blocks share, while a block holds its own parameters next to
 * the buffers of its base. The parameters keep their defaults until Read replaces them, and
 * drawing does not change them, so one block can be drawn for many instances.
 */
#pragma once
// Building walls: up to four material textures, a snow layer switched per
// instance, the window-reflection texture and three colour parameters.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockFacade : public CRenderBlock
{
public:
    // Bits of the record's last word. E_SNOW only allows snow; the amount comes from the instance.
    enum EFlags : uint32_t
    {
        E_NO_CULLING = 0x01,
        E_NOT_OPAQUE = 0x02,
        E_COLOUR_B = 0x10,
        E_COLOUR_A = 0x20,
        E_SNOW = 0x40,
    };
    static constexpr uint32_t kStride = 44;
    // Ten colour floats, two single floats and the flags word. Changing the count means changing
    // the word offsets in Read.
    static constexpr uint32_t kRecordWords = 13;
    static constexpr const char* kWindowReflectionTexture = "windowref.dds";

    class CRenderBlockTypeFacade : public CRenderBlockType
    {
    public:
        CRenderBlockTypeFacade();
        ~CRenderBlockTypeFacade() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 2; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;

        // Takes the place of a missing material texture 3.
        std::shared_ptr<ITextureBase> whiteTexture;
        std::shared_ptr<ITextureBase> snowTexture;
        std::shared_ptr<ITextureBase> snowMaskTexture;
        std::shared_ptr<ITextureBase> windowReflectionTexture;
        SShaderResource* pixelShader = nullptr;
        SShaderResource* snowPixelShader = nullptr;
        SShaderResource* vertexShader = nullptr;
        SShaderResource* shadowVertexShader = nullptr;
        SShaderResource* depthVertexShader = nullptr;
        SShaderResource* shadowPixelShader = nullptr;
        SShaderResource* depthPixelShader = nullptr;
        uint32_t reserved[2] = {0, 0};
        SVertexDeclarationResource* declaration = nullptr;
        // Position only, for the shadow and depth paths, over the same vertex buffer as
        // declaration.
        SVertexDeclarationResource* positionDeclaration = nullptr;
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    // Depends on the flags, so the answer counts only after Read; until then flags is 0 and the
    // block reports opaque.
    bool IsOpaque() const override { return (flags & E_NOT_OPAQUE) == 0; }
    bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override;
    void Setup(SPassContext& context) override;
    void SetupDepth(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    // Uploaded to c6, and only for blocks with E_COLOUR_A.
    float colourA[4] = {1, 1, 1, 0};
    float colourB[3] = {1, 1, 1};
    float colourC[3] = {1.8f, 1.8f, 1.6f};
    // Reaches the vertex shader in c8, or c4 on the depth path, and the pixel shader in c2.w.
    float depthOffset = 0.0f;
    float value = 16.0f;
    uint32_t flags = 0;

private:
    void SetCulling(SPassContext& context) const;
    void DrawTriangles(SPassContext& context);
};

// Null before a kind is built and after the published one is destroyed. The caller does not own
// the result.
CRenderBlockFacade::CRenderBlockTypeFacade* GetFacadeRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeFacadeRenderBlockType();
} // namespace NGraphicsEngine
