/*
 * Runs one particle system from data to retirement: Initialize copies the data and sizes the
 * particle array, then Launch places the system and starts its linked ones. Each frame Update
 * ages, moves and compacts the live particles before Emit adds new ones. PostUpdate then turns
 * expiry and stop marks into state and tends the trails. Live particles fill the front of the
 * array, from 0 to liveCount, and the steps here rely on that. Random values come from a generator
 * shared by the effects and from a seed of the system's own.
 */
#include "Game/ParticleSystem/ParticleSystem.h"

#include "Base/Lcg.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleModel.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"

#include <algorithm>
#include <cmath>

namespace NParticleSystem
{
namespace
{
float PsLerp(float a, float b, float t) { return a + (b - a) * t; }

// A random unit vector from the shared generator.
CVector3f PsRandomUnit()
{
    // Rejection sampling: points outside the unit ball are drawn again, since normalising points
    // from a cube would favour its corners. Points very near the centre are dropped too, because
    // dividing by their length is inaccurate.
    CAtomicLcg& random = SharedEffectRandom();
    for (;;)
    {
        CVector3f v(random.Signed(), random.Signed(), random.Signed());
        const float length = v.Length();
        if (length > 1e-3f && length <= 1.0f)
            return v / length;
    }
}

CVector3f PsRandomHorizontal()
{
    CAtomicLcg& random = SharedEffectRandom();
    const float angle = random.Unit() * 6.2831853f;
    return CVector3f(std::cos(angle), 0.0f, std::sin(angle));
}

CVector3f PsNormalisedOrRandom(const CVector3f& v)
{
    // A zero vector has no direction to keep. This happens in emission when a particle's speed is
    // 0.
    const float length = v.Length();
    return length > 0.0f ? v / length : PsRandomUnit();
}

// Rows 0..2 of m applied to a row vector.
CVector3f PsTurn(const CVector3f& v, const CMatrix4f& m) { return CVector3f::TransformNormal(v, m); }
} // namespace

CParticleSystem::CParticleSystem(CParticleManager& manager) : m_manager(manager), m_renderBlock(*this)
{
    // The owner points into this object's own m_work until a matrix is followed, so m_owner is
    // usable from the start and a copied system would point into another one.
    m_owner = &m_work.transform;
}

CParticleSystem::~CParticleSystem()
{
    // m_instanceData dies with this object while the instance lives on until its queued release,
    // so the instance must let go of the data first.
    if (m_instance)
    {
        // The frame end frees it once no draw list names it.
        m_instance->SetRenderData(nullptr);
        NGraphicsEngine::QueueInstanceRelease(m_instance);
    }
}

NGraphicsEngine::CRenderBlockInstance* CParticleSystem::TakeRenderInstance()
{
    // If Create fails the caller gets null, and the next call tries again.
    if (!m_instance)
    {
        m_instanceData = std::make_unique<NGraphicsEngine::SRenderInstanceData>();
        m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
        if (m_instance)
        {
            m_instance->SetRenderData(m_instanceData.get());
            m_instance->SetRenderBlock(&m_renderBlock);
        }
    }
    return m_instance;
}

uint32_t CParticleSystem::NextOwnRandom()
{
    // Steps the stored state, then derives the answer from it. The seed arrives with the
    // parameters in Initialize, so the order of the calls decides which particle gets which value.
    m_work.randomSeed = CAtomicLcg::Step(m_work.randomSeed);
    return CAtomicLcg::Output(m_work.randomSeed);
}

bool CParticleSystem::SharesWith(const CParticleSystemData& data) const
{
    // Initialize copies the effects pointer, not the effects, so equal pointers mean this system
    // still reads the loaded data. Two null pointers share nothing.
    if (m_work.effects && m_work.effects == data.params.effects)
        return true;
    for (uint8_t i = 0; i < m_meshCount; ++i)
        if (m_meshModels[i] && m_meshModels[i] == data.meshModels[i].get())
            return true;
    return false;
}

void CParticleSystem::FreeParticles()
{
    // Particles hold plain pointers to these models, so both arrays go together, and the pointer
    // and count in m_work are reset so that nothing refers to the old storage.
    m_particleModels.clear();
    m_particles.clear();
    m_particles.shrink_to_fit();
    m_work.particles = nullptr;
    m_work.liveCount = 0;
}

void CParticleSystem::Initialize(const CParticleSystemData& data)
{
    // Must come before CreateParticles, which appends to the model list and would otherwise leave
    // the former models in it.
    FreeParticles();
    // The assignment of the parameters overwrites the whole of m_work, so the placement is carried
    // across it.
    const CMatrix4f transform = m_work.transform;
    m_work = data.params;
    m_work.transform = transform;
    m_work.liveCount = 0;
    m_work.flagsA &= ~uint32_t(PARTICLE_A_WATER_TEST);
    m_key = data.key;
    m_spawnKey = data.spawnKey;
    m_linkedKeys = data.linkedKeys;
    m_flagsB = (data.flagsB & ~uint32_t(PARTICLE_B_WORKING_COPY)) | PARTICLE_B_WORKING_COPY;
    m_renderingPriority = data.renderingPriority;
    m_particleType = data.particleType;
    m_meshCount = data.meshCount;
    // Plain pointers without ownership: the data keeps the models, and SharesWith tells whether
    // this system still uses them.
    for (int i = 0; i < CParticleSystemData::kMeshSlots; ++i)
        m_meshModels[size_t(i)] = data.meshModels[size_t(i)].get();
    m_renderBlock.SetTexture(data.texture);
    m_draw.framesAcross = data.framesAcross;
    m_draw.framesDown = data.framesDown;
    m_draw.minStretch = data.minStretch;
    m_draw.maxStretch = data.maxStretch;
    m_draw.stretchFactor = data.stretchFactor;
    m_draw.saturation = data.saturation;
    m_draw.saturationSpread = data.saturationSpread;
    m_draw.softParticleFade = data.softParticleFade;
    m_draw.distortionFactor = data.distortionFactor;
    m_draw.startDistance = data.startDistance;
    m_draw.fadeLengthNear = data.fadeLengthNear;
    m_stopMarks = 0;
    // Comes last because it reads the particle limit, type and meshes set above.
    CreateParticles();
}

void CParticleSystem::SetLineage(const CParticleSystem* parent)
{
    m_lineage.clear();
    if (!parent)
        return;
    // The parent's chain plus the parent itself: if A spawns B and B spawns C, C holds the keys of
    // A and B.
    m_lineage = parent->m_lineage;
    m_lineage.push_back(parent->m_key);
}

bool CParticleSystem::SpawnsTrails() const
{
    // With that chain, C may not spawn A, B or itself, but may spawn an unrelated D.
    return (m_work.flagsA & PARTICLE_A_SPAWN_SYSTEM) && m_spawnKey != m_key &&
           std::find(m_lineage.begin(), m_lineage.end(), m_spawnKey) == m_lineage.end();
}

void CParticleSystem::CreateParticles()
{
    m_work.liveCount = 0;
    // A negative limit becomes an empty array; converted to size_t directly it would ask for a
    // huge one.
    m_particles.assign(size_t(std::max<int16_t>(m_work.maxParticles, 0)), SParticle{});
    // This pointer stays valid because the vector is not resized until FreeParticles or the next
    // CreateParticles.
    m_work.particles = m_particles.empty() ? nullptr : m_particles.data();
    // Mesh particles without meshes make no models.
    if (m_particleType != 1 || m_meshCount == 0)
        return;
    m_particleModels.reserve(m_particles.size());
    for (SParticle& particle : m_particles)
    {
        // Each slot gets its own copy of a randomly chosen mesh model, made inactive. The model
        // belongs to the slot and is reused by the particles that pass through it, so emission
        // makes no models.
        const CParticleModel* source = m_meshModels[SharedEffectRandom().Next() % m_meshCount];
        m_particleModels.push_back(std::make_unique<CParticleModel>(*source));
        m_particleModels.back()->Deactivate();
        particle.model = m_particleModels.back().get();
    }
}

void CParticleSystem::Launch(const CMatrix4f* owner, bool follow, bool finite, float lifetimeOverride)
{
    SParticleEmitter& e = m_work.emitter;
    // Starting with a full interval lets the first Emit release a particle at once: with interval
    // 0.5 and a frame of 0.016, 0.516 exceeds 0.5.
    m_work.accumulator = e.interval;
    m_work.flagsA =
        finite ? (m_work.flagsA | PARTICLE_A_FINITE) : (m_work.flagsA & ~uint32_t(PARTICLE_A_FINITE));
    float delay = e.startDelay;
    if (e.startDelaySpread > 0.0f)
        delay += e.startDelaySpread * SharedEffectRandom().Signed();
    // The spread can push the delay below zero, which counts as no delay.
    m_work.startDelayRemaining = std::max(0.0f, delay);
    m_work.elapsed = 0.0f;
    // Without this the first emission would measure movement from wherever the pooled object was
    // last used.
    m_work.previousPosition = owner->GetTranslation();
    // Zero or less keeps the lifetime from the data.
    if (lifetimeOverride > 0.0f)
        m_work.systemLifetime = lifetimeOverride;
    // Following keeps only the pointer, so the matrix must stay valid until SetOwnerTransform or
    // ResetForReuse replaces it. Otherwise the placement is copied once.
    m_owner = follow ? owner : &m_work.transform;
    if (!follow && owner != &m_work.transform)
        m_work.transform = *owner;

    m_children.clear();
    const CParticleManager::CSpawnScope scope(m_manager, this);
    for (const uint32_t key : m_linkedKeys)
    {
        const CParticleSystemData* data = m_manager.FindSystemData(key);
        // Linked systems whose data is not found are skipped, and failed starts are not stored, so
        // loops over m_children need no null test.
        if (!data)
            continue;
        CParticleSystem* child = follow ? m_manager.StartSystemUnlocked(data, owner, false, lifetimeOverride)
                                        : m_manager.CreateSystem(data, *owner, false, lifetimeOverride);
        if (child)
            m_children.push_back(child);
    }
}

void CParticleSystem::Stop(bool release)
{
    // Only records the request; PostUpdate acts on the graceful mark. Children get a graceful stop
    // even when this system is released, so their live particles can finish.
    m_stopMarks |= release ? STOP_RELEASE : STOP_GRACEFUL;
    for (CParticleSystem* child : m_children)
        child->Stop(false);
}

void CParticleSystem::SetOwnerTransform(const CMatrix4f* matrix, bool copy)
{
    for (CParticleSystem* child : m_children)
        child->SetOwnerTransform(matrix, copy);
    // Three modes: a matrix with copy is taken over as it is now, a matrix without copy is
    // followed by pointer, and null detaches the system.
    if (matrix && copy)
    {
        m_work.transform = *matrix;
        m_owner = &m_work.transform;
    }
    else if (matrix)
        m_owner = matrix;
    else
    {
        // Detaching keeps the last placement of the followed matrix, so that matrix must still
        // exist at this call.
        if (m_owner != &m_work.transform)
            m_work.transform = *m_owner;
        m_owner = &m_work.transform;
    }
}

void CParticleSystem::SetInheritedVelocity(float x, float y, float z)
{
    // Mode 1 alone stores the velocity, which EmitOne adds to new particles. The children are told
    // whatever this system's mode, as theirs may differ.
    if (m_work.inheritVelocity == 1)
        m_work.inheritedVelocity = CVector3f(x, y, z);
    for (CParticleSystem* child : m_children)
        child->SetInheritedVelocity(x, y, z);
}

bool CParticleSystem::IsAlive() const
{
    // A system that is not finite, or whose lifetime is 0, counts as alive for good. A finite one
    // with lifetime 2 is dead at elapsed 2.5 once no particle is left. PostUpdate tests the exact
    // opposite before it releases, so change both together.
    return m_work.startDelayRemaining > 0.0f || m_work.liveCount > 0 ||
           m_work.systemLifetime > m_work.elapsed || m_work.systemLifetime == 0.0f ||
           !(m_work.flagsA & PARTICLE_A_FINITE);
}

void CParticleSystem::Update(const SParticleUpdateBlock& block)
{
    m_work.frameTime = block.frameTime;
    m_camera = block.cameraPosition;
    if (m_work.startDelayRemaining > 0.0f)
    {
        m_work.startDelayRemaining -= m_work.frameTime;
        // Movement during the delay is absorbed here, so the first particles are not smeared along
        // it.
        m_work.previousPosition = m_work.transform.GetTranslation();
        // The frame in which the delay runs out goes on to a normal update with its full frame
        // time.
        if (m_work.startDelayRemaining > 0.0f)
            return;
    }
    m_work.elapsed += m_work.frameTime;
    static const CMatrix4f identity;
    // Set on every update, as Initialize overwrote the pointer with the data's. In mode 2 the
    // identity leaves new particles in the emitter's own space; the other modes place them through
    // the transform.
    m_work.emitter.emissionFrame = m_work.inheritVelocity == 2 ? &identity : &m_work.transform;
    m_work.emitter.localSpace = (m_work.flagsA & PARTICLE_A_VELOCITY_LOCAL) ? 1 : 0;
    // Existing particles move before Emit runs, so a new one is not aged in the frame of its
    // birth.
    if (m_work.liveCount > 0)
        UpdateParticles();
    m_work.cameraDistanceSquared =
        CVector3f::DistanceSquared(m_work.transform.GetTranslation(), block.cameraPosition);
    // A lifetime of 0 sets no limit. Beyond the draw distance only emission stops: live particles
    // go on, and the accumulator does not grow, so no time is saved up there.
    const bool inTime = m_work.elapsed < m_work.systemLifetime || m_work.systemLifetime == 0.0f;
    if (inTime && m_work.cameraDistanceSquared < m_work.drawDistance * m_work.drawDistance)
        Emit();
}

void CParticleSystem::UpdateParticles()
{
    const float dt = m_work.frameTime;
    int16_t kept = 0;
    for (int16_t i = 0; i < m_work.liveCount; ++i)
    {
        SParticle& p = m_particles[size_t(i)];
        // Tested before ageing, so a particle that expires now stays for one more pass. At life
        // 0.95, rate 1 and a step of 0.1 it reaches 1.05 and is dropped by the next update, which
        // gives the post-update time to stop its trail.
        if (p.life >= 1.0f || p.size <= 0.0f)
            continue;
        if (kept != i)
        {
            SParticle& to = m_particles[size_t(kept)];
            // The models are swapped, not copied. If B dies among A, B and C, C moves to slot 1
            // and slot 2 receives B's model; a plain copy would leave two slots with C's model and
            // lose B's.
            CParticleModel* freeModel = to.model;
            to = p;
            p.model = freeModel;
            p.trail = nullptr;
        }
        SParticle& q = m_particles[size_t(kept)];
        q.rotation += q.spin * dt;
        q.life += q.lifeRate * dt;
        q.cameraDistanceSquared = CVector3f::DistanceSquared(q.position, m_camera);
        ++kept;
    }
    // Slots past the live count keep no trail: their trail is stopped by the
    // post-update while the particle still held it.
    m_work.liveCount = kept;
    const bool local = (m_work.flagsA & PARTICLE_A_VELOCITY_LOCAL) != 0;
    for (int16_t i = 0; i < kept; ++i)
    {
        SParticle& p = m_particles[size_t(i)];
        // A local velocity is stored unturned and turned by the present transform each frame, so
        // particles swing with the system. The drift is added after the turn and keeps its world
        // direction.
        const CVector3f v = local ? PsTurn(p.velocity, m_work.transform) : p.velocity;
        p.position += (v + m_drift) * dt;
    }
    // Effects run after the movement, so a change of velocity shows from the next frame. They
    // apply in list order, each on the result of the one before.
    for (int16_t e = 0; e < m_work.effectCount; ++e)
        for (int16_t i = 0; i < kept; ++i)
            ApplyEffect(m_work.effects[e], m_particles[size_t(i)], dt, m_work.scale);
}

void CParticleSystem::ApplyEffect(const SParticleEffect& effect, SParticle& p, float dt, float scale)
{
    // An effect over the whole life skips the window test, so it also reaches particles whose life
    // has just passed 1. Other windows exclude their end: of 0 to 0.5 and 0.5 to 1, only the
    // second applies at 0.5.
    const bool whole = effect.startTime <= 0.0f && effect.endTime >= 1.0f;
    if (!whole && !(effect.startTime <= p.life && p.life < effect.endTime))
        return;
    const auto f = [&effect](int i) { return effect.parameters[i].f; };
    switch (effect.kind)
    {
    case PARTICLE_EFFECT_FORCE:
        p.velocity += CVector3f(f(0), f(1), f(2)) * dt;
        break;
    case PARTICLE_EFFECT_DAMPING:
        // The cap stops the particle at most: a rate of 20 over 0.1 seconds gives 2, cut to 1,
        // where the uncut value would reverse the velocity.
        p.velocity *= 1.0f - std::min(f(0) * dt, 1.0f);
        break;
    case PARTICLE_EFFECT_ANIMATION:
    {
        const float begin = float(effect.parameters[0].u);
        const float end = float(effect.parameters[1].u);
        const bool loop = effect.parameters[2].u != 0;
        p.frame += f(3) * dt;
        // Looping over frames 4 to 12 turns 12.5 into 4.5; without looping the frame holds at the
        // end. The clamp catches steps longer than the range, and its upper bound is never below
        // begin, as std::clamp requires.
        if (p.frame >= end)
            p.frame = loop ? std::clamp(p.frame - (end - begin), begin, std::max(begin, end)) : end;
        // The same for negative rates, which run backwards: 3.5 becomes 11.5.
        if (p.frame < begin)
            p.frame = loop ? std::clamp(p.frame + (end - begin), begin, std::max(begin, end)) : begin;
        break;
    }
    case PARTICLE_EFFECT_ROTATE:
        p.rotation += CVector3f(f(0), f(1), f(2)) * dt;
        break;
    case PARTICLE_EFFECT_SIZE:
        // Growth shrinks with scales below 1, just as Emit shrinks the initial size, so small
        // systems keep their proportions. A size that reaches 0 or less removes the particle at
        // the next update.
        p.size += (scale < 1.0f ? f(0) * scale : f(0)) * dt;
        break;
    case PARTICLE_EFFECT_COLOR:
        // Colour changes at a quarter of the given rate: a rate of 2 over 0.1 seconds adds 0.05.
        p.red = std::clamp(p.red + f(0) * 0.25f * dt, 0.0f, 1.0f);
        p.green = std::clamp(p.green + f(1) * 0.25f * dt, 0.0f, 1.0f);
        p.blue = std::clamp(p.blue + f(2) * 0.25f * dt, 0.0f, 1.0f);
        break;
    case PARTICLE_EFFECT_OPACITY:
        p.opacity = std::clamp(p.opacity + f(0) * dt, 0.0f, 1.0f);
        break;
    case PARTICLE_EFFECT_EMISSIVE:
        p.emissive = std::clamp(p.emissive + f(0) * dt, 0.0f, 1.0f);
        break;
    default:
        break;
    }
}

void CParticleSystem::Emit()
{
    m_work.accumulator += m_work.frameTime;
    const CVector3f here = m_work.transform.GetTranslation();
    // Points backwards, from the present place to the former one. EmitOne adds a random part of
    // it, so a fast emitter leaves an even line instead of one clump a frame.
    const CVector3f moved = m_work.previousPosition - here;
    m_work.previousPosition = here;
    float size = m_work.initialSize;
    float sizeSpread = m_work.initialSizeSpread;
    if (m_work.scale < 1.0f)
    {
        size *= m_work.scale;
        sizeSpread *= m_work.scale;
    }
    const SParticleEmitter& e = m_work.emitter;
    for (;;)
    {
        const float interval = m_work.intervalOverride >= 0.0f ? m_work.intervalOverride : e.interval;
        // With interval 0.1 and 0.35 accumulated, three particles leave and about 0.05 carries
        // over. An interval of 0 never uses up the accumulator, so the loop then ends when the
        // array is full.
        if (m_work.liveCount >= m_work.maxParticles || !e.emitting || !(interval < m_work.accumulator))
            break;
        m_work.accumulator -= interval;
        // The first free slot is filled before the count includes it.
        EmitOne(m_particles[size_t(m_work.liveCount)], moved, size, sizeSpread);
        ++m_work.liveCount;
    }
}

CVector3f CParticleSystem::ShapePoint(const CVector3f& localDirection)
{
    const SParticleEmitter& e = m_work.emitter;
    CAtomicLcg& random = SharedEffectRandom();
    switch (e.type)
    {
    case PARTICLE_EMITTER_BOX:
    {
        const float w = e.shapeSize[0], h = e.shapeSize[1], d = e.shapeSize[2];
        CVector3f point = PsNormalisedOrRandom(localDirection);
        const int zeros = (w == 0.0f) + (h == 0.0f) + (d == 0.0f);
        const int positive = (w > 0.0f) + (h > 0.0f) + (d > 0.0f);
        // A box with exactly one zero side is a flat rectangle: points are spread over it and the
        // direction is ignored.
        if (zeros == 1 && positive == 2)
        {
            const float a = random.Signed(), b = random.Signed();
            point = w == 0.0f   ? CVector3f(0.0f, a, b)
                    : h == 0.0f ? CVector3f(a, 0.0f, b)
                                : CVector3f(a, b, 0.0f);
        }
        else
        {
            const float m[3] = {std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)};
            int largest = -1;
            // Otherwise the direction is pushed out to the surface of the box. (0.3, 0.6, 0.2) is
            // divided by 0.6 to (0.5, 1, 0.33), which in a box of 2 x 4 x 6 gives (0.5, 2, 1), on
            // the upper face.
            for (int i = 0; i < 3; ++i)
                if (m[i] > m[(i + 1) % 3] && m[i] > m[(i + 2) % 3])
                    largest = i;
            if (largest >= 0)
            {
                const float magnitude = m[largest];
                for (int i = 0; i < 3; ++i)
                    point[i] = i == largest ? (point[i] < 0.0f ? -1.0f : 1.0f) : point[i] / magnitude;
            }
        }
        return CVector3f(point.x * 0.5f * w, point.y * 0.5f * h, point.z * 0.5f * d);
    }
    case PARTICLE_EMITTER_CYLINDER:
    {
        CVector3f flat(localDirection.x, 0.0f, localDirection.z);
        if (flat.Length() == 0.0f)
        {
            const CVector3f unit = PsRandomUnit();
            flat = CVector3f(unit.x, 0.0f, unit.z);
        }
        // A vertical direction has no horizontal part: take a random one.
        flat = flat.Length() > 0.0f ? flat / flat.Length() : PsRandomHorizontal();
        // Entries 0 and 1 are the two radii and entry 2 is the height. The axes draw separately,
        // yet the distance from the axis still lies between the radii.
        flat.x *= PsLerp(e.shapeSize[0], e.shapeSize[1], random.Unit());
        flat.z *= PsLerp(e.shapeSize[0], e.shapeSize[1], random.Unit());
        // Centred on the origin: a height of 4 gives -2 to 2.
        flat.y = (0.5f - random.Unit()) * e.shapeSize[2];
        return flat;
    }
    case PARTICLE_EMITTER_SPHERE:
        // Any depth between the two radii, along the direction of flight.
        return PsNormalisedOrRandom(localDirection) * PsLerp(e.shapeSize[0], e.shapeSize[1], random.Unit());
    default:
        // Points, and the types without a shape, emit from the origin.
        return CVector3f();
    }
}

void CParticleSystem::EmitOne(SParticle& p, const CVector3f& moved, float size, float sizeSpread)
{
    const SParticleEmitter& e = m_work.emitter;
    CAtomicLcg& random = SharedEffectRandom();
    const float yaw = e.yaw + e.yawSpread * random.Signed();
    const float pitch = e.pitch + e.pitchSpread * random.Signed();
    // A negative override means none is set, so 0 is a valid speed.
    const float base = m_work.speedOverride >= 0.0f ? m_work.speedOverride : e.speed;
    const float spread = m_work.speedSpreadOverride >= 0.0f ? m_work.speedSpreadOverride : e.speedSpread;
    const float speed = std::clamp(base + spread * random.Signed(), -128.0f, 127.0f);
    CMatrix4f rotationY;
    rotationY.SetRotationY(yaw);
    CMatrix4f rotationX;
    rotationX.SetRotationX(pitch);
    CMatrix4f r;
    CMatrix4f::Multiply(r, rotationY, rotationX);
    // Taken before the emission frame is applied, because ShapePoint works in the emitter's space
    // and its result is transformed later. A negative speed turns it round, so the particle starts
    // on the opposite side of the shape.
    const CVector3f localDirection = r.GetRow(2) * speed;
    const CMatrix4f& frame = e.emissionFrame ? *e.emissionFrame : m_work.transform;
    // Local velocities stay unturned here, as UpdateParticles turns them every frame; doing both
    // would turn them twice.
    if (!e.localSpace)
        CMatrix4f::Multiply(r, r, frame);
    p.velocity = r.GetRow(2) * speed;

    p.life = 0.0f;
    const float spinU = random.Signed();
    p.spin = e.spin + e.spinSpread * spinU;
    p.position = CVector3f::TransformCoord(ShapePoint(localDirection) + e.offset, frame);
    const float rotationU = random.Signed();
    p.rotation = e.rotation + e.rotationSpread * rotationU;
    // The movement is in world space, so it does not apply in mode 2, whose particles are not.
    if (m_work.inheritVelocity < 2)
        p.position += moved * OwnUnit();
    const float lifetime =
        std::clamp(m_work.particleLifetime + m_work.particleLifetimeSpread * OwnSigned(), 0.001f, 10000.0f);
    // Life runs from 0 to 1 whatever the lifetime: 4 seconds give a rate of 0.25. The lower limit
    // above keeps this division finite.
    p.lifeRate = 1.0f / lifetime;
    p.size = size + sizeSpread * OwnUnit();
    p.frame = m_work.initialFrame;
    // Whole frames, both ends included: a spread of 3 adds 0, 1, 2 or 3.
    if (m_work.initialFrameSpread > 0.0f)
        p.frame += float(NextOwnRandom() % (uint32_t(m_work.initialFrameSpread) + 1u));
    p.red = m_work.initialRed;
    p.green = m_work.initialGreen;
    p.blue = m_work.initialBlue;
    p.opacity = m_work.initialOpacity;
    p.emissive = m_work.initialEmissive;
    // Tells UpdateMeshParticles to place the slot's model afresh. The model pointer itself is left
    // alone because it belongs to the slot, while the trail of a former particle must not carry
    // over.
    p.isNew = 1;
    p.trail = nullptr;
    p.cameraDistanceSquared = CVector3f::DistanceSquared(p.position, m_camera);
    if (m_work.inheritVelocity == 1)
        p.velocity += m_work.inheritedVelocity;
}

void CParticleSystem::PostUpdate()
{
    const bool finite = (m_work.flagsA & PARTICLE_A_FINITE) != 0;
    if (m_work.startDelayRemaining <= 0.0f && m_work.liveCount == 0 &&
        m_work.elapsed >= m_work.systemLifetime && m_work.systemLifetime != 0.0f && finite)
        Stop(true);
    // An endless system gets lifetime and elapsed both at 1, so it counts as expired, stops
    // emitting and is released once its particles are gone. One with a lifetime of its own runs
    // that out first.
    if (m_stopMarks & STOP_GRACEFUL)
    {
        m_work.flagsA |= PARTICLE_A_FINITE;
        if (m_work.systemLifetime == 0.0f)
            m_work.systemLifetime = m_work.elapsed = 1.0f;
    }
    UpdateTrailParticles();
    // A quarter of the scene's colour and the sun's light together.
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    const NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance();
    // Without an engine or lights white stands in; with both missing each channel is 0.25 x 2 =
    // 0.5.
    const float* scene = engine ? engine->GetSceneColour() : kWhite;
    const float* light = lights ? lights->GetSun().lightColour : kWhite;
    for (int i = 0; i < 3; ++i)
        m_lighting[i] = std::clamp(0.25f * (scene[i] + light[i]), 0.0f, 1.0f);
    m_lighting[3] = 1.0f;
}

void CParticleSystem::UpdateTrailParticles()
{
    if (!SpawnsTrails())
        return;
    const bool stopping = m_stopMarks != 0;
    const CParticleManager::CSpawnScope scope(m_manager, this);
    for (int16_t i = 0; i < m_work.liveCount; ++i)
    {
        SParticle& p = m_particles[size_t(i)];
        // A trail takes the owner's rotation but the particle's position.
        CMatrix4f at = *m_owner;
        at.SetTranslation(p.position);
        if (p.trail)
        {
            // The pointer is dropped as soon as the particle or the trail ends, since the trail is
            // a pooled object that may be reused for something else. The graceful stop lets its
            // particles finish.
            if (stopping || p.life >= 1.0f || p.size <= 0.0f || !p.trail->IsAlive())
            {
                p.trail->Stop(false);
                p.trail = nullptr;
                continue;
            }
            // Copied, as the matrix is a local of this loop.
            p.trail->SetOwnerTransform(&at, true);
            p.trail->SetInheritedVelocity(p.velocity.x, p.velocity.y, p.velocity.z);
            continue;
        }
        // Only a particle not yet aged gets a trail, so one whose trail ended or could not be made
        // does not get another later.
        if (stopping || p.life > 1.1920929e-7f || p.size <= 0.0f)
            continue;
        if (const CParticleSystemData* spawn = m_manager.FindSystemData(m_spawnKey))
            if (CParticleSystem* trail = m_manager.CreateSystem(spawn, at, true, 0.0f))
            {
                trail->SetInheritedVelocity(p.velocity.x, p.velocity.y, p.velocity.z);
                p.trail = trail;
            }
    }
}

void CParticleSystem::UpdateMeshParticles(const CVector3f& camera, const NGraphicsEngine::CCamera* view,
                                          NGraphicsEngine::IRenderPass* opaque,
                                          NGraphicsEngine::IRenderPass* transparent)
{
    const float distance = (m_work.transform.GetTranslation() - camera).Length();
    const float range = m_work.drawDistance;
    // With a draw distance of 100 this is 1 up to 80, 0.5 at 90 and 0 at 100. A distance of 0
    // gives 0 and avoids the division.
    const float fade =
        range > 0.0f ? 1.0f - std::max(0.0f, (distance - 0.8f * range) / (0.2f * range)) : 0.0f;
    if (fade < 0.01f)
        return;
    // Runs over the whole array, not just the live part, because models in slots that have emptied
    // must be switched off.
    for (size_t i = 0; i < m_particles.size(); ++i)
    {
        SParticle& p = m_particles[i];
        if (!p.model)
            continue;
        if (int(i) >= m_work.liveCount)
        {
            p.model->Deactivate();
            continue;
        }
        CMatrix4f placed;
        placed.SetRotationEuler(p.rotation.y, p.rotation.x, p.rotation.z);
        placed.SetTranslation(p.position);
        // A slot can be refilled while its model is still active from the former particle, so the
        // activity test alone would miss the new one.
        if (p.isNew || !p.model->IsActive())
        {
            p.isNew = 0;
            p.model->SetTransform(placed);
            p.model->Activate();
            p.model->SetVelocity(p.velocity, p.spin);
        }
        // Clamped before the conversion, which is undefined for values a byte cannot hold.
        const auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); };
        // Full colour maps to 64, not 255. Opacity takes the distance fade as well: 0.5 x 0.5 x
        // 255 gives 63.
        p.model->SetTint(byte(p.red * 64.0f), byte(p.green * 64.0f), byte(p.blue * 64.0f),
                         byte(p.opacity * fade * 255.0f));
        p.model->Update(camera);
        // A body moves its particle; without one the model follows the particle.
        if (p.model->HasRigidBody())
        {
            CVector3f position;
            CVector3f velocity;
            // When no motion is available the particle keeps its own position and velocity.
            if (p.model->GetBodyMotion(position, velocity))
            {
                p.position = position;
                p.velocity = velocity;
            }
        }
        else
        {
            p.model->SetTransform(placed);
        }
        if (view)
            p.model->Submit(view, opaque, transparent);
    }
}

void CParticleSystem::ResetForReuse()
{
    // Trails were stopped with this system; their entries may be reused. The
    // particle array goes now, not when the entry is taken again, so that
    // idle entries hold nothing the manager's budget does not count.
    FreeParticles();
    // Only the pointers go; the manager owns the systems.
    m_children.clear();
    // Drops a followed matrix, which may not outlive this use.
    m_owner = &m_work.transform;
    // Initialize does not reset the drift or the lock, so without this the next use would inherit
    // them.
    m_drift = CVector3f();
    m_emitterLocked = false;
    // Makes the lifetime test in IsAlive fail for an idle entry.
    m_work.elapsed = m_work.systemLifetime;
    m_stopMarks = 0;
}
} // namespace NParticleSystem
