#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>

class CAnimalPopulationManager;
class CAnimalType;
class CPopulationAnimal;
class IPopulationCharacter;
namespace NAITeam
{
struct CAIAgent;
}

// What the population reads of the world around it.
class IPopulationWorld
{
public:
    virtual ~IPopulationWorld() = default;
    // Hours since midnight.
    virtual float GetHourOfDay() const = 0;
    // False without a camera.
    virtual bool GetCameraPosition(CVector3f& position) const = 0;
    virtual float GetTerrainHeight(const CVector3f& position) const = 0;
    virtual CVector3f GetTerrainNormal(const CVector3f& position) const = 0;
    // The kind of ground (its material's meta material: sand, grass, rock...,
    // not the game material its physics uses); 0 where there is none.
    virtual int32_t GetGroundKind(const CVector3f& position) const = 0;
    // The game is in its RUN state.
    virtual bool IsRunning() const = 0;
    // Where the player's character stands; false without one.
    virtual bool GetPlayerPosition(CVector3f& position) const
    {
        (void)position;
        return false;
    }
    // A new population: the player's GPS device lets go of the old animals.
    virtual void ResetPlayerDevices() {}
};

// An animal character wanted for a record.
struct SAnimalSpawnRequest
{
    CPopulationAnimal* animal = nullptr;
    const CAnimalType* type = nullptr;
    CMatrix4f transform;
    std::string paperDollFile;
    // Of the paper doll: size percent / 100.
    float scale = 1.0f;
};

// What spawning asks of the AI and the physics.
class IAnimalCharacterSpawner
{
public:
    virtual ~IAnimalCharacterSpawner() = default;
    // Null when no agent can be had now.
    virtual std::shared_ptr<IPopulationCharacter> SpawnCharacter(const SAnimalSpawnRequest& request) = 0;
    virtual void ReleaseCharacter(const std::shared_ptr<IPopulationCharacter>& character) = 0;
    // Moves the position to the nearest free one of the navigation layer;
    // false leaves it.
    virtual bool FindNavigablePosition(CVector3f& position, int32_t layer) = 0;
    // A sphere of the radius at the centre touches a body.
    virtual bool IsSphereBlocked(const CVector3f& centre, float radius) = 0;
};

// The game's: world time, the active camera, the terrain and the game state.
IPopulationWorld& GetGamePopulationWorld();
// The spawn system's animal spawner, the manager's navigation patches and the
// physics world.
std::unique_ptr<IAnimalCharacterSpawner> MakeGameAnimalCharacterSpawner(CAnimalPopulationManager& manager);
// The texture file the animal's paper doll wears first: the doll file of its
// type and sex, drawn with the record's paper-doll variant and seed. Empty,
// said once per animal by the data record's single look-up, when the doll
// has no material to ask.
std::string GameAnimalTexture(const CPopulationAnimal& animal);
// An animal team agent as the population's character: the mirrored values
// in its world state, its action from its planner, the rest from its body.
std::shared_ptr<IPopulationCharacter> MakeAgentPopulationCharacter(std::shared_ptr<NAITeam::CAIAgent> agent,
                                                                   const CMatrix4f& transform);
