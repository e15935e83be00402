#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <string>

class CAIPatchManager;
class IAITerrain;
struct CRandom;
namespace NSteeringProbes
{
class IProbeWorld;
}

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
    // The game clock's frame time, 1e-6 s while it is paused.
    virtual float GetClockFrameTime() const = 0;
    // The game is in its RUN state.
    virtual bool IsRunning() const = 0;
    // The generator the trot rolls share.
    virtual CRandom& GetSharedRandom() const = 0;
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
// A point of the normalised 0..1 world grid in world metres, y on the ground.
CVector3f GridToWorld(const IAnimalWorld& world, float u, float v);
} // namespace NAnimalWorld
