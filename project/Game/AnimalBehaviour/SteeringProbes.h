#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <functional>

class IAITerrain;

// The probes an animal feels ahead with before it moves: trees, avoid
// objects, deep water, steep ground, static models and other characters.
namespace NSteeringProbes
{
// Obstacle identities that are no object.
inline constexpr uintptr_t kAvoidObjectIdentity = 0;
inline constexpr uintptr_t kWaterIdentity = 1;
inline constexpr uintptr_t kSlopeIdentity = 2;
inline constexpr int kMaxBlockers = 30;

struct STree
{
    CVector3f position;
    float trunkRadius = 0.0f;
    // Height of the top above the ground.
    float top = 0.0f;
    int collisionKind = 0;
    uintptr_t identity = 0;
};

struct SModelSphere
{
    CVector3f centre;
    float radius = 0.0f;
    uintptr_t identity = 0;
};

struct SCharacter
{
    uintptr_t identity = 0;
    CVector3f position;
    CVector3f velocity;
    // Unit facing.
    CVector3f forward;
    bool isAnimal = false;
    // Animals: their "steering_sense_width" and their model box's extent
    // along their forward axis.
    float senseWidth = 0.0f;
    float bodyLength = 0.0f;
};

// What the probes read of the world.
class IProbeWorld
{
public:
    virtual ~IProbeWorld() = default;
    virtual const IAITerrain& GetTerrain() const = 0;
    // The trees and bushes with a collider whose vegetation cells overlap the
    // box; the visit returns false to stop.
    virtual void ForEachTree(const CVector3f& boxMin, const CVector3f& boxMax,
                             const std::function<bool(const STree&)>& visit) const = 0;
    virtual void ForEachModel(const CVector3f& centre, float radius,
                              const std::function<void(const SModelSphere&)>& visit) const = 0;
    // Every character with a physics proxy.
    virtual void ForEachCharacter(const std::function<void(const SCharacter&)>& visit) const = 0;
    // 0..32767.
    virtual int Random() const = 0;
};

struct SProbeInput
{
    CVector3f position;
    // Horizontal unit direction.
    CVector3f direction;
    float length = 0.0f;
    float width = 0.0f;
    // The steering starts 0.7 m behind the body (-0.7).
    float startOffset = 0.0f;
    // The movement layer's clearance height; 0 or less: none.
    float clearance = 0.0f;
    // The body's "max_water_depth".
    float maxWaterDepth = 0.0f;
    // The probing body, left out of the character probe, and its velocity.
    uintptr_t self = 0;
    CVector3f velocity;
};

struct SProbeResult
{
    // 0: nothing in the way; 1 or 2: the side of the obstacle.
    int side = 0;
    CVector3f point;
    float radius = 0.0f;
    uintptr_t identity = 0;
};

// The obstacle candidates of one probe call.
class CBlockerHandler
{
public:
    struct SBlocker
    {
        CVector3f centre;
        float radius = 0.0f;
        uintptr_t identity = 0;
    };

    virtual ~CBlockerHandler() = default;

    void Reset()
    {
        m_best = -1;
        m_count = 0;
    }
    // False when all 30 records are used.
    bool Add(const CVector3f& centre, float radius, uintptr_t identity);
    void SetBest(int index) { m_best = index; }
    int GetBest() const { return m_best; }
    int GetCount() const { return m_count; }
    const SBlocker& Get(int index) const { return m_blockers[index]; }
    // Grows the best circle over the candidates whose gap to it is narrower
    // than the body width.
    void Merge(float width, CVector3f& centre, float& radius) const;

private:
    int m_best = -1;
    int m_count = 0;
    SBlocker m_blockers[kMaxBlockers] = {};
};

// 1 when the point lies on the left of the probe line (or on it), else 2.
int SideOf(const CVector3f& direction, const CVector3f& start, const CVector3f& point);

int TreeProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result);
int AvoidObjectProbe(const SProbeInput& input, SProbeResult& result);
int WaterProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result);
int SlopeProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result);
int ModelProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result);
int CharacterProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result);

// The steering's switches.
struct SProbeSwitches
{
    bool treesAndAvoidObjects = true;
    bool water = true;
    bool slope = true;
};

// The enabled probes in order; the nearest hit (distance less radius) wins,
// the earlier probe on a tie.
SProbeResult CombinedProbe(const IProbeWorld& world, const SProbeInput& input,
                           const SProbeSwitches& switches);

// Tree (when asked), avoid-object, water, slope and model probes, stopping
// at the first hit.
bool IsDirectionBlocked(const IProbeWorld& world, const CVector3f& position, const CVector3f& direction,
                        float length, float width, bool includeTrees, float maxWaterDepth);
} // namespace NSteeringProbes
