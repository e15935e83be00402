#pragma once
// Camera-facing quads: every vertex carries the centre of its quad and a
// corner offset, and the vertex shader spreads the quad in the camera's plane.
// BillboardFoliage draws the leaf and grass cards of vegetation models; the
// animated character billboard is a block the character system fills.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SRenderInstanceData;
struct SVertexDeclarationResource;

class CRenderBlockBillboardFoliage : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 28;

    class CRenderBlockTypeBillboardFoliage : public CRenderBlockType
    {
    public:
        CRenderBlockTypeBillboardFoliage();
        ~CRenderBlockTypeBillboardFoliage() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 3; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* vsShadow = nullptr;
        SShaderResource* pixelShader = nullptr;
        SShaderResource* psShadow = nullptr;
        SVertexDeclarationResource* declaration = nullptr;

    private:
        void BindWith(SPassContext& context, bool shadowShaders);
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    uint32_t reserved[4] = {};
    float centre[3] = {0, 0, 0};
    uint32_t indexCount = 0;

private:
    void SetCameraConstants(SPassContext& context, const SRenderInstanceData& data, bool withCentre);
};

// A billboard of a character: 36-byte vertices (position, (1, 0, 0),
// (1, 1, 1)) drawn once its owner says how many triangles to draw.
class CRenderBlockAnimatedBillboardCharacter : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 36;

    // Its own type: it takes a place in the passes but is not registered,
    // as no model file names it. Made with the first block while the
    // BillboardFoliage kind is there, dropped with that kind.
    class CRenderBlockTypeAnimatedBillboardCharacter : public CRenderBlockType
    {
    public:
        CRenderBlockTypeAnimatedBillboardCharacter();
        ~CRenderBlockTypeAnimatedBillboardCharacter() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    CRenderBlockAnimatedBillboardCharacter();
    IRenderBlockType* GetType() const override;
    uint32_t GetVertexCount() const override { return vertexCount; }
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    uint32_t reserved = 0;
    float tint[4] = {1, 1, 1, 1};
    uint32_t vertexCount = 0;   // set by the owner
    uint32_t triangleCount = 0; // set by the owner; 0 draws nothing
};

CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage* GetBillboardFoliageRenderBlockType();
CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter*
GetAnimatedBillboardCharacterType();
std::unique_ptr<IRenderBlockType> MakeBillboardFoliageRenderBlockType();
} // namespace NGraphicsEngine
