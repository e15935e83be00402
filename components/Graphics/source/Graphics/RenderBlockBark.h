#pragma once
// Tree trunks and branches: an indexed triangle list with a base layer and an
// optional dirt layer, shader variants for point lights, low-resolution
// shadows and water, and a distance fade that blends the trunk out and, in
// the depth passes, dissolves it through alpha-to-coverage.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockBark : public CRenderBlock
{
public:
    enum EFlags : uint32_t
    {
        E_LOW_RES_SHADOWS = 0x1,
        E_WATER = 0x2,
        E_NO_DIRT = 0x4, // compact 32-byte vertices, no dirt textures
    };
    // Added to the landscape's near distance before the zoom divides it.
    static constexpr float kFarOffset = 8.0f;
    // Instances fading below this are not drawn.
    static constexpr float kDrawnFade = 16.0f / 255.0f;

    class CRenderBlockBarkType : public CRenderBlockType
    {
    public:
        CRenderBlockBarkType();
        ~CRenderBlockBarkType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 3; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;
        void BindDepthVelocity(SPassContext& context) override;

        // Vertex: dyn 1, low-res shadows 2, dirt 4; then "Bark_Water",
        // "Bark_Dirt_Water". Pixel: dyn 1, snow 2 (never loaded), low-res
        // shadows 4, dirt 8; then the two water programs.
        SShaderResource* vertexShaders[10] = {};
        SShaderResource* pixelShaders[18] = {};
        SShaderResource* vsShadow = nullptr;
        SShaderResource* vsVelocity = nullptr;
        SShaderResource* psShadow = nullptr;
        SShaderResource* psDepth = nullptr;
        SShaderResource* psVelocity = nullptr;
        SVertexDeclarationResource* compactDeclaration = nullptr;
        SVertexDeclarationResource* fullDeclaration = nullptr;
        SVertexDeclarationResource* positionDeclaration = nullptr;

    private:
        void BindDepthStates(SPassContext& context);
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override;
    void Setup(SPassContext& context) override;
    void SetupDepth(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    // 1 up to the far distance, down to -1 a fade range beyond it.
    static float ComputeDistanceFade(const SPassContext& context, const CMatrix4f& world);
    uint32_t Stride() const { return (flags & E_NO_DIRT) ? 32u : 40u; }

    uint32_t flags = 0;
    uint32_t indexCount = 0;

private:
    void DrawTriangles(SPassContext& context);
};

CRenderBlockBark::CRenderBlockBarkType* GetBarkRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeBarkRenderBlockType();
} // namespace NGraphicsEngine
