#pragma once
#include "Base/AppSystem.h"
#include "System/Landscape/StreamPatch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPathManager;
class CVector3f;
class CTerrainMap;
class CPfxHeightFieldInstance;

// A ground material; the material byte of a terrain sample indexes a table
// of 256 of them.
struct STerrainMaterial
{
    enum EFlags : uint32_t
    {
        E_FLAG_SMOKE = 1u << 0,
        E_FLAG_GROUND_HAZE = 1u << 2,
    };

    int32_t material = 0;
    // The ground's own name ("Grass", ...): what grows or runs on it asks.
    std::string name;
    uint32_t metaMaterial = 0;
    int32_t metaIndex = 0;
    std::string vegetationSet;
    int32_t roadCost = 0;
    int32_t road = 0;
    int32_t gameMaterial = 0;
    int32_t displacementMap = 0;
    float displacementStrength = 0.0f;
    float displacementBias = 0.0f;
    uint32_t flags = 0;
};

namespace NTerrainMap
{
constexpr int kSamplesPerSide = 132;
constexpr int kSampleCount = kSamplesPerSide * kSamplesPerSide;
constexpr int kGlobalSide = 512;
constexpr int kDisplacementSide = 256;
constexpr int kDisplacementMapCount = 4;
constexpr int kMaterialCount = 256;
// A stored height h is h x 2200 / 65535 metres.
constexpr float kHeightUnit = static_cast<float>(2200.0 / 65535.0);

// Samples are kept in 4 x 4 tiles, 33 tiles to a row.
inline int SampleIndex(int i, int j) { return (i & 3) + 4 * ((j & 3) + (i & ~3) + 33 * (j & ~3)); }
// Displacement texels are kept in 4 x 4 tiles, 64 tiles to a row.
inline int TexelIndex(int u, int v) { return (u & 3) + 4 * ((v & 3) + (u & ~3) + 64 * (v & ~3)); }
} // namespace NTerrainMap

// Heights and material numbers of one resident patch: 132 x 132 samples 4 m
// apart, from 8 m before the patch to 4 m past it.
class CTerrainMapStreamPatchGame final : public CStreamPatchBase
{
public:
    CTerrainMapStreamPatchGame();
    ~CTerrainMapStreamPatchGame() override;
    CTerrainMapStreamPatchGame(const CTerrainMapStreamPatchGame&) = delete;
    CTerrainMapStreamPatchGame& operator=(const CTerrainMapStreamPatchGame&) = delete;
    // A new ground collision for the patch first (when there is a physics
    // world), then the heights and materials it reads lazily.
    bool Read(NLibrary::CStream& stream) override;
    // Replaces the patch's ground collision; none without a map or a physics system.
    void CreateHeightField();

    uint16_t Height(int i, int j) const { return heights[NTerrainMap::SampleIndex(i, j)]; }
    uint8_t Material(int i, int j) const { return materials[NTerrainMap::SampleIndex(i, j)]; }

    std::array<uint8_t, NTerrainMap::kSampleCount> materials;
    std::array<uint16_t, NTerrainMap::kSampleCount> heights;
    // The map that owns the record; its height routine feeds the collision.
    const CTerrainMap* map = nullptr;
    std::shared_ptr<CPfxHeightFieldInstance> heightField;
};

// The terrain heights and ground materials of the resident window, a coarse
// height map of the whole world, the material table and the run-time
// displacement maps. Queries read without a lock: patch sections are written
// on the main thread when a patch arrives.
class CTerrainMap final : public CSingle<CTerrainMap>, public CStreamPatchHandler<CTerrainMapStreamPatchGame>
{
public:
    // Reseeds the run-time generator with 0 and draws 240 numbers, then reads
    // the displacement maps and the material table through the paths (none
    // without a path manager).
    CTerrainMap(CStreamPatchManagerBase* manager, const CPathManager* paths);

    float GetTerrainHeight(const CVector3f& position) const;
    CVector3f GetTerrainNormal(const CVector3f& position) const;
    float GetTerrainGridHeight(const CVector3f& position) const;
    CVector3f GetTerrainGridNormal(const CVector3f& position) const;
    float GetTerrainSampleHeight(const CVector3f& position) const;
    // The same two, answered by the patch that holds the anchor, its border
    // samples included: a render block's far edge lies on the next patch,
    // which need not be resident yet when the block is built.
    float GetTerrainHeightIn(const CVector3f& anchor, const CVector3f& position) const;
    float GetTerrainSampleHeightIn(const CVector3f& anchor, const CVector3f& position) const;
    const STerrainMaterial* GetTerrainMaterial(const CVector3f& position) const;
    float GetCoarseTerrainHeight(const CVector3f& position) const;

    // Height at local metres (0..512) of one patch record.
    float GetPatchHeight(const CTerrainMapStreamPatchGame& record, float x, float z) const;
    // GetPatchHeight at every whole metre (0..xCount-1, 0..zCount-1), z rows
    // of x; the same values, without looking the cell up again per sample.
    void GetPatchHeightRows(const CTerrainMapStreamPatchGame& record, int xCount, int zCount, float* out) const;
    // Material of cell corner (i, j), clamped into the sample grid.
    const STerrainMaterial* GetSampleMaterial(const CTerrainMapStreamPatchGame& record, int i, int j) const;
    float GetRTDisplacement(const STerrainMaterial& material, int u, int v) const;

    // The world file's global height map; a short file keeps what arrived.
    bool ReadGlobal(NLibrary::CStream& stream);
    void LoadRTDisplacementMaps(const CPathManager& paths);
    void ReadClimateMaterials(const CPathManager& paths, const char* name);

    const STerrainMaterial& GetMaterial(int index) const { return m_materials[index]; }
    uint16_t GetGlobalHeight(int gx, int gz) const { return m_global[(gx & 511) + 512 * (gz & 511)]; }
    uint8_t GetDisplacementTexel(int map, int u, int v) const
    {
        return m_displacement[map][NTerrainMap::TexelIndex(u & 255, v & 255)];
    }
    // For tests and tools that build a map without files.
    void SetDisplacementTexel(int map, int u, int v, uint8_t value)
    {
        m_displacement[map][NTerrainMap::TexelIndex(u & 255, v & 255)] = value;
    }
    STerrainMaterial& EditMaterial(int index) { return m_materials[index]; }

private:
    void ResetMaterials();
    const CTerrainMapStreamPatchGame& RecordAt(int px, int pz) const { return GetPatchAt(px, pz); }

    std::vector<uint16_t> m_global;
    std::array<STerrainMaterial, NTerrainMap::kMaterialCount> m_materials;
    std::array<std::vector<uint8_t>, NTerrainMap::kDisplacementMapCount> m_displacement;
};

// The queries of the landscape's terrain map; 0, flat or a default material
// without one.
float GetTerrainHeight(const CVector3f& position);
CVector3f GetTerrainNormal(const CVector3f& position);
float GetTerrainGridHeight(const CVector3f& position);
CVector3f GetTerrainGridNormal(const CVector3f& position);
float GetTerrainSampleHeight(const CVector3f& position);
float GetTerrainHeightIn(const CVector3f& anchor, const CVector3f& position);
float GetTerrainSampleHeightIn(const CVector3f& anchor, const CVector3f& position);
const STerrainMaterial* GetTerrainMaterial(const CVector3f& position);
float GetCoarseTerrainHeight(const CVector3f& position);
