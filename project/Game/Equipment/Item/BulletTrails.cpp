/*
 * Draws bullet tracers and starts the whiz of bullets that pass the camera. After Initialize has
 * made the render block and its instance, UpdateTrails rebuilds the whole vertex list from the
 * entries, refills the buffer and submits the instance. m_pending links the two passes:
 * UpdateTrails puts a sound there and UpdateSoundSets hands it to its set and empties the slot. A
 * whiz is therefore heard in the same frame only if the trail pass runs first.
 */
#include "Game/Equipment/Item/BulletTrails.h"

#include "Base/VertexPacking.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "Game/Sound/TimerBasedSounds.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Where the age lies in a window, 0..1.
float TrailWindow(float age, float start, float finish)
{
    const float span = finish - start;
    // An empty window becomes a step and avoids dividing by zero. Both of its results, 0 and 1,
    // give about 0 in RiseAndFall, so the default scale window of 0 to 0 never widens a trail.
    if (!(span != 0.0f))
        return age >= finish ? 1.0f : 0.0f;
    return std::clamp((age - start) / span, 0.0f, 1.0f);
}

// Up from 0 to 1 at the middle of the window and down again.
float RiseAndFall(float t) { return std::sin(t * std::numbers::pi_v<float>); }

// Left squared because it is only compared, which needs no root.
float TrailDistanceSquared(const CVector3f& a, const CVector3f& b)
{
    const CVector3f d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

CVector3f TrailCross(const CVector3f& a, const CVector3f& b)
{
    return CVector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

CVector3f TrailUnit(const CVector3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector stays zero instead of dividing by zero. In AddQuad a projectile that has not
    // moved thus gets no side, and its quad has no area.
    return length > 0.0f ? CVector3f(v.x / length, v.y / length, v.z / length) : CVector3f(0.0f, 0.0f, 0.0f);
}

NGraphicsEngine::CTextureManager::TexturePtr TrailTexture(const char* name)
{
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name) : nullptr;
}
} // namespace

CBulletTrails::CBulletTrails() = default;

CBulletTrails::~CBulletTrails()
{
    // The instance points at m_data, a member that goes away with this object, so that link has to
    // be cut first.
    if (m_instance)
    {
        // The frame end frees it once no draw list names it.
        m_instance->SetRenderData(nullptr);
        NGraphicsEngine::QueueInstanceRelease(m_instance);
    }
}

void CBulletTrails::Initialize()
{
    m_diffuse = TrailTexture(kDiffuseTexture);
    m_normal = TrailTexture(kNormalTexture);
    m_type = std::make_unique<NGraphicsEngine::CRenderBlockBullet::CRenderBlockTypeBullet>();
    // The block is built on the type. m_type is declared before m_block, so on destruction the
    // block goes first.
    m_block = std::make_unique<NGraphicsEngine::CRenderBlockBullet>(*m_type);
    m_block->GetMaterial().SetTexture(0, m_diffuse);
    m_block->GetMaterial().SetTexture(1, m_normal);
    m_block->PrepareTrailBuffer();
    m_block->triangleCount = 0;
    if (!m_instance)
        m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (m_instance)
    {
        m_instance->SetRenderData(&m_data);
        m_instance->SetRenderBlock(m_block.get());
    }
}

void CBulletTrails::UpdateTrails(const std::vector<STrailEntry>& entries, const CVector3f& camera,
                                 const SBulletSoundSets& sets)
{
    m_vertices.clear();
    for (const STrailEntry& entry : entries)
    {
        AddQuad(entry, camera);
        // Just past its nearest point to the camera: closer before than now,
        // and closer now than at the start.
        const float before = TrailDistanceSquared(entry.previous, camera);
        const float now = TrailDistanceSquared(entry.current, camera);
        // With distances of 3 before, 4 now and 50 at the start, 9 < 16 < 2500 holds and the whiz
        // is due. A shot flying away from the camera fails the last test, as it is already farther
        // off than at its start.
        const float atStart = TrailDistanceSquared(entry.start, camera);
        NGameSoundLibrary::CTimerBasedSounds* whiz = sets.whiz[0];
        // One slot serves all entries: once it holds a sound, later entries are passed over until
        // UpdateSoundSets empties it.
        if (whiz && !m_pending[0] && before < now && now < atStart)
            m_pending[0] = whiz->CreateSound(entry.previous);
    }
    // Tested only here, so vertices and whiz requests are produced even before Initialize.
    if (!m_block)
        return;
    // The dynamic buffer is refilled with discard; without a device it stays empty.
    m_block->FillTrailBuffer(m_vertices.data(), uint32_t(m_vertices.size()));
    if (m_instance && m_block->triangleCount != 0)
        if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
            if (NGraphicsEngine::IRenderPass* pass = engine->GetDefaultRenderPass())
                pass->AddInstance(m_instance, false, false);
}

void CBulletTrails::AddQuad(const STrailEntry& entry, const CVector3f& camera)
{
    static const STracerParameters kDefaults;
    const STracerParameters& tracer = entry.tracer ? *entry.tracer : kDefaults;
    const float diffuse = RiseAndFall(TrailWindow(entry.age, tracer.diffuseFade, tracer.diffuseFadeFinish));
    const float distort = RiseAndFall(TrailWindow(entry.age, tracer.distortFade, tracer.distortFadeFinish));
    const float scale = RiseAndFall(TrailWindow(entry.age, tracer.scaleStart, tracer.scaleFinish));
    const CVector3f along = TrailUnit(entry.current - entry.previous);
    // At right angles to both the flight and the line to the camera, which turns the flat quad
    // towards the viewer.
    const CVector3f side = TrailUnit(TrailCross(along, camera - entry.current));
    // A width of 0.2 with a scale factor of 2 at the peak (scale 1) gives 0.5 * 0.2 * 3 = 0.3 to
    // each side.
    const float halfWidth = 0.5f * tracer.fireWidth * (1.0f + tracer.scaleFactor * scale);
    const CVector3f head = entry.current;
    // The length comes from the settings, not from the distance covered since the last frame.
    const CVector3f tail = head - along * tracer.fireLength;
    const CVector3f offset = side * halfWidth;
    // The distort factor can push its product above 1, so it is clamped to the unit range the
    // packing takes.
    const float packed = PackUnitFloatsTo6Bit(diffuse, std::clamp(distort * tracer.distortFactor, 0.0f, 1.0f),
                                              std::clamp(scale, 0.0f, 1.0f), 1.0f);
    const auto vertex = [packed](const CVector3f& p, float u, float v) {
        return STrailVertex{p.x, p.y, p.z, packed, u, v};
    };
    const STrailVertex corners[4] = {vertex(tail - offset, 0.0f, 0.0f), vertex(tail + offset, 0.0f, 1.0f),
                                     vertex(head + offset, 1.0f, 1.0f), vertex(head - offset, 1.0f, 0.0f)};
    // Two triangles sharing the diagonal from corner 0 to corner 2, written out as six vertices.
    for (int index : {0, 1, 2, 0, 2, 3})
        m_vertices.push_back(corners[index]);
}

void CBulletTrails::UpdateSoundSets(float dt, const SBulletSoundSets& sets)
{
    for (size_t i = 0; i < sets.whiz.size(); ++i)
    {
        NGameSoundLibrary::CTimerBasedSounds* whiz = sets.whiz[i];
        // Emptied before the null test, so a request for a missing set is dropped and not kept for
        // later.
        std::shared_ptr<NSoundLibrary::ISoundInstance> pending = std::move(m_pending[i]);
        m_pending[i].reset();
        if (!whiz)
            continue;
        if (!pending)
        {
            whiz->LowerTimer(dt);
            continue;
        }
        whiz->Add(pending);
        // A draw of 0 gives -1 and one of 32767 gives 1, which spreads the restart value around
        // zero.
        whiz->RestartTimer(float(NPlatform::Rand()) / 16383.5f - 1.0f);
    }
    // Ricochets have no pending slot here; only their timer is run.
    if (sets.ricochet)
        sets.ricochet->LowerTimer(dt);
}
