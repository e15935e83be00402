#pragma once
// The kind of skinned characters: an indexed triangle list in two streams
// whose vertices are blended by up to four bones, drawn in skin batches with
// a bone palette each. Eye-gloss blocks fade with the distance; paper-doll
// metadata replaces or hides textures and counts visible pixels.
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockSkinnedGeneral : public CRenderBlock
{
public:
    enum EShader
    {
        E_SHADER_GENERAL,
        E_SHADER_DEPTH,
        E_SHADER_OUTLINE,
        E_SHADER_EYE_GLOSS,
        E_SHADER_UNUSED,
        E_SHADER_COUNT
    };
    static constexpr uint32_t kFlagNotOpaque = 0x4;
    static constexpr uint32_t kFlagNoCulling = 0x10000;
    static constexpr uint8_t kLowNoCulling = 1;
    static constexpr uint8_t kLowEyeGloss = 4;
    static constexpr uint32_t kStride = 20;
    // Stream 0: the position, then the blend weights and indices (the declaration's order).
    static constexpr uint32_t kWeightsOffset = 12;
    static constexpr uint32_t kIndicesOffset = 16;

    class CRenderBlockTypeSkinnedGeneral : public CRenderBlockType
    {
    public:
        CRenderBlockTypeSkinnedGeneral();
        ~CRenderBlockTypeSkinnedGeneral() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 3; }
        uint32_t GetFlags() const override { return kRenderFlagSkinning; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;

        SShaderResource* vertexShaders[E_SHADER_COUNT] = {};
        SShaderResource* pixelShaders[E_SHADER_COUNT] = {};
        SVertexDeclarationResource* declaration = nullptr;
        // The kind's first block read and first draw have been reported.
        bool readReported = false;
        bool drawReported = false;
    };

    CRenderBlockSkinnedGeneral() = default;
    ~CRenderBlockSkinnedGeneral() override;
    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool IsOpaque() const override { return (flags & kFlagNotOpaque) == 0; }
    SVertexBufferResource* GetVertexBuffer(int stream) const override;
    bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override;
    bool GetBlendElements(uint32_t& weightsOffset, uint32_t& indicesOffset) const override
    {
        weightsOffset = kWeightsOffset;
        indicesOffset = kIndicesOffset;
        return true;
    }
    bool IsValid() const override { return m_vertexBuffer && m_secondBuffer; }
    void Setup(SPassContext& context) override;
    void SetupDepth(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    bool IsEyeGloss() const { return (flags & 0xFF) == kLowEyeGloss; }
    bool CullsNothing() const { return (flags & 0xFF) == kLowNoCulling || (flags & kFlagNoCulling) != 0; }

    uint32_t flags = 0;
    // A, D, E and F are kept for their users; B and C feed pixel constant c10.
    float valueA = 10.0f;
    float valueB = 1.0f;
    float valueC = 10.0f;
    float valueD = 1.0f;
    float valueE = 1.0f;
    float valueF = 1.0f;
    std::vector<CSkinBatch> skinBatches;
    // The block's record number in its LOD's file, and its occlusion query.
    uint32_t modelIndex = 0;

private:
    void SetCulling(SPassContext& context) const;
    // Paper-doll hiding and replacement: false when the block is hidden.
    bool ApplyPaperDoll(SPassContext& context, const CRenderBlockInstance& instance, bool allStages,
                        float colour[4]);
    void DrawBatches(SPassContext& context, const CRenderBlockInstance& instance);
    // The vertices both streams hold.
    uint32_t SharedVertexCount() const;

    SVertexBufferResource* m_secondBuffer = nullptr;
    uint32_t m_highestIndex = 0;
};

CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral* GetSkinnedGeneralRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeSkinnedGeneralRenderBlockType();
} // namespace NGraphicsEngine
