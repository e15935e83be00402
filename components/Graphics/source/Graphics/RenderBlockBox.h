#pragma once
// An untextured indexed triangle mesh of four-float positions, read from
// model files. Its body has no material and no sort key.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockBox : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 16;

    class CRenderBlockTypeBox : public CRenderBlockType
    {
    public:
        CRenderBlockTypeBox();
        ~CRenderBlockTypeBox() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
};

CRenderBlockBox::CRenderBlockTypeBox* GetBoxRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeBoxRenderBlockType();
} // namespace NGraphicsEngine
