// Scenes on the real AI system: the game's AI system, the animal spawner with
// the sample team file and doll, sample deer bodies on a physics ground, a
// small world of hills, a pond, blocked cells, trees and a crate, and the
// game's frame order (AI, agents' controllers, character frame). Each scene
// prints one line per animal per second.
#include "AnimalBodyTestSupport.h"

#include "AI/ActionPlanner.h"
#include "AIPatchTool.h"
#include "Base/Clock.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "EquipmentTool.h"
#include "Game/AI/AIPatchManager.h"
#include "Game/AI/AITeam.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"
#include "Game/AnimalBehaviour/NeedSenses.h"
#include "Game/AnimalBehaviour/SteeringProbeWorld.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "Game/AnimalBehaviour/WolfCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/State.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/States/AnimationStateTypes.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/World/ProjectileSource.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "SampleAI.h"
#include "VegetationCellTestSupport.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/System/AsyncIo.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace NAnimalScenes
{
using NAnimalBodyTest::CTestAnimalWorld;

// The physics plane, the terrain function, the spawn probe and the start points all use this
// height. They must agree, or bodies would start above or below the ground they walk on.
constexpr float kSceneGround = 210.0f;
// Twenty frames a second; scenes give their length in seconds and Run turns it into frames.
constexpr float kSceneFrame = 0.05f;
// The pond: 4 m deep round (30, 0).
constexpr float kPondX = 30.0f;
constexpr float kPondZ = 0.0f;
// The pond reaches from x = 18 to x = 42 along its middle.
constexpr float kPondRadius = 12.0f;
// A blocked square of cells west of the start.
constexpr int kRockX0 = -22, kRockZ0 = 6, kRockX1 = -16, kRockZ1 = 12;

std::string SceneDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

bool InPond(float x, float z)
{
    // Compares squares and so needs no root. The edge counts as dry: (20, 0) gives 100 < 144 and
    // is in the pond, while (18, 0) gives 144 and is not.
    return (x - kPondX) * (x - kPondX) + (z - kPondZ) * (z - kPondZ) < kPondRadius * kPondRadius;
}

bool InRock(float x, float z)
{
    // The corner constants name whole cells, both ends included, hence the + 1. Cells -22 to -16
    // cover x from -22 up to but not including -15.
    return x >= float(kRockX0) && x < float(kRockX1 + 1) && z >= float(kRockZ0) && z < float(kRockZ1 + 1);
}

// The player as the threat senses see him; weather and camera neutral.
class CScenePlayer final : public IThreatWorld
{
public:
    bool GetPlayer(SThreatPlayer& out) const override
    {
        // The record is filled in either case; the return value alone says whether there is a
        // player to sense.
        out = player;
        return present;
    }
    CVector3f GetWind() const override { return {}; }
    void GetRain(float& intensity, float& zoneFactor) const override { intensity = zoneFactor = 0.0f; }
    bool GetCameraPosition(CVector3f& out) const override
    {
        // The camera sits where the player stands and exists only when he does.
        out = player.position;
        return present;
    }
    // Nothing ever hides the player, so trees and crate do not change what the senses perceive.
    bool IsRayBlocked(const CVector3f&, const CVector3f&, float) const override { return false; }
    // Frame writes this and the global clock from the same scene time, so the stamp of a hit and
    // the time a sense reads can be compared.
    uint32_t GetClockMilliseconds() const override { return milliseconds; }
    // The game avatar's hits, stamped with the scene's clock.
    bool GetLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out) const override
    {
        return GetAgentLastHitMilliseconds(agent, out);
    }
    uint8_t GetGameZone(const CVector3f&) const override { return 0; }
    void OnAnimalDefensive(const CAnimalCharacter&) const override {}

    SThreatPlayer player;
    bool present = false;
    uint32_t milliseconds = 0;
};

// The weapon a scene's shot came from; it stays while the shot is in flight.
class CSceneRifle final : public IProjectileSource
{
public:
    void ReportMiss(const CVector3f&, int32_t) override {}
    // False tells the caller that no position was written.
    bool GetHolderPosition(CVector3f&) const override { return false; }
};

// The settings of the sample rifle's rounds, as the item manager reads them.
bool SampleRifleRounds(CPropertyContainer& settings)
{
    // Finds the sample rounds by item type and resource file, packs their settings into the binary
    // form and reads them back with the property loader, so the scene gets them by the same path
    // as a file. If the item is not found, or packing or loading fails, the answer is false and
    // the caller's container is left as it was.
    for (const NEquipmentTool::SItemClassSpec& item : NEquipmentTool::DefaultClasses())
    {
        if (item.type != 3 || std::string(item.resourceFile) != "Items\\rifle_rounds.ee")
            continue;
        std::string bytes, error;
        if (!NEquipmentTool::ItemSettingsBytes(item, bytes, error))
            return false;
        NLibrary::CRamStream stream(bytes.data(), bytes.size());
        CPropertyContainer root;
        TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>> file;
        if (!file.LoadBinary(stream, root))
            return false;
        // Assigned into the caller's container, because the tree it is read from ends with this
        // block.
        settings = root.GetChild(CPropertyContainer::MakeKey("settings"));
        return true;
    }
    return false;
}

// The game's probe world over the scene's vegetation cells for the trees;
// the scene's own model spheres (the crate) and characters.
class CSceneProbeWorld final : public NSteeringProbes::IProbeWorld
{
public:
    // Keeps a reference to the scene's probes and, through the lambda, one to the vegetation
    // cells, so both must outlive it. The game's probe world is built over the same terrain as the
    // scene's.
    CSceneProbeWorld(const NAnimalBodyTest::CTestProbeWorld& scene, const NVegetationCellTest::CVegetationCells& cells)
        : m_scene(scene), m_game(MakeGameProbeWorld(scene.GetTerrain(), [&cells](int32_t x, int32_t z) {
              return cells.CellAt(x, z);
          }))
    {
    }
    const IAITerrain& GetTerrain() const override { return m_scene.GetTerrain(); }
    void ForEachTree(const CVector3f& boxMin, const CVector3f& boxMax,
                     const std::function<bool(const NSteeringProbes::STree&)>& visit) const override
    {
        // Only the trees come from the game's own search; terrain, models, characters and random
        // numbers are passed on from the scene.
        m_game->ForEachTree(boxMin, boxMax, visit);
    }
    void ForEachModel(const CVector3f& centre, float radius,
                      const std::function<void(const NSteeringProbes::SModelSphere&)>& visit) const override
    {
        m_scene.ForEachModel(centre, radius, visit);
    }
    void ForEachCharacter(const std::function<void(const NSteeringProbes::SCharacter&)>& visit) const override
    {
        m_scene.ForEachCharacter(visit);
    }
    int Random() const override { return m_scene.Random(); }

private:
    const NAnimalBodyTest::CTestProbeWorld& m_scene;
    std::unique_ptr<NSteeringProbes::IProbeWorld> m_game;
};

// Sample deer and coyote bodies in the scene's world, placed at the next
// start point.
class CSceneBodies final : public IAgentBodyMaker
{
public:
    CSceneBodies(CTestAnimalWorld& world, CAnimalType& type, CAnimalType& coyote, CCharacterManager& characters)
        : m_world(world), m_type(type), m_coyote(coyote), m_characters(characters)
    {
    }
    std::shared_ptr<IAgentBody> CreateBody(SAgentCharacterData&, int32_t kind) override
    {
        // The kind decides everything that follows: class, skeleton, state machine, animation set
        // and tuning. Whatever is not a wolf becomes a deer.
        const bool wolf = kind == CAnimalType::E_CLASS_WOLF;
        const char* name = wolf ? "Coyote" : "Deer";
        const std::string lower = wolf ? "coyote" : "deer";
        SAnimalDescription description = NAnimalBodyTest::DeerDescription(kind);
        description.info.skeleton = "Characters\\" + std::string(name) + "\\" + lower + ".skel";
        description.info.baseStateMachine = "Animations\\" + std::string(name) + "\\" + lower + ".afsm";
        description.info.fullBodyAnimationSet = std::string(name) + "\\" + lower + ".asb";
        std::shared_ptr<CAnimalCharacter> body;
        if (wolf)
            body = std::make_shared<CWolfCharacter>(description, m_world);
        else
            body = std::make_shared<CDeerCharacter>(description, m_world);
        CreateAnimalComponents(description, *body);
        // Applies the tuning as it stands now, so a scene that changes a type's values does so
        // before it spawns the animal.
        body->ApplyAnimalType(wolf ? m_coyote : m_type);
        body->SetSoundHost(nullptr);
        body->Teleport(next);
        // Spawn finds the new body at the end of this list. The list also keeps the body alive
        // after its agent is gone, until the fixture clears it.
        bodies.push_back(body);
        return body;
    }
    void AddToWorld(IAgentBody& body) override
    {
        // The cast holds because every body comes from CreateBody. Only a body that the manager
        // knows takes part in the character frame.
        m_characters.AddCharacter(&static_cast<CAnimalCharacter&>(body).GetBase());
    }
    void RemoveFromWorld(IAgentBody& body) override
    {
        m_characters.RemoveCharacter(&static_cast<CAnimalCharacter&>(body).GetBase());
    }

    // Spawn sets this just before it asks for an agent, since the call that makes a body is given
    // no position.
    CVector3f next{0.0f, kSceneGround, 0.0f};
    std::vector<std::shared_ptr<CAnimalCharacter>> bodies;

private:
    // These are references to members of the fixture, which are declared ahead of this object
    // there.
    CTestAnimalWorld& m_world;
    CAnimalType& m_type;
    CAnimalType& m_coyote;
    CCharacterManager& m_characters;
};

class CSceneProbe final : public ISpawnPositionProbe
{
public:
    // Flat ground with nothing in the way, so the point a scene asks for is never refused or moved
    // by this probe.
    float GetTerrainHeight(const CVector3f&) override { return kSceneGround; }
    bool IsBlocked(const CVector3f&, float) override { return false; }
};

// The population's view of a spawned animal: its agent and running action.
class CSceneCharacter final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return false; }
    float GetThreatLevel() const override { return 0.0f; }
    int32_t GetThreatState() const override { return 0; }
    bool IsNervous() const override { return false; }
    NVumAI::CAgent* GetPlanningAgent() const override { return planning; }
    // As the game's character answers it: the action the planner executes.
    const char* GetRunningAction() const override
    {
        NVumAI::CActionPlanner* planner = planning ? planning->GetPlanner() : nullptr;
        if (!planner || (planner->GetState() != NVumAI::CActionPlanner::kExecuting &&
                         planner->GetState() != NVumAI::CActionPlanner::kExecutingAndSearching))
            return nullptr;
        // The step being executed is the last one in the list. Without a planner, a plan or an
        // action the answer is null, which the population reads as nothing running.
        const auto& steps = planner->GetCurrentPlan().steps;
        return steps.empty() || !steps.back().action ? nullptr : steps.back().action->GetClassId()->c_str();
    }
    // Not owned. Despawn drops the character from the record before the agent goes, so this does
    // not outlive what it points to.
    NVumAI::CPlanningAgent* planning = nullptr;
};

// Only the agent is shared here. The body belongs to the scene's list of bodies and the record to
// its population; the record is null for an animal that no population knows.
struct SSceneAnimal
{
    std::shared_ptr<NAITeam::CAIAgent> agent;
    CAnimalCharacter* body = nullptr;
    CPopulationAnimal* entry = nullptr;
};

// Holds the whole game side of a scene. The constructor sets the managers up, builds the world and
// waits for the deer's doll. A test then spawns animals and calls Run, which steps Frame and hands
// control to the test's check after each one. Animals still listed in m_animals when the test ends
// are despawned by the destructor.
class AnimalScene : public ::testing::Test
{
protected:
    AnimalScene()
    {
        // The AI's memory is started before anything is made that may use it, and shut down last
        // in the destructor.
        NVumAI::MemStartup();
        CEventSystem::SetInstance(&m_events);
        // A fixed seed, so the animals' random choices repeat and a scene takes the same course
        // each time.
        NPlatform::SRand(3);
        const std::string data = SceneDataFolder();
        m_paths.SetMasterRoot(data + "/");
        m_paths.SetDirectory(CPathManager::KeyOf("AnimationDirectory"), data + "/Animations/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        NAnimationSystem::CAnimationSetManager::SetInstance(&m_sets);
        // The state, state type and condition classes are registered before the first body is
        // made, because the bodies' state machine files are built from them.
        NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
        NAnimationSystem::RegisterAnimationStateTypes();
        NAnimationSystem::RegisterAnimationConditionTypes();
        CPhysicsSystem::SetInstance(&m_physics);
        CCharacterManager::SetInstance(&m_characters);
        CModelInstanceManager::SetInstance(&m_instances);
        Base::CClock::SetInstance(&m_clock);
        // An infinite plane facing up at the ground height. It has no mass and is fixed, so it
        // bears the bodies without moving.
        m_ground = NPlatform::CPhysicsBody::Create(
            NPlatform::CPhysicsShape::CreatePlane({0.0f, 1.0f, 0.0f}, kSceneGround), 0.0f,
            NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
        m_physics.GetWorld().Add(m_ground);
        m_ai = std::make_unique<CAISystemXk3>();
        NVumAI::CAISystem::SetInstance(m_ai.get());
        NAITeam::CAITeamManager::SetInstance(&m_teams);
        // The call sense keeps its state outside any agent, so what an earlier test left must be
        // cleared here.
        CRespondToCallSense::ResetShared();

        // The world: dry ground at 210 m but for the pond; the pond and the
        // rock are blocked cells; a cluster of trees north; a crate east.
        m_world.terrain.height = [](float x, float z) { return InPond(x, z) ? 196.0f : kSceneGround; };
        m_patches.SetReserve(1);
        // A patch is 512 cells wide and patch 32 starts at 512 * 32 - 16384 = 0, patch 31 at -512.
        // The four patches therefore meet at the origin and cover -512 to 511 in x and z, more
        // than any scene walks.
        for (int pz = 31; pz <= 32; ++pz)
            for (int px = 31; px <= 32; ++px)
            {
                NAIPatchTool::CPatchImage image;
                const int x0 = 512 * px - 16384;
                const int z0 = 512 * pz - 16384;
                for (int z = 0; z < 512; ++z)
                    for (int x = 0; x < 512; ++x)
                    {
                        // A cell is judged by its centre. The same two tests that the scenes check
                        // against mark the cells here, so the map and the checks describe the same
                        // shapes.
                        const float cx = float(x0 + x) + 0.5f;
                        const float cz = float(z0 + z) + 0.5f;
                        // Fills a rectangle of a single cell, since both corners are the same.
                        if (InPond(cx, cz) || InRock(cx, cz))
                            image.Fill(0xF, x, z, x, z, true);
                    }
                const std::string bytes = image.ToBytes(px, pz);
                m_patches.InsertPatch(px, pz, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            }
        // Run once the patches are inserted, round the origin where the scenes take place.
        m_patches.Update(CVector3f(0.0f, kSceneGround, 0.0f));
        m_world.patches = &m_patches;
        // Seven trees of the sample set in a model cell, found as the
        // landscape's ring finds them.
        std::vector<std::pair<int32_t, CVector3f>> trees;
        // Four trees stand in the first row at x = -8, -5, -2 and 1 with z = -18; the other three
        // stand behind them at z = -21.5, starting again at x = -8.
        for (int i = 0; i < 7; ++i)
            trees.emplace_back(NVegetationCellTest::E_TREE,
                               CVector3f(-8.0f + 3.0f * float(i % 4), kSceneGround, -18.0f - 3.5f * float(i / 4)));
        m_trees = &m_vegetation.Fill(trees.front().second, trees);
        m_world.probeWorld = &m_probeWorld;
        // The crate is a sphere of radius 0.9 m round a point half a metre above the ground at
        // (12, -12). It exists only for the probes and has no physics body.
        m_world.probes.models.push_back({CVector3f(12.0f, kSceneGround + 0.5f, -12.0f), 0.9f, 100u});
        m_world.materials[0] = "Grass";
        m_world.running = true;
        m_world.frameTime = kSceneFrame;

        // Both types are tuned before anything is spawned, since a body takes its type's values
        // when it is made.
        TuneType(m_type, CAnimalType::E_CLASS_QUADRUPED);
        TuneType(m_coyoteType, CAnimalType::E_CLASS_WOLF);

        const std::string team = NSampleData::SampleAnimalTeamFile();
        m_teamResource = m_teams.AddTeamResource("animal.aiteam", team.data(), uint32_t(team.size()));
        m_streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
        m_spawner = std::make_unique<CAnimalSpawner>(&m_bodies, &m_probe, &m_streamer);
        // The team is created and its file named before the types are added. Loading then runs in
        // the streamer and is finished by the wait below.
        m_spawner->GetTeam().CreateWorldSimTeam();
        m_spawner->SetTeamFileName("animal.aiteam");
        m_spawner->AddAnimalType("deer", "deer.cdoll");
        WaitForDolls();
    }
    ~AnimalScene() override
    {
        // Animals that a test has despawned itself are no longer in the list, so none is taken
        // down twice.
        for (SSceneAnimal& animal : m_animals)
            Despawn(animal);
        m_animals.clear();
        m_spawner.reset();
        // The bodies are still alive here although their agents are gone, so they must forget
        // their avatars before they are dropped.
        for (const auto& body : m_bodies.bodies)
            body->SetAvatar(nullptr);
        m_bodies.bodies.clear();
        NAITeam::CAITeamManager::SetInstance(nullptr);
        NVumAI::CAISystem::SetInstance(nullptr);
        // The global pointer is cleared first, so nothing can reach the AI system while it is
        // being destroyed.
        m_ai.reset();
        // The ground leaves the physics world while that world still exists.
        m_physics.GetWorld().Remove(*m_ground);
        Base::CClock::SetInstance(nullptr);
        CModelInstanceManager::SetInstance(nullptr);
        CCharacterManager::SetInstance(nullptr);
        CPhysicsSystem::SetInstance(nullptr);
        NAnimationSystem::CAnimationSetManager::SetInstance(nullptr);
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        // Dropping the bodies leaves animation controls waiting for deletion. They are deleted
        // here, before the AI's memory is shut down.
        NCharacterSystem::DeletePendingAnimationControls();
        NVumAI::MemShutdown();
    }

    // The scene's tuning, the same for both kinds.
    static void TuneType(CAnimalType& type, int32_t animalClass)
    {
        type.freezeRagdollTime = 0.5f;
        type.thresholdRunning = 0.9f;
        type.roamSpeed = 2.0f;
        type.raycastFrontOffset = 1.0f;
        type.maxRotConstantSlow = 2.0f;
        type.maxRotConstantFast = 2.0f;
        type.maxBoneAngleUpSlope = 0.5f;
        type.maxBoneAngleDownSlope = 0.5f;
        type.animalClass = animalClass;
        // The stroll scene takes half of this width as the room a deer must keep from a trunk.
        type.steeringSenseWidth = 1.0f;
        type.unchangedTimeWalk = 5.0f;
        type.unchangedTimeRun = 5.0f;
        type.noAvoidTimeWalk = 2.0f;
        type.noAvoidTimeRun = 2.0f;
        type.maxWaterDepth = 0.5f;
        type.maxWaterDepthIdle = 0.2f;
        type.newStrollTime = 15.0f;
    }

    // The sample coyote: the scene's ground and tuning with its wolf's body.
    void LoadCoyotes()
    {
        // Must run before the first coyote is spawned. The deer's doll is loaded by the
        // constructor, so only scenes with coyotes pay for this one.
        m_spawner->AddAnimalType("coyote", "coyote.cdoll");
        WaitForDolls();
    }

    // Until the spawner has every doll it was given.
    void WaitForDolls()
    {
        // Ends when nothing is loading and no type is pending. The limit keeps a missing file from
        // hanging the test; the spawn that follows then fails with the diagnostics' text.
        for (int frame = 0; frame < 20000 && (m_spawner->IsLoading() || !m_spawner->GetPendingTypes().empty());
             ++frame)
        {
            m_streamer.Update();
            // An alertable wait, as with the Win32 function of that name: completed file reads can
            // deliver their callbacks only while the thread waits like this.
            NPlatform::SleepEx(1, true);
            m_spawner->Update(0.0f);
        }
    }

    // A deer (or a coyote) from the sample team at the point; its threat
    // sense and avoid action read the scene's player.
    SSceneAnimal& Spawn(const CVector3f& at, CPopulationAnimal* entry = nullptr, bool coyote = false)
    {
        m_bodies.next = at;
        SSceneAnimal animal;
        animal.agent = coyote ? m_spawner->SpawnAnimalAgent("coyote", "Coyote", "coyote", CAnimalType::E_CLASS_WOLF,
                                                            0, 0, 7, 100)
                              : m_spawner->SpawnAnimalAgent("deer", "Deer", "deer", 1, 0, 0, 7, 100);
        EXPECT_TRUE(animal.agent) << m_diagnostics.Text();
        // A failed spawn still gets a record, an empty one, so the returned reference is valid. A
        // scene therefore checks the body before it uses it.
        if (!animal.agent)
            return m_animals.emplace_back();
        // The body just made is the last in the list.
        animal.body = m_bodies.bodies.back().get();
        animal.entry = entry;
        if (entry)
        {
            // Links the record and the body in both directions, as a population does for an animal
            // near the player. The character gives the record its planning agent, and the spawned
            // mark comes last.
            animal.body->SetPopulationEntry(entry);
            auto character = std::make_shared<CSceneCharacter>();
            character->planning = animal.agent->planningAgent.get();
            entry->character = character;
            entry->spawned = true;
        }
        NVumAI::CPlanningAgent& planning = *animal.agent->planningAgent;
        // The senses are searched by class, because the team file decides which ones an agent has.
        // An agent without this sense is left alone.
        for (const auto& sense : planning.GetSenses())
            if (sense && sense->IsKindOf(CThreatenedSense::StaticClassId()))
                static_cast<CThreatenedSense&>(*sense).SetThreatWorld(m_player);
        // The avoid action looks at the player as well. It has to use the same one as the sense,
        // or the deer would flee from somebody other than the one it noticed.
        if (NVumAI::CActionPlanner* planner = planning.GetPlanner())
            for (const auto& entryInPool : planner->GetActionPool().GetEntries())
                if (entryInPool.action && entryInPool.action->IsKindOf(CAction_AnimalAvoid::StaticClassId()))
                    static_cast<CAction_AnimalAvoid&>(*entryInPool.action).SetThreatWorld(m_player);
        // The reference points into a vector, so the next Spawn may invalidate it. Scenes with
        // several animals go through m_animals or finish with one reference before they spawn
        // again.
        return m_animals.emplace_back(animal);
    }

    // The record lets go of the body first: the population still reads its
    // records after the agent is gone.
    void Despawn(SSceneAnimal& animal)
    {
        if (animal.body)
            animal.body->SetPopulationEntry(nullptr);
        if (animal.entry)
        {
            animal.entry->character.reset();
            animal.entry->spawned = false;
        }
        // The body itself stays in the scene's list; only the agent and its ties go here.
        m_spawner->DespawnAnimalAgent(animal.agent);
    }

    // The sample ragdoll description and that many deer ragdolls in the
    // pool; the deer ragdolls' type key.
    uint32_t LoadDeerRagdolls(int count)
    {
        const std::string file = "Characters\\Deer\\deer_ragdoll.rag";
        // The key is made from the same string that the ragdolls are loaded under, so the pool can
        // be asked by it how many are free.
        const uint32_t key = MakeKeyFromString(file);
        // The pool is set up first, then the description is loaded, and the ragdolls come last
        // because they rest on both.
        m_animations.GetRagdollPool().Init(2);
        m_animations.LoadRagdollDescription("Settings\\ragdoll_description.bin");
        EXPECT_TRUE(m_animations.GetRagdollPool().GetDescription());
        EXPECT_TRUE(m_animations.LoadRagdolls(file, count, key, nullptr, 0, 0));
        return key;
    }

    // Answers with a word and never with null, so callers can turn the result into a string or
    // print it without a test.
    static const char* RunningAction(const NAITeam::CAIAgent& agent)
    {
        NVumAI::CActionPlanner* planner = agent.planningAgent ? agent.planningAgent->GetPlanner() : nullptr;
        if (!planner)
            return "none";
        const int state = planner->GetState();
        if (state != NVumAI::CActionPlanner::kExecuting && state != NVumAI::CActionPlanner::kExecutingAndSearching)
            return "none";
        const auto& steps = planner->GetCurrentPlan().steps;
        return steps.empty() || !steps.back().action ? "none" : steps.back().action->GetClassId()->c_str();
    }

    // One game frame: the AI, the agents' controllers, the character frame;
    // then what the population's spawned step would write back.
    void Frame()
    {
        m_time += kSceneFrame;
        // Both clocks get the same value before anything runs, so every part of the frame sees one
        // time.
        m_player.milliseconds = m_clock.milliseconds = uint32_t(m_time * 1000.0f);
        // Moved once each frame, so code that remembers the frame it last ran in can tell this one
        // from the one before.
        ++m_world.frameCounter;
        // The order matters: the planner decides, the controllers turn the decision into input,
        // and the character frame then moves the bodies by that input. With the characters first,
        // each body would act on the decision of the frame before.
        m_ai->Update(kSceneFrame);
        m_spawner->GetTeam().UpdateAgents(kSceneFrame);
        for (const SSceneAnimal& animal : m_animals)
            if (animal.agent && animal.agent->avatar)
                animal.agent->avatar->PostUpdate(kSceneFrame);
        // The four steps of the character frame run in the game's order and advance every body in
        // the character manager, not only those in m_animals.
        m_update.BeginFrame(kSceneFrame);
        m_update.PreSimulate(kSceneFrame);
        m_update.Update(kSceneFrame);
        m_update.PostUpdate(kSceneFrame);
        // The records get the place their bodies ended at, in the population's own coordinates.
        // The herd's leader sense reads the leader from its record, so without this the followers
        // would be drawn to an old place.
        for (const SSceneAnimal& animal : m_animals)
            if (animal.entry && animal.body)
            {
                const CVector3f p = animal.body->GetPosition();
                animal.entry->u = NWorldGrid::ToU(p.x);
                animal.entry->v = NWorldGrid::ToV(p.z);
            }
    }
    // Runs the seconds, calling the check each frame and tracing each second.
    template <class TCheck> void Run(const char* scene, float seconds, TCheck check)
    {
        std::string trace;
        int lastSecond = -1;
        // Rounds to the nearest frame count: a quotient of 2399.99 for 120 s still gives 2400
        // frames.
        const int frames = int(seconds / kSceneFrame + 0.5f);
        for (int frame = 0; frame < frames; ++frame)
        {
            Frame();
            // The check is a function of its own, so a failing ASSERT in it leaves only that one
            // call. The scene runs on and the check is called again in the next frame.
            check();
            // Many small steps add up to slightly less than a whole second at times; the small
            // addition keeps such a second from being counted a frame late. The time goes on
            // across several runs in one test and does not start at 0 again.
            const int second = int(m_time + 1e-4f);
            if (second == lastSecond)
                continue;
            lastSecond = second;
            for (size_t i = 0; i < m_animals.size(); ++i)
            {
                const SSceneAnimal& animal = m_animals[i];
                if (!animal.body)
                    continue;
                const CVector3f p = animal.body->GetPosition();
                char line[192];
                // The buffer bounds the line; a longer one is cut off and does not overflow.
                std::snprintf(line, sizeof(line), "%s t %3d animal %zu at (%6.1f, %6.1f) %s threat %d %s\n", scene,
                              second, i, double(p.x), double(p.z), RunningAction(*animal.agent),
                              NThreatKeys::GetThreatState(animal.agent->planningAgent->GetWorldState()),
                              animal.body->GetBaseLayerState().c_str());
                trace += line;
            }
        }
        std::printf("%s scene:\n%s", scene, trace.c_str());
        // Goes into the test's result file. A second run in the same test replaces the first one's
        // trace there, while the printed output keeps both.
        RecordProperty("trace", trace);
    }

    NTest::CDiagnostics m_diagnostics;
    CEventSystem m_events;
    CAnimalPopulationManager m_population;
    CPathManager m_paths;
    // Before the animations: the ragdolls they pool leave the physics on their way out.
    CPhysicsSystem m_physics;
    NAnimationSystem::IAnimationManager m_animations;
    NAnimationSystem::CAnimationSetManager m_sets;
    CCharacterManager m_characters;
    CModelInstanceManager m_instances;
    NAnimalBodyTest::CSetClock m_clock;
    NVegetationCellTest::CVegetationCells m_vegetation;
    // Points into the vegetation cells, which own the trees.
    CVegetationModelPatch* m_trees = nullptr;
    // Takes the character manager, which is therefore declared further up.
    NCharacterSystem::CCharacterUpdateGameObject m_update{m_characters};
    std::shared_ptr<NPlatform::CPhysicsBody> m_ground;
    CTestAnimalWorld m_world;
    // Built from two members above it, the world's probes and the vegetation, so it has to stay
    // below them.
    CSceneProbeWorld m_probeWorld{m_world.probes, m_vegetation};
    CAIPatchManager m_patches{&m_world.terrain};
    CAnimalType m_type;
    std::unique_ptr<CAISystemXk3> m_ai;
    NAITeam::CAITeamManager m_teams;
    std::shared_ptr<CAITeamResource> m_teamResource;
    CResourceStreamer m_streamer;
    CAnimalType m_coyoteType;
    // Refers to the world, both types and the character manager, all declared before it.
    CSceneBodies m_bodies{m_world, m_type, m_coyoteType, m_characters};
    CSceneProbe m_probe;
    std::unique_ptr<CAnimalSpawner> m_spawner;
    CScenePlayer m_player;
    // Spawn returns references into this list, and a test that despawns its animals by hand
    // empties it afterwards.
    std::vector<SSceneAnimal> m_animals;
    // Scene time in seconds since the fixture was made, advanced only by Frame.
    float m_time = 0.0f;
};
} // namespace NAnimalScenes
using namespace NAnimalScenes;

// A deer alone for two minutes: grazing and strolling, never into the pond,
// never onto the rock's cells, never nearer a trunk than half its width.
TEST_F(AnimalScene, StrollKeepsOutOfThePondAndTheRockAndGoesRoundTheTrees)
{
    SSceneAnimal& deer = Spawn(CVector3f(0.0f, kSceneGround, 0.0f));
    ASSERT_TRUE(deer.body);
    // Without this an empty wood would let the trunk check pass with nothing to look at.
    ASSERT_EQ(m_trees->GetTreeCount(), 7);
    const CVector3f start = deer.body->GetPosition();
    // 0.5 m with the scene's tuning: a trunk of radius 0.3 m must then stay more than 0.8 m from
    // the body's centre.
    const float halfWidth = 0.5f * m_type.steeringSenseWidth;
    float farthest = 0.0f;
    Run("stroll", 120.0f, [&] {
        const CVector3f p = deer.body->GetPosition();
        ASSERT_FALSE(InPond(p.x, p.z)) << p.x << " " << p.z;
        ASSERT_FALSE(InRock(p.x, p.z)) << p.x << " " << p.z;
        // Looks only at the trees in a box reaching 20 m each way round the deer. Answering true
        // goes on to the next tree; false would end the search at the first.
        ForEachVegetationTree([this](int32_t x, int32_t z) { return m_vegetation.CellAt(x, z); },
                              p - CVector3f(20.0f, 20.0f, 20.0f), p + CVector3f(20.0f, 20.0f, 20.0f),
                              [&](const NSteeringProbes::STree& tree) {
                                  const float dx = p.x - tree.position.x;
                                  const float dz = p.z - tree.position.z;
                                  EXPECT_GT(std::sqrt(dx * dx + dz * dz), tree.trunkRadius + halfWidth)
                                      << "at " << p.x << " " << p.z;
                                  return true;
                              });
        const CVector3f moved = p - start;
        // Keeps the greatest distance from the start and not the last one, as a deer may stroll
        // back to where it began.
        farthest = std::max(farthest, std::sqrt(moved.x * moved.x + moved.z * moved.z));
    });
    // A deer that stands still would pass every check above, so it has to have moved.
    EXPECT_GT(farthest, 2.0f) << "the deer moved about";
}

// A predator close by: the deer leaves along the escape way in 12 m legs.
TEST_F(AnimalScene, PredatorTheDeerWalksAwayInLegs)
{
    auto population = std::make_unique<CAnimalPopulation>(m_population, 1, m_type, 1, 0, "",
                                                          std::vector<SPaperDollShare>{},
                                                          std::vector<SPaperDollShare>{});
    // Taken before the population is handed over. The record is held by pointer, so it stays where
    // it is when its owner changes hands.
    CPopulationAnimal* entry = population->GetAnimals()[0].get();
    m_population.AdoptPopulation(std::move(population));
    // Escape towards -x: (a, 0, -b) = (-1, 0, 0).
    entry->predatorEscapeA = -1.0f;
    entry->predatorEscapeB = 0.0f;
    // The predator exists only as numbers in the record: a direction to escape in and a strength.
    // No second animal is spawned.
    entry->predatorValue = 0.5f;
    SSceneAnimal& deer = Spawn(CVector3f(0.0f, kSceneGround, -40.0f), entry);
    ASSERT_TRUE(deer.body);
    bool fled = false;
    Run("predator", 40.0f, [&] {
        // Set once and kept, because the action may have ended again by the last frame.
        fled = fled || std::string(RunningAction(*deer.agent)) == "CAction_AnimalAvoidPredator";
    });
    EXPECT_TRUE(fled);
    // 40 s are enough for one leg of 12 m from x = 0, so the deer must be beyond -12.
    EXPECT_LT(deer.body->GetPosition().x, -12.0f) << "at least one leg along the escape way";
}

// The player walks up to the deer: it watches and listens, then flees.
TEST_F(AnimalScene, FleeThePlannerPicksWatchListenThenAvoid)
{
    SSceneAnimal& deer = Spawn(CVector3f(0.0f, kSceneGround, 0.0f));
    ASSERT_TRUE(deer.body);
    m_player.present = true;
    m_player.player.position = CVector3f(0.0f, kSceneGround, -45.0f);
    // The same 1 m/s at which the check below moves him, so the speed the senses are told fits
    // what they see.
    m_player.player.speed = 1.0f;
    std::vector<std::string> actions;
    Run("flee", 40.0f, [&] {
        // From -45 to -6 are 39 m, which take 39 of the 40 seconds; after that he stands still 6 m
        // from where the deer began.
        if (m_player.player.position.z < -6.0f)
            m_player.player.position.z += kSceneFrame;
        const std::string action = RunningAction(*deer.agent);
        // Notes an action only when it differs from the last one, so the list is the sequence of
        // changes and not one entry per frame.
        if (actions.empty() || actions.back() != action)
            actions.push_back(action);
    });
    const auto watch = std::find(actions.begin(), actions.end(), "CAction_AnimalWatchListen");
    const auto avoid = std::find(actions.begin(), actions.end(), "CAction_AnimalAvoid");
    EXPECT_NE(watch, actions.end());
    ASSERT_NE(avoid, actions.end());
    // Both iterators mark the first occurrence, so this says that the deer watched before it ever
    // fled.
    EXPECT_LT(watch, avoid);
}

// A leader and four followers: they stroll and graze and keep together;
// each follower walks to the target its leader sense draws and arrives
// there, and a grazing member's hunger falls while its body eats.
TEST_F(AnimalScene, HerdTheFollowersKeepWithinTheRadius)
{
    auto population = std::make_unique<CAnimalPopulation>(m_population, 1, m_type, 5, 0, "",
                                                          std::vector<SPaperDollShare>{},
                                                          std::vector<SPaperDollShare>{});
    CAnimalPopulation& herd = *population;
    m_population.AdoptPopulation(std::move(population));
    // Creates the one group and fills it with every animal of the population. Group and member
    // point to each other, and both directions are needed.
    herd.ResetGroups(1);
    SPopulationGroup& group = herd.EditGroups()[0];
    group.radius = 15.0f;
    for (const auto& animal : herd.GetAnimals())
    {
        group.members.push_back(animal.get());
        animal->group = &group;
    }
    // The first member leads. The animals are spawned in member order, so the leader is
    // m_animals[0] in the checks below.
    group.leader = group.members[0];
    // The five start at x = -4, -2, 0, 2 and 4, alternating between z = -30 and -28.5, so they
    // stand close together without overlapping.
    for (int i = 0; i < 5; ++i)
        Spawn(CVector3f(-4.0f + 2.0f * float(i), kSceneGround, -30.0f + 1.5f * float(i % 2)), group.members[size_t(i)]);
    ASSERT_EQ(m_animals.size(), 5u);
    for (const SSceneAnimal& animal : m_animals)
        ASSERT_TRUE(animal.body);
    // Each follower's target stays inside the radius round the leader.
    std::set<std::string> seen;
    std::vector<bool> followed(m_animals.size(), false);
    // The nearest each follower came to the target it was walking to.
    std::vector<float> nearest(m_animals.size(), 1e9f);
    // The hunger of each member on the last frame its body ate (none: NaN).
    std::vector<float> eatingHunger(m_animals.size(), std::nanf(""));
    // Becomes true when hunger is lower than on the frame before while the same member is eating
    // throughout.
    bool hungerFell = false;
    const NVumAI::TFactoryKey targetKey("AnimalGoToLeaderPos");
    const NVumAI::TFactoryKey hungerKey("AnimalHungry");
    Run("herd", 60.0f, [&] {
        const CVector3f leader = m_animals[0].body->GetPosition();
        for (size_t i = 0; i < m_animals.size(); ++i)
        {
            const SSceneAnimal& animal = m_animals[i];
            const std::string action = RunningAction(*animal.agent);
            seen.insert(action);
            // Stays true once the follower has set out, and from then on its distance to the
            // target is measured.
            followed[i] = followed[i] || action == "CAction_AnimalGoToLeader";
            NVumAI::CBlackboard& blackboard = animal.agent->planningAgent->GetBlackboard();
            auto hunger = blackboard.GetValue(hungerKey);
            if (action == "CAction_AnimalEat" && animal.body->IsEating() && hunger)
            {
                const float now = static_cast<const NVumAI::CBBVariantClass<float>*>(hunger.Get())->Get();
                // A comparison with NaN is false, so the first frame of a meal is never taken for
                // a fall. The value goes back to NaN when the body stops eating, so two meals are
                // not compared with each other.
                hungerFell = hungerFell || now < eatingHunger[i];
                eatingHunger[i] = now;
            }
            else
                eatingHunger[i] = std::nanf("");
            auto value = blackboard.GetValue(targetKey);
            if (i == 0)
            {
                // Only followers may have a target; for the leader the key must be missing
                // altogether.
                ASSERT_FALSE(value) << "the leader follows nobody";
                continue;
            }
            if (!value)
                continue;
            const CVector3f target = static_cast<const NVumAI::CBBVariantClass<CVector3f>*>(value.Get())->Get();
            const float dx = target.x - leader.x;
            // The radius is 15 m, so a target may lie up to 18 m from where the leader is now. The
            // extra 3 m allow for its steps since the draw.
            const float dz = target.z - leader.z;
            // The leader may have walked on since the target was drawn.
            ASSERT_LT(std::sqrt(dx * dx + dz * dz), group.radius + 3.0f) << i;
            if (followed[i])
            {
                const CVector3f p = animal.body->GetPosition();
                // Keeps the smallest distance, so a target drawn anew later does not undo an
                // arrival.
                nearest[i] = std::min(nearest[i], std::hypot(target.x - p.x, target.z - p.z));
            }
        }
    });
    EXPECT_FALSE(followed[0]);
    for (size_t i = 1; i < m_animals.size(); ++i)
    {
        EXPECT_TRUE(followed[i]) << i;
        // 3 m is the distance at which the leader sense holds a target to be reached.
        EXPECT_LT(nearest[i], 3.0f) << "follower " << i << " arrives";
    }
    EXPECT_TRUE(hungerFell) << "a member grazed";
    // Joins the actions that were seen into one line for the failure message.
    std::string all;
    for (const std::string& action : seen)
        all += action + " ";
    EXPECT_TRUE(seen.count("CAction_AnimalEat")) << all;
}

// A player stands 12 m before a coyote, within the 15 m at which it turns on
// him and beyond the 8 m at which it gives up: it turns angry, crouches
// threatening, then lunges in bluffs. The player cannot be charged here, so
// the display ends without a charge. A player 25 m off makes it no display.
TEST_F(AnimalScene, AngryACoyoteNearThePlayerThreatensAndBluffCharges)
{
    // The coyote's doll must be there before the loop spawns the first one.
    LoadCoyotes();
    m_world.chargeable = false;
    // The player exists twice: once for the threat senses and once for the world that the bodies
    // look at. Both are switched on here and get the same position below, or the animal would
    // react to one player and face another.
    m_player.present = m_world.hasPlayer = true;
    m_player.player.speed = 1.0f;
    for (const float distance : {12.0f, 25.0f})
    {
        // True for 12 m and false for 25 m. The value is used as the expectation and also picks
        // the place and the name of the scene.
        const bool near = distance < NSampleData::kCoyoteAgressiveDistance;
        // The second coyote gets a place 60 m away from the first one's.
        const float x = near ? 0.0f : -60.0f;
        SSceneAnimal& coyote = Spawn(CVector3f(x, kSceneGround, 0.0f), nullptr, true);
        ASSERT_TRUE(coyote.body);
        ASSERT_TRUE(coyote.body->IsKindOf(CWolfCharacter::StaticClassId()));
        // Ahead of it: the body looks along -z.
        m_world.player = m_player.player.position = CVector3f(x, kSceneGround, -distance);
        bool angry = false;
        std::vector<std::string> states;
        Run(near ? "angry" : "calm", 30.0f, [&] {
            angry = angry || std::string(RunningAction(*coyote.agent)) == "CAction_AnimalAngry";
            const std::string state = coyote.body->GetBaseLayerState().c_str();
            // Records changes only, so a state that lasts many frames appears once for each time
            // it is entered.
            if (states.empty() || states.back() != state)
                states.push_back(state);
        });
        std::string seen;
        for (const std::string& state : states)
            seen += state + " ";
        // The same line covers both cases: the near coyote must have been angry, the far one must
        // not.
        EXPECT_EQ(angry, near) << distance;
        if (!near)
            continue;
        const auto threaten = std::find(states.begin(), states.end(), "S_THREATENED");
        ASSERT_NE(threaten, states.end()) << seen;
        // The search begins at the threatening state, so a bluff before it would not count.
        EXPECT_NE(std::find(threaten, states.end(), "S_BLUFF_CHARGE"), states.end()) << seen;
        // Searches the whole list, as a real charge must not come at any moment.
        EXPECT_EQ(std::find(states.begin(), states.end(), "S_CHARGE"), states.end()) << seen;
        // The first coyote leaves before the second is spawned. The far one is last and is left to
        // the fixture.
        m_spawner->DespawnAnimalAgent(coyote.agent);
        m_animals.clear();
    }
}

// A coyote killed where it stands falls to its side, plays its death once
// through and lies dead.
TEST_F(AnimalScene, AShotCoyoteDiesToItsSideAndLiesDead)
{
    LoadCoyotes();
    SSceneAnimal& coyote = Spawn(CVector3f(0.0f, kSceneGround, 0.0f), nullptr, true);
    ASSERT_TRUE(coyote.body);
    // One frame lets the coyote start up before it is hit; its idle state is left out of the list
    // below.
    Frame();
    // The hit pushes towards +x, and this direction decides to which side the animal falls.
    coyote.body->SetLastHitDirection(CVector3f(1.0f, 0.0f, 0.0f));
    coyote.body->TakeDamage(1000.0f, 0, nullptr);
    std::vector<std::string> states;
    // At most 100 frames, which are 5 s of scene time, so a death that never settles ends in a
    // failure and not in an endless loop.
    for (int frame = 0; frame < 100 && !coyote.body->IsLyingDead(); ++frame)
    {
        Frame();
        const std::string state = coyote.body->GetBaseLayerState().c_str();
        if (state != "S_STD_IDLE" && (states.empty() || states.back() != state))
            states.push_back(state);
    }
    EXPECT_TRUE(coyote.body->IsLyingDead());
    // The whole list is compared, so a death played twice, or a state in between, would fail as
    // well.
    EXPECT_EQ(states, (std::vector<std::string>{"S_DIE_LEFT", "S_DEAD"}));
}

// The sample rifle's round, its wounding lowered, strikes a grazing deer
// from a player far off: the deer lives, the bullet cue turns it defensive
// and it flees.
TEST_F(AnimalScene, WoundedTheBulletCueTurnsTheDeerDefensiveAndItFlees)
{
    // Far from what the scene's wounds add up to.
    m_type.criticalDeathHealthThreshold = 1000.0f;
    auto population = std::make_unique<CAnimalPopulation>(m_population, 1, m_type, 1, 0, "",
                                                          std::vector<SPaperDollShare>{},
                                                          std::vector<SPaperDollShare>{});
    CPopulationAnimal* entry = population->GetAnimals()[0].get();
    // Enough for one weakened round to leave the deer alive, which the scene checks at the end.
    entry->health = 100.0f;
    m_population.AdoptPopulation(std::move(population));
    SSceneAnimal& deer = Spawn(CVector3f(0.0f, kSceneGround, 0.0f), entry);
    ASSERT_TRUE(deer.body);
    m_player.present = true;
    // 200 m away, so the sight of him does not alarm the deer before the shot or explain its
    // fright afterwards.
    m_player.player.position = CVector3f(0.0f, kSceneGround, 200.0f);

    CPropertyContainer rounds;
    ASSERT_TRUE(SampleRifleRounds(rounds));
    // Both terms of the wounding are replaced before the type is added to the manager, so the
    // round is made with the weak values. They are read back from the ballistics later.
    rounds.SetFloat(CPropertyContainer::MakeKey("wounding_per_velocity"), 0.001f);
    rounds.SetFloat(CPropertyContainer::MakeKey("wounding_constant"), 1.0f);
    CAmmunitionManager ammunition;
    ammunition.AddAmmunitionType(40, rounds);
    const std::unique_ptr<CAmmunition> round = ammunition.CreateProjectile(40, 0, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    ASSERT_TRUE(round);
    const auto rifle = std::make_shared<CSceneRifle>();
    // The rifle is kept by a local pointer until the end of the test, so the round's source exists
    // for as long as the round does.
    round->SetSource(rifle);

    // -1 marks that the threat has not been read yet.
    int defensiveBefore = -1;
    bool shot = false;
    float shotAt = 0.0f;
    float defensiveAt = -1.0f;
    CVector3f struckAt;
    Run("wounded", 30.0f, [&] {
        const int threat = NThreatKeys::GetThreatState(deer.agent->planningAgent->GetWorldState());
        // Fires once, in the first frame at or after 3 s, which gives the deer time to begin its
        // normal behaviour.
        if (!shot && m_time >= 3.0f)
        {
            defensiveBefore = threat;
            // From the player's side, along -z, into the capsule at the spine.
            struckAt = deer.body->GetPosition() + CVector3f(0.0f, 1.0f, 0.3f);
            // The round is launched at the very point it strikes, so no flight is simulated and it
            // arrives with its full speed.
            CMatrix4f muzzle;
            muzzle.SetTranslation(struckAt);
            round->Launch(muzzle);
            SPfxRayResult result;
            // The surface faces +z, back towards the player, since the shot travels along -z.
            result.normal = CVector3f(0.0f, 0.0f, 1.0f);
            ASSERT_TRUE(deer.body->GetProxyBody());
            // The hit is put together by hand, so the struck body is named here. The deer holds no
            // ragdoll, so this is its capsule.
            result.hitBody = deer.body->GetProxyBody()->GetRigidBody().get();
            bool handled = false;
            // Handed straight to the deer in place of a ray that finds it. The round and the body
            // then work out the wound as for any hit.
            ASSERT_TRUE(deer.body->OnProjectileHit(*round, result, handled));
            shot = true;
            shotAt = m_time;
        }
        // The threat was read at the top of this call, before the shot, so the earliest time noted
        // here is that of the following frame.
        if (shot && defensiveAt < 0.0f && threat == 2)
            defensiveAt = m_time;
    });
    // A failed ASSERT inside the check would end only that call, so the scene makes sure here that
    // the shot went through.
    ASSERT_TRUE(shot);
    // What the player's ballistics text reads of the hit: the capsule has no
    // organs on the shot's line.
    const SShotBallistics& ballistics = CAnimalCharacter::GetLastShotBallistics();
    EXPECT_GT(ballistics.serial, 0u);
    EXPECT_EQ(ballistics.bodyHit, "Spine1");
    EXPECT_FLOAT_EQ(ballistics.woundingPerVelocity, 0.001f);
    EXPECT_FLOAT_EQ(ballistics.woundingConstant, 1.0f);
    EXPECT_GT(ballistics.exitVelocity, 0.0f);
    // The speed at the hit is the speed at the muzzle less the loss for each unit of distance, and
    // the total penetration below grows with it. The values are compared with each other, so the
    // check does not depend on the round's own figures.
    EXPECT_FLOAT_EQ(ballistics.hitVelocity,
                    ballistics.exitVelocity - ballistics.distance * ballistics.velocityFalloff);
    EXPECT_FLOAT_EQ(ballistics.penetrationTotal, ballistics.penetration * ballistics.hitVelocity);
    EXPECT_GT(ballistics.woundTotal, 0.0f);
    EXPECT_TRUE(ballistics.penetratedOrgans.empty());
    EXPECT_TRUE(ballistics.notPenetratedOrgans.empty());
    EXPECT_NE(defensiveBefore, 2) << "calm before the shot";
    EXPECT_GT(deer.body->GetHealth(), 0.0f) << "the deer lives";
    EXPECT_FALSE(entry->wounds.empty()) << "and bleeds";
    // Still -1 if the deer never turned defensive, in which case the delay below would mean
    // nothing.
    ASSERT_GE(defensiveAt, 0.0f);
    // Half a second is ten frames.
    EXPECT_LT(defensiveAt - shotAt, 0.5f) << "the bullet cue, not the sight of the player";
    const CVector3f p = deer.body->GetPosition();
    // Measured on the ground from the point of the hit, in whatever direction the deer ran.
    EXPECT_GT(std::sqrt((p.x - struckAt.x) * (p.x - struckAt.x) + (p.z - struckAt.z) * (p.z - struckAt.z)), 15.0f)
        << "it fled";
}

// A body spawned for a resting record (state 7) starts resting: its tired
// sense raises "Tired" and the planner lays it down to sleep; one spawned
// roaming (1) or disabled (9) never sleeps, and neither does a coyote, whose
// team has no sleep action: its spawn's rest ends with its first action.
// The player coming up wakes the sleeper; "Tired" stays down and the rest
// has ended with the action that took over.
TEST_F(AnimalScene, SleepOnlyABodySpawnedRestingSleepsAndAThreatWakesIt)
{
    LoadCoyotes();
    struct SCase
    {
        int32_t state;
        bool coyote;
        bool sleeps;
    } cases[] = {{SAbstractAnimalState::kStateSleeping, false, true},
                 {SAbstractAnimalState::kStateRoaming, false, false},
                 {SAbstractAnimalState::kStateDisabled, false, false},
                 {SAbstractAnimalState::kStateSleeping, true, false}};
    // Every case spawns its own animal with its own population at the same place and takes the
    // animal down at the end, so only one is in the scene at a time.
    for (const SCase& c : cases)
    {
        const std::string name = std::to_string(c.state) + (c.coyote ? " coyote" : " deer");
        auto population = std::make_unique<CAnimalPopulation>(m_population, c.coyote ? 2 : 1,
                                                              c.coyote ? m_coyoteType : m_type, 1, 0, "",
                                                              std::vector<SPaperDollShare>{},
                                                              std::vector<SPaperDollShare>{});
        CPopulationAnimal* entry = population->GetAnimals()[0].get();
        m_population.AdoptPopulation(std::move(population));
        // Set before the spawn activity is started below, because that is what turns the stored
        // state into an activity.
        entry->stateRecord.state = c.state;
        SSceneAnimal& animal = Spawn(CVector3f(0.0f, kSceneGround, 0.0f), entry, c.coyote);
        ASSERT_TRUE(animal.body) << name;
        entry->StartSpawnActivity();
        // Only the sleeping state may give the resting code; the roaming and disabled ones must
        // not. For the coyote it holds too, although it will not sleep.
        EXPECT_EQ(entry->GetActivityCode() == CPopulationAnimal::kActivityResting,
                  c.state == SAbstractAnimalState::kStateSleeping)
            << name;
        // A reference to the agent's live world state, so each call of the lambda sees the present
        // value. It is good only until the animal is despawned.
        const NVumAI::TWorldStateVector& states = animal.agent->planningAgent->GetWorldState();
        const auto tired = [&states] {
            const NVumAI::CWorldStateKey& key = NVumAI::GetWorldStateEntry(
                states, int32_t(NVumAI::CWorldStateKey::TKeyId("Tired").GetId()));
            return key.dataType == NVumAI::CWorldStateKey::kBool && key.GetBool();
        };
        bool wasTired = false;
        bool slept = false;
        Run(("sleep " + name).c_str(), 20.0f, [&] {
            // Brings the record up to date with the agent each frame, as nothing else in the scene
            // does it. The tired sense depends on the record's activity.
            m_population.CaptureAgentState(*entry);
            wasTired = wasTired || tired();
            slept = slept || std::string(RunningAction(*animal.agent)) == "CAction_AnimalSleep";
        });
        EXPECT_EQ(wasTired, c.sleeps) << name;
        EXPECT_EQ(slept, c.sleeps) << name;
        if (c.coyote)
        {
            // The rest it was spawned with does not need sleep to end: the first action that runs
            // replaces it.
            EXPECT_NE(entry->GetActivityCode(), CPopulationAnimal::kActivityResting) << "back with its first action";
        }
        if (c.sleeps)
        {
            // The deer must still be tired here, or the second part would find nothing to wake.
            ASSERT_TRUE(tired()) << "asleep after 20 s";
            m_player.present = true;
            m_player.player.position = CVector3f(0.0f, kSceneGround, -25.0f);
            m_player.player.speed = 1.0f;
            bool tiredAgain = false;
            bool woke = false;
            Run("woken", 20.0f, [&] {
                // He walks from -25 to -8 at 1 m/s, 17 of the 20 seconds, and so ends 8 m from
                // where the deer was spawned.
                if (m_player.player.position.z < -8.0f)
                    m_player.player.position.z += kSceneFrame;
                m_population.CaptureAgentState(*entry);
                woke = woke || !tired();
                // Counts only after the flag has been down. In the frame in which it falls both
                // tests see it down, so that frame cannot set this.
                tiredAgain = tiredAgain || (woke && tired());
            });
            EXPECT_TRUE(woke);
            EXPECT_FALSE(tiredAgain) << "not tired again this period";
            EXPECT_NE(std::string(RunningAction(*animal.agent)), "CAction_AnimalSleep");
            EXPECT_NE(entry->GetActivityCode(), CPopulationAnimal::kActivityResting);
            // Taken away again, or the next case would start with a threat beside it.
            m_player.present = false;
        }
        Despawn(animal);
        // Emptied after the despawn, so the next animal is the only one and the destructor does
        // not meet this one again.
        m_animals.clear();
    }
}

// The capsule that stands in for a body without a ragdoll leaves the world
// while the deer holds one, so shots strike the ragdoll; it comes back when
// the ragdoll goes.
TEST_F(AnimalScene, TheCapsuleIsOutOfTheWorldWhileTheDeerHoldsARagdoll)
{
    // One ragdoll is enough, as a single deer asks for it.
    LoadDeerRagdolls(1);
    SSceneAnimal& deer = Spawn(CVector3f(0.0f, kSceneGround, 0.0f));
    ASSERT_TRUE(deer.body);
    // After one frame the capsule must be in the physics world, which is the state the scene
    // starts from.
    Frame();
    const std::shared_ptr<CPfxRigidBody> capsule = deer.body->GetProxyBody();
    ASSERT_TRUE(capsule);
    EXPECT_TRUE(capsule->IsInWorld());
    // The first argument names the request; the same number withdraws it further down.
    ASSERT_TRUE(deer.body->AcquireRagdollFor(1u, 1));
    const std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll = deer.body->GetBase().GetRagdollInstance();
    ASSERT_TRUE(ragdoll);
    EXPECT_TRUE(ragdoll->IsInWorld());
    EXPECT_FALSE(capsule->IsInWorld());
    // A whole character frame with the ragdoll held must not put the capsule back.
    Frame();
    EXPECT_FALSE(capsule->IsInWorld()) << "the frame leaves it out";
    deer.body->WithdrawRagdollRequest(1u);
    EXPECT_FALSE(deer.body->GetBase().GetRagdollInstance());
    // No frame runs in between, so the swap has to be complete when the call returns.
    EXPECT_TRUE(capsule->IsInWorld());
}

// A dead deer's frozen, capped ragdoll goes back to the pool when the body
// leaves the world, and the next deer takes it as a fresh one; a teleported
// deer's ragdoll goes along.
TEST_F(AnimalScene, ADeactivatedCorpseGivesItsRagdollBackFreshForTheNextDeer)
{
    // Exactly one ragdoll, so the second deer can only get the one that the first gave back.
    const uint32_t deerRagdolls = LoadDeerRagdolls(1);
    const NAnimationSystem::CRagdollPool& pool = m_animations.GetRagdollPool();
    // Set before the spawn, which applies the type to the body. The values differ from the default
    // limit, so the reset further down can be seen.
    m_type.ragdollMaxLinearVelocity = 12.0f;
    m_type.ragdollMaxAngularVelocity = 3.0f;
    auto population = std::make_unique<CAnimalPopulation>(m_population, 1, m_type, 1, 0, "",
                                                          std::vector<SPaperDollShare>{},
                                                          std::vector<SPaperDollShare>{});
    CPopulationAnimal* entry = population->GetAnimals()[0].get();
    m_population.AdoptPopulation(std::move(population));
    SSceneAnimal& first = Spawn(CVector3f(0.0f, kSceneGround, 0.0f), entry);
    ASSERT_TRUE(first.body);
    ASSERT_TRUE(first.body->AcquireRagdollFor(1u, 1));
    // Held to the end of the test, so the same object can be examined in the pool and recognised
    // with the second deer.
    const std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll = first.body->GetBase().GetRagdollInstance();
    ASSERT_TRUE(ragdoll);
    EXPECT_EQ(pool.CountFree(deerRagdolls), 0u);
    first.body->TakeDamage(1000.0f, 0, nullptr);
    // Waits at most 200 frames, 10 s of scene time, for the corpse to come to rest and freeze.
    for (int frame = 0; frame < 200 && !first.body->IsCorpseFrozen(); ++frame)
        Frame();
    ASSERT_TRUE(first.body->IsCorpseFrozen());
    float linear = 0.0f, angular = 0.0f;
    ASSERT_TRUE(ragdoll->GetVelocityLimits(linear, angular));
    EXPECT_FLOAT_EQ(linear, 12.0f);
    EXPECT_FLOAT_EQ(angular, 3.0f);
    // This and the two limits are the traces of its first use that the next owner must not find.
    EXPECT_TRUE(ragdoll->IsFixed());

    // Deactivating must clear the body's side, its ragdoll and the frozen mark, as well as return
    // the ragdoll to the pool and take it out of the physics world.
    first.body->Deactivate();
    EXPECT_FALSE(first.body->GetBase().GetRagdollInstance());
    EXPECT_FALSE(first.body->IsCorpseFrozen());
    EXPECT_EQ(pool.CountFree(deerRagdolls), 1u) << "back in the pool";
    EXPECT_FALSE(ragdoll->IsInWorld());
    // Had the ragdoll been returned twice, the pool would count two free where only one exists.
    first.body->Deactivate();
    EXPECT_EQ(pool.CountFree(deerRagdolls), 1u) << "a second deactivation gives nothing more";

    // The list may move its elements here, so the reference to the first animal is not used after
    // this line.
    SSceneAnimal& second = Spawn(CVector3f(10.0f, kSceneGround, 0.0f));
    ASSERT_TRUE(second.body);
    ASSERT_TRUE(second.body->AcquireRagdollFor(1u, 1));
    // The same object as before, so the checks below show what taking it from the pool has reset:
    // it can move again and has the default limits.
    ASSERT_EQ(second.body->GetBase().GetRagdollInstance(), ragdoll);
    EXPECT_FALSE(ragdoll->IsFixed());
    ASSERT_TRUE(ragdoll->GetVelocityLimits(linear, angular));
    EXPECT_FLOAT_EQ(linear, CAnimalCharacter::kRagdollVelocityLimit);
    EXPECT_FLOAT_EQ(angular, CAnimalCharacter::kRagdollVelocityLimit);

    const CVector3f away(40.0f, kSceneGround, 30.0f);
    // No frame follows, so the teleport itself has to move the ragdoll.
    second.body->Teleport(away);
    CVector3f root;
    ASSERT_TRUE(ragdoll->GetRootPosition(root));
    // Compares x and z only, as the root's height above the ground depends on the pose.
    EXPECT_LT(std::hypot(root.x - away.x, root.z - away.z), 1.0f) << "the ragdoll stands at the new place";
}
