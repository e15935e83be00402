#pragma once
#include "System/Landscape/VegetationPatch.h"

#include <memory>

namespace NGraphicsEngine
{
class CCamera;
class CRenderBlockInstance;
class CTerrainRenderBlockForestFin;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// A 512 m cell of the fin ring: the forest silhouettes standing over it.
class CVegetationPatchFins final : public CVegetationCell
{
public:
    static constexpr int32_t kLevel = 9;
    static constexpr float kWaterLevel = 200.0f;

    CVegetationPatchFins();
    ~CVegetationPatchFins() override;
    CVegetationPatchFins(const CVegetationPatchFins&) = delete;
    CVegetationPatchFins& operator=(const CVegetationPatchFins&) = delete;

    // Builds the fins of cell (x, z); the box follows their feet and tops.
    void Build(int32_t cellX, int32_t cellZ);
    // To the fin pass when seen and standing above the water; whether it was.
    bool Draw(const NGraphicsEngine::CCamera& camera);
    // Whether the fins rise above the water at all.
    bool IsAboveWater() const { return boxMax[1] > kWaterLevel; }

    NGraphicsEngine::CTerrainRenderBlockForestFin& GetBlock() const { return *m_block; }

    float boxMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float boxMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    int8_t level = kLevel;

private:
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_frame;
    std::unique_ptr<NGraphicsEngine::CTerrainRenderBlockForestFin> m_block;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
};
