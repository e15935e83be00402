#pragma once
#include "Base/Vector.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;
class ITextureBase;

// Forest silhouettes over one fin cell: a 9 x 9 grid whose points each
// carry a foot and a top vertex, joined into four vertical fins per grid
// cell by the kind's shared index buffer.
class CTerrainRenderBlockForestFin final : public CRenderBlock
{
public:
    static constexpr int kGridSide = 9;
    static constexpr int kVertexCount = 2 * kGridSide * kGridSide;
    static constexpr int kStride = 8;
    static constexpr int kIndexCount = 1536;
    // Fins stand from 15 m below the ground to 30 m above it.
    static constexpr float kFootDepth = 15.0f;
    static constexpr float kTopHeight = 30.0f;
    static constexpr float kWaterLevel = 200.0f;

    class CTerrainRenderBlockForestFinType final : public CRenderBlockType
    {
    public:
        CTerrainRenderBlockForestFinType();
        ~CTerrainRenderBlockForestFinType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SIndexBufferResource* GetIndices() const { return m_indices; }
        bool HasDataTexture() const;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        // Data, fin diffuse, global slopes.
        std::shared_ptr<ITextureBase> textures[3];
        bool disabled = false;

    private:
        SIndexBufferResource* m_indices = nullptr;
    };

    // The 1,536 indices of the shared buffer.
    static void BuildIndices(uint16_t out[kIndexCount]);
    // The 162 vertices of a cell at its corner over ground of the given
    // coarse heights; minimum and maximum are lowered and raised to the
    // fins' feet and tops.
    using THeight = float (*)(const CVector3f& position);
    void BuildVertices(const CVector3f& corner, uint8_t out[kVertexCount * kStride], float& minimum, float& maximum,
                       THeight height) const;

    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    int8_t level = 9;
    CVector3f corner = CVector3f(0.0f, 0.0f, 0.0f);
};

CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType* GetForestFinRenderBlockType();
void CreateForestFinRenderBlockType();
void DestroyForestFinRenderBlockType();
// Fin blocks drawn since the kind's last set-up.
int GetDrawnFinCount();

// Always true: the block's vertex buffer is rebuilt for the cell.
bool InitForestFin(CTerrainRenderBlockForestFin& block, const CVector3f& corner, float& minimum, float& maximum);
} // namespace NGraphicsEngine

// (-16384 + x 2^level, 0, -16384 + z 2^level).
CVector3f GetPatchCellCorner(int32_t level, int32_t x, int32_t z);
