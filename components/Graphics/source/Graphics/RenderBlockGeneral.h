/*
 * Splits a static mesh's draw state between two objects. The nested type object holds the shaders,
 * vertex declarations and shared textures, and its Bind methods take a pass context without any
 * instance. The block holds its own flags, masks and scalars, and its Setup and Draw methods work
 * per block and per instance. Depth passes have their own BindDepth, SetupDepth and DrawDepth
 * beside the colour ones, so a change to how vertices are placed usually concerns both sets.
 */
#pragma once
// The kind most static models use: an indexed triangle list with up to four
// material textures, specular lighting, optional alpha blending or testing,
// snow cover, channel masks and UV animation.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
// Only pointers to these types appear below, and a shared_ptr member can be declared on an
// incomplete type, so no further includes are needed.
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;

// Pass ids the kind treats apart.
constexpr int32_t kPassDepth = 1;
constexpr int32_t kPassDepthVelocity = 2;
constexpr int32_t kPassCullModelsDepth = 32;
constexpr int32_t kPassModelsOutline = 73;

class CRenderBlockGeneral : public CRenderBlock
{
public:
    // Each value is a single bit and they combine with OR: 0x102 is blending plus alpha testing.
    // Bits 0x008 and 0x010 have no name here.
    enum EFlags : uint32_t
    {
        E_NO_CULLING = 0x001,
        E_ALPHA = 0x002,
        E_ADDITIVE = 0x004,
        E_CHANNEL_TEXTURES = 0x020,
        E_SNOW = 0x040,
        E_ANIMATED_TEXTURE = 0x080,
        E_ALPHA_TEST = 0x100,
        E_CHANNEL_AO = 0x200,
    };

    class CRenderBlockTypeGeneral : public CRenderBlockType
    {
    public:
        CRenderBlockTypeGeneral();
        ~CRenderBlockTypeGeneral() override;
        using CRenderBlockType::CreateRenderBlock;
        // This override would hide the base class's other CreateRenderBlock overloads; the using
        // line above keeps them callable.
        IRenderBlock* CreateRenderBlock() override;
        // A bit mask with the two lowest bits set, 1 | 2. The halo kind returns 2, so the two
        // kinds share only the second bit.
        uint32_t GetPassMembership() const override { return 3; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;
        void BindDepthVelocity(SPassContext& context) override;

        std::shared_ptr<ITextureBase> whiteTexture;
        std::shared_ptr<ITextureBase> snowTexture;
        std::shared_ptr<ITextureBase> snowMaskTexture;
        // Raw pointers, unlike the textures above: destroying the type object does not release
        // what they point to, so any release has to be explicit.
        SShaderResource* vsGeneral = nullptr;
        SShaderResource* vsTex0Shadow = nullptr;
        SShaderResource* vsRenderShadow = nullptr;
        SShaderResource* vsPreZNoTex = nullptr;
        SShaderResource* vsPreZ = nullptr;
        SShaderResource* vsPreZVelocityNoTex = nullptr;
        SShaderResource* vsPreZVelocity = nullptr;
        SShaderResource* vsOutline = nullptr;
        SShaderResource* psGeneral = nullptr;
        SShaderResource* psTex0Shadow = nullptr;
        SShaderResource* psRenderShadow = nullptr;
        SShaderResource* psDepth = nullptr;
        SShaderResource* psDepthAlphaTest = nullptr;
        SShaderResource* psVelocityNoTex = nullptr;
        SShaderResource* psVelocity = nullptr;
        SShaderResource* psOutline = nullptr;
        SVertexDeclarationResource* fullDeclaration = nullptr;
        SVertexDeclarationResource* positionUvDeclaration = nullptr;

    private:
        void BindSamplerZero(SPassContext& context, int32_t srgb);
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    // Only E_ALPHA counts. Flags of 0x100 (alpha test) or 0x004 (additive) alone still report
    // opaque, while 0x002 does not.
    bool IsOpaque() const override { return (flags & E_ALPHA) == 0; }
    bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override;
    void Setup(SPassContext& context) override;
    void SetupDepth(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    // Each three-float mask and the float after it fill 16 bytes together, the size of one
    // four-float shader constant.
    float channelTextureMask[3] = {0, 0, 0};
    float useChannelTextures = 0.0f;
    float channelAOMask[3] = {0, 0, 0};
    float useChannelAO = 0.0f;
    float depthOffset = 0.0f;
    float specularPower = 16.0f;
    // A new block starts with 0x040 alone, so it reports opaque until E_ALPHA is set.
    uint32_t flags = E_SNOW;

private:
    void ApplyUvStep(SPassContext& context, const CRenderBlockInstance* instance);
    void BindMaterialTexture(SPassContext& context, int slot, int stage);
    // A mirroring transform reverses the winding of triangles on screen, so the flags alone cannot
    // settle which face to cull.
    void SetCulling(SPassContext& context, bool mirrored) const;
    void DrawTriangles(SPassContext& context);
    bool FinishBuffers();
};

// The kind's object while the factory holds it.
CRenderBlockGeneral::CRenderBlockTypeGeneral* GetGeneralRenderBlockType();
// The caller receives sole ownership. The pointer from the getter above owns nothing and must not
// be deleted.
std::unique_ptr<IRenderBlockType> MakeGeneralRenderBlockType();
} // namespace NGraphicsEngine
