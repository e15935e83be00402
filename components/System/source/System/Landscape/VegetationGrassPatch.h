#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "System/Landscape/VegetationPatch.h"

#include <cstdint>
#include <memory>

struct SGrassType;
class CVegetationSet;

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;
struct SRenderInstanceData;
class ITextureBase;
class CCamera;

// One 8 m grass cell's slice of the grass kind's shared buffers: up to
// three crossed blades per spot, written in four interleaved density
// passes; the pass counts are running triangle totals.
class CRenderBlockGrass final : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 12;
    static constexpr int kBladesPerSpot = 3;
    // Every blade is one quad of the shared index pattern.
    static constexpr int kVerticesPerBlade = 4;
    static constexpr int kTrianglesPerBlade = 2;

    class CRenderBlockGrassType final : public CRenderBlockType
    {
    public:
        // Shared buffers for side x side cells of blades x blades spots.
        CRenderBlockGrassType(int32_t ringSide, int32_t blades);
        ~CRenderBlockGrassType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        int32_t GetRingSide() const { return m_ringSide; }
        int32_t GetBlades() const { return m_blades; }
        SVertexBufferResource* GetVertices() const { return m_vertices; }
        SIndexBufferResource* GetIndices() const { return m_indices; }
        float GetPhase() const { return m_phase; }

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;

    private:
        int32_t m_ringSide;
        int32_t m_blades;
        SVertexBufferResource* m_vertices = nullptr;
        SIndexBufferResource* m_indices = nullptr;
        float m_phase = 0.0f;
        // The first frame with more than one bender says where they stand.
        bool m_bendersReported = false;
    };

    IRenderBlockType* GetType() const override;
    bool IsOpaque() const override { return true; }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // The density level a camera at this squared distance from the box
    // centre draws: 0 (first pass only) to 3 (all four).
    int ChooseLevel(float distanceSquared) const;
    float BoxRadiusSquared() const;
    void BoxCentre(float centre[3]) const;

    int32_t firstVertex = 0;
    int32_t firstIndex = 0;
    float box[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    int16_t passCounts[4] = {0, 0, 0, 0};
    // The cell's frame: its packed positions decode into it.
    CMatrix4f world;
};
CRenderBlockGrass::CRenderBlockGrassType* GetGrassRenderBlockType();
void CreateGrassRenderBlockType(int32_t ringSide, int32_t blades);
void DestroyGrassRenderBlockType();
} // namespace NGraphicsEngine

// Up to five points a frame (the player, nearby animals) push the grass
// aside. False, and nothing added, once five are in or for a point or radius
// that is not a number; callers may run on jobs.
bool AddGrassBender(const CVector3f& position, float radius);
// How many this frame holds so far.
int GetGrassBenderCount();
// The count and entries {x, z, radius} of a frame parity.
int GetGrassBenders(uint32_t parity, float out[5][3]);
void ClearGrassBenders(uint32_t parity);

// One 8 m grass cell of the grass ring.
class CVegetationGrassPatch final : public CVegetationCell
{
public:
    static constexpr float kCellSize = 8.0f;
    static constexpr float kMargin = 0.8f;
    static constexpr float kWaterLevel = 200.0f;

    explicit CVegetationGrassPatch(size_t slot);
    ~CVegetationGrassPatch() override;
    CVegetationGrassPatch(const CVegetationGrassPatch&) = delete;
    CVegetationGrassPatch& operator=(const CVegetationGrassPatch&) = delete;

    // Grows the cell at (x, z) whose corner is given, into its slice.
    void Create(int32_t cellX, int32_t cellZ, const CVector3f& corner);
    // Adds the cell to the grass pass when it has blades, is seen and near;
    // whether it was added.
    bool Draw(const NGraphicsEngine::CCamera& camera);

    // The blades' vertices are written here, 12 bytes each; the number of
    // vertices written is returned. With no buffer a scratch slice of the
    // size the cell may fill stands in (tests read it).
    uint32_t Build(int32_t cellX, int32_t cellZ, const CVector3f& corner, uint8_t* out, uint32_t capacity);

    NGraphicsEngine::CRenderBlockGrass& GetBlock() { return *m_block; }
    const NGraphicsEngine::CRenderBlockGrass& GetBlock() const { return *m_block; }
    // Generator values taken by the last build.
    uint32_t generatorDraws = 0;
    int32_t zone = -1;

private:
    std::unique_ptr<NGraphicsEngine::CRenderBlockGrass> m_block;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_instanceData;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
};
