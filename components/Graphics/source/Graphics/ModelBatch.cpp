/*
 * Loads a batch of placed models and decides each frame which level of it is drawn. Read takes the
 * whole-batch model, the parts with their children, and the merged models, then connects the
 * blocks that lack buffers to the merged blocks holding them. Update measures the viewer's
 * distance to stored world boxes and either draws the whole or goes through the parts, where each
 * one shows its own model or its children. Camera drawing and shadow drawing are tested separately
 * and submitted to different passes. The part and batch passes are shared by all batches and are
 * recreated when the engine no longer holds them.
 */
#include "Graphics/ModelBatch.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockMerged.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/VertexStream.h"

#include <algorithm>

using NGraphicsEngine::CRenderPass;
using NModelSystem::CModelInstance;

namespace
{
constexpr uint32_t kBatchVersion = 1;
// Names longer than this are not model names.
constexpr uint32_t kMaxBatchNameLength = 4096;
constexpr int kBatchStateZWrite = 0;
constexpr int kBatchStateBlending = 3;

// Not owned, and possibly stale once an engine has gone. Go through GetPartPass and GetBatchPass,
// which check them before use.
CRenderPass* g_partPass = nullptr;
CRenderPass* g_batchPass = nullptr;

bool EngineHoldsBatchPass(const CRenderPass* pass)
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    return engine && engine->HasPass(pass);
}

CRenderPass* MakeModelBatchPass(int32_t id)
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    // Without an engine no pass is made; EnsureModelBatchPasses tries again on the next Update.
    if (!engine)
        return nullptr;
    CRenderPass* pass = engine->CreateRenderPass(id, true);
    pass->SetState(kBatchStateBlending, 0);
    pass->SetState(kBatchStateZWrite, 1);
    return pass;
}

// The box of the model's bounds moved by the matrix (rows are axes, row 3
// the origin).
void PlaceBatchBounds(SPlacedInstance& placed, const CMatrix4f& m)
{
    float localMin[3];
    float localMax[3];
    placed.instance->GetBounds(localMin, localMax);
    // Bounds that were never filled have min above max. They shrink to a point at the origin of
    // the matrix, since transforming values near FLT_MAX would give a meaningless box.
    if (localMin[0] > localMax[0])
    {
        for (int j = 0; j < 3; ++j)
            placed.worldMin[j] = placed.worldMax[j] = m.m[3][j];
        return;
    }
    // Builds the world box axis by axis without visiting the eight corners: each matrix entry adds
    // its smaller product to the low end and its larger one to the high end. With origin x 10,
    // entry -2 and local x from 1 to 3, the products are -2 and -6, so world x runs from 4 to 8.
    // Taking min and max is what keeps negative entries from turning the box inside out.
    for (int j = 0; j < 3; ++j)
    {
        float low = m.m[3][j];
        float high = m.m[3][j];
        for (int i = 0; i < 3; ++i)
        {
            const float a = m.m[i][j] * localMin[i];
            const float b = m.m[i][j] * localMax[i];
            low += std::min(a, b);
            high += std::max(a, b);
        }
        placed.worldMin[j] = low;
        placed.worldMax[j] = high;
    }
}

// Minimum corner first, then maximum, the layout the camera and shadow tests are given.
void BatchBox(const SPlacedInstance& placed, float box[6])
{
    std::copy(placed.worldMin, placed.worldMin + 3, box);
    std::copy(placed.worldMax, placed.worldMax + 3, box + 3);
}

// 0 inside the box.
float BatchDistanceSquared(const CVector3f& p, const SPlacedInstance& placed)
{
    // Each axis adds the square of how far the point lies outside the box. For x from 0 to 10 and
    // a point at 13, below is -13 and above is 3, so 9 is added. The result stays squared, so
    // compare it with squared limits.
    const float point[3] = {p.x, p.y, p.z};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float below = placed.worldMin[i] - point[i];
        const float above = point[i] - placed.worldMax[i];
        const float d = std::max({below, above, 0.0f});
        sum += d * d;
    }
    return sum;
}

void SetBatchVisible(CModelInstance* instance, bool on)
{
    if (!instance)
        return;
    // The bit operations promote to int, hence the casts back to the 16-bit flags.
    instance->flags = on ? uint16_t(instance->flags | CModelInstance::kVisible)
                         : uint16_t(instance->flags & ~CModelInstance::kVisible);
}

bool IsBatchVisible(const CModelInstance* instance)
{
    return instance && (instance->flags & CModelInstance::kVisible);
}

bool BatchInShadowBuffer(const SPlacedInstance& placed, int buffer)
{
    // Without an instance manager nothing counts as inside a shadow buffer, so no shadow draws are
    // submitted.
    const CModelInstanceManager* manager = CModelInstanceManager::GetInstance();
    float box[6];
    BatchBox(placed, box);
    return manager && manager->IsBoxInShadowBuffer(box, buffer);
}

bool ReadBatchName(NLibrary::CStream& stream, std::string& name)
{
    // The length is checked against the cap and against what the stream still holds before the
    // string is sized, so a damaged length cannot cause a huge allocation.
    uint32_t length = 0;
    if (NLibrary::ReadInt32(stream, length) != 4 || length > kMaxBatchNameLength ||
        !NGraphicsEngine::FitsInStream(stream, length))
        return false;
    name.assign(length, '\0');
    size_t got = 0;
    // A zero length is a valid empty name and reads nothing more. Otherwise the byte count in got
    // decides, and the return value of Read is ignored.
    return length == 0 || (stream.Read(name.data(), 1, length, &got), got == length);
}

// Without a model manager this gives an instance of a blank CModel, which has no render blocks, so
// a batch can still be read through to its end.
std::unique_ptr<CModelInstance> GetBatchInstance(const std::string& name)
{
    if (NModelSystem::CModelManager* models = NModelSystem::CModelManager::GetInstance())
        return models->GetModelInstance(name, 0);
    return std::make_unique<CModelInstance>(std::make_shared<NModelSystem::CModel>());
}
} // namespace

// A pass of an engine that went may share its address with a new pass: the
// id tells them apart.
CRenderPass* CModelBatch::GetPartPass()
{
    // The engine check has to come first: GetId is called only on a pass the engine still holds.
    return EngineHoldsBatchPass(g_partPass) && g_partPass->GetId() == kPartPassId ? g_partPass : nullptr;
}

CRenderPass* CModelBatch::GetBatchPass()
{
    return EngineHoldsBatchPass(g_batchPass) && g_batchPass->GetId() == kBatchPassId ? g_batchPass : nullptr;
}

// Only passes the current engine holds are handed to it, but both pointers are cleared in any
// case, so a later EnsureModelBatchPasses starts afresh.
void CModelBatch::DestroyPasses()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    for (CRenderPass** pass : {&g_partPass, &g_batchPass})
    {
        if (engine && EngineHoldsBatchPass(*pass))
            engine->DestroyScenePass(*pass);
        *pass = nullptr;
    }
}

namespace
{
// Cheap to repeat: a pass is made only when its getter finds none usable, which also replaces a
// pointer left from an earlier engine.
void EnsureModelBatchPasses()
{
    if (!CModelBatch::GetPartPass())
        g_partPass = MakeModelBatchPass(CModelBatch::kPartPassId);
    if (!CModelBatch::GetBatchPass())
        g_batchPass = MakeModelBatchPass(CModelBatch::kBatchPassId);
}
} // namespace

CModelBatch::CModelBatch() { EnsureModelBatchPasses(); }

// mergedBlocks needs no release of its own, as it only points at blocks of the models behind
// mergedInstances.
CModelBatch::~CModelBatch()
{
    CModelInstance::QueueDelete(std::move(whole.instance));
    CModelInstance::QueueDelete(std::move(extra));
    for (SModelBatchPart& part : parts)
    {
        CModelInstance::QueueDelete(std::move(part.self.instance));
        for (SPlacedInstance& child : part.children)
            CModelInstance::QueueDelete(std::move(child.instance));
    }
    for (std::unique_ptr<CModelInstance>& merged : mergedInstances)
        CModelInstance::QueueDelete(std::move(merged));
}

// A record is a 64-byte matrix followed by a name, so it takes at least 68 bytes; the size checks
// in Read build on that.
bool CModelBatch::ReadPlaced(NLibrary::CStream& stream, SPlacedInstance& placed)
{
    CMatrix4f matrix;
    std::string name;
    if (NLibrary::ReadMatrixArray(stream, &matrix, 1) != 64 || !ReadBatchName(stream, name))
        return false;
    placed.instance = GetBatchInstance(name);
    placed.instance->SetTransformTeleport(&matrix);
    // The batch chooses by distance itself, so the instance starts hidden and its own distance
    // culling is switched off.
    placed.instance->flags &= uint16_t(~(CModelInstance::kVisible | CModelInstance::kDistanceCulling));
    // The world box is computed just this once. Moving the instance later would leave the
    // distance, camera and shadow tests using the old place.
    PlaceBatchBounds(placed, matrix);
    return true;
}

bool CModelBatch::ReadMergedModels(NLibrary::CStream& stream)
{
    uint32_t count = 0;
    // Every name takes at least its length word.
    if (NLibrary::ReadInt32(stream, count) != 4 ||
        !NGraphicsEngine::FitsInStream(stream, uint64_t(count) * 4))
        return false;
    // Slots that no merged model claims stay null, which ShareBuffers tests for.
    mergedBlocks.assign(count, nullptr);
    for (uint32_t k = 0; k < count; ++k)
    {
        std::string name;
        if (!ReadBatchName(stream, name))
            return false;
        // Kept for the batch's lifetime, because mergedBlocks will point into this instance's
        // model.
        mergedInstances.push_back(GetBatchInstance(name));
        const NModelSystem::CModel* model = mergedInstances.back()->model.get();
        NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
        const int blockCount = model ? model->GetRenderBlocksInSlot(0, blocks) : 0;
        // Only the first block is looked at; a merged model is expected to begin with its Merged
        // block.
        auto* merged =
            blockCount > 0 ? dynamic_cast<NGraphicsEngine::CRenderBlockMerged*>(blocks[0]) : nullptr;
        // An unsuitable model is reported and skipped, and the read still succeeds. Only a stream
        // that ends early or has an impossible length returns false.
        if (!merged)
        {
            DebugPrintf("CModelBatch: merged model %s does not start with a Merged block\n", name.c_str());
            continue;
        }
        if (merged->mergeIndex >= count)
        {
            DebugPrintf("CModelBatch: merged model %s has merge index %u of %u\n", name.c_str(),
                        merged->mergeIndex, count);
            continue;
        }
        // Stored by the block's own merge index, not by file order: with a count of 3, a first
        // model with index 2 goes to slot 2. If two share an index, the later one wins.
        mergedBlocks[merged->mergeIndex] = merged;
    }
    return true;
}

// Gives each Merged block without buffers of its own the block that holds them, looked up by merge
// index. ReadMergedModels must have run before, or every lookup would miss.
void CModelBatch::ShareBuffers(CModelInstance* instance)
{
    const NModelSystem::CModel* model = instance ? instance->model.get() : nullptr;
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    const int count = model ? model->GetRenderBlocksInSlot(0, blocks) : 0;
    for (int i = 0; i < count; ++i)
    {
        auto* block = dynamic_cast<NGraphicsEngine::CRenderBlockMerged*>(blocks[i]);
        if (!block || block->OwnsBuffers())
            continue;
        // The range test must precede the lookup, as the index comes from the model and may exceed
        // this batch's table.
        if (block->mergeIndex >= mergedBlocks.size() || !mergedBlocks[block->mergeIndex])
        {
            DebugPrintf("CModelBatch: %s asks for merge index %u, which no merged model holds\n",
                        model->name.c_str(), block->mergeIndex);
            block->ShareBuffers(nullptr);
            continue;
        }
        block->ShareBuffers(mergedBlocks[block->mergeIndex]);
    }
}

// The order of the reads is the file format: version, whole, parts each followed by its children,
// merged models, and last the name of the extra model.
bool CModelBatch::Read(NLibrary::CStream& stream)
{
    uint32_t version = 0;
    if (NLibrary::ReadInt32(stream, version) != 4 || version != kBatchVersion)
    {
        DebugPrintf("CModelBatch: %s has version %u, not %u\n", stream.GetName().c_str(), version,
                    kBatchVersion);
        return false;
    }
    if (!ReadPlaced(stream, whole))
        return false;
    // The count is widened to 64 bits before multiplying: 60,000,000 parts times 72 is
    // 4,320,000,000, which would wrap in 32 bits and pass as a small size.
    uint32_t partCount = 0;
    // A part takes at least its matrix, its name length and its child count.
    if (NLibrary::ReadInt32(stream, partCount) != 4 ||
        !NGraphicsEngine::FitsInStream(stream, uint64_t(partCount) * 72))
        return false;
    parts.reserve(partCount);
    for (uint32_t p = 0; p < partCount; ++p)
    {
        SModelBatchPart& part = parts.emplace_back();
        // A child needs 68 bytes rather than 72, since it has no child count.
        uint32_t childCount = 0;
        if (!ReadPlaced(stream, part.self) || NLibrary::ReadInt32(stream, childCount) != 4 ||
            !NGraphicsEngine::FitsInStream(stream, uint64_t(childCount) * 68))
            return false;
        // All children exist before the first is read, so a read that stops early leaves entries
        // with a null instance. The drawing code therefore tests each instance.
        part.children.resize(childCount);
        for (SPlacedInstance& child : part.children)
            if (!ReadPlaced(stream, child))
                return false;
    }
    if (!ReadMergedModels(stream))
        return false;
    // Only now is the table of merged blocks complete. The whole and the parts' own models take
    // shared buffers; children are drawn with their own models and are left alone.
    for (SModelBatchPart& part : parts)
        ShareBuffers(part.self.instance.get());
    ShareBuffers(whole.instance.get());
    std::string name;
    if (!ReadBatchName(stream, name))
        return false;
    extra = GetBatchInstance(name);
    const CMatrix4f identity;
    extra->SetTransformTeleport(&identity);
    SetBatchVisible(extra.get(), true);
    return true;
}

namespace
{
// A part's own instance visible p, its children visible c.
void SetPartVisibility(SModelBatchPart& part, bool p, bool c)
{
    SetBatchVisible(part.self.instance.get(), p);
    // The first child stands for all of them, which saves walking the list every frame. This holds
    // only while the children are always switched together, so do not change the flag of a single
    // child elsewhere.
    if (part.children.empty() || IsBatchVisible(part.children[0].instance.get()) == c)
        return;
    for (SPlacedInstance& child : part.children)
        SetBatchVisible(child.instance.get(), c);
}
} // namespace

void CModelBatch::DrawWhole(const CVector3f& viewer)
{
    SetBatchVisible(whole.instance.get(), true);
    SetBatchVisible(extra.get(), false);
    CModelInstance* instance = whole.instance.get();
    auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    // UpdateVisibility gates both the camera draw and the shadow draws below.
    if (instance && cameras && instance->UpdateVisibility(viewer))
    {
        float box[6];
        BatchBox(whole, box);
        if (cameras->GetActiveCamera().IsAABBVisible(box))
            instance->Submit(GetBatchPass(), GetBatchPass(), true, false);
        const SModelReceivers& receivers = GetModelReceivers();
        // Outside the camera test on purpose of effect: a batch out of view can still throw its
        // shadow into view. The second pass is null, so nothing is submitted there.
        for (int buffer = 0; buffer < 2; ++buffer)
            if (BatchInShadowBuffer(whole, buffer))
                instance->Submit(receivers.shadow[buffer], nullptr, false, false);
    }
    // Runs even when the whole was not submitted, so parts shown in an earlier frame do not stay
    // visible.
    for (SModelBatchPart& part : parts)
        SetPartVisibility(part, false, false);
}

void CModelBatch::DrawPart(SModelBatchPart& part, const CVector3f& viewer)
{
    // Measured to the nearest point of the part's box and compared squared, 120 * 120 = 14400. At
    // exactly 120 the part still counts as far and shows its merged model.
    const bool near = BatchDistanceSquared(viewer, part.self) < kChildrenDistance * kChildrenDistance;
    SetPartVisibility(part, !near, near);
    auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return;
    const NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
    const SModelReceivers& receivers = GetModelReceivers();
    float box[6];
    BatchBox(part.self, box);
    // The part's box is a first filter for its children too: if it is out of view, no child is
    // tested or drawn for the camera.
    if (camera.IsAABBVisible(box))
    {
        if (!near && part.self.instance)
            part.self.instance->Submit(GetPartPass(), GetPartPass(), true, false);
        for (SPlacedInstance& child : part.children)
        {
            float childBox[6];
            BatchBox(child, childBox);
            if (!near || !child.instance || !camera.IsAABBVisible(childBox))
                continue;
            const float scale = child.instance->model ? child.instance->model->lodDistanceScale : 1.0f;
            // The level is chosen for this viewer before the submit that follows, scaled by the
            // model's own distance factor, or by 1 without a model.
            child.instance->ComputeLod(scale, viewer);
            child.instance->Submit(receivers.opaque, receivers.transparent, true, false);
        }
    }
    // Shadows follow the same near or far choice as the camera draw, but are tested against each
    // shadow buffer whether or not the part is in view.
    for (int buffer = 0; buffer < 2; ++buffer)
    {
        if (!BatchInShadowBuffer(part.self, buffer))
            continue;
        if (!near && part.self.instance)
            part.self.instance->Submit(receivers.shadow[buffer], nullptr, false, false);
        for (SPlacedInstance& child : part.children)
            if (near && child.instance && BatchInShadowBuffer(child, buffer))
                child.instance->Submit(receivers.shadow[buffer], nullptr, false, false);
    }
}

void CModelBatch::Update()
{
    auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    // The whole's instance is null when the read failed before reaching it; such a batch draws
    // nothing.
    if (!cameras || !whole.instance)
        return;
    // A batch read before the render engine started draws once it has.
    EnsureModelBatchPasses();
    const CVector3f viewer = cameras->GetActiveCamera().liveWorld.GetTranslation();
    // The whole takes over at 350 or more, compared squared as 122500. Below that each part
    // decides for itself: with the viewer 200 from the batch's box it cannot be nearer than that
    // to parts inside it, so they show merged models, while at 50 some may be under 120 and show
    // their children.
    if (BatchDistanceSquared(viewer, whole) >= kWholeDistance * kWholeDistance)
    {
        DrawWhole(viewer);
        return;
    }
    SetBatchVisible(whole.instance.get(), false);
    for (SModelBatchPart& part : parts)
        DrawPart(part, viewer);
}

std::shared_ptr<IResource> CModelBatchResource::CreateResource(const std::string& name, const void* data,
                                                               uint32_t size)
{
    PROFILE_SCOPE("CModelBatchResource::CreateResource", "MODEL");
    // The stream is local and the batch is read in full before returning, so the stream is not
    // needed once the resource exists. The name is passed on for the messages Read prints.
    NLibrary::CRamStream stream(data, size, name);
    auto resource = std::make_shared<CModelBatchResource>();
    resource->batch = std::make_unique<CModelBatch>();
    resource->batch->Read(stream);
    return resource;
}

void DeclareModelBatchResources()
{
    DeclareResourceClass("CModelBatchResource", &MakeResourceCreator<CModelBatchResource>);
}
