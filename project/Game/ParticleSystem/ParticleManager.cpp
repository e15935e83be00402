/*
 * Keeps a fixed pool of particle systems, the effect data they run on, and the lists that bring
 * them to the render passes. Systems in use fill the front of m_pool up to m_usedCount, and a
 * budget on their total particle count limits new ones. Each frame StartUpdate collects the
 * systems into m_block and hands them to a job, or steps them itself when no job starts.
 * FinishUpdate must follow: it waits for the job, removes finished systems, then sorts and submits
 * the rest. The running systems point into the loaded data, so data is freed only after the
 * systems that use it.
 */
#include "Game/ParticleSystem/ParticleManager.h"

#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Path.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "System/Landscape/LandscapeJobs.h"
#include "platform/System/Time.h"

#include <algorithm>

namespace NParticleSystem
{
namespace
{
using CParticleEffectFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
const char kUpdateJobName[] = "UpdateParticleSystems";

std::string ParticleBaseName(const std::string& fileName)
{
    // Turns "Effects\Fire.Big.BIN" into "fire.big". The directory goes first, so a dot in a folder
    // name cannot cut the result, and only the last dot starts the extension. A name without slash
    // or dot is just lowered.
    std::string name = ToLower(fileName);
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}
} // namespace

CParticleManager::CParticleManager() : m_block(std::make_unique<SParticleUpdateBlock>())
{
    // The job type is registered with the job system, not with this object, so a manager built
    // later finds it there and does not register it again.
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kUpdateJobName)))
        RegisterUpdateParticleSystems(&CParticleManager::ThreadUpdate);
    // All systems are allocated here, and starting one only takes a pool entry. Entries later
    // change places by swapping pointers, so a system's address stays the same while its index
    // does not.
    for (auto& entry : m_pool)
        entry = std::make_unique<CParticleSystem>(*this);
}

CParticleManager::~CParticleManager()
{
    // The job works on the pool and the block, so it has to end before either is torn down.
    if (m_flags & FLAG_JOB_RUNNING)
        Conc::WaitForJob(m_jobId, true);
    ReleaseAll();
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        for (NGraphicsEngine::CRenderPass* pass : m_passes)
            if (pass)
                engine->DestroyRenderPass(pass);
}

bool CParticleManager::InitializeSystem(const CPropertyContainer*)
{
    if (!m_renderType)
        m_renderType = std::make_unique<NGraphicsEngine::CParticleRenderBlock::CParticleRenderBlockType>();
    // The first pass tells whether the passes exist, so a repeated call creates none twice, and a
    // call made before the engine existed can be made up for later.
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance(); engine && !m_passes[0])
        for (size_t i = 0; i < m_passes.size(); ++i)
        {
            NGraphicsEngine::CRenderPass* pass = engine->CreateRenderPass(kPassIds[i], true);
            m_passes[i] = pass;
            // Dynamic models write depth and do not blend; the particles do the opposite.
            const bool models = kPassIds[i] == 36;
            // The sprite passes are left unsorted, because BuildDrawLists already puts their
            // entries in the order they need.
            if (kPassIds[i] != 36 && kPassIds[i] != 62)
                pass->SetSorted(false);
            pass->SetState(0, models ? 1 : 0);
            pass->SetState(3, models ? 0 : 1);
        }
    m_usedCount = 0;
    for (int32_t& count : m_drawCounts)
        count = 0;
    return true;
}

NGraphicsEngine::CRenderPass* CParticleManager::GetPass(int32_t id) const
{
    // m_passes runs parallel to kPassIds. The result is null for an unknown id and also for a pass
    // that was not created, so callers have to allow for null.
    for (size_t i = 0; i < m_passes.size(); ++i)
        if (kPassIds[i] == id)
            return m_passes[i];
    return nullptr;
}

CParticleSystemData* CParticleManager::LoadSystemData(NLibrary::CStream& stream, const std::string& fileName)
{
    std::lock_guard lock(m_lock);
    CPropertyContainer root;
    CParticleEffectFile file;
    if (!file.LoadBinary(stream, root))
    {
        DebugPrintf("CParticleManager: %s is no particle effect file\n", fileName.c_str());
        return nullptr;
    }
    auto data = std::make_unique<CParticleSystemData>();
    data->Read(root, ParticleBaseName(fileName));
    // The list owns the data through unique_ptr, so the returned pointer stays valid when the
    // vector grows. The move empties the local pointer, hence back() from here on. A second load
    // of the same key is kept too, but lookups find the earlier one.
    m_loaded.push_back(std::move(data));
    ReportSpawnCycle(*m_loaded.back());
    return m_loaded.back().get();
}

void CParticleManager::ReportSpawnCycle(const CParticleSystemData& data)
{
    // Follows the spawn keys through the loaded data; coming back to the new
    // data closes a cycle, which the trails' lineage check cuts at run time.
    uint32_t next = data.spawnKey;
    // The key 0xffffffff ends the chain. The step limit is for a cycle that does not include the
    // new data: if C spawns A, and A and B spawn each other, the walk from C never meets C again.
    for (size_t step = 0; next != 0xffffffffu && step <= m_loaded.size(); ++step)
    {
        if (next == data.key)
        {
            DebugPrintf("CParticleManager: %08x spawns systems of its own kind; those spawn no further systems\n",
                        unsigned(data.key));
            return;
        }
        const CParticleSystemData* spawned = FindSystemData(next);
        // The chain leads to an effect that is not loaded yet. If it closes a cycle, that is
        // reported when the last member loads, since the walk then starts from that one.
        if (!spawned)
            return;
        next = spawned->spawnKey;
    }
}

void CParticleManager::UnloadSystemData(uint32_t key)
{
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_loaded.begin(), m_loaded.end(), [key](const auto& d) { return d->key == key; });
    if (it == m_loaded.end())
        return;
    CParticleSystemData* data = it->get();
    std::unique_ptr<CParticleSystemData> owned;
    // With two or more references only the count drops and the entry stays listed. With the last
    // one, owned takes it off the list but keeps it alive until the method returns, because the
    // systems and the cache below still refer to it.
    if (data->GetRefCount() < 2)
    {
        owned = std::move(*it);
        m_loaded.erase(it);
    }
    if (data->Release() > 0)
    {
        (void)owned.release(); // still referenced: a later unload frees it
        return;
    }
    // Running systems point into the records and meshes: they go first.
    ReleaseSystemsSharing(*data);
    // The cache holds plain pointers, so each entry for this data must go or a later lookup would
    // return freed memory.
    for (auto c = m_cache.begin(); c != m_cache.end();)
        c = c->second == data ? m_cache.erase(c) : std::next(c);
}

void CParticleManager::ReleaseSystemsSharing(const CParticleSystemData& data)
{
    bool any = false;
    // Stopping and removing are two passes, because ReclaimSystems changes the order of the pool
    // that this loop walks.
    for (int32_t i = 0; i < m_usedCount; ++i)
        if (m_pool[i]->SharesWith(data))
        {
            m_pool[i]->Stop(true);
            any = true;
        }
    if (any)
        ReclaimSystems();
}

CParticleSystemData* CParticleManager::GetSystemData(uint32_t key)
{
    std::lock_guard lock(m_lock);
    return FindSystemData(key);
}

// The caller must hold m_lock, as GetSystemData and LoadSystemData do, because even a lookup
// writes to the cache. A miss is not cached, so a key that is loaded later will be found.
CParticleSystemData* CParticleManager::FindSystemData(uint32_t key)
{
    if (auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    for (const auto& data : m_loaded)
        if (data->key == key)
        {
            m_cache[key] = data.get();
            return data.get();
        }
    return nullptr;
}

CParticleSystem* CParticleManager::TakeEntry(const CParticleSystemData* data)
{
    if (!data || m_usedCount >= kPoolSize || (m_flags & FLAG_RELEASING_ALL))
        return nullptr;
    // The check uses the declared maximum, with a negative one counted as 0. With a budget of 1000
    // and 990 held, a system of 10 still fits and one of 20 is refused.
    if (m_heldParticles + std::max<int16_t>(data->params.maxParticles, 0) > m_particleBudget)
    {
        ReportRefusal(*data);
        return nullptr;
    }
    CParticleSystem* system = m_pool[m_usedCount++].get();
    system->Initialize(*data);
    system->SetLineage(m_spawnParent);
    // ReclaimSystems subtracts the size of this same array later, so the array must keep its size
    // while the system runs, or the total drifts.
    m_heldParticles += int64_t(system->GetParticles().size());
    return system;
}

void CParticleManager::ReportRefusal(const CParticleSystemData& data)
{
    // Refusals can come for every particle of every frame: once a second.
    const uint32_t now = NPlatform::GetTimeMs();
    // The unsigned difference survives the wrap of the millisecond counter: from 0xffffff00 to 200
    // it gives 456. The flag lets the very first refusal through whatever the time is.
    if (m_refusalReported && now - m_lastRefusalMs < 1000u)
        return;
    m_refusalReported = true;
    m_lastRefusalMs = now;
    DebugPrintf("CParticleManager: no system of %08x started: its %d particles would pass the budget of %d "
                "(%lld held)\n",
                unsigned(data.key), int(data.params.maxParticles), int(m_particleBudget),
                static_cast<long long>(m_heldParticles));
}

CParticleSystem* CParticleManager::CreateSystem(const CParticleSystemData* data, const CMatrix4f& matrix,
                                                bool finite, float lifetimeOverride)
{
    CParticleSystem* system = TakeEntry(data);
    if (!system)
        return nullptr;
    // The matrix is copied into the system, which then has its own transform as owner, so the
    // caller's matrix may go away after the call. StartSystem instead keeps the caller's pointer.
    system->Work().transform = matrix;
    system->Launch(&system->Work().transform, false, finite, lifetimeOverride);
    return system;
}

CParticleSystem* CParticleManager::StartSystem(const CParticleSystemData* data, const CMatrix4f* owner,
                                               bool finite, float lifetimeOverride)
{
    std::lock_guard lock(m_lock);
    return StartSystemUnlocked(data, owner, finite, lifetimeOverride);
}

// For callers that already hold m_lock. The owner matrix is read again at every StartUpdate, so it
// must stay valid for as long as the system follows it.
CParticleSystem* CParticleManager::StartSystemUnlocked(const CParticleSystemData* data,
                                                       const CMatrix4f* owner, bool finite,
                                                       float lifetimeOverride)
{
    if (!owner)
        return nullptr;
    CParticleSystem* system = TakeEntry(data);
    if (system)
        system->Launch(owner, true, finite, lifetimeOverride);
    return system;
}

void CParticleManager::StopSystems(const CParticleSystemData* data, const CMatrix4f* owner)
{
    if (!data)
        return;
    std::lock_guard lock(m_lock);
    for (int32_t i = 0; i < m_usedCount; ++i)
    {
        CParticleSystem& system = *m_pool[i];
        // A null owner matches every system of this kind. In StopSystemsOfOwner the pointer is
        // compared as it is, without such a wildcard.
        if (system.GetKey() == data->key && (!owner || system.GetOwner() == owner))
            system.Stop(false);
    }
}

void CParticleManager::StopSystemsOfOwner(const CMatrix4f* owner)
{
    std::lock_guard lock(m_lock);
    for (int32_t i = 0; i < m_usedCount; ++i)
        if (m_pool[i]->GetOwner() == owner)
            m_pool[i]->Stop(false);
}

bool CParticleManager::FindSystem(const CParticleSystemData* data, const CMatrix4f* owner,
                                  CParticleSystem** out)
{
    if (!data)
        return false;
    std::lock_guard lock(m_lock);
    // New systems are added at the end, so searching backwards prefers recent ones, though
    // reclaiming can shuffle that order. When nothing matches, out is left untouched.
    for (int32_t i = m_usedCount - 1; i >= 0; --i)
    {
        CParticleSystem* system = m_pool[i].get();
        if (system->GetKey() == data->key && (!owner || system->GetOwner() == owner))
        {
            if (out)
                *out = system;
            return true;
        }
    }
    return false;
}

bool CParticleManager::IsActive(const CParticleSystem* system)
{
    if (!system)
        return false;
    std::lock_guard lock(m_lock);
    for (int32_t i = 0; i < m_usedCount; ++i)
        if (m_pool[i].get() == system)
            return true;
    return false;
}

void CParticleManager::SetInheritedVelocity(CParticleSystem* system, const CVector3f& velocity)
{
    std::lock_guard lock(m_lock);
    if (system)
        system->SetInheritedVelocity(velocity.x, velocity.y, velocity.z);
}

CVector3f CParticleManager::CameraPosition() const
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    return cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f();
}

void CParticleManager::StartUpdate(float frameTime)
{
    const CVector3f camera = CameraPosition();
    // A default vector from CameraPosition stands for no camera, and then the whole frame is
    // skipped: without the running flag FinishUpdate returns early and draws nothing.
    if (camera == CVector3f() || m_usedCount == 0 || (m_flags & FLAG_JOB_RUNNING))
        return;
    SParticleUpdateBlock& block = *m_block;
    block.cameraPosition = camera;
    block.frameTime = frameTime;
    block.waterLevel = 200.0f;
    block.waterFlag = 0;
    block.count = 0;
    for (int32_t i = 0; i < m_usedCount; ++i)
    {
        CParticleSystem& system = *m_pool[i];
        if (!system.HasParticleArray())
            continue;
        // The owner's matrix is copied here, before the job starts, so the update works from the
        // system's own transform.
        if (system.FollowsOwner())
            system.Work().transform = *system.GetOwner();
        block.systems[block.count++] = &system;
    }
    m_jobId = Conc::kInvalidJobId;
    if (Conc::IsInitialized())
        m_jobId = StartUpdateParticleSystems(this);
    // Without workers the frame still runs, on this thread.
    if (m_jobId == Conc::kInvalidJobId)
        ThreadUpdate(reinterpret_cast<uintptr_t>(this));
    // Set even when the update already ran on this thread, because FinishUpdate takes it as the
    // sign that there is a frame to finish. The invalid job id tells it that there is nothing to
    // wait for.
    m_flags |= FLAG_JOB_RUNNING;
}

uintptr_t CParticleManager::ThreadUpdate(uintptr_t argument)
{
    auto* manager = reinterpret_cast<CParticleManager*>(argument);
    std::lock_guard lock(manager->m_lock);
    SParticleUpdateBlock& block = *manager->m_block;
    for (int32_t i = block.count - 1; i >= 0; --i)
    {
        CParticleSystem& system = *block.systems[i];
        // A system can be stopped or released between being collected and this point. Its object
        // stays in the pool, so the pointer holds, but its state has to be checked again.
        if (!system.IsAlive() || !system.HasParticleArray())
            continue;
        // One block serves all systems and these two fields are set anew for each, so the systems
        // must be updated one after another.
        block.particles = system.Work().particles;
        block.effects = system.Work().effects;
        system.Update(block);
    }
    return 0;
}

void CParticleManager::FinishUpdate()
{
    if (!(m_flags & FLAG_JOB_RUNNING))
        return;
    m_flags &= ~uint32_t(FLAG_JOB_RUNNING);
    // The wait comes before the lock: the job takes m_lock itself, so waiting while holding it
    // would never end.
    if (m_jobId != Conc::kInvalidJobId)
        Conc::WaitForJob(m_jobId, true);
    m_jobId = Conc::kInvalidJobId;
    std::lock_guard lock(m_lock);
    for (int32_t i = 0; i < m_usedCount; ++i)
        m_pool[i]->PostUpdate();
    // Finished systems leave before the lists are built, so no draw list can point to an entry
    // that was reset.
    ReclaimSystems();
    BuildDrawLists();
    SubmitDrawLists();
    for (int list = 0; list < kDrawLists; ++list)
    {
        m_lastDrawCounts[list] = m_drawCounts[list];
        m_drawCounts[list] = 0;
    }
}

void CParticleManager::ReclaimSystems()
{
    if (m_flags & FLAG_RELEASING_ALL)
        for (int32_t i = 0; i < m_usedCount; ++i)
            m_pool[i]->Stop(true);
    for (int32_t i = 0; i < m_usedCount;)
    {
        if (!(m_pool[i]->GetStopMarks() & CParticleSystem::STOP_RELEASE))
        {
            ++i;
            continue;
        }
        // The size is taken before the reset, while it still matches what TakeEntry added.
        m_heldParticles -= int64_t(m_pool[i]->GetParticles().size());
        m_pool[i]->ResetForReuse();
        --m_usedCount;
        // The last used entry fills the gap. With A B C D in use and B finished, the pool becomes
        // A D C and then B as a free entry. The index stays where it is, so D is checked next.
        std::swap(m_pool[i], m_pool[m_usedCount]);
    }
    // While this flag is set TakeEntry refuses new systems, so clearing it allows starts again.
    m_flags &= ~uint32_t(FLAG_RELEASING_ALL);
}

void CParticleManager::BuildDrawLists()
{
    const CVector3f camera = m_block->cameraPosition;
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const NGraphicsEngine::CCamera* view = cameras ? &cameras->GetActiveCamera() : nullptr;
    // Mesh particles draw as dynamic models, opaque or faded.
    NGraphicsEngine::CRenderPass* opaqueModels = GetPass(36);
    NGraphicsEngine::CRenderPass* transparentModels = GetPass(62);
    bool overflow = false;
    for (int32_t i = 0; i < m_usedCount; ++i)
    {
        CParticleSystem& system = *m_pool[i];
        if (system.GetParticleType() != 0)
        {
            system.UpdateMeshParticles(camera, view, opaqueModels, transparentModels);
            continue;
        }
        if (!system.GetTexture())
            continue;
        const uint32_t flags = system.GetFlagsB();
        // The first matching flag decides, so a system that is both distorting and additive goes
        // to the distortion list only.
        const int list = (flags & PARTICLE_B_DISTORTION)     ? DRAW_DISTORTION
                         : (flags & PARTICLE_B_ALPHA_TESTED) ? DRAW_ALPHA_TESTED
                         : (flags & PARTICLE_B_ADDITIVE)     ? DRAW_ADDITIVE
                                                             : DRAW_BLENDED;
        if (m_drawCounts[list] >= kPoolSize)
        {
            overflow = true;
            continue;
        }
        m_drawLists[list][m_drawCounts[list]++] = &system;
    }
    if (overflow)
        DebugPrintf("To many particle systems have been added for rendering. No more will be added!\n");
    // The distance tolerance makes the order no strict weak ordering, which
    // std::sort may not be given; an insertion sort stays in bounds.
    for (const int list : {int(DRAW_BLENDED), int(DRAW_DISTORTION)})
    {
        auto& entries = m_drawLists[list];
        for (int32_t i = 1; i < m_drawCounts[list]; ++i)
            for (int32_t j = i; j > 0 && CompareForDrawing(entries[j], entries[j - 1]); --j)
                std::swap(entries[j], entries[j - 1]);
    }
}

void CParticleManager::SubmitDrawLists()
{
    if (!m_renderType || !NGraphicsEngine::IRenderEngine::GetInstance())
        return;
    // Blended, additive, alpha-tested (among the dynamic models, with their
    // depth) and distorting sprites.
    static constexpr int32_t kListPasses[kDrawLists] = {69, 70, 36, 71};
    for (int list = 0; list < kDrawLists; ++list)
    {
        // The table is indexed by list number, so its order has to match the DRAW_ values.
        NGraphicsEngine::CRenderPass* pass = GetPass(kListPasses[list]);
        if (!pass)
            continue;
        const bool withDepth = list == DRAW_ALPHA_TESTED;
        for (int32_t i = 0; i < m_drawCounts[list]; ++i)
            if (NGraphicsEngine::CRenderBlockInstance* instance = m_drawLists[list][i]->TakeRenderInstance())
                pass->AddInstance(instance, withDepth, false);
    }
}

bool CParticleManager::CompareForDrawing(const CParticleSystem* a, const CParticleSystem* b)
{
    // The larger squared distance comes first, so drawing runs from far to near. Differences up to
    // 0.1 count as equal: 1.00 and 1.08 tie, 1.08 and 1.16 tie, yet 1.16 goes before 1.00. Ties go
    // to the lower priority, then to the address, so two different systems are never equal.
    const float d = a->Work().cameraDistanceSquared - b->Work().cameraDistanceSquared;
    if (d > 0.1f)
        return true;
    if (d < -0.1f)
        return false;
    if (a->GetRenderingPriority() != b->GetRenderingPriority())
        return a->GetRenderingPriority() < b->GetRenderingPriority();
    return std::less<const CParticleSystem*>()(a, b);
}

void CParticleManager::ReleaseAll()
{
    std::lock_guard lock(m_lock);
    // The flag makes ReclaimSystems stop and remove every system. Only then may the data go, and
    // clearing m_loaded frees it whatever its reference count is.
    m_flags |= FLAG_RELEASING_ALL;
    ReclaimSystems();
    m_cache.clear();
    m_loaded.clear();
}
} // namespace NParticleSystem
