/*
 * Loads entity files for two kinds of spawning: single placed entities, and animals that join one
 * team. CEntitySpawner follows a small state machine from loading to placed or failed, and its
 * objects can be handed over to a caller. CAnimalSpawner queues animal types, loads their dolls
 * one after another and shares a doll between types that name the same one; an agent can be
 * spawned only once its type has left the queue and its doll is loaded. CSpawnSystem owns both
 * spawners, provides the team manager first and then sets up the animal team, whose file is parsed
 * at the first spawn.
 */
#include "Game/AI/SpawnSystem.h"

#include "AI/Blackboard.h"
#include "AI/PlanningAgent.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/AITeam.h"
#include "Game/AI/AgentSpawnParams.h"
#include "Game/Character/AgentBody.h"
#include "GameSystem/World/WorldObject.h"
#include "Graphics/DebugDraw.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/TerrainMap.h"

#include <cmath>
#include <numbers>

namespace
{
const char kSpawnDollFolder[] = "exported\\cdoll\\";

std::string SpawnDataPath(const std::string& name)
{
    // Without a path manager the name is used as it stands.
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(name) : name;
}

class CGameSpawnPositionProbe final : public ISpawnPositionProbe
{
public:
    float GetTerrainHeight(const CVector3f& point) override { return ::GetTerrainHeight(point); }
    bool IsBlocked(const CVector3f& point, float radius) override
    {
        CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        // Without a physics system there are no bodies to hit, so every point counts as free.
        if (!physics)
            return false;
        if (physics->IsStepInProgress())
            return true;
        // The ground under the point does not count: only bodies do.
        CPfxShapePhantomInstance phantom(*physics, radius, false, false, false, true);
        const CVector3f at = point + CVector3f(0.0f, 0.01f, 0.0f);
        float fraction = 1.0f;
        bool terrain = false;
        // The sweep is only 0.001 long, and a hit counts only at fraction 0, where the sphere
        // touches a body at its start. A body met further along does not block the point.
        return phantom.SweepMasked(at, at + CVector3f(0.0f, 0.001f, 0.0f), fraction, terrain) &&
               fraction <= 0.0f;
    }
};
} // namespace

NGraphicsEngine::IDebugDrawer& ISpawnPositionProbe::GetDebugDrawer() { return NGraphicsEngine::GetEngineDebugDrawer(); }

ISpawnPositionProbe& GetGameSpawnPositionProbe()
{
    static CGameSpawnPositionProbe probe;
    return probe;
}

// --- Entity spawner ------------------------------------------------------------

bool CEntitySpawner::LoadEntity(const std::string& name, const CMatrix4f& transform)
{
    // A load still running is cancelled first, so its result cannot arrive later and be placed
    // with the new transform.
    if (m_state == E_LOADING)
        CancelLoad();
    m_placed.reset();
    m_objects.clear();
    // Transform and state are set before the file is named, because OnEntityLoaded reads the
    // transform and overwrites the state.
    m_transform = transform;
    m_state = E_LOADING;
    return SetEntityFile(SpawnDataPath(name));
}

void CEntitySpawner::Unload()
{
    CancelLoad();
    ClearLoadedEntity();
    m_state = E_IDLE;
    m_placed.reset();
    m_objects.clear();
}

// Moves the objects out and drops the spawner's own references to the entity. During a load the
// list is empty, since LoadEntity cleared it, and the state stays at loading so that the load can
// still finish.
std::vector<std::shared_ptr<IWorldObject>> CEntitySpawner::TakePlacedObjects()
{
    std::vector<std::shared_ptr<IWorldObject>> objects = std::move(m_objects);
    m_objects.clear();
    m_placed.reset();
    ClearLoadedEntity();
    if (m_state != E_LOADING)
        m_state = E_IDLE;
    return objects;
}

void CEntitySpawner::OnEntityLoaded(bool failed)
{
    const std::shared_ptr<CExportedEntity>& loaded = GetLoadedEntity();
    // An entity that loads but holds no objects counts as a failure too, so the placed state
    // implies that there was something to spawn.
    if (failed || !loaded || !loaded->HasObjects())
    {
        m_state = E_FAILED;
        return;
    }
    // The placement has to be set before Spawn, which creates the objects from the entity.
    loaded->SetPlacement(m_transform);
    m_objects = loaded->Spawn();
    m_placed = loaded;
    m_state = E_PLACED;
}

// --- Animal spawner ------------------------------------------------------------

CAnimalSpawner::CAnimalSpawner(IAgentBodyMaker* bodies, ISpawnPositionProbe* probe,
                               CResourceStreamer* streamer)
    : CEntityLoader(streamer), m_team(std::make_shared<NAITeam::CAITeam>(bodies)),
      m_probe(probe ? *probe : GetGameSpawnPositionProbe())
{
}

CAnimalSpawner::~CAnimalSpawner() = default;

const CAnimalSpawner::SType* CAnimalSpawner::FindType(const std::string& typeKey) const
{
    for (const SType& type : m_types)
        if (type.key == typeKey)
            return &type;
    return nullptr;
}

// Queues a type unless its key is already loaded, loading or waiting. Only the key is compared, so
// a second request with another doll name changes nothing.
void CAnimalSpawner::AddAnimalType(const std::string& typeKey, const std::string& dollName)
{
    if (FindType(typeKey) || m_current.key == typeKey)
        return;
    for (const SType& pending : m_pending)
        if (pending.key == typeKey)
            return;
    // The index -1 means that no doll is assigned yet.
    m_pending.push_back({typeKey, dollName, -1});
}

// Removes a loaded type and releases its share of the doll. When the last user goes, the doll
// record goes too, and the indices are repaired: with dolls 0, 1 and 2, dropping 0 moves record 2
// into place 0, and types that pointed to 2 now point to 0.
void CAnimalSpawner::RemoveAnimalType(const std::string& typeKey)
{
    for (auto type = m_types.begin(); type != m_types.end(); ++type)
    {
        if (type->key != typeKey)
            continue;
        const int32_t index = type->dollIndex;
        if (index >= 0 && size_t(index) < m_dolls.size() && --m_dolls[size_t(index)].useCount < 1)
        {
            // The last record moves into the freed place.
            const int32_t last = int32_t(m_dolls.size()) - 1;
            m_dolls[size_t(index)] = std::move(m_dolls.back());
            m_dolls.pop_back();
            for (SType& other : m_types)
                if (other.dollIndex == last && index != last)
                    other.dollIndex = index;
        }
        m_types.erase(type);
        // The erase invalidates the iterator, so the loop must end here; AddAnimalType keeps keys
        // unique, so there is no second match to look for.
        return;
    }
}

void CAnimalSpawner::Update(float dt)
{
    if (IsLoading() || !m_pending.empty())
        ProcessPendingTypes();
    if (!m_team->GetAgents().empty())
        m_team->UpdateAgents(dt);
}

// Does one step per call: it either advances the running load or takes one type from the queue.
// The next type therefore waits until OnEntityLoaded has cleared m_current.
void CAnimalSpawner::ProcessPendingTypes()
{
    if (IsLoading())
    {
        AdvanceLoad();
        return;
    }
    if (m_pending.empty())
        return;
    // A key in m_current is what makes IsLoading true, so each path that finishes or gives up a
    // type has to reset m_current, or the queue would stand still.
    m_current = m_pending.front();
    m_pending.pop_front();
    for (const SType& type : m_types)
    {
        // A doll that is already loaded is shared instead of loaded again: two types naming the
        // same doll end with one record and a use count of 2.
        if (type.dollName != m_current.dollName || type.dollIndex < 0)
            continue;
        m_current.dollIndex = type.dollIndex;
        ++m_dolls[size_t(type.dollIndex)].useCount;
        m_types.push_back(m_current);
        m_current = SType{};
        return;
    }
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string folder =
        paths ? paths->GetDirectory(CPathManager::KeyOf("EntityDirectory")) : std::string();
    // If the file is not accepted no load follows, so the type is dropped and the next update can
    // take another.
    if (!SetEntityFile(SpawnDataPath(folder + kSpawnDollFolder + m_current.dollName)))
        m_current = SType{};
}

// Ends the load of m_current. On success the doll is stored with one user and the type becomes
// available to SpawnAnimalAgent; on failure the type is forgotten, and its key can be queued
// again.
void CAnimalSpawner::OnEntityLoaded(bool failed)
{
    if (!failed && GetLoadedEntity())
    {
        m_dolls.push_back({GetLoadedEntity(), std::move(GetLoadedResources()), 1});
        GetLoadedResources().clear();
        // The new record is the last one: with two dolls already held, its index is 2.
        m_current.dollIndex = int32_t(m_dolls.size()) - 1;
        m_types.push_back(m_current);
    }
    m_current = SType{};
}

// Creates an agent from the team file's entry for agentType, prepares its body and blackboard, and
// activates it. The result is null when the type is not loaded, the team file cannot be had, the
// entry is missing or the team creates no agent.
std::shared_ptr<NAITeam::CAIAgent>
CAnimalSpawner::SpawnAnimalAgent(const std::string& agentType, const std::string& animalName,
                                 const std::string& typeKey, int32_t bodyKind, int32_t bodyValue,
                                 int32_t setupValue, int32_t seed, int32_t count)
{
    PROFILE_SCOPE("CAnimalSpawner::SpawnAnimalAgent", "SPAWNING");
    if (!FindType(typeKey))
        return nullptr;
    // Parsed once and kept for later spawns. A failed parse leaves the pointer null, so the next
    // request tries again.
    if (!m_teamFile)
    {
        NAITeam::CAITeamManager* manager = NAITeam::CAITeamManager::GetInstance();
        if (!manager)
            return nullptr;
        m_teamFile = NAITeam::ParseTeamResource(manager->GetTeamResource(m_teamFileName).get());
        if (!m_teamFile)
            return nullptr;
    }
    const CPropertyContainer& team = m_teamFile->GetChild(CPropertyContainer::MakeKey("team"));
    const uint32_t typeNode = CPropertyContainer::MakeKey(agentType.c_str());
    // The entry must be a child node, because it is passed to CreateTeamAgent as a container
    // below.
    if (team.GetEntryKind(typeNode) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("ERROR: AnimalSpawner could not spawn agent type '%s' for animal type '%s'.\n",
                    agentType.c_str(), typeKey.c_str());
        return nullptr;
    }
    NAITeam::SAITeamAgentStrings strings;
    strings.value = 2;
    NAITeam::SAITeamAgentSetup setup;
    setup.strings[NAITeam::SAITeamAgentSetup::E_SECOND_NAME] = animalName;
    setup.seed = seed;
    setup.count = count;
    setup.bodyValue = setupValue;
    setup.bodyKind = bodyKind;
    setup.useSeedAndCount = true;
    setup.useSecondName = true;
    std::shared_ptr<NAITeam::CAIAgent> agent =
        m_team->CreateTeamAgent(team.GetChild(typeNode), strings, setup);
    if (!agent)
        return nullptr;
    NAITeam::CAITeam::ResetTeamAgentBody(*agent);

    ResetSpawnSource(agent->planningAgent->GetBlackboard());

    // The caller's value only fills a placement value that is still 0; one that is already set
    // wins.
    if (agent->body && agent->body->GetPlacementValue() == 0)
        agent->body->SetPlacementValue(bodyValue);
    // Activation comes last, when the body, the spawn source and the placement value are ready.
    m_team->ActivateTeamAgent(*agent);
    return agent;
}

void CAnimalSpawner::DespawnAnimalAgent(const std::shared_ptr<NAITeam::CAIAgent>& agent)
{
    // An index at or past the end means that the agent is not in this team, and nothing happens.
    const size_t index = m_team->IndexOfAgent(agent.get());
    if (index >= m_team->GetAgents().size())
        return;
    m_team->DeactivateTeamAgent(*agent);
    m_team->RemoveAgentAt(index);
}

// An offset of 0 keeps the caller's height. Any other offset puts the point on the terrain: ground
// at 12 and an offset of 0.5 give a height of 12.5.
CVector3f CAnimalSpawner::Candidate(const CVector3f& point, float heightOffset) const
{
    CVector3f candidate = point;
    if (heightOffset != 0.0f)
        candidate.y = m_probe.GetTerrainHeight(candidate) + heightOffset;
    return candidate;
}

bool CAnimalSpawner::IsCandidateBlocked(const CVector3f& candidate, float radius)
{
    static constexpr float kFree[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr float kBlocked[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const bool blocked = m_probe.IsBlocked(candidate, radius);
    NGraphicsEngine::IDebugDrawer& debug = m_probe.GetDebugDrawer();
    if (debug.IsOn())
        debug.DrawSphere(candidate, radius, blocked ? kBlocked : kFree);
    return blocked;
}

// Tries the point itself, then rings of 3, 6 and 9 candidates at one, two and three radii. With
// radius 2, the second ring has six points at distance 4, 60 degrees apart. The first free one
// wins, so nearer places are preferred.
bool CAnimalSpawner::FindFreeSpawnPosition(CVector3f& out, const CVector3f& point, float radius,
                                           float heightOffset)
{
    const CVector3f first = Candidate(point, heightOffset);
    if (!IsCandidateBlocked(first, radius))
    {
        out = first;
        return true;
    }
    for (int ring = 1; ring <= 3; ++ring)
    {
        const int candidates = 3 * ring;
        const float distance = float(ring) * radius;
        for (int i = 0; i < candidates; ++i)
        {
            const float angle = float(i) * 2.0f * std::numbers::pi_v<float> / float(candidates);
            // Starts from the caller's point, not from the first candidate, and Candidate then
            // finds the terrain height anew for each place.
            CVector3f around = point;
            around.x += std::cos(angle) * distance;
            around.z += std::sin(angle) * distance;
            const CVector3f candidate = Candidate(around, heightOffset);
            if (!IsCandidateBlocked(candidate, radius))
            {
                out = candidate;
                return true;
            }
        }
    }
    return false;
}

// --- Spawn system --------------------------------------------------------------

CSpawnSystem::CSpawnSystem(IAgentBodyMaker* bodies, ISpawnPositionProbe* probe)
    : m_animalSpawner(bodies, probe)
{
}

// Withdraws the global manager only if it is the one owned here; a manager set by someone else
// stays. This has to happen before m_teamManager is destroyed, or the global pointer would dangle.
CSpawnSystem::~CSpawnSystem()
{
    if (NAITeam::CAITeamManager::GetInstance() == m_teamManager.get())
        NAITeam::CAITeamManager::SetInstance(nullptr);
}

bool CSpawnSystem::InitializeSystem(const CPropertyContainer*)
{
    // An existing manager is used as it is, and m_teamManager then stays null.
    if (!NAITeam::CAITeamManager::GetInstance())
    {
        m_teamManager = std::make_unique<NAITeam::CAITeamManager>();
        NAITeam::CAITeamManager::SetInstance(m_teamManager.get());
    }
    return true;
}

bool CSpawnSystem::PostInitializeSystem(const CPropertyContainer*)
{
    NAITeam::CAITeam& team = m_animalSpawner.GetTeam();
    // A team that already has its structure keeps it, so a repeated call does not create a second
    // one.
    if (!team.GetTeamStructure())
        team.CreateWorldSimTeam();
    m_animalSpawner.SetTeamFileName(kAnimalTeamFile);
    DebugPrintf("CSpawnSystem: animal team file \"%s\", team structure %s\n", kAnimalTeamFile,
                team.GetTeamStructure() ? "registered" : "missing");
    return true;
}

void CSpawnSystem::HandleEvent(CEventChannel* channel, void*) { (void)m_events.Contains(channel); }
