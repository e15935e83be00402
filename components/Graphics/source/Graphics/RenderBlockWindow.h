/*
 * Splits window rendering in two: the nested type class creates the blocks and holds the white
 * texture, vertex declaration and shaders kept once for the kind, while each block carries its own
 * value and flags. Bind on the type and Setup and Draw on the block all work through the pass
 * context handed to them.
 */
#pragma once
// Window glass: alpha-blended panes over the copy of the frame behind them,
// with an environment cube for reflection and the General kind's vertices.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockWindow : public CRenderBlock
{
public:
    enum EFlags : uint32_t
    {
        // Single bits, so both can be set at once: 0x1 | 0x2 = 0x3.
        E_ANIMATED_TEXTURE = 0x1,
        E_CULL_BACK = 0x2,
    };
    static constexpr uint32_t kStride = 40;

    class CRenderBlockTypeWindow : public CRenderBlockType
    {
    public:
        CRenderBlockTypeWindow();
        ~CRenderBlockTypeWindow() override;
        using CRenderBlockType::CreateRenderBlock;
        // Overriding one overload hides the others of that name in the base, so the using line
        // keeps them callable.
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        uint32_t GetPassMembership() const override { return 2; }
        void Bind(SPassContext& context) override;

        std::shared_ptr<ITextureBase> whiteTexture;
        SVertexDeclarationResource* declaration = nullptr;
        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    float windowValue = 10.0f;
    uint32_t flags = 0;

private:
    void ApplyUvStep(SPassContext& context, const CRenderBlockInstance* instance);
    void BindMaterialTextures(SPassContext& context);
};

CRenderBlockWindow::CRenderBlockTypeWindow* GetWindowRenderBlockType();
// The caller owns the result, in the form RegisterRenderBlockType takes over.
std::unique_ptr<IRenderBlockType> MakeWindowRenderBlockType();
} // namespace NGraphicsEngine
