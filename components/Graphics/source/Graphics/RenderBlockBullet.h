#pragma once
// Projectile trails: a world-space triangle list of 24-byte vertices
// (position with a packed colour as fourth float, then u and v) over two
// material textures and the frame copy, alpha-blended and alpha-tested. The
// type is not registered with the factory; the owner creates it and fills
// its blocks.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockBullet : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 24;
    // What an owner's trail buffer holds once prepared.
    static constexpr uint32_t kTrailCapacity = 3072;

    class CRenderBlockTypeBullet : public CRenderBlockType
    {
    public:
        CRenderBlockTypeBullet();
        ~CRenderBlockTypeBullet() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    explicit CRenderBlockBullet(CRenderBlockTypeBullet& type) : m_type(type) {}
    IRenderBlockType* GetType() const override { return &m_type; }
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // The owner's preparation: below the trail capacity, the buffer becomes a
    // dynamic one of kTrailCapacity vertices (true); otherwise false and
    // nothing changes.
    bool PrepareTrailBuffer();
    // Locks the whole buffer with discard, copies the vertices (never more
    // than the capacity) and sets the triangle count. False without a buffer.
    bool FillTrailBuffer(const void* vertices, uint32_t vertexCount);

    uint32_t vertexCapacity = 0;
    uint32_t triangleCount = 0;
    float shaderParameter = 0.0f;

private:
    CRenderBlockTypeBullet& m_type;
};
} // namespace NGraphicsEngine
