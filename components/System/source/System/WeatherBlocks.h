#pragma once
// The weather's cloud blocks as the weather fills them: the billboard block
// keeps its vertices, indices, cloud colours and lightning lights; the cirrus
// block its colours and layer. Neither has a kind of its own yet, so a pass
// given their instances draws nothing.
#include "Base/Vector.h"
#include "Graphics/RenderBlock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;

class CRenderBlockClouds : public CRenderBlock
{
public:
    struct SPointLight
    {
        CVector3f position;
        float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    IRenderBlockType* GetType() const override { return nullptr; }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

    // Room for `quads` billboards of 8 vertices of `stride` bytes, and their
    // 12 indices each; false when the memory is not there.
    bool Allocate(uint32_t quads, uint32_t stride);

    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    std::shared_ptr<ITextureBase> texture;
    float cloudColours[2][4] = {};
    SPointLight lights[3];
    float overcast = 0.0f;
    uint32_t vertexCount = 0;
    uint32_t primitiveCount = 0;
};

class CRenderBlockCirrusClouds : public CRenderBlock
{
public:
    IRenderBlockType* GetType() const override { return nullptr; }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

    void SetUp(float newTiling, float newExtent, float newHeight, float newFadeHeight)
    {
        tiling = newTiling;
        extent = newExtent;
        height = newHeight;
        fadeHeight = newFadeHeight;
    }
    // The layer drifts with the base wind.
    void Update(float windX, float windZ, float step)
    {
        scroll[0] += windX * step;
        scroll[1] += windZ * step;
    }

    float colours[2][4] = {};
    float tiling = 0.0f;
    float extent = 0.0f;
    float height = 0.0f;
    float fadeHeight = 0.0f;
    float scroll[2] = {0.0f, 0.0f};
};
} // namespace NGraphicsEngine
