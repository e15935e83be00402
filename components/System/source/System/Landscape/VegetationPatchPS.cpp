/*
 * Collects the trees of one cell as top and trunk impostor cards and submits them to the camera
 * and shadow passes. A refill runs in a fixed order: PrePlace empties the blocks and sets the
 * origin, Place adds cards relative to that origin, and PostPlace builds the buffers that Draw
 * relies on. The box grown by Place serves both the camera and the shadow tests. Top and trunk
 * have a block and an instance each but share one frame.
 */
#include "System/Landscape/VegetationPatchPS.h"

#include "Graphics/Camera.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShadowManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/TreeImpostor.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationSet.h"
#include "System/Landscape/VegetationStreamPatch.h"

#include <algorithm>
#include <cmath>

namespace NVegetationPatchPSDetail
{
// The instance gets plain pointers, so the caller must keep block and frame alive until the
// instance is released. Returns null when no instance could be created.
NGraphicsEngine::CRenderBlockInstance* MakeImpostorInstance(NGraphicsEngine::IRenderBlock* block,
                                                             NGraphicsEngine::SRenderInstanceData* frame)
{
    NGraphicsEngine::CRenderBlockInstance* instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (instance)
    {
        instance->SetRenderBlock(block);
        instance->SetRenderData(frame);
    }
    return instance;
}
} // namespace NVegetationPatchPSDetail

using namespace NVegetationPatchPSDetail;

CVegetationPatchPS::CVegetationPatchPS()
{
    // The base class starts at level 6, so the level is set here for a cell of 1 << 7 = 128 m.
    level = kLevel;
    m_frame = std::make_shared<NGraphicsEngine::SRenderInstanceData>();
    // The kinds exist before the rings; without them the cell only counts.
    if (NGraphicsEngine::GetTreeImpostorTrunkType())
    {
        m_trunk = std::make_unique<NGraphicsEngine::CTreeImpostorTrunkRB>();
        // Place divides x and z by the same kCellSize, so the block's size and the stored
        // positions must change together.
        m_trunk->cellSize = kCellSize;
        m_trunkInstance = MakeImpostorInstance(m_trunk.get(), m_frame.get());
    }
    if (NGraphicsEngine::GetTreeImpostorTopType())
    {
        m_top = std::make_unique<NGraphicsEngine::CTreeImpostorTopRB>();
        m_top->cellSize = kCellSize;
        m_topInstance = MakeImpostorInstance(m_top.get(), m_frame.get());
    }
}

// Instances are queued before the blocks and the frame they point to. With no engine, the members
// free the blocks and the frame as usual.
CVegetationPatchPS::~CVegetationPatchPS()
{
    for (NGraphicsEngine::CRenderBlockInstance* instance : {m_trunkInstance, m_topInstance})
        if (instance)
            NGraphicsEngine::QueueInstanceRelease(instance);
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        if (m_trunk)
            engine->QueueRenderBlockRelease(m_trunk.release());
        if (m_top)
            engine->QueueRenderBlockRelease(m_top.release());
        std::shared_ptr<void> held = std::move(m_frame);
        engine->QueueSharedRelease(held);
    }
}

// Adds the cards of one tree and grows the cell's box around it. Nothing is touched when the
// textures are not loaded, the type index is outside the zone's set, or the type has no billboard.
// An index of -1, as an empty selector slot holds, is refused by the range test.
bool CVegetationPatchPS::Place(const CVector3f& p, int32_t typeIndex, float angle)
{
    if (!AreTreeImpostorTexturesLoaded())
        return false;
    const CVegetationSet& set = GetVegetationSet(zone);
    if (typeIndex < 0 || size_t(typeIndex) >= set.GetTypes().size())
        return false;
    const SVegetationType& type = set.GetTypes()[size_t(typeIndex)];
    const int32_t b = type.billboard;
    if (b < 0)
        return false;
    // Card positions hold x and z as fractions of the cell and y in metres above the origin: a
    // tree 32 m from the origin along x is stored as 0.25.
    const float inverse = 1.0f / kCellSize;
    const SImpostorEntry& top = GetImpostorEntry(GetTopImpostorTable(), b);
    if (!top.IsEmpty() && m_top)
    {
        // The top stands off the trunk as the tree is turned.
        const float c = std::cos(angle), s = std::sin(angle);
        // The offset is turned about the vertical axis. At angle 0 it is unchanged; at a quarter
        // turn an offset of (1, 0) in x and z becomes (0, -1).
        const float ox = top.offset[0] * c + top.offset[2] * s;
        const float oz = -top.offset[0] * s + top.offset[2] * c;
        const float position[3] = {(p.x + ox - m_origin.x) * inverse, p.y - m_origin.y + top.offset[1],
                                   (p.z + oz - m_origin.z) * inverse};
        AddImpostorInstance(top, *m_top, position, angle);
    }
    const SImpostorEntry& trunk = GetImpostorEntry(GetTrunkImpostorTable(), b);
    if (!trunk.IsEmpty() && m_trunk)
    {
        // Unlike the top's, the trunk's offset is added without being turned by the angle.
        const float position[3] = {(trunk.offset[0] + p.x - m_origin.x) * inverse,
                                   p.y - m_origin.y + trunk.offset[1],
                                   (trunk.offset[2] + p.z - m_origin.z) * inverse};
        AddImpostorInstance(trunk, *m_trunk, position, angle);
    }
    // The model's x extent serves for both horizontal axes, so a 6 m wide tree grows the box by 3
    // m to each side of its foot.
    const float half = type.modelWidth * 0.5f;
    const float box[6] = {p.x - half, p.y, p.z - half, p.x + half, p.y + type.modelHeight, p.z + half};
    GrowBox(box);
    ++placed;
    return true;
}

// Swaps the buffers for empty ones but keeps the blocks and instances, so the cell can be filled
// again. The casts give both pointers the common base type that the list needs.
void CVegetationPatchPS::Clear()
{
    for (NGraphicsEngine::CTreeImpostorRB* block :
         {static_cast<NGraphicsEngine::CTreeImpostorRB*>(m_trunk.get()),
          static_cast<NGraphicsEngine::CTreeImpostorRB*>(m_top.get())})
        if (block)
            block->ReplaceBuffers(nullptr, NGraphicsEngine::SImpostorScratch::kStride, 0, nullptr, 0);
}

// Must run before the first Place of a refill: Place subtracts m_origin and adds to the box, the
// count and the blocks that are reset here.
void CVegetationPatchPS::PrePlace(const CVector3f& origin)
{
    ResetBox();
    placed = 0;
    if (m_trunk)
        ResetImpostorBlock(*m_trunk);
    if (m_top)
        ResetImpostorBlock(*m_top);
    m_origin = origin;
    CMatrix4f frame;
    frame.SetTranslation(origin);
    // The previous matrix gets the new value too, so a cell reused elsewhere does not appear to
    // have moved there since the last frame.
    m_frame->world[0] = m_frame->world[1] = m_frame->previousWorld = frame;
}

// Runs after the last Place, turning the cards gathered in each block into its buffers.
void CVegetationPatchPS::PostPlace()
{
    if (m_trunk)
        BuildImpostorBuffers(*m_trunk);
    if (m_top)
        BuildImpostorBuffers(*m_top);
}

// The result tells only whether the cell went to the camera's group pass; a cell that merely casts
// a shadow into view returns false.
bool CVegetationPatchPS::Draw(const NGraphicsEngine::CCamera& camera)
{
    if (placed == 0 || !m_top || !m_trunk)
        return false;
    const float box[6] = {boxMin[0], boxMin[1], boxMin[2], boxMax[0], boxMax[1], boxMax[2]};
    const SVegetationPasses& passes = GetVegetationPasses();
    bool drawn = false;
    if (passes.group && camera.IsAABBVisible(box))
    {
        passes.group->AddInstanceToPass(m_topInstance);
        passes.group->AddInstanceToPass(m_trunkInstance);
        drawn = true;
    }
    const NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance();
    const NGraphicsEngine::CShadowManager* shadows = graphics ? graphics->GetShadowManager() : nullptr;
    // Buffer 1 is tested first and decides for both: a box outside it is not tried against buffer
    // 0. The camera test plays no part here, since trees out of view can still cast visible
    // shadows.
    if (!shadows || !shadows->IsBoxInShadowBuffer(box, 1))
        return drawn;
    const bool nearBuffer = shadows->IsBoxInShadowBuffer(box, 0);
    for (NGraphicsEngine::CRenderBlockInstance* instance : {m_topInstance, m_trunkInstance})
    {
        if (passes.shadow[1])
            passes.shadow[1]->AddInstanceToPass(instance);
        if (nearBuffer && passes.shadow[0])
            passes.shadow[0]->AddInstanceToPass(instance);
    }
    return drawn;
}
