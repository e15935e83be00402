#pragma once
// Static geometry stored pre-merged for model batches. An owning block holds
// the merged vertex and index buffers and draws nothing; a sharing block holds
// pieces (a 3 x 4 transform and an index range each) and draws them from the
// buffers of the owning block with its merge index, which the batch hands it.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;

// 52 bytes, the same in files and in memory.
struct SMergedPiece
{
    float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    uint16_t startIndex = 0;
    uint16_t triangleCount = 0;
};
static_assert(sizeof(SMergedPiece) == 52);

class CRenderBlockMerged : public CRenderBlock
{
public:
    class CRenderBlockTypeMerged : public CRenderBlockType
    {
    public:
        CRenderBlockTypeMerged();
        ~CRenderBlockTypeMerged() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vsMerged = nullptr;
        SShaderResource* psMerged = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        SShaderResource* vsShadow = nullptr;
        SShaderResource* psShadow = nullptr;
        SVertexDeclarationResource* shadowDeclaration = nullptr;
        std::shared_ptr<ITextureBase> whiteTexture;
    };

    CRenderBlockMerged() = default;
    // A sharing block lets go of the borrowed buffers first: their owner frees them.
    ~CRenderBlockMerged() override;
    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // A sharing block borrows the owner's buffers; null clears them.
    void ShareBuffers(const CRenderBlockMerged* owner);
    bool OwnsBuffers() const { return ownsBuffers != 0; }

    std::vector<SMergedPiece> pieces;
    uint32_t mergeIndex = 0;
    uint8_t ownsBuffers = 0;
};

CRenderBlockMerged::CRenderBlockTypeMerged* GetMergedRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeMergedRenderBlockType();
} // namespace NGraphicsEngine
