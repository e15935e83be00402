#pragma once
// The decal manager's decals: a triangle list of 36-byte static decal
// vertices, alpha-blended without depth writes, with an outline shader pair
// for the transparent outline pass. The manager constructs the blocks, fills
// their vertices and writes their triangle count.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

// The pass of transparent outlines, where decals draw their outline texture.
constexpr int32_t kPassModelsOutlineTransparent = -90;

class CRenderBlockDecalSimple : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 36;

    class CRenderBlockTypeDecalSimple : public CRenderBlockType
    {
    public:
        CRenderBlockTypeDecalSimple();
        ~CRenderBlockTypeDecalSimple() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SShaderResource* outlineVertexShader = nullptr;
        SShaderResource* outlinePixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    IRenderBlockType* GetType() const override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // The manager's vertex buffer: dynamic, write-only, in the default pool.
    // False when the block already holds one of at least that many vertices.
    bool EnsureVertexBuffer(uint32_t vertexCount);

    // Written by the owner; 0 draws nothing.
    uint32_t triangleCount = 0;
};

CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple* GetDecalSimpleRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeDecalSimpleRenderBlockType();
} // namespace NGraphicsEngine
