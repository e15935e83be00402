#pragma once
#include "Game/ParticleSystem/ParticleRenderBlock.h"
#include "Base/AppSystem.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMatrix4f;
namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
class CRenderPass;
}

struct SParticleEffect;

namespace NParticleSystem
{
class CParticleSystem;
class CParticleSystemData;
struct SParticle;
using ::SParticleEffect;

// The only data the update job reads from the manager.
struct SParticleUpdateBlock
{
    static constexpr int kCapacity = 512;
    CVector3f cameraPosition;
    CParticleSystem* systems[kCapacity] = {};
    int32_t count = 0;
    float frameTime = 0.0f;
    float waterLevel = 200.0f;
    SParticle* particles = nullptr;
    const SParticleEffect* effects = nullptr;
    uint8_t waterFlag = 0;
};

// Owns every running particle system (a pool of 512) and the particle effect
// data that locations load; updates the systems on one worker job a frame.
class CParticleManager : public IAppSystem, public CSingle<CParticleManager>
{
public:
    static constexpr int kPoolSize = 512;
    static constexpr int kDrawLists = 4;
    // Particles the running systems may hold together: far above what real
    // effects run at once (the whole pool at several hundred each), so that
    // hostile data can neither fill the pool with huge arrays nor stall the
    // update job with them.
    static constexpr int32_t kDefaultParticleBudget = 250000;
    // The particle passes by id: post, post 2, dynamic models, distortion and
    // the two kept for later kinds, and the mesh particles' second pass.
    static constexpr int32_t kPassIds[7] = {57, 58, 69, 70, 36, 71, 62};
    enum EDrawList
    {
        DRAW_BLENDED = 0,
        DRAW_ADDITIVE = 1,
        DRAW_ALPHA_TESTED = 2,
        DRAW_DISTORTION = 3,
    };

    // While it lives, the systems the manager starts (trails, linked
    // systems) descend from parent and inherit its spawn lineage.
    class CSpawnScope
    {
    public:
        CSpawnScope(CParticleManager& manager, const CParticleSystem* parent)
            : m_manager(manager), m_previous(manager.m_spawnParent)
        {
            manager.m_spawnParent = parent;
        }
        ~CSpawnScope() { m_manager.m_spawnParent = m_previous; }
        CSpawnScope(const CSpawnScope&) = delete;
        CSpawnScope& operator=(const CSpawnScope&) = delete;

    private:
        CParticleManager& m_manager;
        const CParticleSystem* m_previous;
    };

    CParticleManager();
    ~CParticleManager() override;
    CParticleManager(const CParticleManager&) = delete;
    CParticleManager& operator=(const CParticleManager&) = delete;

    const char* GetName() const override { return "CParticleManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // Reads one effect file; null (with a diagnostic) when it is no binary
    // property file.
    CParticleSystemData* LoadSystemData(NLibrary::CStream& stream, const std::string& fileName);
    void UnloadSystemData(uint32_t key);
    CParticleSystemData* GetSystemData(uint32_t key);
    // The same without the lock, for callers that hold it.
    CParticleSystemData* FindSystemData(uint32_t key);

    // Systems that copy the matrix (Create, no lock: the particle code calls
    // it under the lock) or follow it (Start). Null when the pool is full,
    // the new system's particles would pass the budget, the data is null or
    // everything is being released.
    CParticleSystem* CreateSystem(const CParticleSystemData* data, const CMatrix4f& matrix, bool finite,
                                  float lifetimeOverride);
    CParticleSystem* StartSystem(const CParticleSystemData* data, const CMatrix4f* owner, bool finite,
                                 float lifetimeOverride);
    CParticleSystem* StartSystemUnlocked(const CParticleSystemData* data, const CMatrix4f* owner, bool finite,
                                         float lifetimeOverride);
    void StopSystems(const CParticleSystemData* data, const CMatrix4f* owner);
    void StopSystemsOfOwner(const CMatrix4f* owner);
    bool FindSystem(const CParticleSystemData* data, const CMatrix4f* owner, CParticleSystem** out = nullptr);
    bool IsActive(const CParticleSystem* system);
    // Outside writes into a running system go through the lock.
    void SetInheritedVelocity(CParticleSystem* system, const CVector3f& velocity);

    void StartUpdate(float frameTime);
    void FinishUpdate();
    void ReleaseAll();
    static uintptr_t ThreadUpdate(uintptr_t manager);
    static bool CompareForDrawing(const CParticleSystem* a, const CParticleSystem* b);

    int32_t GetUsedCount() const { return m_usedCount; }
    int32_t GetParticleBudget() const { return m_particleBudget; }
    void SetParticleBudget(int32_t particles) { m_particleBudget = particles; }
    // The particle arrays the running systems hold, in particles.
    int64_t GetHeldParticles() const { return m_heldParticles; }
    size_t GetDataCount() const { return m_loaded.size(); }
    int32_t GetDrawCount(int list) const { return m_lastDrawCounts[list]; }
    CParticleSystem* GetDrawEntry(int list, int index) const { return m_drawLists[list][index]; }
    CParticleSystem* GetPoolEntry(int index) const { return m_pool[index].get(); }
    // Null before InitializeSystem or without a render engine.
    NGraphicsEngine::CRenderPass* GetPass(int32_t id) const;
    std::recursive_mutex& GetLock() { return m_lock; }

private:
    enum : uint32_t
    {
        FLAG_JOB_RUNNING = 1u << 1,
        FLAG_RELEASING_ALL = 1u << 2,
    };
    CParticleSystem* TakeEntry(const CParticleSystemData* data);
    void ReportRefusal(const CParticleSystemData& data);
    void ReportSpawnCycle(const CParticleSystemData& data);
    void ReclaimSystems();
    void ReleaseSystemsSharing(const CParticleSystemData& data);
    void BuildDrawLists();
    // Hands the lists to their passes: 69, 70, 36 (with depth) and 71.
    void SubmitDrawLists();
    CVector3f CameraPosition() const;

    std::vector<std::unique_ptr<CParticleSystemData>> m_loaded;
    std::map<uint32_t, CParticleSystemData*> m_cache;
    int32_t m_usedCount = 0;
    int32_t m_particleBudget = kDefaultParticleBudget;
    int64_t m_heldParticles = 0;
    uint32_t m_lastRefusalMs = 0;
    bool m_refusalReported = false;
    // The system whose trails or linked systems are being started: they
    // inherit its spawn lineage.
    const CParticleSystem* m_spawnParent = nullptr;
    std::array<std::unique_ptr<CParticleSystem>, kPoolSize> m_pool;
    std::array<std::array<CParticleSystem*, kPoolSize>, kDrawLists> m_drawLists = {};
    int32_t m_drawCounts[kDrawLists] = {};
    int32_t m_lastDrawCounts[kDrawLists] = {};
    uint32_t m_flags = 0;
    std::recursive_mutex m_lock;
    uint32_t m_jobId = 0xffffffffu;
    std::unique_ptr<SParticleUpdateBlock> m_block;
    std::array<NGraphicsEngine::CRenderPass*, 7> m_passes = {};
    // The sprites' block type: shared buffers and shaders of every system.
    std::unique_ptr<NGraphicsEngine::CParticleRenderBlock::CParticleRenderBlockType> m_renderType;
};
} // namespace NParticleSystem
