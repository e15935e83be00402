#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAIPatchManager;
class CGameObject;
class CGameCharacter;
struct SGameModelInstance;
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
    // The surface kind (24 and 14 are terrain, which takes no decals) and
    // its material word (bit 5: projectiles pass through).
    int32_t surfaceKind = 0;
    uint32_t materialFlags = 0;
};

inline constexpr int32_t kTerrainSurfaceKind = 14;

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
    // Objects the decal goes on; none: the static models around the point.
    std::vector<std::weak_ptr<CGameObject>> targets;
    // The way the shot flew; zero when there was none.
    CVector3f direction{0.0f, 0.0f, 0.0f};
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
    // The model's occlusion queries saw nothing of it last frame; false
    // where nothing was asked.
    virtual bool IsModelOccluded(const SGameModelInstance* model) const
    {
        (void)model;
        return false;
    }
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
    // The game clock's frame counter; 0 without a clock.
    virtual uint32_t GetFrameCounter() const;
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

// The game as this area sees it: the landscape, the population manager's
// patches, the render camera and the models' occlusion, the player's
// character, the material system, the physics world and the game clock.
// What only the player knows (his areas, what he carries) comes from the top.
class CLandscapeAnimalWorld : public IAnimalWorld
{
public:
    CLandscapeAnimalWorld();
    ~CLandscapeAnimalWorld() override;
    const IAITerrain& GetTerrain() const override;
    const NSteeringProbes::IProbeWorld& GetProbeWorld() const override;
    CAIPatchManager* GetPatchManager() const override;
    // The camera the frame is drawn with; false before there is one.
    bool GetCameraPosition(CVector3f& out) const override;
    bool IsBoxVisible(const CVector3f& boxMin, const CVector3f& boxMax) const override;
    bool IsModelOccluded(const SGameModelInstance* model) const override;
    bool GetPlayerPosition(CVector3f& out) const override;
    std::string GetMaterialName(int32_t material) const override;
    int32_t GetGroundMaterial(const CVector3f& point) const override;
    float GetClockFrameTime() const override;
    bool IsRunning() const override;
    CRandom& GetSharedRandom() const override;
    bool CastRay(const CVector3f& from, const CVector3f& to, const CGameCharacter* ignore,
                 SAnimalRayHit& out) const override;
    void PlayEffect(const SAnimalEffect& effect) const override;

private:
    mutable std::unique_ptr<CRandom> m_random;
};

// The running game's, made at the top.
const IAnimalWorld& GetGameAnimalWorld();

namespace NAnimalWorld
{
inline constexpr float kWaterLevel = 200.0f;

// 200 minus the ground height: positive in water.
float WaterDepth(const IAnimalWorld& world, const CVector3f& position);
// A rotation whose -z axis is the direction (rows: right, up, back).
CMatrix4f LookAlong(const CVector3f& direction);
// A point of the normalised 0..1 world grid in world metres, y on the ground.
CVector3f GridToWorld(const IAnimalWorld& world, float u, float v);
} // namespace NAnimalWorld
