#pragma once
// Projectile trails: a world-space triangle list of 24-byte vertices
// (position with a packed colour as fourth float, then u and v) over two
// material textures. The type is not registered with the factory; the
// owner creates it and fills its blocks. Drawing waits for the trail
// shaders: until then the blocks hold their vertices' count only.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>

namespace NGraphicsEngine
{
class CRenderBlockBullet : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 24;

    class CRenderBlockTypeBullet : public CRenderBlockType
    {
    public:
        CRenderBlockTypeBullet() : CRenderBlockType("Bullet") {}
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override { (void)context; }
    };

    explicit CRenderBlockBullet(CRenderBlockTypeBullet& type) : m_type(type) {}
    IRenderBlockType* GetType() const override { return &m_type; }
    void Setup(SPassContext& context) override { (void)context; }
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override
    {
        (void)context;
        (void)instance;
    }

    uint32_t vertexCapacity = 0;
    uint32_t triangleCount = 0;
    float shaderParameter = 0.0f;

private:
    CRenderBlockTypeBullet& m_type;
};
} // namespace NGraphicsEngine
