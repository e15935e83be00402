#pragma once
// The roads and paths the road system lays along splines: one triangle strip
// per block, refilled whole by the road system and drawn alpha-tested and
// blended over the terrain. The road system makes and registers the kind.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cfloat>
#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;
class ITextureBase;

// Position, texture coordinate, and two colours as normalised bytes.
struct SSplineRoadVertex
{
    float position[3];
    float uv[2];
    uint8_t colour0[4];
    uint8_t colour1[4];
};
static_assert(sizeof(SSplineRoadVertex) == 28, "spline road vertices are 28 bytes");

// The pass whose stencil marks road pixels.
constexpr int32_t kRoadStencilPass = 17;

class CRenderBlockSplineRoad : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 28;

    class CRenderBlockTypeSplineRoad : public CRenderBlockType
    {
    public:
        CRenderBlockTypeSplineRoad();
        ~CRenderBlockTypeSplineRoad() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        // Bound to stage 3 outside the stencil pass; set by the road system.
        std::shared_ptr<ITextureBase> sharedTexture;
        SVertexDeclarationResource* fullDeclaration = nullptr;
        SVertexDeclarationResource* reducedDeclaration = nullptr;
        SShaderResource* splineRoadVertex = nullptr;
        SShaderResource* splineRoadPixel = nullptr;
        SShaderResource* dirtRoadVertex = nullptr;
        SShaderResource* dirtRoadPixel = nullptr;
        SShaderResource* simpleVertex = nullptr;
        SShaderResource* simplePixel = nullptr;

    private:
        void BindStencil(SPassContext& context) const;
        void BindColour(SPassContext& context) const;
    };

    CRenderBlockSplineRoad();
    IRenderBlockType* GetType() const override;
    // Blocks come only from the road system.
    bool CreateFromGeneric(const CGenericRenderBlock&) override { return true; }
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // Detail C takes the common texture; material slot 0 the material texture.
    void SetTextures(const std::shared_ptr<ITextureBase>& common,
                     const std::shared_ptr<ITextureBase>& material,
                     const std::shared_ptr<ITextureBase>& detailD,
                     const std::shared_ptr<ITextureBase>& detailA,
                     const std::shared_ptr<ITextureBase>& detailB);
    // A new buffer of exactly count vertices on every call (none for 0); the
    // strip has count - 2 triangles. A null array with a count is refused.
    bool SetVertices(uint32_t count, const SSplineRoadVertex* vertices);
    uint32_t GetPrimitiveCount() const { return m_primitiveCount; }

    std::shared_ptr<ITextureBase> detailA; // stage 4
    std::shared_ptr<ITextureBase> detailB; // stage 2
    std::shared_ptr<ITextureBase> detailC; // stage 1
    std::shared_ptr<ITextureBase> detailD; // stage 5
    // Below 0 the detailed road; 0 and above (the width category) a dirt road.
    int32_t variant = 0;
    float boundsMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float boundsMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};

private:
    uint32_t m_primitiveCount = 0;
};

CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad* GetSplineRoadRenderBlockType();
} // namespace NGraphicsEngine
