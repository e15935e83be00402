/*
 * Implements one placed copy of a model: its transforms, LOD choice, visibility, submission to
 * render passes and delayed destruction. Matrices sit in two slots picked by the frame counter,
 * one written while the other is drawn. PrepareLod picks the LOD that Submit uses to fill pooled
 * records with blocks and hand them to passes. Since those records point back at the instance,
 * deletion goes through queues: ProcessDeleteQueue destroys queued instances, and FlipFrame later
 * frees the records and metadata they leave behind.
 */
#include "Graphics/ModelInstance.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Profiler.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/MetaAttach.h"
#include "Graphics/MetaData.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/MetaPaperDoll.h"
#include "Graphics/Model.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderPass.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace NModelSystem
{
namespace
{
using NGraphicsEngine::CRenderBlockInstance;
using SRecordArray = std::vector<CRenderBlockInstance*>;

// What destructors and metadata releases leave for FlipFrame, and the
// instances waiting for ProcessDeleteQueue, each by parity.
struct SModelInstanceLists
{
    std::atomic<int> live{0};
    // Destructors fill the list of the other parity while FlipFrame empties the list of this one,
    // so an entry waits for the second flip after it was added.
    uint32_t modelParity = 0;
    // Works the other way round: QueueDelete fills the list of this parity and ProcessDeleteQueue
    // empties the other.
    uint32_t deleteParity = 0;
    std::vector<SRecordArray> records[2];
    std::vector<std::unique_ptr<IMetaData>> metaData[2];
    std::vector<std::unique_ptr<CModelInstance>> deletions[2];
};

// One set of lists for all instances, created on first use.
SModelInstanceLists& InstanceLists()
{
    static SModelInstanceLists lists;
    return lists;
}

void ReleaseRecordArray(SRecordArray& records)
{
    for (CRenderBlockInstance* record : records)
        if (record)
            NGraphicsEngine::QueueInstanceRelease(record);
    records.clear();
}

// At zero the object is not deleted but handed to a list that owns it, and the second FlipFrame
// from then destroys it. Null is ignored.
void DropMetaDataReference(IMetaData* metaData)
{
    if (!metaData || --metaData->referenceCount != 0)
        return;
    SModelInstanceLists& lists = InstanceLists();
    lists.metaData[(lists.modelParity + 1) & 1].emplace_back(metaData);
}

const CModelManager* ModelSwitches() { return CModelManager::GetInstance(); }

uint32_t WriteSlot() { return NGraphicsEngine::GetGraphicsFrameCounter() & 1; }
// Minus one flips the lowest bit, so this is always the slot that WriteSlot does not name.
uint32_t DrawnSlot() { return (NGraphicsEngine::GetGraphicsFrameCounter() - 1) & 1; }

// The squared distance from a point to a box, 0 inside.
float BoxDistanceSquared(const float low[3], const float high[3], const CVector3f& point)
{
    const float p[3] = {point.x, point.y, point.z};
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float below = low[axis] - p[axis];
        const float above = p[axis] - high[axis];
        // At most one of the two is positive. For a range of 0 to 10, a point at 13 gives -13 and
        // 3, so the gap is 3; a point at 5 gives -5 twice, so 0.
        const float gap = std::max(std::max(below, above), 0.0f);
        sum += gap * gap;
    }
    return sum;
}

// The axis-aligned box around a model-space box carried by a row-vector matrix.
void TransformBox(const float low[3], const float high[3], const CMatrix4f& matrix, float outLow[3],
                  float outHigh[3])
{
    for (int column = 0; column < 3; ++column)
    {
        // Starts from the translation and adds the smaller and larger product of each term, which
        // gives the box of all eight corners without visiting them. With an entry of -2 and a
        // range of 1 to 3, the products are -2 and -6, so -6 goes to the low side.
        outLow[column] = outHigh[column] = matrix.m[3][column];
        for (int row = 0; row < 3; ++row)
        {
            const float a = low[row] * matrix.m[row][column];
            const float b = high[row] * matrix.m[row][column];
            outLow[column] += std::min(a, b);
            outHigh[column] += std::max(a, b);
        }
    }
}

// The OR of the kind flags of every block of the model's LOD slots.
uint32_t ModelKindFlags(const CModel* model)
{
    uint32_t flags = 0;
    if (!model)
        return flags;
    for (int slot = 0; slot < 5; ++slot)
    {
        NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
        const int count = model->GetRenderBlocksInSlot(slot, blocks);
        for (int i = 0; i < count; ++i)
            if (const NGraphicsEngine::IRenderBlockType* type = blocks[i] ? blocks[i]->GetType() : nullptr)
                flags |= type->GetFlags();
    }
    return flags;
}

// Skinning and lit deformation alone ask for nothing.
IMetaData* CreateMetaDataForFlags(uint32_t flags)
{
    using namespace NGraphicsEngine;
    constexpr uint32_t kLitDeform = kRenderFlagLitDeformation | kRenderFlagDeformation;
    // Tested before deformation alone, which would match as well. The first match wins, so a model
    // with both paint and attachment flags gets the two-tone metadata.
    if ((flags & kLitDeform) == kLitDeform)
        return new (std::nothrow) CMetaDataDeformLight();
    if (flags & kRenderFlagDeformation)
        return IMetaDataBase::CreateMetaDeform();
    if (flags & kRenderFlagTwoTonePaint)
        return new (std::nothrow) CMetaDataTwoTone();
    if (flags & kRenderFlagAttachment)
        return new (std::nothrow) CMetaAttach();
    return nullptr;
}

// Distance-cull limits by LOD count: one step after the last LOD.
constexpr float kCullDistanceSquared[5] = {100.0f, 625.0f, 2500.0f, 10000.0f, 250000.0f};
} // namespace

// Guards the deletion lists and their parity. It is not recursive, so it must not be held while
// instances are destroyed.
std::mutex& GetModelSystemLock()
{
    static std::mutex lock;
    return lock;
}

// Guards the replacement of an instance's block records in GrowRecords.
std::mutex& GetModelInstanceLock()
{
    static std::mutex lock;
    return lock;
}

// Metadata is chosen from the flags of all LOD slots, not just the current one. Without a match,
// or if allocation fails, the instance has none.
CModelInstance::CModelInstance(std::shared_ptr<CModel> instanceModel, bool createMetadata)
    : model(std::move(instanceModel))
{
    ++InstanceLists().live;
    if (createMetadata)
        if (IMetaData* created = CreateMetaDataForFlags(ModelKindFlags(model.get())))
            SetMetaData(created);
}

// The records may still be listed in the passes that Submit gave them to, so they are left for
// FlipFrame instead of being released here.
CModelInstance::~CModelInstance()
{
    SModelInstanceLists& lists = InstanceLists();
    if (!records.empty())
        lists.records[(lists.modelParity + 1) & 1].push_back(std::move(records));
    --lists.live;
    IMetaData* metaData = m_metaData;
    m_metaData = nullptr;
    metadata = nullptr;
    DropMetaDataReference(metaData);
}

// Shares only the model. Transforms, alpha, LOD settings and metadata start fresh.
std::unique_ptr<CModelInstance> CModelInstance::GetModelInstance(const CModelInstance& source)
{
    PROFILE_SCOPE("CModelInstance::GetModelInstance", "MODEL");
    return std::make_unique<CModelInstance>(source.model, false);
}

// Keeps the drawn matrix as the previous one and writes the other slot, leaving the matrix being
// drawn untouched.
void CModelInstance::SetTransform(const CMatrix4f& matrix)
{
    previousWorld = world[DrawnSlot()];
    world[WriteSlot()] = matrix;
}

void CModelInstance::SetTransformTeleport(const CMatrix4f* matrix)
{
    if (!matrix)
        return;
    // Both slots and the previous matrix become equal, so the jump does not show up as movement.
    world[0] = world[1] = previousWorld = *matrix;
}

void CModelInstance::GetBounds(float outMin[3], float outMax[3]) const
{
    for (int axis = 0; axis < 3; ++axis)
    {
        outMin[axis] = model ? model->boundsMin[axis] : 0.0f;
        outMax[axis] = model ? model->boundsMax[axis] : 0.0f;
    }
}

void AddMetaDataReference(IMetaData* metaData)
{
    if (metaData)
        ++metaData->referenceCount;
}

void ReleaseMetaDataReference(IMetaData* metaData) { DropMetaDataReference(metaData); }

// Takes the new reference before dropping the old one. Setting the same object again returns early
// and leaves the count alone. The public pointer and the private one must change together.
void CModelInstance::SetMetaData(IMetaData* metaData)
{
    if (metaData == m_metaData)
        return;
    IMetaData* previous = m_metaData;
    if (metaData)
        ++metaData->referenceCount;
    m_metaData = metaData;
    metadata = metaData;
    DropMetaDataReference(previous);
}

// Expects 0 to 1, as nothing clamps it. The result is cut, not rounded: 0.5 gives 127, and only
// 1.0 gives the 255 that Submit treats as opaque.
void CModelInstance::SetAlpha(float a) { colour0[3] = uint8_t(int(a * 255.0f)); }

void CModelInstance::SetSharedTexture(const std::shared_ptr<void>& texture)
{
    textureSlots[0] = texture;
    textureSlots[1] = texture;
}

// The point is compared with the viewpoint directly, so it is in world space and does not follow
// later transforms.
void CModelInstance::SetLodCentre(const CVector3f& point)
{
    if (!lodCentre)
        lodCentre = std::make_unique<CVector3f>();
    *lodCentre = point;
}

// A factor of -1 means none, leaving the camera zoom alone. The override replaces the caller's
// factor only if a LOD centre is set. Factor 2 at zoom 1.5 gives 3; a larger scale keeps finer
// LODs further out.
void CModelInstance::UpdateLodScale(float factor)
{
    if (lodCentre && lodDistanceOverride != -1.0f)
        factor = lodDistanceOverride;
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const float zoom = cameras ? cameras->GetActiveCamera().zoomFactor : 1.0f;
    lodScale = factor == -1.0f ? zoom : factor * zoom;
}

// Uses the fixed LOD centre if there is one, then the pivot if the flag asks for it or there is no
// model, and otherwise the nearest point of the world box, which is 0 for a viewer inside it.
float CModelInstance::GetLodDistanceSquared(const CVector3f& viewpoint) const
{
    if (lodCentre)
        return CVector3f::DistanceSquared(*lodCentre, viewpoint);
    const CMatrix4f& matrix = world[DrawnSlot()];
    if ((flags & kLodFromPivot) || !model)
        return CVector3f::DistanceSquared(matrix.GetTranslation(), viewpoint);
    float low[3], high[3];
    TransformBox(model->boundsMin, model->boundsMax, matrix, low, high);
    return BoxDistanceSquared(low, high, viewpoint);
}

// The whole part is the LOD and the rest is the progress towards the next, with steps at distances
// 10, 25, 50 and 100. At distance 30 and scale 2, x is 900 / 4 = 225 and the value 1 + 125 / 525,
// about 1.24. Values past the last LOD become that LOD with no fraction.
float CModelInstance::GetLodValue(int lodCount, float scale, const CVector3f& viewpoint) const
{
    if (lodCount < 1)
        return -1.0f;
    const float x = GetLodDistanceSquared(viewpoint) / (scale * scale);
    float value;
    if (x < 100.0f)
        value = x / 100.0f;
    else if (x < 625.0f)
        value = 1.0f + (x - 100.0f) / 525.0f;
    else if (x < 2500.0f)
        value = 2.0f + (x - 625.0f) / 1875.0f;
    else if (x < 10000.0f)
        value = 3.0f + (x - 2500.0f) / 7500.0f;
    else
        value = 4.0f + (x - 10000.0f) / 240000.0f;
    return value < float(lodCount) ? value : float(lodCount - 1);
}

void CModelInstance::ComputeLod(float scale, const CVector3f& viewpoint)
{
    const int count = model ? model->GetLodCount() : 0;
    if (count == 0)
        return;
    // Cleared first and set again only for a visible instance, so the flag never outlives the
    // choice it stands for.
    flags &= uint16_t(~kLodChosen);
    if (scale == -1.0f)
        scale = 1.0f;
    float value = 0.0f;
    const CModelManager* switches = ModelSwitches();
    if (!switches || !switches->forceLod0)
    {
        value = GetLodValue(count, scale, viewpoint);
        if (value < 0.0f)
            return;
    }
    SetLodBias(value);
    if (flags & kVisible)
        flags |= kLodChosen;
}

void CModelInstance::ComputeLodFromCamera(float scale)
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const CVector3f eye =
        cameras ? cameras->GetActiveCamera().liveWorld.GetTranslation() : CVector3f(0, 0, 0);
    ComputeLod(scale, eye);
}

// Stores the value in steps of 1/256: 2.5 becomes 640, so LOD 2 with fraction 128. Past the end,
// with 3 LODs, it falls back to 512, which is LOD 2 with fraction 0.
void CModelInstance::SetLodBias(float value)
{
    const int count = model ? model->GetLodCount() : 0;
    int index = int(value * 256.0f);
    if (index >= count * 256)
        index = count * 256 - 256;
    lod = uint8_t(index / 256);
    lodFraction = uint8_t(index & 0xFF);
}

void CModelInstance::PrepareLod(const CVector3f& viewpoint)
{
    // Both flags are needed; an instance with only one of them keeps its LOD.
    if ((flags & (kVisible | kAutomaticLod)) != (kVisible | kAutomaticLod))
        return;
    ComputeLod(lodScale, viewpoint);
    // Plus one and minus one have the same parity, so this is the slot that DrawnSlot names.
    const uint32_t slot = (NGraphicsEngine::GetGraphicsFrameCounter() + 1) & 1;
    SRenderInstanceData::lod[slot] = lod;
    SRenderInstanceData::lodFraction[slot] = lodFraction;
}

bool CModelInstance::UpdateVisibility(const CVector3f& viewpoint)
{
    const int count = model ? model->GetLodCount() : 0;
    if (count == 0)
        return false;
    if (!(flags & kVisible))
    {
        flags &= uint16_t(~kDrawn);
        return false;
    }
    const CModelManager* switches = ModelSwitches();
    if ((flags & kDistanceCulling) && !(switches && switches->noDistanceCulling))
    {
        // Squared like the distance, so the scale counts twice. With 3 LODs and scale 2 the limit
        // is 2500 * 4 = 10000, a distance of 100. More than five LODs use the last entry.
        const float limit = kCullDistanceSquared[std::min(count, 5) - 1] * lodScale * lodScale;
        if (GetLodDistanceSquared(viewpoint) > limit)
        {
            flags &= uint16_t(~kDrawn);
            return false;
        }
    }
    // The block count comes from the last Submit. Before the first one it is 0 unless set
    // elsewhere, and the method can return true without marking the instance as drawn.
    flags = blockCount > 0 ? uint16_t(flags | kDrawn) : uint16_t(flags & ~kDrawn);
    return true;
}

void CModelInstance::GrowRecords(int count)
{
    std::lock_guard<std::mutex> guard(GetModelInstanceLock());
    // Tested again under the lock, as another thread may have grown the records since Submit
    // looked.
    if (recordCapacity >= count)
        return;
    ReleaseRecordArray(records);
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        CRenderBlockInstance* record = CRenderBlockInstance::Create();
        if (!record)
            break; // the pool said so; draw what fits
        record->SetRenderData(nullptr);
        record->SetRenderBlock(nullptr);
        records.push_back(record);
    }
    // Holds what the pool really gave. If that is too few, Submit draws that many blocks and tries
    // to grow again next time.
    recordCapacity = uint8_t(records.size());
}

// Opaque blocks of an instance with alpha 255 go to receiverA, and the others to receiverB.
// Without receiverA the opaque ones go to receiverB too; without receiverB the rest are dropped,
// which is how the shadow walk uses it.
void CModelInstance::Submit(NGraphicsEngine::IRenderPass* receiverA, NGraphicsEngine::IRenderPass* receiverB,
                            bool toDepthPass, bool toDepthVelocityPass)
{
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    int count = model ? model->GetRenderBlocks(lod, blocks) : 0;
    if (count > kMaxBlocks)
    {
        if (!model->blockLimitReported)
            DebugPrintf("CModelInstance: %s has %d blocks in LOD %d; only the first %d are drawn\n",
                        model->name.c_str(), count, int(lod), kMaxBlocks);
        // Kept on the model, so its instances share a single message.
        model->blockLimitReported = true;
        count = kMaxBlocks;
    }
    if (recordCapacity < count)
        GrowRecords(count);
    count = std::min(count, int(recordCapacity));
    blockCount = uint8_t(count);
    const bool opaqueInstance = colour0[3] == 255;
    for (int i = 0; i < count; ++i)
    {
        CRenderBlockInstance* record = records[size_t(i)];
        record->SetRenderBlock(blocks[i]);
        // The record points back at this instance, which must therefore outlive its use by the
        // passes; QueueDelete provides the delay.
        record->SetRenderData(this);
        if (opaqueInstance && receiverA && blocks[i]->IsOpaque())
            receiverA->AddInstance(record, toDepthPass, toDepthVelocityPass);
        else if (receiverB)
            receiverB->AddInstanceToPass(record);
    }
}

// True only if all the queries found no pixels. Without skinned blocks in the last Submit, or
// without paper doll metadata, the answer is false and outPixels is not written.
bool CModelInstance::QueryOcclusion(uint32_t* outPixels)
{
    static const uint32_t skinnedHash = MakeKeyFromString(std::string("SkinnedGeneral"));
    uint32_t count = 0;
    for (int i = 0; i < int(blockCount) && size_t(i) < records.size(); ++i)
    {
        const NGraphicsEngine::IRenderBlock* block = records[size_t(i)]->GetRenderBlock();
        const NGraphicsEngine::IRenderBlockType* type = block ? block->GetType() : nullptr;
        count += type && type->GetNameHash() == skinnedHash ? 1 : 0;
    }
    auto* doll = MetaDataAs<CMetaPaperDoll>(m_metaData, kMetaPaperDoll);
    if (count == 0 || !doll)
        return false;
    // Held across setting the count and reading the results, so both belong to the same set of
    // queries.
    std::lock_guard<std::recursive_mutex> guard(doll->Lock());
    doll->SetQueryCount(count);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += doll->GetQueryResult(i);
    if (outPixels)
        *outPixels = sum;
    return sum == 0;
}

// With parity 0, a destructor fills list 1. The first flip empties list 0 and moves to parity 1;
// the second empties list 1.
void CModelInstance::FlipFrame()
{
    SModelInstanceLists& lists = InstanceLists();
    const uint32_t parity = lists.modelParity;
    for (SRecordArray& array : lists.records[parity])
        ReleaseRecordArray(array);
    lists.records[parity].clear();
    lists.metaData[parity].clear();
    lists.modelParity = (parity + 1) & 1;
}

// Takes ownership of the raw pointer, which the caller must not delete.
void CModelInstance::QueueDelete(CModelInstance* instance)
{
    QueueDelete(std::unique_ptr<CModelInstance>(instance));
}

void CModelInstance::QueueDelete(std::unique_ptr<CModelInstance> instance)
{
    if (!instance)
        return;
    SModelInstanceLists& lists = InstanceLists();
    std::lock_guard<std::mutex> guard(GetModelSystemLock());
    lists.deletions[lists.deleteParity].push_back(std::move(instance));
}

// An instance is destroyed by the second call after it was queued: with parity 0 it enters list 0,
// the first call empties list 1 and switches to it, and the second empties list 0.
void CModelInstance::ProcessDeleteQueue()
{
    SModelInstanceLists& lists = InstanceLists();
    uint32_t parity;
    std::vector<std::unique_ptr<CModelInstance>> doomed;
    {
        std::lock_guard<std::mutex> guard(GetModelSystemLock());
        parity = (lists.deleteParity + 1) & 1;
        doomed.swap(lists.deletions[parity]);
    }
    // Destroyed outside the lock: destructors queue records and metadata.
    doomed.clear();
    std::lock_guard<std::mutex> guard(GetModelSystemLock());
    // Switched only after the destruction, so instances queued meanwhile land in the list that the
    // next call empties.
    lists.deleteParity = parity;
}

// Includes instances that are queued for deletion but not yet destroyed.
int CModelInstance::GetLiveCount() { return InstanceLists().live.load(); }
} // namespace NModelSystem
