/*
 * Declares the in-memory form of a particle effect and the parameter block from which a running
 * system works. CParticleSystemData owns the effect records, meshes and texture reference, while
 * its SParticleParameters member is copied for each running system. The copy still points at the
 * shared effect records, so the data has to outlive the systems using it. Flags are split the same
 * way: the A bits travel with the copied block, the B bits stay with the data object.
 */
#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Physics/PhysicsUtils.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;
}

namespace NParticleSystem
{
class CParticleModel;
struct SParticle;

// The numbers are what the file stores under "emitter_type", so they cannot be renumbered. Other
// values, such as 1 or 2, are kept as read and get no shape sizes.
enum EParticleEmitterType : int32_t
{
    PARTICLE_EMITTER_POINT = 0,
    PARTICLE_EMITTER_BOX = 3,
    PARTICLE_EMITTER_CYLINDER = 4,
    PARTICLE_EMITTER_SPHERE = 5,
};

// Kinds 0 to 7 index the table of parameter keys, so a new kind needs a row there and a wider
// range check in ReadEffect.
enum EParticleEffectKind : int32_t
{
    PARTICLE_EFFECT_NONE = -1,
    PARTICLE_EFFECT_FORCE = 0,
    PARTICLE_EFFECT_DAMPING = 1,
    PARTICLE_EFFECT_ANIMATION = 2,
    PARTICLE_EFFECT_ROTATE = 3,
    PARTICLE_EFFECT_SIZE = 4,
    PARTICLE_EFFECT_COLOR = 5,
    PARTICLE_EFFECT_OPACITY = 6,
    PARTICLE_EFFECT_EMISSIVE = 7,
};

struct SParticleEmitter
{
    // Meaning depends on type: width, height and depth for a box; inner radius, outer radius and
    // height for a cylinder; inner and outer radius for a sphere.
    float shapeSize[3] = {0.0f, 0.0f, 0.0f};
    int32_t type = PARTICLE_EMITTER_POINT;
    CVector3f spin;
    CVector3f spinSpread;
    CVector3f offset;
    CVector3f rotation;
    CVector3f rotationSpread;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float yawSpread = 0.0f;
    float pitchSpread = 0.0f;
    float speed = 0.0f;
    float speedSpread = 0.0f;
    float startDelay = 0.0f;
    float startDelaySpread = 0.0f;
    // Seconds between two particles, the reciprocal of the file's particle_rate.
    float interval = 1.0f / 30.0f;
    const CMatrix4f* emissionFrame = nullptr;
    // On by default; Read clears it for a file that lacks an emitter type or an emitter child.
    uint8_t emitting = 1;
    uint8_t localSpace = 0;
};

// One record changing particles over a part of their life: the physics
// layer's record, whose defaults it also knows.
using ::SParticleEffect;

// The A bits belong in SParticleParameters::flagsA and the B bits in CParticleSystemData::flagsB.
// Both start again at bit 0 and share one type, so the compiler will not notice a bit used with
// the wrong word: PARTICLE_A_ABOVE_WATER and PARTICLE_B_ADDITIVE are both 2.
enum : uint32_t
{
    PARTICLE_A_VELOCITY_LOCAL = 1u << 0,
    PARTICLE_A_ABOVE_WATER = 1u << 1,
    PARTICLE_A_UNDER_WATER = 1u << 2,
    PARTICLE_A_WATER_TEST = 1u << 3,
    PARTICLE_A_FINITE = 1u << 4,
    PARTICLE_A_SPAWN_SYSTEM = 1u << 5,

    PARTICLE_B_EMISSIVE = 1u << 0,
    PARTICLE_B_ADDITIVE = 1u << 1,
    PARTICLE_B_WORKING_COPY = 1u << 2,
    PARTICLE_B_LOCK_HORIZONTAL = 1u << 3,
    PARTICLE_B_LOCK_XY = 1u << 4,
    PARTICLE_B_LOCK_YZ = 1u << 5,
    PARTICLE_B_ROTATE_TO_VELOCITY = 1u << 6,
    PARTICLE_B_DISTORTION = 1u << 7,
    PARTICLE_B_SOFT = 1u << 8,
    PARTICLE_B_ALPHA_TESTED = 1u << 9,
};

// The block a running system copies when it starts; the running-state
// fields are used only in the copy.
struct SParticleParameters
{
    CMatrix4f transform;
    CVector3f previousPosition;
    int16_t liveCount = 0;
    // Signed 16 bits, so the reader accepts 0 to 32767 and keeps this default otherwise.
    int16_t maxParticles = 100;
    int16_t effectCount = 0;
    int16_t inheritVelocity = 1;
    float accumulator = 0.0f;
    float frameTime = 0.0f;
    float systemLifetime = 1.0f;
    float particleLifetime = 1.0f;
    float particleLifetimeSpread = 0.0f;
    float startDelayRemaining = 0.0f;
    float elapsed = 0.0f;
    // The default is negative because 0 is a usable interval, one that fills the particle array in
    // a single frame.
    float intervalOverride = -1.0f;
    float scale = 1.0f;
    float speedOverride = -1.0f;
    float speedSpreadOverride = -1.0f;
    float initialSize = 1.0f;
    float initialSizeSpread = 0.0f;
    float initialFrame = 0.0f;
    float initialFrameSpread = 0.0f;
    float initialRed = 0.25f;
    float initialGreen = 0.25f;
    float initialBlue = 0.25f;
    float initialOpacity = 1.0f;
    float initialEmissive = 0.0f;
    CVector3f inheritedVelocity;
    SParticle* particles = nullptr;
    // Borrowed from the effects vector of the data object, also in a copy of this block; null when
    // there are no effects.
    const SParticleEffect* effects = nullptr;
    SParticleEmitter emitter;
    float cameraDistanceSquared = 0.0f;
    float drawDistance = 800.0f;
    uint32_t flagsA = PARTICLE_A_ABOVE_WATER | PARTICLE_A_FINITE;
    uint32_t randomSeed = 0;
};

// One particle effect file in memory. Loaded data is read-only once read;
// running systems copy its parameter block and share its records and meshes.
class CParticleSystemData
{
public:
    static constexpr int kMaxEffects = 32;
    static constexpr int kMeshSlots = 8;

    CParticleSystemData();
    ~CParticleSystemData();
    // A member-wise copy would leave params.effects pointing into the records of the source
    // object.
    CParticleSystemData(const CParticleSystemData&) = delete;
    CParticleSystemData& operator=(const CParticleSystemData&) = delete;

    // Fills the object from a loaded file; name is the base name, lower-cased.
    void Read(const CPropertyContainer& root, const std::string& name);
    void InitEmitter(int32_t type);
    void ReadEmitter(const CPropertyContainer& emitter);
    static void SetEffectKind(SParticleEffect& effect, const std::string& className, int32_t index);
    static void ReadEffect(SParticleEffect& effect, const CPropertyContainer& container);

    // The key of a data name: the text before its last dot, hashed.
    static uint32_t MakeKey(const std::string& name);

    // The count starts at 1 for the creator. Release only returns the new count and deletes
    // nothing, so the caller has to act on 0. The counter is a plain integer, so calls from
    // several threads need a common lock.
    int32_t AddRef() { return ++m_refCount; }
    int32_t Release() { return --m_refCount; }
    int32_t GetRefCount() const { return m_refCount; }

    // All bits set stands for no key, here and in spawnKey.
    uint32_t key = 0xffffffffu;
    uint32_t spawnKey = 0xffffffffu;
    SParticleParameters params;
    std::vector<uint32_t> linkedKeys;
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
    uint8_t renderingPriority = 128;
    uint8_t particleType = 0;
    // Number of leading entries of meshModels that are filled; it can be less than the highest
    // mesh slot named in the file.
    uint8_t meshCount = 0;
    uint32_t flagsB = 0;
    std::string textureName;
    std::shared_ptr<NGraphicsEngine::ITextureBase> texture;
    std::vector<SParticleEffect> effects;
    std::array<std::unique_ptr<CParticleModel>, kMeshSlots> meshModels;

private:
    void ReadEffects(const CPropertyContainer& root);
    void ReadScalars(const CPropertyContainer& root);
    void ReadMeshes(const CPropertyContainer& root);

    int32_t m_refCount = 1;
};
} // namespace NParticleSystem
