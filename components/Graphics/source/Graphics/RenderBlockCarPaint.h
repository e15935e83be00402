#pragma once
// Vehicle bodies: two paint colours, a dirt layer and three levels of shader
// detail. CarPaint adds per-instance deformation of up to 256 vertex groups
// and stencil-mask geometry; CarPaintSimple is the same paint without them.
#include "Graphics/DecalUtils.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NModelSystem
{
class CMetaDataDeformLight;
}

namespace NGraphicsEngine
{
class ITextureBase;
struct SRenderInstanceData;
struct SShaderResource;
struct SVertexDeclarationResource;

// The paint parameters both car-paint kinds read from the model file.
class CRenderBlockCarPaintBase : public CRenderBlock
{
public:
    enum EFlags : uint32_t
    {
        E_NO_CULLING = 0x01,
        E_NOT_OPAQUE = 0x02,
        E_BLOCK_COLOURS = 0x08,
        E_DIRT_BY_METADATA = 0x10,
        E_EXTRA_TEXTURES = 0x20,
        E_STENCIL_MASK = 0x40,
        E_ALPHA_TEST = 0x80,
    };
    // The ten 32-bit values of the paint record, in file order.
    static constexpr uint32_t kRecordWords = 10;

    bool IsOpaque() const override { return (flags & E_NOT_OPAQUE) == 0; }

    // What a draw takes from the instance's paint metadata, or the block's
    // own answers without it.
    struct SPaint
    {
        float colour1[4];
        float colour2[4];
        bool usePaintColours = false;
        bool dirt = false;
        uint16_t paintParameter = 0;
        uint32_t lod = 0;
        float paintFactor = 1.0f;
    };
    SPaint PaintOf(const SRenderInstanceData& data) const;
    // Pixel c4..c10 and c14 of a colour draw; answers the shader index of the
    // paint's LOD and dirt, given the index step of each.
    uint32_t UploadPaint(SPassContext& context, const SRenderInstanceData& data, const SPaint& paint,
                         uint32_t lodStep, uint32_t dirtStep) const;

    float colour1[3] = {0.784f, 0.784f, 0.784f};
    float colour2[3] = {0.651f, 0.729f, 0.8275f};
    float paintValueZ = 64.0f;
    float depthOffset = 0.0f;
    float paintValueY = 0.5f;
    uint32_t flags = 0;

protected:
    CRenderBlockCarPaintBase();
    bool ReadPaintRecord(NLibrary::CStream& stream);
    void SetCulling(SPassContext& context) const;
    void SetDepthOffset(SPassContext& context, uint32_t reg = 4) const;
    // sRGB reading of a stage from the gamma mode of a material slot; an
    // empty slot counts as gamma 0.
    void SetGammaSampler(SPassContext& context, int slot, int32_t stage) const;
};

class CRenderBlockCarPaint : public CRenderBlockCarPaintBase
{
public:
    static constexpr uint32_t kStride = 52;
    static constexpr uint32_t kPaintShaders = 12;
    static constexpr const char* kDirtTexture = "car_dirt.dds";
    static constexpr uint32_t kWeightRegister = 20;

    class CRenderBlockTypeCarPaint : public CRenderBlockType
    {
    public:
        CRenderBlockTypeCarPaint();
        ~CRenderBlockTypeCarPaint() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 3; }
        uint32_t GetFlags() const override { return kRenderFlagLitDeformation | kRenderFlagDeformation; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;

        // Index: LOD x 4 + dirt x 2 + deform.
        SShaderResource* paintShaders[kPaintShaders] = {};
        SShaderResource* vertexShader = nullptr;
        SShaderResource* shadowVertexShader = nullptr;
        SShaderResource* depthVertexShader = nullptr;
        SShaderResource* shadowPixelShader = nullptr;
        SShaderResource* depthPixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        std::shared_ptr<ITextureBase> dirtTexture;
    };

    CRenderBlockCarPaint();
    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override;
    CDeformTable* GetDeformTable() const override { return const_cast<CDeformTable*>(&m_table); }
    void Setup(SPassContext& context) override;
    void SetupDepth(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    uint32_t GetDeformationKey() const { return m_key; }

private:
    // Whether the block is bent for this metadata; the weights go up only then.
    bool UploadDeformation(SPassContext& context, NModelSystem::CMetaDataDeformLight& metadata);
    void SetupColourDraw(SPassContext& context, const SRenderInstanceData& data,
                         const NModelSystem::CMetaDataDeformLight& metadata, bool deformed);
    void DrawTriangles(SPassContext& context);

    CDeformTable m_table;
    uint32_t m_key;
};

class CRenderBlockCarPaintSimple : public CRenderBlockCarPaintBase
{
public:
    static constexpr uint32_t kStride = 32;
    static constexpr uint32_t kPaintShaders = 6;

    class CRenderBlockTypeCarPaintSimple : public CRenderBlockType
    {
    public:
        CRenderBlockTypeCarPaintSimple();
        ~CRenderBlockTypeCarPaintSimple() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 3; }
        uint32_t GetFlags() const override { return kRenderFlagTwoTonePaint; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;
        void BindDepthVelocity(SPassContext& context) override;

        // Index: LOD x 2 + dirt.
        SShaderResource* paintShaders[kPaintShaders] = {};
        SShaderResource* vertexShader = nullptr;
        SShaderResource* shadowVertexShader = nullptr;
        SShaderResource* shadowPixelShader = nullptr;
        SShaderResource* depthVertexShader = nullptr;
        SShaderResource* depthPixelShader = nullptr;
        SShaderResource* velocityVertexShader = nullptr;
        SShaderResource* velocityPixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        SVertexDeclarationResource* depthDeclaration = nullptr;
        std::shared_ptr<ITextureBase> dirtTexture;

    private:
        void BindDepthPair(SPassContext& context, SShaderResource* vertex, SShaderResource* pixel);
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override;
    void Setup(SPassContext& context) override;
    void SetupDepth(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    uint32_t reserved = 0;

private:
    void DrawTriangles(SPassContext& context);
};

CRenderBlockCarPaint::CRenderBlockTypeCarPaint* GetCarPaintRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeCarPaintRenderBlockType();
CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple* GetCarPaintSimpleRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeCarPaintSimpleRenderBlockType();
} // namespace NGraphicsEngine
