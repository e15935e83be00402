#pragma once
// A screen-space triangle strip sampling two textures. Its owner writes the
// vertices: position (x, y) and two texture-coordinate pairs each.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlock2DTex2 : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 24;

    class CRenderBlockType2DTex2 : public CRenderBlockType
    {
    public:
        CRenderBlockType2DTex2();
        ~CRenderBlockType2DTex2() override;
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

    // Held for owners; no operation of the kind reads it.
    bool ownerFlag = false;
};

CRenderBlock2DTex2::CRenderBlockType2DTex2* Get2DTex2RenderBlockType();
std::unique_ptr<IRenderBlockType> Make2DTex2RenderBlockType();
} // namespace NGraphicsEngine
