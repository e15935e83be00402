/*
 * Simulates rain and snow in a cube around the camera and turns the particles into quads.
 * ProbeShelter measures how far a roof reaches behind the camera; StartUpdate spawns, copies the
 * settings into m_context and runs RunJob as a job, or in place when no job can be started. Finish
 * waits, uploads the vertices and takes the particle count and random state back from the context.
 * Between StartUpdate and Finish the job works on the particles, the staging buffer and the
 * context, so other code must leave them alone, and Finish has to come before the next
 * StartUpdate.
 */
#include "System/Precipitation.h"

#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/VertexPacking.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/LandscapeJobs.h"
#include "System/WeatherBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace NPrecipitationDetail
{
using NGraphicsEngine::NextSkyFraction;

// The argument block holds the address of the context, not the context itself, hence the double
// indirection; the constructor writes it there.
uintptr_t PrecipitationJobBody(uintptr_t block)
{
    SPrecipitationContext* context = *reinterpret_cast<SPrecipitationContext* const*>(block);
    if (context)
        CPrecipitation::RunJob(*context);
    return 0;
}

// A type of the right name is not enough: its task must be this very body. Otherwise StartUpdate
// does the work in place.
bool PrecipitationJobReady()
{
    if (!Conc::IsInitialized())
        return false;
    const Conc::SJobDescriptor* type = Conc::FindJobType(Conc::MakeJobTypeKey(CPrecipitation::kJobName));
    return type && type->task == reinterpret_cast<Conc::GenericTask>(&PrecipitationJobBody);
}

// Casts a ray 50 units straight up. Without a physics world the answer is "no roof", so the probe
// distance stays 0 and no shelter is cut out.
bool PhysicsRoof(const CVector3f& point, void*)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return false;
    SPfxRayResult result;
    return physics->CastRay(SPfxRay{point, CVector3f(0.0f, 1.0f, 0.0f)}, 0.0f, 50.0f, result, 0, false, nullptr, 0);
}

CVector3f FlatNormalized(float x, float z)
{
    const float length = std::sqrt(x * x + z * z);
    return length > 0.0f ? CVector3f(x / length, 0.0f, z / length) : CVector3f();
}
} // namespace NPrecipitationDetail

using namespace NPrecipitationDetail;

CPrecipitation::CPrecipitation(float halfSize, uint32_t seed)
    : m_halfSize(halfSize), m_random(seed), m_job(Conc::kInvalidJobId)
{
    // The job finds the context through this stored address, so the object must stay where it was
    // built; copying is deleted.
    SPrecipitationContext* context = &m_context;
    std::memcpy(m_jobArgument, &context, sizeof context);
    m_roofTest = &PhysicsRoof;
    m_matrix = std::make_shared<NGraphicsEngine::SRenderInstanceData>();
    m_block = std::make_unique<NGraphicsEngine::CRenderBlockWeather>();
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (m_instance)
    {
        m_instance->SetRenderBlock(m_block.get());
        m_instance->SetRenderData(m_matrix.get());
    }
    // A failed allocation leaves a null pointer instead of throwing. IsValid then reports false
    // and StartUpdate does nothing.
    m_particles.reset(new (std::nothrow) SPrecipitationParticle[kCapacity]);
    m_staging.reset(new (std::nothrow) SPrecipitationVertex[size_t(kCapacity) * 4]);
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
        m_texture = textures->GetTexture(kTextureName);
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        m_pass = engine->CreateRenderPass(kRainPassId, true);
        m_pass->SetEnabled(true);
    }
    m_block->GetMaterial().SetTexture(0, m_texture);
    m_block->Reserve(int32_t(kCapacity * 4));
    m_block->SetSortKey(3);
    // The indices are made once for full capacity. At four vertices a particle that is 8000
    // vertices, within the reach of 16-bit indices.
    const std::vector<uint16_t> indices = NGraphicsEngine::MakeQuadIndices(kCapacity);
    m_block->CreateIndexBuffer(int32_t(indices.size()), indices.data());
}

CPrecipitation::~CPrecipitation()
{
    // The job writes into this object's arrays and context, so it has to end before they are
    // freed.
    if (m_job != Conc::kInvalidJobId)
        Conc::WaitForJob(m_job, true);
    if (m_instance)
        NGraphicsEngine::QueueInstanceRelease(m_instance);
    if (m_pass)
        m_pass->SetEnabled(false);
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        // The engine's queue takes over the block and the matrices. Without an engine they stay
        // with their smart pointers and are freed with this object.
        engine->QueueRenderBlockRelease(m_block.release());
        std::shared_ptr<void> held = std::move(m_matrix);
        engine->QueueSharedRelease(held);
    }
}

void CPrecipitation::RegisterJob()
{
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kJobName)))
        RegisterPrecipitationUpdateJob(&PrecipitationJobBody);
}

uint32_t CPrecipitation::TargetCount(uint32_t capacity, float intensity)
{
    // A scenario may write any value; outside 0..1 the unsigned target would wrap.
    const float held = std::isnan(intensity) ? 0.0f : std::clamp(intensity, 0.0f, 1.0f);
    // NaN was replaced above because clamp would let it through. The product is cut to a whole
    // number: 2000 at 0.25 gives 500.
    return uint32_t(float(capacity) * held);
}

void CPrecipitation::ProbeShelter(const CVector3f& camera, const CVector3f& direction, float dt)
{
    const CVector3f back = FlatNormalized(-direction.x, -direction.z);
    m_probeTimer -= dt;
    if (m_probeTimer > 0.0f)
        return;
    m_probeDistance = 0.0f;
    // The steps grow with the square: 0, 0.25, 1, 2.25 and so on to 20.25. The walk stops at the
    // first point without a roof and keeps the last covered one: covered at 1 but open at 2.25
    // gives 1, and open at the camera gives 0.
    for (int i = 0; i < 10; ++i)
    {
        const float d = 0.25f * float(i * i);
        ++m_raysCast;
        if (!m_roofTest || !m_roofTest(camera + back * d, m_roofContext))
            break;
        m_probeDistance = d;
    }
    m_probeTimer = kProbeInterval;
}

void CPrecipitation::ChooseKind(SPrecipitationParticle& particle, float snow, uint32_t& random)
{
    const float r = NextSkyFraction(random);
    // The second test matters when the draw is exactly 0: without it, a snow amount of 0 could
    // still yield a flake.
    particle.kind = snow >= r && snow > 0.0f ? 1 : 0;
}

void CPrecipitation::Spawn(uint32_t target, const CVector3f& centre)
{
    if (m_stopped || !m_particles || m_count >= target || m_count >= kCapacity)
        return;
    // The early return keeps both differences from wrapping below zero. From an empty start, a
    // target of 500 takes 50 frames at ten a frame.
    const uint32_t n = std::min({kCapacity - m_count, target - m_count, kSpawnPerFrame});
    for (uint32_t i = 0; i < n; ++i)
    {
        SPrecipitationParticle& p = m_particles[m_count + i];
        const float a = 2.0f * NextSkyFraction(m_random) - 1.0f;
        const float b = NextSkyFraction(m_random);
        const float c = 2.0f * NextSkyFraction(m_random) - 1.0f;
        // Only a and c are stretched to both signs, so the point lies on the upper half of a
        // sphere. It is scaled to the half size, then pushed outwards on the flat by the probe
        // distance.
        CVector3f out(c, b, a);
        const float length = out.Length();
        out = length > 0.0f ? out / length : CVector3f(0.0f, 1.0f, 0.0f);
        p.position = centre + out * m_halfSize + FlatNormalized(c, a) * m_probeDistance;
        p.phase = 5.0f * NextSkyFraction(m_random);
        // Rain gets a tile as well, because a wrap in UpdateParticles may later turn the particle
        // into snow without drawing a new one.
        p.tile = uint8_t(LcgDraw(m_random) & 3);
        ChooseKind(p, snowAmount, m_random);
    }
    m_count += n;
}

void CPrecipitation::StartUpdate(const CVector3f& camera, float timeStep)
{
    PROFILE_SCOPE("CPrecipitation::StartUpdate", "LANDSCAPE");
    if (!IsValid())
        return;
    const uint32_t target = TargetCount(kCapacity, intensity);
    if (m_count < target)
        Spawn(target, camera);
    // The test is on the count, not the target: with a target of 0 the remaining particles still
    // need updates until they have left.
    if (m_count == 0)
        return;
    SPrecipitationContext& c = m_context;
    c.particles = m_particles.get();
    c.centre = camera;
    c.halfSize = m_halfSize;
    c.shelterRadius = m_probeDistance;
    c.intensity = intensity;
    c.timeStep = timeStep;
    c.snowAmount = snowAmount;
    c.windX = windX;
    c.windZ = windZ;
    c.capacity = kCapacity;
    c.stopped = m_stopped;
    // Read after Spawn, which advances the random state and raises the count.
    c.random = m_random;
    c.count = m_count;
    c.target = target;
    c.staging = m_staging.get();
    c.builtVertices = 0;
    if (m_pass && m_instance)
        m_pass->AddInstanceToPass(m_instance);
    m_job = Conc::kInvalidJobId;
    if (PrecipitationJobReady())
        m_job = StartPrecipitationUpdateJob(m_jobArgument);
    // Also covers a start that returned no valid job. The flag tells Finish that a result is
    // waiting although there is no job to wait for.
    m_builtInPlace = m_job == Conc::kInvalidJobId;
    if (m_builtInPlace)
        RunJob(c);
}

void CPrecipitation::RunJob(SPrecipitationContext& context)
{
    // This takes 32000 bytes of stack (2000 x 4 floats), which the thread running the job must
    // have to spare.
    float previous[kCapacity][4];
    UpdateParticles(context, previous);
    BuildVertices(context, previous);
}

void CPrecipitation::UpdateParticles(SPrecipitationContext& c, float (*previousOut)[4])
{
    const float t = c.timeStep;
    const CVector3f& C = c.centre;
    const float h = c.halfSize;
    const float s = c.shelterRadius;
    // The wrap distance. With h = 5 and s = 0 it is 10, so a particle 5.2 below the centre
    // reappears 4.8 above it.
    const float W = 2.0f * h + s;
    // Movement for this step, rain first and snow second. At t = 0.02 rain falls 0.2 and snow
    // 0.05, while the wind carries snow further sideways.
    const CVector3f velocity[2] = {CVector3f(3.0f * t * c.windX, -10.0f * t, 3.0f * t * c.windZ),
                                   CVector3f(4.0f * t * c.windX, -2.5f * t, 4.0f * t * c.windZ)};
    uint32_t kept = 0;
    const uint32_t live = c.count;
    for (uint32_t i = 0; i < live; ++i)
    {
        SPrecipitationParticle p = c.particles[i];
        const CVector3f before = p.position;
        const float phaseBefore = p.phase;
        p.position = p.position + velocity[p.kind == 1 ? 1 : 0];
        p.phase -= 3.2f * t;
        const CVector3f d = p.position - C;
        // Inside the shelter radius particles are dropped at once, whatever the target. A radius
        // of 0 turns this off.
        if (s > 0.0f && CVector3f::Dot(d, d) < s * s)
        {
            --c.count;
            continue;
        }
        auto offsetOf = [&](float v, float centre) {
            if (v < centre - h)
                return W;
            if (v > centre + h)
                return -W;
            return 0.0f;
        };
        const CVector3f offset(offsetOf(p.position.x, C.x), offsetOf(p.position.y, C.y),
                               offsetOf(p.position.z, C.z));
        CVector3f previous = before;
        if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f)
        {
            // Surplus particles go only as they leave the cube, so lighter weather thins out
            // gradually. Since c.count drops with each removal, this stops once the target is met.
            if (c.target < c.count || c.stopped)
            {
                --c.count;
                continue;
            }
            p.position = p.position + offset;
            // The previous position moves by the same offset; otherwise the step from previous to
            // current would stretch across the whole cube.
            previous = previous + offset;
            const float r = NextSkyFraction(c.random);
            p.kind = c.snowAmount >= r && c.snowAmount > 0.0f ? 1 : 0;
        }
        previousOut[kept][0] = previous.x;
        previousOut[kept][1] = previous.y;
        previousOut[kept][2] = previous.z;
        previousOut[kept][3] = phaseBefore;
        // Survivors are packed to the front in place. kept never passes i, so no unread particle
        // is overwritten, and previousOut shares the same index.
        c.particles[kept++] = p;
    }
    c.count = kept;
}

// Writes four vertices a particle, all at the same position; only the corner code and the texture
// coordinate tell them apart. Rain uses the left half of the texture, snow one of four
// quarter-size tiles in the upper right: tile 3 starts at (0.75, 0.25).
void CPrecipitation::BuildVertices(SPrecipitationContext& c, const float (*previous)[4])
{
    static const float kRainCorner[4] = {
        PackUnitFloatsTo6Bit(0, 0, 0, 8.0f / 255.0f), PackUnitFloatsTo6Bit(1, 0, 0, 8.0f / 255.0f),
        PackUnitFloatsTo6Bit(1, 1, 0, 8.0f / 255.0f), PackUnitFloatsTo6Bit(0, 1, 0, 8.0f / 255.0f)};
    static const float kSnowCorner[4] = {
        PackUnitFloatsTo6Bit(0, 0, 1, 160.0f / 255.0f), PackUnitFloatsTo6Bit(1, 0, 1, 160.0f / 255.0f),
        PackUnitFloatsTo6Bit(1, 1, 1, 160.0f / 255.0f), PackUnitFloatsTo6Bit(0, 1, 1, 160.0f / 255.0f)};
    static constexpr float kRainUv[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}};
    static constexpr float kTileU[4] = {0.5f, 0.75f, 0.5f, 0.75f};
    static constexpr float kTileV[4] = {0.0f, 0.0f, 0.25f, 0.25f};
    static constexpr float kSnowStep[4][2] = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.25f, 0.25f}, {0.0f, 0.25f}};
    uint32_t written = 0;
    for (uint32_t i = 0; i < c.count; ++i)
    {
        const SPrecipitationParticle& p = c.particles[i];
        // Under the water a particle stays alive but is not drawn. Staging is therefore packed by
        // "written", while the previous positions are still read by i.
        if (p.position.y <= CPrecipitation::kWaterLevel)
            continue;
        SPrecipitationVertex* out = c.staging + size_t(written) * 4;
        const bool snow = p.kind == 1;
        for (int k = 0; k < 4; ++k)
        {
            SPrecipitationVertex& v = out[k];
            v.position[0] = p.position.x;
            v.position[1] = p.position.y;
            v.position[2] = p.position.z;
            v.position[3] = p.phase;
            std::memcpy(v.previous, previous[i], sizeof v.previous);
            if (snow)
            {
                v.uv[0] = kTileU[p.tile & 3] + kSnowStep[k][0];
                v.uv[1] = kTileV[p.tile & 3] + kSnowStep[k][1];
            }
            else
            {
                v.uv[0] = kRainUv[k][0];
                v.uv[1] = kRainUv[k][1];
            }
            v.corner = snow ? kSnowCorner[k] : kRainCorner[k];
        }
        ++written;
    }
    c.builtVertices = written * 4;
}

void CPrecipitation::Finish()
{
    if (m_job == Conc::kInvalidJobId && !m_builtInPlace)
        return;
    if (m_job != Conc::kInvalidJobId)
        Conc::WaitForJob(m_job, true);
    // Clearing both marks makes a second Finish return early instead of uploading again.
    m_job = Conc::kInvalidJobId;
    m_builtInPlace = false;
    m_block->Upload(m_staging.get(), m_context.builtVertices);
    m_random = m_context.random;
    // Without this the next Spawn would append behind particles the job has already removed.
    m_count = m_context.count;
    if (!m_drawnReported && m_context.builtVertices > 0)
        ReportFirstDraw();
}

// Relies on Finish having copied the count back, so that it walks just the survivors. The snow
// amount comes from the context because that is the value the job used.
void CPrecipitation::ReportFirstDraw()
{
    m_drawnReported = true;
    uint32_t rain = 0;
    uint32_t snow = 0;
    // As the vertex build counts them: nothing under the water is drawn.
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_particles[i].position.y > kWaterLevel)
            ++(m_particles[i].kind == 1 ? snow : rain);
    DebugPrintf("CPrecipitation: %u rain and %u snow particles drawn%s\n", rain, snow,
                m_context.snowAmount > 0.0f ? "" : ", no snow where the camera stands");
}
