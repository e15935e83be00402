#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <map>
#include <string>

class CAIPatchManager;
class CGameCharacter;
class CMatrix4f;
class IAITerrain;
struct CRandom;
namespace NSteeringProbes
{
class IProbeWorld;
}
namespace NGraphicsEngine
{
class IDebugDrawer;
}

// What a physics ray of the animal code found.
struct SAnimalRayHit
{
    CVector3f point;
    CVector3f normal{0.0f, 1.0f, 0.0f};
    // The surface kind (24 and 14 take no decals) and its material's flags.
    int32_t surfaceKind = 0;
    uint32_t materialFlags = 0;
};

// One effect an animal plays: the effect id, where, its numbered inputs and
// whether it goes onto the decal targets around the point.
struct SAnimalEffect
{
    int32_t id = -1;
    CVector3f position;
    // Where the effect looks; zero for the identity orientation.
    CVector3f facing;
    std::map<int32_t, float> inputs;
    bool decal = false;
};

// What an animal body, its steering and its actions read of the world
// around them. The game hands its own in; tests a small fake.
class IAnimalWorld
{
public:
    virtual ~IAnimalWorld() = default;

    virtual const IAITerrain& GetTerrain() const = 0;
    virtual const NSteeringProbes::IProbeWorld& GetProbeWorld() const = 0;
    // The population's navigation patches; null before there are any.
    virtual CAIPatchManager* GetPatchManager() const = 0;
    // False without a camera.
    virtual bool GetCameraPosition(CVector3f& out) const = 0;
    virtual bool IsBoxVisible(const CVector3f& boxMin, const CVector3f& boxMax) const = 0;
    // False without a player character.
    virtual bool GetPlayerPosition(CVector3f& out) const = 0;
    // The name of a ground material index; empty when unknown.
    virtual std::string GetMaterialName(int32_t material) const = 0;
    // The material of the ground at the point; -1 where none is known.
    virtual int32_t GetGroundMaterial(const CVector3f& point) const
    {
        (void)point;
        return -1;
    }
    // The game clock's frame time, 1e-6 s while it is paused.
    virtual float GetClockFrameTime() const = 0;
    // The game is in its RUN state.
    virtual bool IsRunning() const = 0;
    // The generator the trot rolls share.
    virtual CRandom& GetSharedRandom() const = 0;

    // A ray of the physics world from one point to another that passes the
    // body of the given character; by default only the terrain stops it.
    virtual bool CastRay(const CVector3f& from, const CVector3f& to, const CGameCharacter* ignore,
                         SAnimalRayHit& out) const;
    virtual void PlayEffect(const SAnimalEffect& effect) const { (void)effect; }
    // The player stands in a target range or the trap-shooting area, where
    // animals take no hits.
    virtual bool IsPlayerInShootingArea() const { return false; }
    // The player's character may be charged: no exclusion flag and nothing
    // attached to it.
    virtual bool IsPlayerChargeable() const { return true; }
    // Where the bodies' debug shapes go: the render engine's by default.
    virtual NGraphicsEngine::IDebugDrawer& GetDebugDrawer() const;
};

// The running game's: the landscape, the population manager's patches, the
// camera, the player, the material system and the game clock.
const IAnimalWorld& GetGameAnimalWorld();

namespace NAnimalWorld
{
inline constexpr float kWaterLevel = 200.0f;
inline constexpr float kPausedFrameTime = 0.000001f;

// 200 minus the ground height: positive in water.
float WaterDepth(const IAnimalWorld& world, const CVector3f& position);
// A rotation whose -z axis is the direction (rows: right, up, back).
CMatrix4f LookAlong(const CVector3f& direction);
// A point of the normalised 0..1 world grid in world metres, y on the ground.
CVector3f GridToWorld(const IAnimalWorld& world, float u, float v);
} // namespace NAnimalWorld
