#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/EntityLoader.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class IAgentBodyMaker;
class IWorldObject;
namespace NGraphicsEngine
{
class IDebugDrawer;
}
namespace NAITeam
{
class CAITeam;
class CAITeamManager;
struct CAIAgent;
} // namespace NAITeam

// Loads an entity file and places its objects with a transform.
class CEntitySpawner final : public CEntityLoader
{
public:
    enum EState : int32_t
    {
        E_IDLE = 0,
        E_LOADING = 1,
        E_PLACED = 2,
        E_FAILED = 3,
    };

    using CEntityLoader::CEntityLoader;

    // The name is relative to the data folder. True when a file is named.
    bool LoadEntity(const std::string& name, const CMatrix4f& transform);
    void Unload();
    // Steps the load while one is wanted.
    void Update() { AdvanceLoad(); }
    EState GetState() const { return m_state; }
    const std::shared_ptr<CExportedEntity>& GetPlacedEntities() const { return m_placed; }
    // The placed objects go to a user that keeps them; the spawner lets its
    // entity go and is idle again.
    std::vector<std::shared_ptr<IWorldObject>> TakePlacedObjects();

    void OnEntityLoaded(bool failed) override;

private:
    EState m_state = E_IDLE;
    CMatrix4f m_transform;
    std::shared_ptr<CExportedEntity> m_placed;
    std::vector<std::shared_ptr<IWorldObject>> m_objects;
};

// The ground and the bodies a new animal must not stand in.
class ISpawnPositionProbe
{
public:
    virtual ~ISpawnPositionProbe() = default;
    virtual float GetTerrainHeight(const CVector3f& point) = 0;
    // A sphere of the radius just above the point touches a body.
    virtual bool IsBlocked(const CVector3f& point, float radius) = 0;
    // Where the tested candidates are drawn: the render engine's by default.
    virtual NGraphicsEngine::IDebugDrawer& GetDebugDrawer();
};
// The terrain and the physics world; every point counts as blocked while
// the physics step runs, when no phantom may enter the world.
ISpawnPositionProbe& GetGameSpawnPositionProbe();

// Keeps the character dolls of the animal types in use loaded, one load at
// a time, and turns spawn requests into members of the animal team.
class CAnimalSpawner final : public CEntityLoader
{
public:
    struct SType
    {
        std::string key;
        std::string dollName;
        int32_t dollIndex = -1;
    };
    struct SDoll
    {
        std::shared_ptr<CExportedEntity> data;
        // What the doll file made besides its entities (the paper-doll
        // types the bodies read), kept while the doll is in use.
        std::vector<std::shared_ptr<IResource>> resources;
        int32_t useCount = 0;
    };

    // bodies, probe and streamer: null for the game's.
    explicit CAnimalSpawner(IAgentBodyMaker* bodies = nullptr, ISpawnPositionProbe* probe = nullptr,
                            CResourceStreamer* streamer = nullptr);
    ~CAnimalSpawner() override;

    void AddAnimalType(const std::string& typeKey, const std::string& dollName);
    void RemoveAnimalType(const std::string& typeKey);
    void Update(float dt);

    std::shared_ptr<NAITeam::CAIAgent>
    SpawnAnimalAgent(const std::string& agentType, const std::string& animalName, const std::string& typeKey,
                     int32_t bodyKind, int32_t bodyValue, int32_t setupValue, int32_t seed, int32_t count);
    void DespawnAnimalAgent(const std::shared_ptr<NAITeam::CAIAgent>& agent);
    // The point itself when free, else the first free point of three rings
    // around it; false, out untouched, when all nineteen are blocked.
    bool FindFreeSpawnPosition(CVector3f& out, const CVector3f& point, float radius, float heightOffset);

    void SetTeamFileName(const std::string& name) { m_teamFileName = name; }
    const std::string& GetTeamFileName() const { return m_teamFileName; }
    NAITeam::CAITeam& GetTeam() { return *m_team; }
    const std::vector<SType>& GetTypes() const { return m_types; }
    const std::deque<SType>& GetPendingTypes() const { return m_pending; }
    const std::vector<SDoll>& GetDolls() const { return m_dolls; }
    bool IsLoading() const { return !m_current.key.empty(); }

    void OnEntityLoaded(bool failed) override;

private:
    void ProcessPendingTypes();
    const SType* FindType(const std::string& typeKey) const;
    CVector3f Candidate(const CVector3f& point, float heightOffset) const;
    // The probe's answer; the candidate is drawn white when free, red when not.
    bool IsCandidateBlocked(const CVector3f& candidate, float radius);

    std::shared_ptr<NAITeam::CAITeam> m_team;
    std::shared_ptr<CPropertyContainer> m_teamFile;
    std::string m_teamFileName;
    SType m_current;
    std::deque<SType> m_pending;
    std::vector<SType> m_types;
    std::vector<SDoll> m_dolls;
    ISpawnPositionProbe& m_probe;
};

// The application system that holds the two spawners and the team manager.
class CSpawnSystem : public CSingle<CSpawnSystem>, public IAppSystem, public NEvent::CEventHandler
{
public:
    static constexpr const char* kAnimalTeamFile = "animal.aiteam";

    explicit CSpawnSystem(IAgentBodyMaker* bodies = nullptr, ISpawnPositionProbe* probe = nullptr);
    ~CSpawnSystem() override;

    const char* GetName() const override { return "CSpawnSystem"; }
    // Creates the team manager.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    // The animal team's team structure and its team file.
    bool PostInitializeSystem(const CPropertyContainer* settings) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    CEntitySpawner& GetEntitySpawner() { return m_entitySpawner; }
    CAnimalSpawner& GetAnimalSpawner() { return m_animalSpawner; }

private:
    CEntitySpawner m_entitySpawner;
    CAnimalSpawner m_animalSpawner;
    CSendEvent m_events;
    std::unique_ptr<NAITeam::CAITeamManager> m_teamManager;
};
