/*
 * Keeps the records of placed models and, once a frame, turns those that can be seen into
 * submissions to the render passes it creates. Update drives the frame: it advances fades,
 * destroys what was released, then lets the model collections and the dynamic list draw through
 * this manager. Callers hold plain record pointers; the records belong to m_records, and the other
 * lists only refer to them, so DestroyInstance has to clear a record from those before freeing it.
 * Passes exist between InitializeSystem and ShutdownSystem. The fade lists share m_fadeLock, while
 * the other lists are used here without a lock.
 */
#include "Graphics/ModelInstanceManager.h"

#include "Base/Clock.h"
#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ExtrudedMesh.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/Model.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShadowManager.h"

#include <algorithm>
#include <cmath>

using NGraphicsEngine::CCamera;
using NGraphicsEngine::CRenderPass;
using NGraphicsEngine::IRenderPass;
using NModelSystem::CModelInstance;

// Ties a record to the instance it points at. Each pair is allocated on its own, so the record
// address handed to callers stays good while m_records grows or loses other entries.
struct CModelInstanceManager::SOwnedRecord
{
    SGameModelInstance record;
    std::unique_ptr<CModelInstance> instance;
};

namespace
{
// Render states by index, with their Direct3D 9 values.
enum : int
{
    kStateZWrite = 0,
    kStateZEnable = 1,
    kStateZFunction = 2,
    kStateBlending = 3,
    kStateStencilZFail = 7,
    kStateStencilPass = 8,
    kStateStencilFail = 9,
    kStateStencilFunction = 10,
    kStateStencilMask = 11,
    kStateStencilWriteMask = 12,
    kStateStencilReference = 13,
    kStateStencilEnable = 14,
};
constexpr int32_t kCmpLess = 2;
constexpr int32_t kCmpNotEqual = 6;
constexpr int32_t kCmpAlways = 8;
constexpr int32_t kStencilKeep = 1;
constexpr int32_t kStencilReplace = 3;

constexpr float kFirstPersonNear = 0.01f;
constexpr float kFirstPersonFar = 5.0f;
// Below this diagonal a record casts into the near shadow buffer only.
constexpr float kFarShadowMinDiagonal = 5.0f;
// Models this close in height to the camera draw after the water.
constexpr float kPostTransparentHeight = 100.0f;

// One shared set for the whole program, filled by CreatePasses and reset by DestroyPasses.
// Pointers read from it must not be kept beyond the life of the passes.
SModelReceivers& ModelReceivers()
{
    static SModelReceivers receivers;
    return receivers;
}

template <class T> bool HoldsModelRecord(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes all matches and keeps the order of the rest. Later entries shift down, so a walk by
// index over the same list would skip one.
template <class T> void DropModelRecord(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Removal by moving the last element into the hole: order is not kept.
void SwapOutModelRecord(std::vector<SGameModelInstance*>& list, const SGameModelInstance* item)
{
    // For example, taking B out of A, B, C, D leaves A, D, C. An item that is not in the list,
    // null included, changes nothing.
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return;
    *found = list.back();
    list.pop_back();
}

// Accepts a null instance, so callers need to check only their record. The cast brings the
// inverted flag back from int to 16 bits: for 0x020 the mask is 0xFFDF, which clears that one bit.
void SetInstanceFlag(CModelInstance* instance, uint16_t flag, bool on)
{
    if (!instance)
        return;
    if (on)
        instance->flags |= flag;
    else
        instance->flags &= static_cast<uint16_t>(~flag);
}

void SetRecordFlag(SGameModelInstance* record, uint8_t flag, bool on)
{
    if (on)
        record->flags |= flag;
    else
        record->flags &= static_cast<uint8_t>(~flag);
}

// The manager is looked up when the job runs, not when it is registered, so a job that finds none
// does nothing.
uintptr_t RunUpdateDynamicJob(uintptr_t)
{
    if (CModelInstanceManager* manager = CModelInstanceManager::GetInstance())
        manager->UpdateDynamic();
    return 0;
}

uintptr_t RunUpdateStaticJob(uintptr_t)
{
    if (CModelInstanceManager* manager = CModelInstanceManager::GetInstance())
        manager->UpdateStatic();
    return 0;
}

// The pairs used below are 0, 1 for opaque passes, which write depth, and 1, 0 for blended ones,
// which must not hide what is drawn behind them later. The first-person stencil pass takes 0, 0.
void SetPassStates(CRenderPass* pass, int32_t blending, int32_t zWrite)
{
    pass->SetState(kStateBlending, blending);
    pass->SetState(kStateZWrite, zWrite);
}
} // namespace

const SModelReceivers& GetModelReceivers() { return ModelReceivers(); }

float SGameModelInstance::Diagonal() const
{
    const float dx = worldMax[0] - worldMin[0];
    const float dy = worldMax[1] - worldMin[1];
    const float dz = worldMax[2] - worldMin[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The tube lists are created here but get their passes in CreatePasses, since the render engine is
// not asked for anything before InitializeSystem.
CModelInstanceManager::CModelInstanceManager(ZoneValueSource zoneValues)
    : m_zoneValues(std::move(zoneValues)), m_sceneList(std::make_unique<CExtrudedMeshList>())
{
    for (auto& list : m_shadowLists)
        list = std::make_unique<CExtrudedMeshList>();
}

// Repeating DestroyPasses after ShutdownSystem is harmless because it returns once the passes are
// gone. Instances still alive go to the delete queue rather than being freed here, as submitted
// draws may still refer to them.
CModelInstanceManager::~CModelInstanceManager()
{
    DestroyPasses();
    for (const auto& owned : m_records)
        CModelInstance::QueueDelete(std::move(owned->instance));
}

bool CModelInstanceManager::InitializeSystem(const CPropertyContainer*)
{
    PROFILE_SCOPE("CModelInstanceManager::InitializeSystem", "MODEL");
    // Registered for the frame's structure; Update runs both directly.
    if (!Conc::FindJobType(Conc::MakeJobTypeKey("update_dynamic")))
        Conc::RegisterJobType("update_dynamic", &RunUpdateDynamicJob);
    if (!Conc::FindJobType(Conc::MakeJobTypeKey("update_static")))
        Conc::RegisterJobType("update_static", &RunUpdateStaticJob);
    CreatePasses();
    return true;
}

// Destroys only the records already released. The others stay in m_records until the destructor,
// so their pointers remain valid after this call.
void CModelInstanceManager::ShutdownSystem()
{
    std::vector<SGameModelInstance*> released;
    released.swap(m_released);
    for (SGameModelInstance* record : released)
        DestroyInstance(record);
    DestroyPasses();
}

// Does nothing without a render engine or when the passes exist already; E_STATIC, the first one
// made, stands for the whole set in that test and in DestroyPasses.
void CModelInstanceManager::CreatePasses()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (!engine || m_passes[E_STATIC])
        return;
    m_passes[E_STATIC] = engine->CreateRenderPass(9, true);
    SetPassStates(m_passes[E_STATIC], 0, 1);
    m_passes[E_DYNAMIC] = engine->CreateRenderPass(36, true);
    SetPassStates(m_passes[E_DYNAMIC], 0, 1);

    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        m_firstPersonCamera = cameras->CreateCamera();
    RefreshFirstPersonCamera();
    // Marks the pixels of first-person models with stencil value 2: the stencil test lets
    // everything through, and the value is written where the depth test passes too. Depth itself
    // is left as it was.
    m_passes[E_FP_STENCIL] = engine->CreateRenderPass(8, true);
    CRenderPass* stencil = m_passes[E_FP_STENCIL];
    SetPassStates(stencil, 0, 0);
    stencil->SetState(kStateStencilFunction, kCmpAlways);
    stencil->SetState(kStateStencilReference, 2);
    stencil->SetState(kStateStencilPass, kStencilReplace);
    stencil->SetState(kStateStencilEnable, 1);
    m_passes[E_FP] = engine->CreateRenderPassLast(-89, true);
    SetPassStates(m_passes[E_FP], 0, 1);
    // The first-person camera has its own near and far planes, so depths from this pass cannot be
    // compared with those the scene left behind.
    m_passes[E_FP]->SetClearDepth(true);
    m_passes[E_FP_TRANSPARENT] = engine->CreateRenderPassLast(-88, true);
    SetPassStates(m_passes[E_FP_TRANSPARENT], 1, 0);
    for (EPass pass : {E_FP_STENCIL, E_FP, E_FP_TRANSPARENT})
        m_passes[pass]->SetCamera(m_firstPersonCamera);

    m_passes[E_TRANSPARENT] = engine->CreateRenderPass(53, true);
    SetPassStates(m_passes[E_TRANSPARENT], 1, 0);
    m_passes[E_POST_TRANSPARENT] = engine->CreateRenderPass(62, true);
    SetPassStates(m_passes[E_POST_TRANSPARENT], 1, 0);
    for (int i = 0; i < 4; ++i)
    {
        m_passes[E_SHADOW_0 + i] = engine->CreateRenderPass(-96, false);
        SetPassStates(m_passes[E_SHADOW_0 + i], 0, 1);
    }
    m_passes[E_SPARE_STATIC_0] = engine->CreateRenderPass(9, false);
    SetPassStates(m_passes[E_SPARE_STATIC_0], 0, 1);
    m_passes[E_SPARE_STATIC_1] = engine->CreateRenderPass(9, false);
    SetPassStates(m_passes[E_SPARE_STATIC_1], 1, 0);

    SModelReceivers& receivers = ModelReceivers();
    receivers.shadow[0] = m_passes[E_SHADOW_0];
    receivers.shadow[1] = m_passes[E_SHADOW_1];
    receivers.opaque = m_passes[E_STATIC];
    receivers.transparent = m_passes[E_TRANSPARENT];

    // Tubes: the scene list draws into the dynamic pass (flag 1 adds the
    // depth pre-pass), shadow list n into shadow pass n, the receivers above.
    m_sceneList->SetPass(m_passes[E_DYNAMIC]);
    for (int i = 0; i < 2; ++i)
        m_shadowLists[i]->SetPass(m_passes[E_SHADOW_0 + i]);

    // Lets each pixel take the outline once, however many surfaces overlap there. With a stored
    // stencil value of 2, 2 & 4 is 0, which differs from 4, so the pixel is drawn and becomes 6.
    // The next surface finds 6 & 4 equal to 4 and is rejected. Write mask 4 leaves the other
    // stencil bits as they were, and a failed depth test sets nothing.
    m_passes[E_OUTLINE] = engine->CreateRenderPass(73, true);
    CRenderPass* outline = m_passes[E_OUTLINE];
    SetPassStates(outline, 1, 0);
    outline->SetState(kStateStencilZFail, kStencilKeep);
    outline->SetState(kStateStencilPass, kStencilReplace);
    outline->SetState(kStateStencilFail, kStencilKeep);
    outline->SetState(kStateStencilFunction, kCmpNotEqual);
    outline->SetState(kStateStencilMask, 4);
    outline->SetState(kStateStencilWriteMask, 4);
    outline->SetState(kStateStencilReference, 4);
    outline->SetState(kStateStencilEnable, 1);
    m_passes[E_OUTLINE_TRANSPARENT] = engine->CreateRenderPassLast(-90, true);
    SetPassStates(m_passes[E_OUTLINE_TRANSPARENT], 1, 0);
    m_passes[E_OUTLINE_TRANSPARENT]->SetState(kStateZEnable, 0);

    // Buffer 0 takes shadow passes 0 and 2, buffer 1 passes 1 and 3.
    if (NGraphicsEngine::CShadowManager* shadows = GetShadows())
        for (int i = 0; i < 4; ++i)
            if (IRenderPass* parent = shadows->GetShadowPass(i & 1))
            {
                parent->AddChildPass(m_passes[E_SHADOW_0 + i]);
                m_passes[E_SHADOW_0 + i]->SetState(kStateZFunction, kCmpLess);
            }
    for (int i = 0; i < 4; ++i)
        m_passes[E_SHADOW_0 + i]->SetEnabled(true);
}

// Takes the passes out of everything that refers to them, namely the shadow parents, the shared
// receivers and the tube lists, before destroying them. In another order those would be left with
// dangling pointers.
void CModelInstanceManager::DestroyPasses()
{
    if (!m_passes[E_STATIC])
        return;
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (NGraphicsEngine::CShadowManager* shadows = GetShadows())
        for (int i = 0; i < 4; ++i)
            if (IRenderPass* parent = shadows->GetShadowPass(i & 1))
                parent->RemoveChildPass(m_passes[E_SHADOW_0 + i]);
    ModelReceivers() = SModelReceivers();
    m_sceneList->SetPass(nullptr);
    for (auto& list : m_shadowLists)
        list->SetPass(nullptr);
    for (CRenderPass*& pass : m_passes)
    {
        // A render engine that went first took its passes with it.
        if (engine && engine->HasPass(pass))
        {
            // Selects ids -90, -89 and -88, the numbers given to CreateRenderPassLast, which go
            // back through the overlay call. The shadow passes at -96 fall outside the range and
            // are destroyed as scene passes.
            if (pass->GetId() < -87 && pass->GetId() > -91)
                engine->DestroyOverlayPass(pass);
            else
                engine->DestroyScenePass(pass);
        }
        pass = nullptr;
    }
}

// A manager set in m_shadows takes precedence over the graphics engine's own. The result can be
// null, so callers have to test it.
NGraphicsEngine::CShadowManager* CModelInstanceManager::GetShadows() const
{
    if (m_shadows)
        return m_shadows;
    NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance();
    return graphics ? graphics->GetShadowManager() : nullptr;
}

// Without a model manager the record gets an instance of an empty model, so the caller still
// receives a usable handle.
SGameModelInstance* CModelInstanceManager::GetInstance(const std::string& name, const CMatrix4f* matrix,
                                                       bool castsShadow, int32_t modelFlags, bool dynamic)
{
    PROFILE_SCOPE("CModelInstanceManager::GetInstance", "MODEL");
    std::unique_ptr<CModelInstance> instance;
    if (NModelSystem::CModelManager* models = NModelSystem::CModelManager::GetInstance())
        instance = models->GetModelInstance(name, modelFlags);
    else
        instance = std::make_unique<CModelInstance>(std::make_shared<NModelSystem::CModel>());
    return AddRecord(std::move(instance), matrix, castsShadow, dynamic);
}

// Takes over an instance made elsewhere. Such a record always casts shadows and joins the dynamic
// list; a null instance gives a null record.
SGameModelInstance* CModelInstanceManager::GetInstance(std::unique_ptr<CModelInstance> instance,
                                                       const CMatrix4f* matrix)
{
    PROFILE_SCOPE("CModelInstanceManager::GetInstance", "MODEL");
    if (!instance)
        return nullptr;
    return AddRecord(std::move(instance), matrix, true, true);
}

SGameModelInstance* CModelInstanceManager::AddRecord(std::unique_ptr<CModelInstance> instance,
                                                     const CMatrix4f* matrix, bool castsShadow, bool dynamic)
{
    const CMatrix4f identity;
    // Fills both matrix slots, so the bounds computed below are right whichever slot the frame
    // parity selects, and the model shows no motion in its first frame.
    instance->SetTransformTeleport(matrix ? matrix : &identity);
    uint8_t zone = 0;
    // Maps 0 to 1 onto a byte, cutting off the fraction: 0.5 gives 127.5 and is stored as 127.
    // Values outside the range end at 0 or 255, and a record placed without a matrix keeps 0.
    if (matrix && m_zoneValues)
        zone =
            static_cast<uint8_t>(std::clamp(255.0f * m_zoneValues(matrix->GetTranslation()), 0.0f, 255.0f));
    instance->colour1[0] = zone;

    auto owned = std::make_unique<SOwnedRecord>();
    owned->instance = std::move(instance);
    SGameModelInstance& record = owned->record;
    record.instance = owned->instance.get();
    RefreshWorldBounds(&record);
    record.stamp = 0xFFFF;
    record.flags = 0x0B;
    // Counts as seen from the start, so RenderInstance does not set the opacity to 0 and begin a
    // fade-in on the first draw. Callers that want one use AddFadeIn.
    record.state = SGameModelInstance::kSeenLastFrame;
    SetRecordFlag(&record, SGameModelInstance::kCastsShadow, castsShadow);
    SetRecordFlag(&record, SGameModelInstance::kClearedAtCreation, false);
    if (dynamic)
        m_dynamic.push_back(&record);
    m_records.push_back(std::move(owned));
    m_peakLive = std::max(m_peakLive, m_records.size());
    return &record;
}

// Takes the record off the dynamic list at once, unlike RemoveDynamic, so it must not be called
// while UpdateDynamic walks that list. With kMoving cleared, the world box is recomputed only when
// the model is loaded again or the box is empty.
void CModelInstanceManager::MakeStatic(SGameModelInstance* record)
{
    if (!record)
        return;
    SetRecordFlag(record, SGameModelInstance::kMoving, false);
    SetInstanceFlag(record->instance, CModelInstance::kDynamic, false);
    DropModelRecord(m_dynamic, record);
}

void CModelInstanceManager::AddDynamic(SGameModelInstance* record)
{
    if (!record)
        return;
    // A second entry would submit the shadow twice, because shadow casting in UpdateDynamic comes
    // before the stamp test that stops a repeated draw.
    if (!HoldsModelRecord(m_dynamic, record))
        m_dynamic.push_back(record);
    SetRecordFlag(record, SGameModelInstance::kVisible, true);
    SetInstanceFlag(record->instance, CModelInstance::kVisible, true);
}

// The entry itself leaves m_dynamic in the next Update, so indexes stay valid during a walk. Until
// then the cleared kVisible flag makes UpdateDynamic pass over the record, shadows included.
void CModelInstanceManager::RemoveDynamic(SGameModelInstance* record)
{
    if (!record)
        return;
    if (!HoldsModelRecord(m_pendingDynamicRemovals, record))
        m_pendingDynamicRemovals.push_back(record);
    SetRecordFlag(record, SGameModelInstance::kVisible, false);
    SetInstanceFlag(record->instance, CModelInstance::kVisible, false);
}

// Only queues the record, which stays valid until the next Update or ShutdownSystem destroys it.
// Releasing it again before then has no further effect.
void CModelInstanceManager::ReleaseInstance(SGameModelInstance* record)
{
    if (!record)
        return;
    SetInstanceFlag(record->instance, CModelInstance::kVisible, false);
    SetInstanceFlag(record->instance, CModelInstance::kReleased, true);
    if (!HoldsModelRecord(m_released, record))
        m_released.push_back(record);
}

// Starts a fade-out that ends in ReleaseInstance, so the caller gives up the record here. Returns
// false for null or for a record that is fading out already.
bool CModelInstanceManager::QueueInstance(SGameModelInstance* record)
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    if (!record || HoldsModelRecord(m_fadingOut, record))
        return false;
    m_fadingOut.push_back(record);
    return true;
}

void CModelInstanceManager::AddFadeIn(SGameModelInstance* record)
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    if (record && !HoldsModelRecord(m_fadingIn, record))
        m_fadingIn.push_back(record);
}

void CModelInstanceManager::RemoveFadeIn(SGameModelInstance* record)
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    SwapOutModelRecord(m_fadingIn, record);
}

void CModelInstanceManager::RemoveFadeOut(SGameModelInstance* record)
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    SwapOutModelRecord(m_fadingOut, record);
}

// Copies the whole active camera first and then sets the closer planes, since the copy overwrites
// them each time. The projection has to be marked dirty before Update so that it is rebuilt with
// those planes.
void CModelInstanceManager::RefreshFirstPersonCamera()
{
    auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras || !m_firstPersonCamera)
        return;
    *m_firstPersonCamera = cameras->GetActiveCamera();
    m_firstPersonCamera->nearPlane = kFirstPersonNear;
    m_firstPersonCamera->farPlane = kFirstPersonFar;
    m_firstPersonCamera->projectionDirty = true;
    m_firstPersonCamera->Update();
}

// Moves opacity by dt, so a full fade takes a summed dt of about 1. At alpha 51, which is 0.2, a
// fade-out step of 0.25 gives -0.05: the alpha is set to 0 and the record is released. A fade-in
// ends once the sum exceeds 1.
void CModelInstanceManager::AdvanceFades(float dt)
{
    std::vector<SGameModelInstance*> toRelease;
    {
        std::lock_guard<std::mutex> hold(m_fadeLock);
        std::erase(m_fadingIn, nullptr);
        std::erase_if(m_fadingIn, [dt](SGameModelInstance* record) {
            float a = record->instance->GetAlpha() / 255.0f + dt;
            const bool done = a > 1.0f;
            if (done)
                a = 1.0f;
            record->instance->SetAlpha(a);
            return done;
        });
        std::erase(m_fadingOut, nullptr);
        std::erase_if(m_fadingOut, [dt, &toRelease](SGameModelInstance* record) {
            const float a = record->instance->GetAlpha() / 255.0f - dt;
            const bool done = a <= 0.0f;
            if (done)
                toRelease.push_back(record);
            record->instance->SetAlpha(std::max(a, 0.0f));
            return done;
        });
    }
    // Runs after m_fadeLock is let go: the mutex is not recursive, so nothing reached from a
    // release may find it held by this thread.
    for (SGameModelInstance* record : toRelease)
        ReleaseInstance(record);
}

// The order matters. Fades come first, so a record whose fade-out ends now is destroyed in this
// same call, and all destruction precedes the two walks, so neither meets a freed record.
void CModelInstanceManager::Update()
{
    PROFILE_SCOPE("CModelInstanceManager::Update", "MODEL");
    RefreshFirstPersonCamera();
    AdvanceFades(Base::StepFrameTime(0.0f));
    // Runs before this frame's own deletions are queued. An instance queued by DestroyInstance
    // below therefore outlives the next Update and is destroyed in the one after it.
    CModelInstance::ProcessDeleteQueue();
    CModelInstance::FlipFrame();
    m_sceneList->StartFrame();
    for (auto& list : m_shadowLists)
        list->StartFrame();

    // Swapping empties m_released before any record is freed, so the list never holds a pointer to
    // a destroyed one.
    std::vector<SGameModelInstance*> released;
    released.swap(m_released);
    for (SGameModelInstance* record : released)
        DestroyInstance(record);
    for (SGameModelInstance* record : m_pendingDynamicRemovals)
        DropModelRecord(m_dynamic, record);
    m_pendingDynamicRemovals.clear();

    // UpdateDynamic increments before its first use, so -1 makes it begin at entry 0.
    m_dynamicCursor = -1;
    // Each frame its own stamp: the collections raise it only when they walk,
    // and without one the dynamic records would draw in the first frame alone.
    RaiseVisitStamp();
    UpdateStatic();
    UpdateDynamic();
}

void CModelInstanceManager::UpdateStatic()
{
    PROFILE_SCOPE("CModelInstanceManager::UpdateStatic", "MODEL");
    // The next link is read after the collection's Update returns, so a collection must still
    // exist at that point.
    for (CModelCollection* collection = CModelCollection::GetFirst(); collection;
         collection = collection->GetNext())
        collection->Update(*this);
}

bool CModelInstanceManager::IsVelocityEnabled() const
{
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        if (const NGraphicsEngine::CPostEffectsManager* effects = engine->GetPostEffectsManager())
            return effects->IsEnabled() && effects->GetSecondFlag();
    return false;
}

bool CModelInstanceManager::IsBoxInShadowBuffer(const float box[6], int buffer) const
{
    NGraphicsEngine::CShadowManager* shadows = GetShadows();
    return shadows && shadows->IsBoxInShadowBuffer(box, buffer);
}

// Walks the dynamic list with a cursor kept in the manager. The cursor is left at the end, and
// only Update sets it back, so a second call in the same frame does not repeat the walk.
void CModelInstanceManager::UpdateDynamic()
{
    PROFILE_SCOPE("CModelInstanceManager::UpdateDynamic", "MODEL");
    auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return;
    const CCamera& camera = cameras->GetActiveCamera();
    const CVector3f eye = camera.world.GetTranslation();
    const bool velocity = IsVelocityEnabled();

    for (++m_dynamicCursor; m_dynamicCursor < static_cast<int>(m_dynamic.size()); ++m_dynamicCursor)
    {
        SGameModelInstance* record = m_dynamic[static_cast<size_t>(m_dynamicCursor)];
        CModelInstance* instance = record->instance;
        if (!(record->flags & SGameModelInstance::kVisible))
        {
            SetInstanceFlag(instance, CModelInstance::kVisible, false);
            continue;
        }
        // Shadows are submitted before the camera test because a model outside the view can still
        // throw its shadow into it. Passes 3 and 2 are the children of shadow buffers 1 and 0.
        if (CastsIntoShadowBuffer(record, 1))
            instance->Submit(m_passes[E_SHADOW_3], nullptr, false, false);
        if (CastsIntoShadowBuffer(record, 0))
            instance->Submit(m_passes[E_SHADOW_2], nullptr, false, false);
        if (!IsRecordVisible(record, camera))
        {
            SetInstanceFlag(instance, CModelInstance::kVisible, false);
            continue;
        }
        if (record->flags & SGameModelInstance::kFirstPerson)
        {
            RenderInstance(record, m_passes[E_FP], m_passes[E_FP_TRANSPARENT], velocity, false, eye);
            // RenderInstance has just set or cleared this bit, so a model beyond its cull distance
            // leaves no stencil mark.
            if (record->state & SGameModelInstance::kSeenLastFrame)
                instance->Submit(m_passes[E_FP_STENCIL], nullptr, false, false);
            continue;
        }
        const float height = std::fabs(
            instance->world[NGraphicsEngine::GetGraphicsFrameCounter() & 1].GetTranslation().y - eye.y);
        // With the eye at height 50, a model at 140 is 90 away and takes the post-transparent
        // pass; one at 160 is 110 away and takes the ordinary one. Only blended blocks are
        // affected, as opaque ones go to the dynamic pass.
        IRenderPass* transparent =
            height <= kPostTransparentHeight ? m_passes[E_POST_TRANSPARENT] : m_passes[E_TRANSPARENT];
        RenderInstance(record, m_passes[E_DYNAMIC], transparent, velocity, true, eye);
    }
}

// Recomputes the world box when the record moves, when its model has been loaded again, or when
// the box is still empty, which shows as a minimum above the maximum. Otherwise the stored box is
// kept.
void CModelInstanceManager::RefreshWorldBounds(SGameModelInstance* record)
{
    CModelInstance* instance = record->instance;
    const NModelSystem::CModel* model = instance ? instance->model.get() : nullptr;
    const bool stale = model && record->modelLoadCount != model->loadCount;
    if (!(record->flags & SGameModelInstance::kMoving) && !stale &&
        record->worldMin[0] <= record->worldMax[0])
        return;
    if (!instance)
        return;
    float localMin[3];
    float localMax[3];
    instance->GetBounds(localMin, localMax);
    // The model has no extent yet. The load count is left alone, so a reloaded model is tried
    // again on the next call.
    if (localMin[0] > localMax[0])
        return;
    // The matrix the frame being drawn uses; rows are axes, row 3 the origin.
    const CMatrix4f& m = instance->world[(NGraphicsEngine::GetGraphicsFrameCounter() - 1) & 1];
    // Builds the box without transforming eight corners: each axis starts at the origin and adds
    // the smaller and larger product of every row. With origin 10, factor -2 and local range 1 to
    // 3, the products are -2 and -6, giving 4 to 8. Taking min and max keeps the order right for
    // negative factors.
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
        record->worldMin[j] = low;
        record->worldMax[j] = high;
    }
    if (model)
        record->modelLoadCount = model->loadCount;
}

bool CModelInstanceManager::IsRecordVisible(SGameModelInstance* record, const CCamera& camera)
{
    RefreshWorldBounds(record);
    // First-person models draw with their own camera, whose planes differ from the scene's, so the
    // scene frustum does not decide for them.
    if (record->flags & SGameModelInstance::kFirstPerson)
        return true;
    const float box[6] = {record->worldMin[0], record->worldMin[1], record->worldMin[2],
                          record->worldMax[0], record->worldMax[1], record->worldMax[2]};
    if (record->flags & SGameModelInstance::kFullFrustumTest)
        return camera.TestAABBAgainstFrustum(box);
    return camera.IsAABBVisible(box);
}

bool CModelInstanceManager::IsRecordInShadowBuffer(SGameModelInstance* record, int buffer)
{
    RefreshWorldBounds(record);
    NGraphicsEngine::CShadowManager* shadows = GetShadows();
    if (!shadows)
        return false;
    const float box[6] = {record->worldMin[0], record->worldMin[1], record->worldMin[2],
                          record->worldMax[0], record->worldMax[1], record->worldMax[2]};
    return shadows->IsBoxInShadowBuffer(box, buffer);
}

// The buffer test runs first and refreshes the world box, so Diagonal measures current corners. A
// box of 3 by 4 by 0 has a diagonal of exactly 5, which is not above the limit, so it casts into
// buffer 0 but not buffer 1.
bool CModelInstanceManager::CastsIntoShadowBuffer(SGameModelInstance* record, int buffer)
{
    if (!(record->flags & SGameModelInstance::kCastsShadow) || !IsRecordInShadowBuffer(record, buffer))
        return false;
    return buffer == 0 || record->Diagonal() > kFarShadowMinDiagonal;
}

// Draws a record at most once per visit stamp. False means it was already handled under this
// stamp; true means it was handled now, even if it was culled and nothing was submitted.
bool CModelInstanceManager::RenderInstance(SGameModelInstance* record, IRenderPass* receiverA,
                                           IRenderPass* receiverB, bool velocity, bool depth,
                                           const CVector3f& viewpoint)
{
    // Records store 16 bits, so the counter is cut to match: 0x10005 compares as 5.
    const uint16_t stamp = static_cast<uint16_t>(m_visitStamp & 0xFFFF);
    if (record->stamp == stamp)
        return false;
    record->stamp = stamp;
    CModelInstance* instance = record->instance;
    if (!instance)
        return true;
    SetInstanceFlag(instance, CModelInstance::kVisible, true);
    SetInstanceFlag(instance, CModelInstance::kLodFromPivot, false);
    instance->UpdateLodScale(instance->model ? instance->model->lodDistanceScale : 1.0f);
    instance->PrepareLod(viewpoint);
    if (!instance->UpdateVisibility(viewpoint))
    {
        // Only culling inside this function clears the bit. A record rejected by the frustum test
        // never gets here and keeps it, so turning the camera away and back starts no fade.
        record->state &= static_cast<uint8_t>(~SGameModelInstance::kSeenLastFrame);
        return true;
    }
    // Back from being culled: opacity restarts at 0 and AdvanceFades raises it from the next
    // Update on. Setting the bit below keeps the following frames from restarting the fade.
    if (!(record->state & SGameModelInstance::kSeenLastFrame))
    {
        RemoveFadeIn(record);
        instance->SetAlpha(0.0f);
        AddFadeIn(record);
    }
    record->state |= SGameModelInstance::kSeenLastFrame;
    const bool moving = (record->flags & SGameModelInstance::kMoving) != 0;
    // Velocity is asked for only when the effect is on and the record can move.
    instance->Submit(receiverA, receiverB, depth, moving && velocity);
    if (record->flags & SGameModelInstance::kOutline)
        instance->Submit(nullptr, m_passes[E_OUTLINE], false, false);
    return true;
}

// True only between ReleaseInstance and the next Update, which empties the list. After that the
// record is gone, and its pointer serves for comparison at most.
bool CModelInstanceManager::IsReleased(const SGameModelInstance* record) const
{
    return HoldsModelRecord(m_released, record);
}

bool CModelInstanceManager::IsFadingOut(const SGameModelInstance* record) const
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    return HoldsModelRecord(m_fadingOut, record);
}

bool CModelInstanceManager::IsFadingIn(const SGameModelInstance* record) const
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    return HoldsModelRecord(m_fadingIn, record);
}

// Expects the caller to have taken the record out of m_released, as Update and ShutdownSystem do
// by swapping the list. A pointer that m_records does not hold is ignored.
void CModelInstanceManager::DestroyInstance(SGameModelInstance* record)
{
    DropModelRecord(m_dynamic, record);
    DropModelRecord(m_pendingDynamicRemovals, record);
    {
        std::lock_guard<std::mutex> hold(m_fadeLock);
        DropModelRecord(m_fadingOut, record);
        DropModelRecord(m_fadingIn, record);
    }
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [record](const auto& owned) { return &owned->record == record; });
    if (found == m_records.end())
        return;
    // The instance is moved out before the record is erased; otherwise erasing would destroy it at
    // once, while passes may still use its blocks.
    CModelInstance::QueueDelete(std::move((*found)->instance));
    m_records.erase(found);
}
