#pragma once
#include "Game/ParticleSystem/ParticleRenderBlock.h"
#include "Game/ParticleSystem/ParticleSystemData.h"

#include <memory>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;
class CCamera;
class CRenderBlockInstance;
class IRenderPass;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

namespace NParticleSystem
{
class CParticleManager;
class CParticleSystem;
struct SParticleUpdateBlock;

struct SParticle
{
    CVector3f position;
    float size = 0.0f;
    CVector3f velocity;
    float life = 0.0f;
    float lifeRate = 1.0f;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    CVector3f rotation;
    float opacity = 1.0f;
    CVector3f spin;
    float frame = 0.0f;
    float cameraDistanceSquared = 0.0f;
    float emissive = 0.0f;
    CParticleModel* model = nullptr;
    CParticleSystem* trail = nullptr;
    uint8_t isNew = 0;
};

// One running particle system, a pooled object of the manager.
class CParticleSystem
{
public:
    enum : uint32_t
    {
        STOP_RELEASE = 1u << 0,
        STOP_GRACEFUL = 1u << 1,
    };

    // What the sprites' drawing reads of the data, copied at the start.
    struct SDrawParameters
    {
        int16_t framesAcross = 1;
        int16_t framesDown = 1;
        float minStretch = 1.0f;
        float maxStretch = 1.0f;
        float stretchFactor = 1.0f;
        float saturation = 1.0f;
        float saturationSpread = 1.0f;
        float softParticleFade = 4.0f;
        float distortionFactor = 0.2f;
        float startDistance = 0.0f;
        float fadeLengthNear = 0.0f;
    };

    explicit CParticleSystem(CParticleManager& manager);
    ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    void Initialize(const CParticleSystemData& data);
    // The data keys of the systems this one descends from (null: none). A
    // system whose spawn key is its own or one of those spawns no trails, so
    // no spawn chain feeds itself.
    void SetLineage(const CParticleSystem* parent);
    bool SpawnsTrails() const;
    void Launch(const CMatrix4f* owner, bool follow, bool finite, float lifetimeOverride);
    void Stop(bool release);
    void SetOwnerTransform(const CMatrix4f* matrix, bool copy);
    void SetInheritedVelocity(float x, float y, float z);
    bool IsAlive() const;

    // Update job, under the manager lock.
    void Update(const SParticleUpdateBlock& block);
    void UpdateParticles();
    void Emit();
    // Main thread, under the manager lock.
    void PostUpdate();
    void UpdateTrailParticles();
    // The mesh models follow their particles (or their bodies) and go to the
    // model passes when the view sees them; no view, no passes: placed only.
    void UpdateMeshParticles(const CVector3f& camera, const NGraphicsEngine::CCamera* view = nullptr,
                             NGraphicsEngine::IRenderPass* opaque = nullptr,
                             NGraphicsEngine::IRenderPass* transparent = nullptr);
    // The emitter's drift, added to every particle's velocity in the update
    // job (the smoke bottle's wind). Written under the manager lock. A locked
    // emitter keeps its drift.
    const CVector3f& GetDriftVelocity() const { return m_drift; }
    void SetDriftVelocity(const CVector3f& drift) { m_drift = drift; }
    bool IsEmitterLocked() const { return m_emitterLocked; }
    void SetEmitterLocked(bool locked) { m_emitterLocked = locked; }
    // Back to its pooled state once the manager reclaims it.
    void ResetForReuse();

    SParticleParameters& Work() { return m_work; }
    const SParticleParameters& Work() const { return m_work; }
    const std::vector<SParticle>& GetParticles() const { return m_particles; }
    bool HasParticleArray() const { return !m_particles.empty(); }
    const CMatrix4f* GetOwner() const { return m_owner; }
    bool FollowsOwner() const { return m_owner != &m_work.transform; }
    uint32_t GetKey() const { return m_key; }
    uint32_t GetStopMarks() const { return m_stopMarks; }
    uint32_t GetFlagsB() const { return m_flagsB; }
    uint8_t GetParticleType() const { return m_particleType; }
    uint8_t GetRenderingPriority() const { return m_renderingPriority; }
    const std::shared_ptr<NGraphicsEngine::ITextureBase>& GetTexture() const
    {
        return m_renderBlock.GetTexture();
    }
    NGraphicsEngine::CParticleRenderBlock& GetRenderBlock() { return m_renderBlock; }
    const NGraphicsEngine::CParticleRenderBlock& GetRenderBlock() const { return m_renderBlock; }
    // The block's placement in the passes: three identity matrices, the
    // particles being in world space (or drawn through the owner).
    // Made on first use, so systems that never draw take no pool record.
    NGraphicsEngine::CRenderBlockInstance* TakeRenderInstance();
    const SDrawParameters& GetDrawParameters() const { return m_draw; }
    SDrawParameters& EditDrawParameters() { return m_draw; }
    const std::vector<CParticleSystem*>& GetChildren() const { return m_children; }
    const float* GetLightingColour() const { return m_lighting; }
    // Data shared with loaded data: true when this system points into it.
    bool SharesWith(const CParticleSystemData& data) const;

private:
    uint32_t NextOwnRandom();
    float OwnUnit() { return float(NextOwnRandom()) / 32767.0f; }
    float OwnSigned() { return 2.0f * OwnUnit() - 1.0f; }
    void CreateParticles();
    void FreeParticles();
    void EmitOne(SParticle& p, const CVector3f& moved, float size, float sizeSpread);
    CVector3f ShapePoint(const CVector3f& localDirection);
    static void ApplyEffect(const SParticleEffect& effect, SParticle& p, float dt, float scale);

    CParticleManager& m_manager;
    SParticleParameters m_work;
    uint32_t m_key = 0xffffffffu;
    uint32_t m_spawnKey = 0xffffffffu;
    std::vector<uint32_t> m_linkedKeys;
    std::vector<uint32_t> m_lineage;
    uint32_t m_flagsB = PARTICLE_B_WORKING_COPY;
    uint8_t m_renderingPriority = 128;
    uint8_t m_particleType = 0;
    uint8_t m_meshCount = 0;
    std::array<CParticleModel*, CParticleSystemData::kMeshSlots> m_meshModels = {};
    std::vector<SParticle> m_particles;
    std::vector<std::unique_ptr<CParticleModel>> m_particleModels;
    std::vector<CParticleSystem*> m_children;
    NGraphicsEngine::CParticleRenderBlock m_renderBlock;
    std::unique_ptr<NGraphicsEngine::SRenderInstanceData> m_instanceData;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    SDrawParameters m_draw;
    const CMatrix4f* m_owner = nullptr;
    CVector3f m_camera;
    float m_lighting[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_stopMarks = 0;
    CVector3f m_drift;
    bool m_emitterLocked = false;
};
} // namespace NParticleSystem
