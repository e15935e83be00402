#pragma once
// Every bird and insect of a frame in one draw: a dynamic triangle list of
// 24-byte vertices (position, u, v and a packed normal) that its owner
// refills each frame on the main thread, alpha-tested and blended, drawn
// from both sides.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

struct SCreatureVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float packedNormal = 0.0f;
};
static_assert(sizeof(SCreatureVertex) == 24, "creature vertices are 24 bytes");

class CCreatureRenderBlock : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = sizeof(SCreatureVertex);

    class CCreatureRenderBlockType : public CRenderBlockType
    {
    public:
        CCreatureRenderBlockType();
        ~CCreatureRenderBlockType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return true; }
        uint32_t GetPassMembership() const override { return 2; }
        void Bind(SPassContext& context) override { BindStates(context); }
        void BindStates(SPassContext& context);

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    CCreatureRenderBlock() = default;
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext& context) override { BindMaterial(context); }
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // Releases an old buffer; a dynamic write-only one of vertexCount
    // vertices. False when none could be made (no device).
    bool CreateVertexBuffer(uint32_t vertexCount);
    // The whole buffer, discarded; null without a buffer.
    SCreatureVertex* LockVertices();
    void UnlockVertices();
    void BindMaterial(SPassContext& context);

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t primitiveCount = 0;
    // Draws actually issued, for the owner's frame statistics.
    uint32_t drawCount = 0;

private:
    uint32_t m_capacity = 0;
};

CCreatureRenderBlock::CCreatureRenderBlockType* GetCreatureRenderBlockType();
// The creature manager makes the kind and registers it when it starts.
std::unique_ptr<IRenderBlockType> MakeCreatureRenderBlockType();
} // namespace NGraphicsEngine
