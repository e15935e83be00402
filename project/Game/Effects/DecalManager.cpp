/*
 * Keeps a fixed pool of decal records and draws them through shared vertex slots, grouped by kind,
 * textures and, for object decals, target. World decals are cut against the terrain when added;
 * object decals wait for Update to start their cut, as a job or on the spot when no job can be
 * had. Update ages the records, copies the visible ones into their slots' staging arrays, then
 * uploads the slots and adds them to the decal pass. Init must have run before anything can be
 * drawn. Records and slots hold targets weakly, but a drawn slot keeps its target alive until the
 * next Update.
 */
#include "Game/Effects/DecalManager.h"

#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/VertexPacking.h"
#include "Game/Effects/DecalTerrainCut.h"
#include "Game/Effects/GenerateDecalsTask.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlockDecalDeformable.h"
#include "Graphics/RenderBlockDecalSimple.h"
#include "Graphics/RenderBlockDecalSkinned.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace NDecalManager
{
// Free records lie below a decal that is still running, so ChooseRecord takes them first.
// FlushSlots also stops lowering a slot's key here.
constexpr float kFreeLifetime = -10.0f;
// 128 units squared, so the distance test needs no square root.
constexpr float kMaxCameraDistanceSq = 16384.0f;
constexpr float kLowestHeight = 200.0f;
// Slots keyed at or above this are never taken from their texture set.
constexpr float kSlotKeyLimit = 666.0f;
constexpr uint32_t kNoJob = Conc::kInvalidJobId;

int32_t g_nextDecalSerial = 0;

// When the key is missing, out keeps its defaults. count may be at most 4, the number of values
// read.
void ReadFloats(const CPropertyContainer& node, const char* name, float* out, int count)
{
    CVector4f v;
    if (!node.GetVec4(CPropertyContainer::MakeKey(name), v))
        return;
    const float values[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < count; ++i)
        out[i] = values[i];
}

// The landscape's terrain map.
class CLandscapeDecalTerrain final : public IDecalTerrain
{
public:
    float GetHeight(const CVector3f& position) const override { return GetTerrainHeight(position); }
    CVector3f GetNormal(const CVector3f& position) const override { return GetTerrainNormal(position); }
};

// Null for an empty name or when there is no texture manager. ChooseSlot tries again by name for a
// texture that is still null when a slot is bound.
std::shared_ptr<NGraphicsEngine::ITextureBase> LoadDecalTexture(const std::string& name)
{
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    return textures && !name.empty() ? textures->GetTexture(name) : nullptr;
}

CVector3f UnitOr(const CVector3f& v, const CVector3f& fallback)
{
    const float length = v.Length();
    return length > 1e-6f ? v * (1.0f / length) : fallback;
}

// Any unit vector square to the facing, for a decal given no usable side.
CVector3f SideFor(const CVector3f& facing)
{
    // The helper axis must not run nearly along the facing, or the cross product would shrink to
    // nothing. For a facing of (0, 1, 0) the x axis is taken, which gives the side (0, 0, 1).
    const CVector3f helper = std::fabs(facing.y) < 0.9f ? CVector3f(0.0f, 1.0f, 0.0f) : CVector3f(1.0f, 0.0f, 0.0f);
    return UnitOr(CVector3f::Cross(helper, facing), CVector3f(1.0f, 0.0f, 0.0f));
}

uint32_t FloatWord(float value)
{
    // Copies the bits: a cast would convert the number, and the fade word needs the packed pattern
    // unchanged.
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}
} // namespace NDecalManager

bool ReadDecalDescription(const CPropertyContainer& node, SDecalDescription& out)
{
    using NDecalManager::ReadFloats;
    node.GetString(CPropertyContainer::MakeKey("texture0"), out.texture0);
    node.GetString(CPropertyContainer::MakeKey("texture1"), out.texture1);
    node.GetString(CPropertyContainer::MakeKey("texture2"), out.texture2);
    ReadFloats(node, "size", out.size, 4);
    CVector2f uv;
    if (node.GetVec2(CPropertyContainer::MakeKey("uv_coord_min"), uv))
    {
        out.uvMin[0] = uv.x;
        out.uvMin[1] = uv.y;
    }
    if (node.GetVec2(CPropertyContainer::MakeKey("uv_coord_max"), uv))
    {
        out.uvMax[0] = uv.x;
        out.uvMax[1] = uv.y;
    }
    node.GetFloat(CPropertyContainer::MakeKey("lifetime"), out.lifetime);
    node.GetInt(CPropertyContainer::MakeKey("prio"), out.priority);
    node.GetBool(CPropertyContainer::MakeKey("random_rotation"), out.randomRotation);
    if (node.GetBool(CPropertyContainer::MakeKey("outline_enabled"), out.outlineEnabled))
        node.GetString(CPropertyContainer::MakeKey("outline_texture"), out.outlineTexture);
    CVector4f color;
    if (node.GetVec4(CPropertyContainer::MakeKey("outline_color"), color))
    {
        const float c[4] = {color.x, color.y, color.z, color.w};
        for (int i = 0; i < 4; ++i)
        {
            const float v = c[i] < 0.0f ? 0.0f : (c[i] > 1.0f ? 1.0f : c[i]);
            out.outlineColor[i] = static_cast<uint8_t>(v * 255.0f + 0.5f);
        }
    }
    // Loaded once the names are final, so ChooseSlot can bind these pointers without a lookup by
    // name for each new slot.
    const std::string* names[4] = {&out.texture0, &out.texture1, &out.texture2, &out.outlineTexture};
    for (int i = 0; i < 4; ++i)
        out.textures[i] = NDecalManager::LoadDecalTexture(*names[i]);
    return true;
}

// Defaulted here, where the block types are complete: destroying a unique pointer needs the full
// type of what it owns.
CDecalManager::SSlot::SSlot() = default;
CDecalManager::SSlot::~SSlot() = default;
CDecalManager::SSlot::SSlot(SSlot&&) noexcept = default;
CDecalManager::SSlot& CDecalManager::SSlot::operator=(SSlot&&) noexcept = default;

CDecalManager::CDecalManager()
{
    for (SDecalRecord& record : m_records)
        ResetRecord(record);
}

namespace
{
CDecalManager* g_publishedDecals = nullptr;
}

CDecalManager* CDecalManager::GetPublished() { return g_publishedDecals; }

void CDecalManager::Publish() { g_publishedDecals = this; }

CDecalManager::~CDecalManager()
{
    // Another manager may have been published since, and its entry is left alone.
    if (g_publishedDecals == this)
        g_publishedDecals = nullptr;
    // The order matters. Resetting moves the buffers of running jobs to the orphan list, and the
    // waiting call then blocks until those jobs are done, so no worker writes into freed memory.
    for (SDecalRecord& record : m_records)
        ResetRecord(record);
    FreeFinishedOrphans(true);
    ReleaseSlots();
}

void CDecalManager::ReleaseSlots()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    for (auto& slots : m_slots)
        for (SSlot& slot : slots)
        {
            // The instance outlives the slot in the release queue, so it is first cut off from
            // slot.data, which is freed with the slot.
            if (slot.instance)
            {
                // The frame end frees it once no draw list names it.
                slot.instance->SetRenderData(nullptr);
                NGraphicsEngine::QueueInstanceRelease(slot.instance);
                slot.instance = nullptr;
            }
            // With an engine, ownership passes to its release queue and the resets below find
            // nothing left. Without one, those resets destroy the blocks at once.
            if (slot.block && engine)
                engine->QueueRenderBlockRelease(slot.block.release());
            if (slot.skinnedBlock && engine)
                engine->QueueRenderBlockRelease(slot.skinnedBlock.release());
            if (slot.deformableBlock && engine)
                engine->QueueRenderBlockRelease(slot.deformableBlock.release());
            slot.block.reset();
            slot.skinnedBlock.reset();
            slot.deformableBlock.reset();
            slot.drawnTarget.reset();
        }
    if (m_pass && engine)
        engine->DestroyRenderPass(m_pass);
    m_pass = nullptr;
}

const IDecalTerrain& CDecalManager::Terrain() const
{
    // Built on first use and shared by the managers that have no terrain of their own set.
    static const NDecalManager::CLandscapeDecalTerrain landscape;
    return m_terrain ? *m_terrain : landscape;
}

void CDecalManager::Init()
{
    PROFILE_SCOPE("CDecalManager::Init", "GAME");
    for (size_t set = 0; set < m_bulletHoles.size(); ++set)
        for (int i = 0; i < 3; ++i)
            m_bulletHoles[set].textures[i] = NDecalManager::LoadDecalTexture(kBulletHoleTextures[set][i]);
    // Records hold slot numbers, so they are cleared before the slots are rebuilt. Together with
    // ReleaseSlots this lets a second Init start afresh, giving back the earlier pass, instances
    // and blocks.
    for (SDecalRecord& record : m_records)
        ResetRecord(record);
    ReleaseSlots();
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (engine)
    {
        m_pass = engine->CreateRenderPass(kDecalPassId, true);
        // Blended over the world, writing no depth.
        m_pass->SetSorted(false);
        m_pass->SetState(0, 0);
        m_pass->SetState(3, 1);
    }
    // The deformable kind has no type in the factory: its owner makes one.
    if (engine && !m_deformableType && !NGraphicsEngine::GetDecalDeformableRenderBlockType())
        m_deformableType =
            std::make_unique<NGraphicsEngine::CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable>();
    for (int kind = 0; kind < 3; ++kind)
        for (SSlot& slot : m_slots[size_t(kind)])
        {
            // The slot gets exactly one block, the one for its kind. SlotBlock, UploadSlot and
            // FlushSlots tell the kinds apart by which pointer is set, so a slot must not hold
            // two. Textures are bound later, by ChooseSlot.
            slot = SSlot();
            slot.data = std::make_unique<NGraphicsEngine::SRenderInstanceData>();
            NGraphicsEngine::CRenderBlock* block = nullptr;
            if (kind == DECAL_WORLD)
            {
                slot.staging.resize(kSlotVertices);
                slot.block = std::make_unique<NGraphicsEngine::CRenderBlockDecalSimple>();
                slot.block->EnsureVertexBuffer(kSlotVertices);
                // A zero count keeps the unfilled vertex buffer from being drawn until UploadSlot
                // sets a real one.
                slot.block->triangleCount = 0;
                block = slot.block.get();
            }
            else if (kind == DECAL_DEFORMABLE)
            {
                slot.deformableStaging.resize(kSlotVertices);
                slot.deformableBlock = std::make_unique<NGraphicsEngine::CRenderBlockDecalDeformable>();
                slot.deformableBlock->EnsureDecalVertexBuffer();
                slot.deformableBlock->triangleCount = 0;
                block = slot.deformableBlock.get();
            }
            else
            {
                slot.skinnedStaging.resize(kSlotVertices);
                slot.skinnedBlock = std::make_unique<NGraphicsEngine::CRenderBlockDecalSkinned>();
                slot.skinnedBlock->EnsureDecalVertexBuffer();
                slot.skinnedBlock->triangleCount = 0;
                block = slot.skinnedBlock.get();
            }
            // Without an engine there is no instance: decals are still cut and staged, but
            // FlushSlots does not add them to a pass.
            if (engine)
                slot.instance = NGraphicsEngine::CRenderBlockInstance::Create();
            if (slot.instance)
            {
                slot.instance->SetRenderData(slot.data.get());
                slot.instance->SetRenderBlock(block);
            }
        }
    // Built once and kept by a repeated Init. AddDecal builds the tables itself if it is called
    // first.
    if (!m_tables)
    {
        m_tables = std::make_unique<CDecalTerrainTables>();
        if (!m_tables->BuildFromTerrainMesh())
            DebugPrintf("CDecalManager: the terrain split bits end early; world decals use a partial grid\n");
    }
    m_generationBusy = false;
}

void CDecalManager::RegisterJobTypes()
{
    PROFILE_SCOPE("CDecalManager_Construct", "GAME");
    const std::pair<const char*, Conc::JobTask> types[] = {
        {"GenerateDecalsTask", &CDecalManager::GenerateDecalsTask},
        {"GenerateSkinnedDecalsTask", &CDecalManager::GenerateSkinnedDecalsTask}};
    // StartGeneration looks these types up by the same two names, so a name changed here must
    // change there too; a name it cannot find makes it cut on the calling thread. Types already
    // registered are left as they are, which allows repeated calls.
    for (const auto& [name, task] : types)
    {
        if (!Conc::FindJobType(Conc::MakeJobTypeKey(name)))
            Conc::RegisterJobType(name, task);
    }
}

void CDecalManager::SetEnabled(bool enabled)
{
    // Turning decals off drops the live ones for good, and turning them on again starts with an
    // empty pool. Buffers of jobs in flight go to the orphan list.
    if (m_enabled && !enabled)
        for (SDecalRecord& record : m_records)
            ResetRecord(record);
    m_enabled = enabled;
}

bool CDecalManager::IsNearCamera(const CVector3f& position) const
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    // Without cameras there is no distance to judge by, so nothing is refused.
    if (!cameras)
        return true;
    const CVector3f d = position - cameras->GetActiveCamera().world.GetTranslation();
    // An offset of (100, 0, 80) gives 10000 + 6400 = 16400, just over 16384, and is too far. An
    // offset of exactly 128 is still near.
    return !(d.x * d.x + d.y * d.y + d.z * d.z > NDecalManager::kMaxCameraDistanceSq);
}

// Fills what the three kinds share. Target, wait count and slot are left to the callers, and the
// record must come fresh from ChooseRecord, since fields not written here keep what ResetRecord
// gave them.
void CDecalManager::FillRecord(SDecalRecord& record, int32_t kind, const SDecalDescription& description,
                               const CVector3f& position, const CVector3f& facing, const CVector3f& direction)
{
    record.position = position;
    record.facing = NDecalManager::UnitOr(facing, CVector3f(0.0f, 1.0f, 0.0f));
    record.direction = direction;
    CVector3f tangent = direction;
    // The cross product is square to the facing, so the random vector turns the decal by a random
    // angle about it.
    if (description.randomRotation)
        tangent = CVector3f::Cross(CVector3f::RandomUnit(), record.facing);
    // A side along the facing (or none) leaves no frame: take any square one.
    const CVector3f side = tangent - record.facing * CVector3f::Dot(tangent, record.facing);
    // Example: facing (0, 1, 0) and direction (0.6, -0.8, 0) have a dot product of -0.8, which
    // leaves a side of (0.6, 0, 0), scaled here to (1, 0, 0).
    record.tangent = NDecalManager::UnitOr(side, NDecalManager::SideFor(record.facing));
    for (int i = 0; i < 4; ++i)
        record.size[i] = description.size[i];
    record.description = &description;
    for (int i = 0; i < 4; ++i)
        record.color[i] = description.outlineColor[i];
    record.flags = description.outlineEnabled ? 1 : 0;
    record.kind = kind;
    // Clamped before the narrowing cast: 300 becomes 255, where the cast alone would wrap it to
    // 44.
    record.priority = uint8_t(std::clamp(description.priority, 0, 255));
    record.remainingLifetime = description.lifetime;
    record.serial = NDecalManager::g_nextDecalSerial++;
}

SDecalRecord* CDecalManager::AddDecal(const SDecalDescription& description, const CVector3f& position,
                                      const CVector3f& facing, const CVector3f& direction, int32_t group)
{
    PROFILE_SCOPE("CDecalManager::AddDecal", "GAME");
    // These refusals come before ChooseRecord because that call already wipes a record, possibly
    // one of a live decal.
    if (!m_enabled || !IsNearCamera(position) || position.y < NDecalManager::kLowestHeight)
        return nullptr;
    SDecalRecord* record = ChooseRecord(group);
    if (!record)
        return nullptr;
    FillRecord(*record, DECAL_WORLD, description, position, facing, direction);
    record->slot = ChooseSlot(DECAL_WORLD, *record);
    if (!m_tables)
    {
        m_tables = std::make_unique<CDecalTerrainTables>();
        m_tables->BuildFromTerrainMesh();
    }
    // The cut is made here on the calling thread, so a world decal needs no wait and can show at
    // the next Update. When no triangles come out, the record goes back to the pool and the caller
    // gets null; a decal that was pushed out for it does not come back.
    if (CutWorldDecal(*record, *m_tables, Terrain()) == 0)
    {
        ResetRecord(*record);
        return nullptr;
    }
    return record;
}

SDecalRecord* CDecalManager::PlaceObjectDecal(int32_t kind, const CVector3f& position, const CVector3f& facing,
                                              const CVector3f& direction,
                                              const std::shared_ptr<IDecalTarget>& target,
                                              const SDecalDescription& description)
{
    if (!m_enabled || !target || !IsNearCamera(position))
        return nullptr;
    // A skinned body takes skinned decals only: a rigid cut of its bind pose
    // would not follow its bones.
    if (kind == DECAL_DEFORMABLE && target->GetDecalSkinnedBlock())
        return nullptr;
    SDecalRecord* record = ChooseRecord(0);
    if (!record)
        return nullptr;
    FillRecord(*record, kind, description, position, facing, direction);
    // Set before ChooseSlot, which compares targets. hasTarget is kept apart because a weak
    // pointer locks to null both when it was never set and when its object has died, and Update
    // must end the decal in the second case alone.
    record->target = target;
    record->hasTarget = true;
    // A count of 1 sends the record through UpdateAsync, which brings it to zero in the next
    // Update and tries to start the cut there.
    record->waitFrames = 1;
    record->slot = ChooseSlot(kind, *record);
    return record;
}

SDecalRecord* CDecalManager::AddDeformableDecal(const CVector3f& position, const CVector3f& facing,
                                                const CVector3f& direction,
                                                const std::shared_ptr<IDecalTarget>& target,
                                                const SDecalDescription& description)
{
    return PlaceObjectDecal(DECAL_DEFORMABLE, position, facing, direction, target, description);
}

SDecalRecord* CDecalManager::AddSkinnedDecal(const CMatrix4f& targetFrame, const CVector3f& localPosition, bool flag,
                                             const CVector3f& position, const CVector3f& up,
                                             const CVector3f& direction,
                                             const std::shared_ptr<IDecalTarget>& target,
                                             const SDecalDescription& description)
{
    (void)flag;
    CMatrix4f inverse = targetFrame;
    // A frame that cannot be inverted offers no way into the target's space, so no decal is
    // placed.
    if (!inverse.Invert())
        return nullptr;
    // The decal lives in the target's frame: pressed against the shot, side up.
    const CVector3f local = CVector3f::TransformCoord(localPosition, inverse);
    // The shot direction is reversed to give the facing. up, once transformed, goes in as the
    // direction of PlaceObjectDecal, from which FillRecord derives the tangent unless the
    // description asks for a random rotation.
    const CVector3f facing = CVector3f::TransformNormal(-direction, inverse);
    const CVector3f side = CVector3f::TransformNormal(up, inverse);
    SDecalRecord* record = PlaceObjectDecal(DECAL_SKINNED, position, facing, side, target, description);
    // position served the camera distance test. The cut works from the point in the target's
    // frame, so that replaces it in the record.
    if (record)
        record->position = local;
    return record;
}

// Group 0 owns the records below kGroupSplit and other groups share the rest, so neither part can
// push out decals of the other. Within a part, the record with the least time left is reused: of
// 4.0, 1.5 and a free one at -10 the free one wins, and with none free, 1.5 does. A tie goes to
// the lower index.
SDecalRecord* CDecalManager::ChooseRecord(int32_t group)
{
    const int first = group == 0 ? 0 : kGroupSplit;
    const int end = group == 0 ? kGroupSplit : kRecordCount;
    SDecalRecord* best = nullptr;
    for (int i = first; i < end; ++i)
    {
        SDecalRecord& record = m_records[static_cast<size_t>(i)];
        // Records with a job in flight are passed over. If that leaves none, the caller gets null.
        if (record.jobId != NDecalManager::kNoJob)
            continue;
        if (!best || record.remainingLifetime < best->remainingLifetime)
            best = &record;
    }
    if (best)
        ResetRecord(*best);
    return best;
}

// The worker holds the bare address of the SDecalJob. Moving the unique pointer into m_orphans
// keeps that address valid, so the record can be reused at once while the job runs on.
void CDecalManager::ResetRecord(SDecalRecord& record)
{
    // A job still running owns its buffer until it finishes.
    if (record.jobId != NDecalManager::kNoJob)
        m_orphans.emplace_back(record.jobId, std::move(record.job));
    record = SDecalRecord();
    record.kind = DECAL_FREE;
    record.remainingLifetime = NDecalManager::kFreeLifetime;
}

// Returns a slot already bound to these four texture names and, for object decals, to this target;
// failing that, it rebinds the slot with the lowest key. A record given -1 has no slot, and
// AppendToSlot leaves it out.
int CDecalManager::ChooseSlot(int32_t kind, const SDecalRecord& record)
{
    if (!record.description || kind < 0 || kind > DECAL_SKINNED)
        return -1;
    const SDecalDescription& description = *record.description;
    const std::string* names[4] = {&description.texture0, &description.texture1, &description.texture2,
                                   &description.outlineTexture};
    auto& slots = m_slots[size_t(kind)];
    for (int i = 0; i < kSlotCount; ++i)
    {
        // Targets are compared by ownership and not by locking them, so the test also holds for a
        // target that has already died.
        const SSlot& slot = slots[size_t(i)];
        // Object decals are drawn in their target's frame: a slot of another
        // target would put them on the wrong body.
        const bool sameTarget = kind == DECAL_WORLD || (!slot.target.owner_before(record.target) &&
                                                        !record.target.owner_before(slot.target));
        if (slot.isBound && sameTarget && slot.bound[0] == *names[0] && slot.bound[1] == *names[1] &&
            slot.bound[2] == *names[2] && slot.bound[3] == *names[3])
            return i;
    }
    int chosen = -1;
    for (int i = 0; i < kSlotCount; ++i)
    {
        // A slot's key falls with time in FlushSlots, which makes the longest idle ones likely
        // choices. A slot bound by a decal of lifetime 700 cannot be taken until its key is below
        // 666, after just over 34 units of frame time.
        const float key = slots[size_t(i)].key;
        if (key < NDecalManager::kSlotKeyLimit && (chosen < 0 || key < slots[size_t(chosen)].key))
            chosen = i;
    }
    if (chosen < 0)
        return -1;
    SSlot& slot = slots[size_t(chosen)];
    // The key starts from the lifetime of the decal that binds the slot; decals that join the slot
    // later do not change it.
    slot.key = record.remainingLifetime;
    slot.vertexCount = 0;
    slot.isBound = true;
    for (int i = 0; i < 4; ++i)
        slot.bound[i] = *names[i];
    slot.target = record.target;
    slot.hasTarget = record.hasTarget;
    if (NGraphicsEngine::CRenderBlock* block = SlotBlock(slot))
    {
        NGraphicsEngine::CMaterial& material = block->GetMaterial();
        for (int i = 0; i < 4; ++i)
            material.SetTexture(i, description.textures[i] ? description.textures[i]
                                                           : NDecalManager::LoadDecalTexture(*names[i]));
    }
    return chosen;
}

void CDecalManager::Update(float frameTime)
{
    // Comes before the enabled test, so buffers orphaned by SetEnabled are still freed while
    // decals are off.
    FreeFinishedOrphans(false);
    // Last frame's draw is done: its targets may go now.
    for (auto& slots : m_slots)
        for (SSlot& slot : slots)
            slot.drawnTarget.reset();
    if (!m_enabled)
        return;
    PROFILE_SCOPE("CDecalManager::Update", "GAME");
    // Allows one generation in this Update; StartGeneration sets the flag and UpdateAsync puts off
    // the other records.
    m_generationBusy = false;
    for (SDecalRecord& record : m_records)
    {
        if (record.kind == DECAL_FREE)
            continue;
        // Waiting and in-flight records do not age: their lifetime starts to count in the Update
        // after the vertices have been taken.
        if (record.waitFrames != 0 || record.jobId != NDecalManager::kNoJob)
        {
            UpdateAsync(record);
            continue;
        }
        if (!record.permanent)
            record.remainingLifetime -= frameTime;
        // Locked once for the rest of this step, so the target cannot die between the tests below.
        const std::shared_ptr<IDecalTarget> target = record.hasTarget ? record.target.lock() : nullptr;
        const bool targetGone = record.hasTarget && (!target || target->IsDecalTargetGone());
        if (record.remainingLifetime <= 0.0f || targetGone)
        {
            ResetRecord(record);
            continue;
        }
        // The decal of a hidden target has aged by now, but it adds no vertices in this frame.
        if (target && !target->IsDecalTargetVisible())
            continue;
        AppendToSlot(record);
    }
    // Runs after the last record, so decals that share a slot go up in one copy.
    FlushSlots(frameTime);
}

void CDecalManager::UpdateAsync(SDecalRecord& record)
{
    if (record.waitFrames != 0)
    {
        if (--record.waitFrames != 0)
            return;
        // This Update's generation is taken. A count of 2 lets the next Update pass and tries
        // again in the one after it.
        if (m_generationBusy)
        {
            record.waitFrames = 2;
            return;
        }
        StartGeneration(record);
        return;
    }
    ++record.framesInFlight;
    if (Conc::IsJobConfirmed(record.jobId))
    {
        // The vertices are taken after this wait has returned, when the job can no longer write
        // them. Clearing jobId then lets Update treat the record as an ordinary one.
        Conc::WaitForJob(record.jobId, true);
        record.jobId = NDecalManager::kNoJob;
        record.framesInFlight = 0;
        TakeJobResult(record);
        return;
    }
    // Giving up on the decal does not free memory the job still uses: the reset hands the buffer
    // to the orphan list.
    if (record.framesInFlight > kMaxFramesInFlight)
    {
        DebugPrintf("%s(%i): WARNING: m_Async decal has been in flight for %i frames; resetting...\n",
                    "project\\Game\\Effects\\DecalManager", 599, int(record.framesInFlight));
        ResetRecord(record);
    }
}

void CDecalManager::StartGeneration(SDecalRecord& record)
{
    // Set before the early exits, so an attempt that fails uses up this Update's turn as well.
    m_generationBusy = true;
    const std::shared_ptr<IDecalTarget> target = record.target.lock();
    // A target that is gone or hidden when its turn comes loses the decal; there is no second try.
    if (!target || !target->IsDecalTargetVisible() || !record.description)
    {
        ResetRecord(record);
        return;
    }
    record.skinnedMesh = target->GetDecalSkinnedBlock();
    auto job = std::make_unique<SDecalJob>();
    job->kind = record.kind;
    job->targetWorld = target->GetDecalTargetWorld();
    // The space depends on the kind: AddSkinnedDecal has put centre and axes into the target's
    // frame, while deformable records keep the ones their caller passed in.
    job->box.centre = record.position;
    job->box.axisA = record.facing;
    job->box.axisB = record.tangent;
    job->box.width = record.size[0];
    job->box.height = record.size[1];
    // size[2] is the full depth, split evenly: 1.0 reaches 0.5 in front of the centre and 0.5
    // behind it.
    job->box.frontDepth = job->box.backDepth = 0.5f * record.size[2];
    const SDecalDescription& description = *record.description;
    // Stored as a corner and an extent: min (0.25, 0.5) and max (0.5, 1) become {0.25, 0.5, 0.25,
    // 0.5}.
    job->atlas = {description.uvMin[0], description.uvMin[1], description.uvMax[0] - description.uvMin[0],
                  description.uvMax[1] - description.uvMin[1]};
    std::vector<NGraphicsEngine::CRenderBlock*> blocks;
    target->CollectDecalBlocks(blocks);
    // Nothing on the target takes decals.
    if (blocks.empty())
    {
        ResetRecord(record);
        return;
    }
    for (NGraphicsEngine::CRenderBlock* block : blocks)
    {
        SDecalTriangleGroup group;
        if (block && CollectDecalTriangleGroup(*block, group))
            job->groups.push_back(std::move(group));
    }
    job->capacity = std::clamp(4u * uint32_t(job->groups.size()), kMinJobVertices, kMaxJobVertices);
    record.framesInFlight = 0;
    const char* typeName = record.kind == DECAL_SKINNED ? "GenerateSkinnedDecalsTask" : "GenerateDecalsTask";
    const uint32_t typeKey = Conc::MakeJobTypeKey(typeName);
    // Null when the job system is not initialised, the type is not registered or no job can be
    // allocated. The cut is then made below and its result taken within this Update.
    Conc::SJob* conc = Conc::IsInitialized() && Conc::FindJobType(typeKey) ? Conc::AllocJob() : nullptr;
    if (!conc)
    {
        // No workers: cut at once.
        record.job = std::move(job);
        if (record.kind == DECAL_SKINNED)
            RunGenerateSkinnedDecals(*record.job);
        else
            RunGenerateDecals(*record.job);
        TakeJobResult(record);
        return;
    }
    conc->typeKey = typeKey;
    conc->queue = Conc::QUEUE_WORKERS;
    // The argument is a bare address, so the record takes ownership of the buffer before
    // submission. The id is stored first as well, because UpdateAsync and ResetRecord know a
    // running job by it.
    Conc::SetJobArgument(*conc, 0, reinterpret_cast<uintptr_t>(job.get()));
    record.job = std::move(job);
    record.jobId = conc->id;
    Conc::SubmitJob(*conc);
}

// Must be called after the cut is done, since it moves the vertices out and frees the buffer the
// job wrote to.
void CDecalManager::TakeJobResult(SDecalRecord& record)
{
    if (!record.job)
        return;
    record.vertices = std::move(record.job->vertices);
    record.skinnedVertices = std::move(record.job->skinnedVertices);
    record.job.reset();
}

void CDecalManager::FreeFinishedOrphans(bool wait)
{
    // The index moves on just past unfinished jobs, as erasing brings the next entry to the same
    // place. The erase frees the buffer and so comes after the wait.
    for (size_t i = 0; i < m_orphans.size();)
    {
        const uint32_t id = m_orphans[i].first;
        if (wait)
            Conc::WaitForJob(id, true);
        else if (!Conc::IsJobConfirmed(id))
        {
            ++i;
            continue;
        }
        else
            Conc::WaitForJob(id, true);
        m_orphans.erase(m_orphans.begin() + std::ptrdiff_t(i));
    }
}

void CDecalManager::AppendToSlot(SDecalRecord& record)
{
    if (record.slot < 0 || record.kind < 0 || record.kind > DECAL_SKINNED)
        return;
    SSlot& slot = m_slots[size_t(record.kind)][size_t(record.slot)];
    // A decal goes in whole or is left out for this frame, since cutting it short could split a
    // triangle. A smaller decal later in the pool may still fit.
    const uint32_t count = record.VertexCount();
    if (count == 0 || slot.vertexCount + count > kSlotVertices)
        return;
    if ((record.flags & 1) && record.description && !record.description->outlineTexture.empty())
        slot.outline = true;
    // Skinned vertices go over as they were cut, without the colour and fade worked out below.
    if (record.kind == DECAL_SKINNED && !slot.skinnedStaging.empty())
        std::copy(record.skinnedVertices.begin(), record.skinnedVertices.end(),
                  slot.skinnedStaging.begin() + std::ptrdiff_t(slot.vertexCount));
    // With a fade time of 2, a decal with 0.5 left gets f = 0.25. With 0.01 left it would get
    // 0.005, which the clamp raises to 1/63, about 0.016.
    const bool fading = !record.permanent && record.remainingLifetime < m_fadeTime;
    // 0 in the fade word reads as unfaded, so a fading decal keeps at least one step.
    const float f = std::clamp(record.remainingLifetime / m_fadeTime, 1.0f / 63.0f, 1.0f);
    if (record.kind == DECAL_DEFORMABLE && !slot.deformableStaging.empty())
    {
        // The deformable kind has no fade word: the fade takes the alpha.
        const float colour = PackUnitFloatsTo6Bit(record.color[0] / 255.0f, record.color[1] / 255.0f,
                                                  record.color[2] / 255.0f,
                                                  record.color[3] / 255.0f * (fading ? f : 1.0f));
        // Rigid vertices: group 0 and no dent, so the weights leave them
        // still. Each is the one rigid vertex with its place and mapping,
        // written whole, so the slot fills about as fast as a plain copy.
        NGraphicsEngine::SDeformableDecalVertex rigid{};
        rigid.position[3] = 1.0f;
        rigid.colour = colour;
        NGraphicsEngine::SDeformableDecalVertex* out = slot.deformableStaging.data() + slot.vertexCount;
        for (const NGraphicsEngine::SStaticDecalVertex& vertex : record.vertices)
        {
            rigid.position[0] = vertex.position[0];
            rigid.position[1] = vertex.position[1];
            rigid.position[2] = vertex.position[2];
            rigid.u = vertex.u;
            rigid.v = vertex.v;
            *out++ = rigid;
        }
    }
    if (record.kind == DECAL_WORLD && !slot.staging.empty())
    {
        // Packed once, as the decal's vertices share one colour, and written over whatever colour
        // the cut left in them.
        const float colour = PackUnitFloatsTo6Bit(record.color[0] / 255.0f, record.color[1] / 255.0f,
                                                  record.color[2] / 255.0f, record.color[3] / 255.0f);
        // The same f goes into all four channels. Outside the fade the word is not written, so
        // each vertex keeps the value it was cut with.
        const uint32_t fadeWord = fading ? NDecalManager::FloatWord(PackUnitFloatsTo6Bit(f, f, f, f)) : 0u;
        NGraphicsEngine::SStaticDecalVertex* out = slot.staging.data() + slot.vertexCount;
        for (const NGraphicsEngine::SStaticDecalVertex& vertex : record.vertices)
        {
            *out = vertex;
            out->colour = colour;
            if (fading)
                out->zero = fadeWord;
            ++out;
        }
    }
    slot.vertexCount += count;
    // Tells UploadSlot that there are new vertices to copy; it clears the flag again.
    slot.dirty = true;
}

NGraphicsEngine::CRenderBlock* CDecalManager::SlotBlock(const SSlot& slot)
{
    if (slot.block)
        return slot.block.get();
    if (slot.deformableBlock)
        return slot.deformableBlock.get();
    return slot.skinnedBlock.get();
}

// Copies the target's current transforms, texture slots and metadata into the slot's own render
// data, which is what the slot's instance points at. The locked target is returned so that the
// caller can keep it alive while the block refers to its mesh or deformation table.
std::shared_ptr<IDecalTarget> CDecalManager::FollowTarget(SSlot& slot)
{
    std::shared_ptr<IDecalTarget> target = slot.target.lock();
    const NGraphicsEngine::SRenderInstanceData* source = target ? target->GetDecalRenderData() : nullptr;
    if (source && slot.data)
    {
        for (int parity = 0; parity < 2; ++parity)
        {
            slot.data->world[parity] = source->world[parity];
            slot.data->textureSlots[parity] = source->textureSlots[parity];
        }
        slot.data->metadata = source->metadata;
    }
    // A dead target clears the pointer, so the block does not go on naming a mesh that is gone,
    // and UploadSlot gives it no triangles.
    if (slot.skinnedBlock)
        slot.skinnedBlock->sourceBlock = target ? target->GetDecalSkinnedBlock() : nullptr;
    if (slot.deformableBlock)
    {
        slot.deformableBlock->deformTable = target ? target->GetDecalDeformTable() : nullptr;
        // Reported just when the slot has vertices waiting, as an idle slot without a table loses
        // no decal.
        if (target && !slot.deformableBlock->deformTable && slot.dirty && !m_reportedNoDeformTable)
        {
            m_reportedNoDeformTable = true;
            DebugPrintf("CDecalManager: a deformable decal's target has no deformation table; it is not drawn\n");
        }
    }
    return target;
}

bool CDecalManager::UploadSlot(SSlot& slot)
{
    // Object slots follow their bound target: its world, bone palette and
    // deformation weights of this frame.
    std::shared_ptr<IDecalTarget> target;
    if (slot.skinnedBlock || slot.deformableBlock)
        target = FollowTarget(slot);
    NGraphicsEngine::CRenderBlock* block = SlotBlock(slot);
    uint32_t triangles = 0;
    if (block && slot.dirty)
    {
        if (void* bytes = block->LockVertexBuffer())
        {
            const void* vertices = slot.block           ? static_cast<const void*>(slot.staging.data())
                                   : slot.deformableBlock ? static_cast<const void*>(slot.deformableStaging.data())
                                                          : static_cast<const void*>(slot.skinnedStaging.data());
            static_assert(sizeof(NGraphicsEngine::SStaticDecalVertex) == sizeof(NGraphicsEngine::SSkinnedDecalVertex));
            // World and skinned vertices share one stride, which the assertion above guards: a
            // size change in one of them stops the build before it can garble this copy.
            const size_t stride = slot.deformableBlock ? sizeof(NGraphicsEngine::SDeformableDecalVertex)
                                                       : sizeof(NGraphicsEngine::SStaticDecalVertex);
            std::memcpy(bytes, vertices, size_t(slot.vertexCount) * stride);
            block->UnlockVertexBuffer();
        }
        triangles = slot.vertexCount / 3;
    }
    // A slot that got no vertices in this frame has a count of 0 here, so what an earlier frame
    // left in the buffer is not drawn again.
    if (slot.block)
        slot.block->triangleCount = triangles;
    if (slot.skinnedBlock)
        slot.skinnedBlock->triangleCount = slot.skinnedBlock->sourceBlock ? triangles : 0;
    if (slot.deformableBlock)
        slot.deformableBlock->triangleCount = slot.deformableBlock->deformTable ? triangles : 0;
    slot.uploadedTriangles = slot.dirty ? slot.vertexCount / 3 : 0;
    slot.dirty = false;
    // World slots have neither of these blocks, so both halves hold for them.
    const bool followsTarget = (!slot.skinnedBlock || slot.skinnedBlock->sourceBlock) &&
                               (!slot.deformableBlock || slot.deformableBlock->deformTable);
    const bool drawable = block && slot.vertexCount != 0 && followsTarget;
    // Held until the next Update, because the draw comes after this function returns and still
    // refers to the target's mesh or deformation table.
    slot.drawnTarget = drawable ? std::move(target) : nullptr;
    return drawable;
}

void CDecalManager::FlushSlots(float frameTime)
{
    NGraphicsEngine::CRenderPass* outlinePass = nullptr;
    if (const auto* models = CModelInstanceManager::GetInstance())
        outlinePass = models->GetPass(CModelInstanceManager::E_OUTLINE_TRANSPARENT);
    uint32_t drawnTriangles = 0;
    int drawnSlots = 0;
    uint32_t skinnedTriangles = 0;
    int skinnedSlots = 0;
    uint32_t deformableTriangles = 0;
    int deformableSlots = 0;
    for (auto& slots : m_slots)
        for (SSlot& slot : slots)
        {
            // Empty slots go through as well: this zeroes their triangle counts and refreshes or
            // clears what their blocks take from the target.
            const bool drawable = UploadSlot(slot);
            if (slot.vertexCount != 0)
            {
                if (drawable && slot.instance && m_pass)
                {
                    m_pass->AddInstance(slot.instance, false, false);
                    // One outlined decal brings the whole slot into the outline pass, since the
                    // instance covers all the vertices in it.
                    if (slot.outline && outlinePass)
                        outlinePass->AddInstance(slot.instance, false, false);
                    drawnTriangles += slot.vertexCount / 3;
                    ++drawnSlots;
                    if (slot.skinnedBlock)
                    {
                        skinnedTriangles += slot.vertexCount / 3;
                        ++skinnedSlots;
                    }
                    if (slot.deformableBlock)
                    {
                        deformableTriangles += slot.vertexCount / 3;
                        ++deformableSlots;
                    }
                }
                // Staging is filled anew in each Update, so the count returns to 0 whether or not
                // the slot was drawn.
                slot.vertexCount = 0;
            }
            slot.outline = false;
            // Ageing stops once the key is at or below -10, so a slot left idle does not sink
            // without limit.
            if (slot.key > NDecalManager::kFreeLifetime)
                slot.key -= frameTime;
            // Lets go of the dead target's control block. The texture names stay until ChooseSlot
            // rebinds the slot.
            if (slot.hasTarget && slot.target.expired())
            {
                slot.target.reset();
                slot.hasTarget = false;
            }
        }
    // The three reports are made once per manager. This one counts slots of every kind, so the
    // first skinned or deformable decal can set off two messages in the same frame.
    if (drawnSlots != 0 && !m_reportedDrawing)
    {
        m_reportedDrawing = true;
        DebugPrintf("CDecalManager: the first decals drawn: %u triangles from %d slots in pass %d\n",
                    drawnTriangles, drawnSlots, kDecalPassId);
    }
    if (deformableSlots != 0 && !m_reportedDeformableDrawing)
    {
        m_reportedDeformableDrawing = true;
        DebugPrintf("CDecalManager: the first deformable decals drawn: %u triangles from %d slots in pass %d\n",
                    deformableTriangles, deformableSlots, kDecalPassId);
    }
    if (skinnedSlots != 0 && !m_reportedSkinnedDrawing)
    {
        m_reportedSkinnedDrawing = true;
        DebugPrintf("CDecalManager: the first skinned decals drawn: %u triangles from %d slots in pass %d\n",
                    skinnedTriangles, skinnedSlots, kDecalPassId);
    }
}
