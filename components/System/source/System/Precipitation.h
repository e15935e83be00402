#pragma once
// Rain and snow: up to 2000 streaks and flakes in a small cube that moves
// with the camera. The weather drives it: a shelter probe on the main
// thread, a spawn and the update job from the weather's worker job, and a
// finish on the main thread that uploads what the job built.
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class CRenderPass;
class CRenderBlockInstance;
class CRenderBlockWeather;
class ITextureBase;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

struct SPrecipitationParticle
{
    CVector3f position;
    float phase = 0.0f;
    int32_t kind = 0; // 0 rain, 1 snow
    uint8_t tile = 0;
};

// 44 bytes: the current and the previous position with their phases, the
// texture coordinate and the corner code.
struct SPrecipitationVertex
{
    float position[4];
    float previous[4];
    float uv[2];
    float corner;
};
static_assert(sizeof(SPrecipitationVertex) == 44, "precipitation vertices are 44 bytes");

// What the job reads and writes; refreshed before each start.
struct SPrecipitationContext
{
    SPrecipitationParticle* particles = nullptr;
    CVector3f centre;
    float windX = 1.0f;
    float windZ = 1.0f;
    float halfSize = 0.0f;
    float shelterRadius = 0.0f;
    float snowAmount = 0.0f;
    float intensity = 0.0f;
    float timeStep = 0.0f;
    uint32_t capacity = 0;
    uint32_t target = 0;
    uint32_t count = 0;
    uint32_t random = 0;
    bool stopped = false;
    SPrecipitationVertex* staging = nullptr;
    uint32_t builtVertices = 0;
};

class CPrecipitation
{
public:
    static constexpr uint32_t kCapacity = 2000;
    static constexpr uint32_t kSpawnPerFrame = 10;
    static constexpr int32_t kRainPassId = 61;
    static constexpr float kWaterLevel = 200.0f;
    static constexpr float kProbeInterval = 0.25f;
    static constexpr const char* kTextureName = "Atmosphere\\precipitation.dds";
    static constexpr const char* kJobName = "PrecipitationUpdateJob";

    // Whether something stands over a point within 50 m; the default asks
    // the physics world.
    using RoofTest = bool (*)(const CVector3f& point, void* context);

    CPrecipitation(float halfSize, uint32_t seed);
    ~CPrecipitation();
    CPrecipitation(const CPrecipitation&) = delete;
    CPrecipitation& operator=(const CPrecipitation&) = delete;

    // False when the particles or the staging buffer could not be had.
    bool IsValid() const { return m_particles && m_staging; }
    // The job body, registered once with the job system.
    static void RegisterJob();

    void SetRoofTest(RoofTest test, void* context)
    {
        m_roofTest = test;
        m_roofContext = context;
    }
    // Main thread: at most ten upward rays along the camera's back, 4 times a second.
    void ProbeShelter(const CVector3f& camera, const CVector3f& direction, float dt);
    // Worker: spawn, the context, the pass and the job (run here without one).
    void StartUpdate(const CVector3f& camera, float timeStep);
    void Spawn(uint32_t target, const CVector3f& centre);
    void ChooseKind(SPrecipitationParticle& particle, float snowAmount, uint32_t& random);
    // Main thread: waits for the job and uploads what it built.
    void Finish();

    // The job: both steps, the previous positions on its stack.
    static void RunJob(SPrecipitationContext& context);
    static void UpdateParticles(SPrecipitationContext& context, float (*previous)[4]);
    static void BuildVertices(SPrecipitationContext& context, const float (*previous)[4]);
    // capacity x intensity with the intensity held to 0..1.
    static uint32_t TargetCount(uint32_t capacity, float intensity);

    float windX = 1.0f;
    float windZ = 1.0f;
    float intensity = 0.0f;
    float snowAmount = 0.0f;

    uint32_t GetCount() const { return m_count; }
    void SetCount(uint32_t count) { m_count = count; }
    float GetHalfSize() const { return m_halfSize; }
    float GetProbeDistance() const { return m_probeDistance; }
    void SetProbeDistance(float distance) { m_probeDistance = distance; }
    uint32_t GetRandomState() const { return m_random; }
    SPrecipitationParticle* GetParticles() const { return m_particles.get(); }
    const SPrecipitationVertex* GetStaging() const { return m_staging.get(); }
    uint32_t GetBuiltVertices() const { return m_context.builtVertices; }
    NGraphicsEngine::CRenderBlockWeather* GetBlock() const { return m_block.get(); }
    NGraphicsEngine::CRenderPass* GetPass() const { return m_pass; }
    uint32_t GetRaysCast() const { return m_raysCast; }

    // The next frame that draws particles says how many: the weather placed
    // afresh tells its own first draw.
    void ReportNextDraw() { m_drawnReported = false; }

private:
    void ReportFirstDraw();

    SPrecipitationContext m_context;
    float m_halfSize = 5.0f;
    uint32_t m_count = 0;
    float m_probeTimer = 0.0f;
    float m_probeDistance = 0.0f;
    bool m_stopped = false;
    bool m_builtInPlace = false;
    bool m_drawnReported = false;
    uint32_t m_random = 0;
    uint32_t m_job;
    uint32_t m_raysCast = 0;
    std::unique_ptr<SPrecipitationParticle[]> m_particles;
    std::unique_ptr<SPrecipitationVertex[]> m_staging;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_texture;
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_matrix;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    std::unique_ptr<NGraphicsEngine::CRenderBlockWeather> m_block;
    RoofTest m_roofTest = nullptr;
    void* m_roofContext = nullptr;
    alignas(8) uint8_t m_jobArgument[8] = {};
};
