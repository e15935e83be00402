/*
 * Owns the render block, frame data and render instance that draw the forest silhouettes of one
 * grid cell, and refills the block whenever the cell is built for new coordinates. Build has to
 * come before Draw, because the box starts inverted and its top of -FLT_MAX fails the water test.
 * At the end the three objects go to deferred release queues instead of being destroyed on the
 * spot.
 */
#include "System/Landscape/VegetationPatchFins.h"

#include "Base/Profiler.h"
#include "Graphics/Camera.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "System/Landscape/TerrainRenderBlockForestFin.h"
#include "System/Landscape/VegetationModel.h"

CVegetationPatchFins::CVegetationPatchFins()
{
    PROFILE_SCOPE("CVegetationPatchFins::CVegetationPatchFins", "LANDSCAPE");
    m_frame = std::make_shared<NGraphicsEngine::SRenderInstanceData>();
    m_block = std::make_unique<NGraphicsEngine::CTerrainRenderBlockForestFin>();
    m_block->level = kLevel;
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (m_instance)
    {
        m_instance->SetRenderBlock(m_block.get());
        m_instance->SetRenderData(m_frame.get());
    }
}

// The instance was given plain pointers to the block and the frame, so it is queued ahead of both.
// Without an engine, the smart pointers destroy block and frame themselves.
CVegetationPatchFins::~CVegetationPatchFins()
{
    if (m_instance)
        NGraphicsEngine::QueueInstanceRelease(m_instance);
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        engine->QueueRenderBlockRelease(m_block.release());
        std::shared_ptr<void> held = std::move(m_frame);
        engine->QueueSharedRelease(held);
    }
}

void CVegetationPatchFins::Build(int32_t cellX, int32_t cellZ)
{
    x = cellX;
    z = cellZ;
    const CVector3f corner = GetPatchCellCorner(kLevel, cellX, cellZ);
    // The range starts inverted, low end at 2200 and high end at 0. If InitForestFin leaves it
    // untouched, the top of 0 lies below kWaterLevel and Draw skips the cell.
    float minimum = 2200.0f, maximum = 0.0f;
    NGraphicsEngine::InitForestFin(*m_block, corner, minimum, maximum);
    // The level is the power of two of the cell's side: 1 << 9 gives 512.
    const float size = float(1 << kLevel);
    boxMin[0] = corner.x;
    boxMin[1] = minimum;
    boxMin[2] = corner.z;
    boxMax[0] = corner.x + size;
    boxMax[1] = maximum;
    boxMax[2] = corner.z + size;
}

bool CVegetationPatchFins::Draw(const NGraphicsEngine::CCamera& camera)
{
    NGraphicsEngine::CRenderPass* pass = GetVegetationPasses().fins;
    const float box[6] = {boxMin[0], boxMin[1], boxMin[2], boxMax[0], boxMax[1], boxMax[2]};
    if (!pass || !m_instance || !IsAboveWater() || !camera.IsAABBVisible(box))
        return false;
    pass->AddInstanceToPass(m_instance);
    return true;
}
