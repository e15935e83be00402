#pragma once
#include "Base/Vector.h"
#include "Graphics/RenderBlockBullet.h"
#include "Graphics/RenderBlockInstance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace NGameSoundLibrary
{
class CTimerBasedSounds;
}
namespace NGraphicsEngine
{
class ITextureBase;
}
namespace NSoundLibrary
{
class ISoundInstance;
}

// A weapon's tracer values, in the order its settings give them.
struct STracerParameters
{
    float frequency = 0.0f;
    float fireVelocity = 0.0f;
    float fireWidth = 0.0f;
    float fireLength = 0.0f;
    float timeToLive = 0.0f;
    float diffuseFade = 0.0f;
    float diffuseFadeFinish = 1.0f;
    float distortFade = 0.1f;
    float distortFadeFinish = 10.0f;
    float scaleStart = 0.0f;
    float scaleFinish = 0.0f;
    float scaleFactor = 0.0f;
    float distortFactor = 0.0f;
};

// Position, a colour of four 6-bit values in one float, texture u and v.
struct STrailVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float packed = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(STrailVertex) == 24);

// One projectile on the trail list.
struct STrailEntry
{
    // Null: the default fades.
    const STracerParameters* tracer = nullptr;
    float age = 0.0f;
    CVector3f start;
    CVector3f previous;
    CVector3f current;
};

// The ammunition's whiz and ricochet sound sets, by index.
struct SBulletSoundSets
{
    static constexpr int kWhizCount = 3;
    std::array<NGameSoundLibrary::CTimerBasedSounds*, kWhizCount> whiz{};
    NGameSoundLibrary::CTimerBasedSounds* ricochet = nullptr;
};

// The tracer drawing assets and the per-frame pass of the trail list and
// the bullet sound sets. Main thread.
class CBulletTrails
{
public:
    static constexpr const char* kDiffuseTexture = "bullet_trail_new_dif.dds";
    static constexpr const char* kNormalTexture = "bullet_trail_new_nrm.dds";
    static constexpr int kVerticesPerTrail = 6;

    CBulletTrails();
    ~CBulletTrails();
    CBulletTrails(const CBulletTrails&) = delete;
    CBulletTrails& operator=(const CBulletTrails&) = delete;

    // The textures (when a texture manager runs) and the render block.
    void Initialize();
    // Builds the quads of the entries and asks for whiz set 0 where an
    // entry has just passed the camera.
    void UpdateTrails(const std::vector<STrailEntry>& entries, const CVector3f& camera,
                      const SBulletSoundSets& sets);
    // Plays the sounds the trail pass asked for and runs the timers.
    void UpdateSoundSets(float dt, const SBulletSoundSets& sets);

    const std::vector<STrailVertex>& GetVertices() const { return m_vertices; }
    NGraphicsEngine::CRenderBlockBullet* GetRenderBlock() const { return m_block.get(); }
    // Three identity matrices: the trail vertices are in world space.
    const NGraphicsEngine::SRenderInstanceData& GetInstanceData() const { return m_data; }
    bool IsWhizPending(int set) const { return m_pending[size_t(set)] != nullptr; }

private:
    void AddQuad(const STrailEntry& entry, const CVector3f& camera);

    std::shared_ptr<NGraphicsEngine::ITextureBase> m_diffuse;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_normal;
    std::unique_ptr<NGraphicsEngine::CRenderBlockBullet::CRenderBlockTypeBullet> m_type;
    std::unique_ptr<NGraphicsEngine::CRenderBlockBullet> m_block;
    NGraphicsEngine::SRenderInstanceData m_data;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    std::vector<STrailVertex> m_vertices;
    std::array<std::shared_ptr<NSoundLibrary::ISoundInstance>, SBulletSoundSets::kWhizCount> m_pending;
};
