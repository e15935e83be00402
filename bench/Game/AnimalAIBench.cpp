// The animals' AI at the scale of a busy hunt: 100 deer of the sample team
// (every sense, goal and action of the game) among 200 trees on free
// navigation patches, with a player walking a circle through them, for 600
// AI updates. Printed: the mean and 99th-percentile cost per frame and per
// animal, the shares of the plan searches, ray casts and main-thread path
// jobs against their budgets (as the AI update times its own parts), and
// the room left in the AI object and container pools. The bodies are not
// animated: only the AI's own work is measured.
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/ActionPlanner.h"
#include "AI/PlanningAgent.h"
#include "AI/RaycastScheduler.h"
#include "AI/TerrainTests.h"
#include "AIPatchTool.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/AIPatchManager.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AI/AITeam.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/Character/AgentBody.h"
#include "GameSystem/Game.h"
#include "SampleAI.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The flat ground height. Trees, animals and the player are all placed at it, so nothing starts
// above or below the terrain.
constexpr float kBenchGround = 210.0f;
constexpr float kBenchFrame = 1.0f / 30.0f;
constexpr int kBenchAnimals = 100;
constexpr int kBenchTrees = 200;
// At 1/30 s per update this simulates 20 seconds.
constexpr int kBenchUpdates = 600;

class CBenchAnimalTerrain final : public IAITerrain
{
public:
    float GetTerrainHeight(const CVector3f&) const override { return kBenchGround; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
};

// Gives the steering probes trees and flat ground, but no models and no other characters, and a
// random value of 0 every time. It keeps a reference to the terrain, which must outlive it.
class CBenchProbeWorld final : public NSteeringProbes::IProbeWorld
{
public:
    explicit CBenchProbeWorld(const IAITerrain& ground) : m_terrain(ground) {}
    const IAITerrain& GetTerrain() const override { return m_terrain; }
    void ForEachTree(const CVector3f& boxMin, const CVector3f& boxMax,
                     const std::function<bool(const NSteeringProbes::STree&)>& visit) const override
    {
        // Every query scans the whole list, and that cost is part of the measured AI time. Only x
        // and z are compared, with the edges counted as inside. visit runs last in the condition,
        // so it sees only trees in the box, and its returning false ends the search.
        for (const NSteeringProbes::STree& tree : trees)
            if (tree.position.x >= boxMin.x && tree.position.x <= boxMax.x && tree.position.z >= boxMin.z &&
                tree.position.z <= boxMax.z && !visit(tree))
                return;
    }
    void ForEachModel(const CVector3f&, float,
                      const std::function<void(const NSteeringProbes::SModelSphere&)>&) const override
    {
    }
    void ForEachCharacter(const std::function<void(const NSteeringProbes::SCharacter&)>&) const override {}
    int Random() const override { return 0; }

    std::vector<NSteeringProbes::STree> trees;

private:
    const IAITerrain& m_terrain;
};

// The animals' view of the world. The benchmark loop writes player and frame before each update;
// the methods only hand them out. The camera is reported at the player's position, and no box is
// ever visible.
class CBenchAnimalWorld final : public IAnimalWorld
{
public:
    const IAITerrain& GetTerrain() const override { return terrain; }
    const NSteeringProbes::IProbeWorld& GetProbeWorld() const override { return probes; }
    CAIPatchManager* GetPatchManager() const override { return patches; }
    bool GetCameraPosition(CVector3f& out) const override
    {
        out = player;
        return true;
    }
    bool IsBoxVisible(const CVector3f&, const CVector3f&) const override { return false; }
    bool GetPlayerPosition(CVector3f& out) const override
    {
        out = player;
        return true;
    }
    std::string GetMaterialName(int32_t) const override { return "Grass"; }
    float GetClockFrameTime() const override { return kBenchFrame; }
    bool IsRunning() const override { return true; }
    uint32_t GetFrameCounter() const override { return frame; }
    CRandom& GetSharedRandom() const override { return random; }

    CBenchAnimalTerrain terrain;
    // Bound to the terrain member above, so that one must stay declared first. A copy of this
    // object would still refer to the original's terrain, so pass it by reference only.
    CBenchProbeWorld probes{terrain};
    // Null until the navigation patches have been inserted and updated.
    CAIPatchManager* patches = nullptr;
    CVector3f player;
    uint32_t frame = 0;
    // Mutable because GetSharedRandom is const but hands out a generator that callers advance.
    mutable CRandom random;
};

// The threat side of the player, read by the threatened senses and the avoid actions. Wind is
// constant, there is no rain and no ray is blocked, so the trees do not hide the player from
// anything that asks here. Time stands still unless the benchmark loop sets milliseconds.
class CBenchPlayer final : public IThreatWorld
{
public:
    bool GetPlayer(SThreatPlayer& out) const override
    {
        out = player;
        return true;
    }
    CVector3f GetWind() const override { return CVector3f(1.0f, 0.0f, 0.0f); }
    void GetRain(float& intensity, float& zoneFactor) const override { intensity = zoneFactor = 0.0f; }
    bool GetCameraPosition(CVector3f& out) const override
    {
        out = player.position;
        return true;
    }
    bool IsRayBlocked(const CVector3f&, const CVector3f&, float) const override { return false; }
    uint32_t GetClockMilliseconds() const override { return milliseconds; }
    bool GetLastHitMilliseconds(const NVumAI::CAgent&, uint32_t&) const override { return false; }
    uint8_t GetGameZone(const CVector3f&) const override { return 0; }
    void OnAnimalDefensive(const CAnimalCharacter&) const override {}

    SThreatPlayer player;
    uint32_t milliseconds = 0;
};

// Makes the bodies for the team's agents. CreateBody takes no position, so the caller sets next
// before each agent is created. The world and the animal type are held by reference and must
// outlive this object.
class CBenchBodies final : public IAgentBodyMaker
{
public:
    CBenchBodies(const IAnimalWorld& world, const CAnimalType& type) : m_world(world), m_type(type) {}
    std::shared_ptr<IAgentBody> CreateBody(SAgentCharacterData&, int32_t) override
    {
        SAnimalDescription description;
        description.info.characterKind = 1;
        description.info.health = 100.0f;
        description.info.modelFile.clear();
        auto body = std::make_shared<CAnimalCharacter>(description, m_world);
        CreateAnimalComponents(description, *body);
        body->ApplyAnimalType(m_type);
        body->SetSoundHost(nullptr);
        body->Teleport(next);
        // The shared pointer kept here lets a body outlive its agent. The list also gives the
        // animal count for the report and the bodies to detach at the end.
        bodies.push_back(body);
        return body;
    }
    // Nothing to do: there is no scene for the bodies to enter.
    void AddToWorld(IAgentBody&) override {}
    void RemoveFromWorld(IAgentBody&) override {}

    CVector3f next;
    std::vector<std::shared_ptr<CAnimalCharacter>> bodies;

private:
    const IAnimalWorld& m_world;
    const CAnimalType& m_type;
};

// Bytes a pool still hands out, in 4 KB blocks, taken back at once.
size_t FreeBytes(void* (*allocate)(size_t), NVumAI::EMemPool pool)
{
    // The result is a lower bound, since free pieces smaller than a block are not counted. Three
    // blocks give 12288 bytes, or 12 KB.
    constexpr size_t kBlock = 4096;
    std::vector<void*> taken;
    const int fallbacks = NVumAI::MemGetHeapFallbackCount(pool);
    while (true)
    {
        void* block = allocate(kBlock);
        if (!block)
            break;
        // A changed fallback count means the block came from the heap because the pool had no
        // room, so it is given back uncounted and the search ends.
        if (NVumAI::MemGetHeapFallbackCount(pool) != fallbacks)
        {
            NVumAI::MemFree(block);
            break;
        }
        taken.push_back(block);
    }
    for (void* block : taken)
        NVumAI::MemFree(block, pool);
    return taken.size() * kBlock;
}

// Takes the values by copy because it sorts them, while the caller's list stays in update order.
// An empty list gives 0.
double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // For 600 values and a share of 0.99 the index is 594, so five values lie above the result.
    // The limit keeps a share of 1 on the last element.
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Builds the whole world, runs the updates, prints the report and tears everything down within one
// benchmark iteration. The time the library shows therefore includes set-up and teardown; the
// per-frame figures come from the function's own clock readings and are passed on as counters.
void AnimalAIUpdates(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The pools are started before any AI object exists. The inner block makes sure that all
        // of these objects are destroyed before MemShutdown.
        NVumAI::MemStartup();
        {
            CEventSystem events;
            // The instances point at locals of this block, so they are cleared again before the
            // block ends.
            CEventSystem::SetInstance(&events);
            CAISystemXk3 ai;
            NVumAI::CAISystem::SetInstance(&ai);
            NAITeam::CAITeamManager teams;
            NAITeam::CAITeamManager::SetInstance(&teams);

            CBenchAnimalWorld world;
            CAIPatchManager patches(&world.terrain);
            patches.SetReserve(1);
            // Four neighbouring patches are inserted first; the single Update around the origin
            // follows. The update loop below never updates the patches again, so that cost is not
            // in the figures.
            for (int pz = 31; pz <= 32; ++pz)
                for (int px = 31; px <= 32; ++px)
                {
                    const std::string bytes = NAIPatchTool::CPatchImage().ToBytes(px, pz);
                    patches.InsertPatch(px, pz, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                }
            patches.Update(CVector3f(0.0f, kBenchGround, 0.0f));
            world.patches = &patches;
            // The fixed seed repeats the layout from run to run. Trees and animals draw from the
            // same generator, trees first, so changing the number of trees also moves the animals.
            std::mt19937 random(17);
            std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
            for (int i = 0; i < kBenchTrees; ++i)
            {
                NSteeringProbes::STree tree;
                tree.position = CVector3f(spread(random), kBenchGround, spread(random));
                tree.trunkRadius = 0.3f;
                tree.top = 12.0f;
                // Starts at 1, so each tree has its own identity and none is 0.
                tree.identity = uintptr_t(i + 1);
                world.probes.trees.push_back(tree);
            }

            // Filled in before the first agent is created, because CreateBody applies it to each
            // body as it is made.
            CAnimalType type;
            type.steeringSenseWidth = 1.0f;
            type.unchangedTimeWalk = 5.0f;
            type.unchangedTimeRun = 5.0f;
            type.noAvoidTimeWalk = 2.0f;
            type.noAvoidTimeRun = 2.0f;
            type.maxWaterDepth = 0.5f;
            type.maxWaterDepthIdle = 0.2f;
            type.newStrollTime = 15.0f;
            type.animalClass = CAnimalType::E_CLASS_QUADRUPED;
            CBenchPlayer player;
            CBenchBodies bodies(world, type);
            const std::string file = NSampleData::SampleAnimalTeamFile();
            const auto resource = teams.AddTeamResource("animal.aiteam", file.data(), uint32_t(file.size()));
            // deer below is a reference into this tree, so root has to stay alive while agents are
            // being created.
            const std::shared_ptr<CPropertyContainer> root = NAITeam::ParseTeamResource(resource.get());
            if (!root)
            {
                state.SkipWithError("the sample team file does not parse");
                break;
            }
            const CPropertyContainer& deer = root->GetChild(CPropertyContainer::MakeKey("team"))
                                                 .GetChild(CPropertyContainer::MakeKey("deer"));
            NAITeam::CAITeam team(&bodies);
            team.CreateWorldSimTeam();
            for (int i = 0; i < kBenchAnimals; ++i)
            {
                // Must come before CreateTeamAgent: the body is teleported to this position when
                // it is made.
                bodies.next = CVector3f(spread(random), kBenchGround, spread(random));
                std::shared_ptr<NAITeam::CAIAgent> agent =
                    team.CreateTeamAgent(deer, NAITeam::SAITeamAgentStrings(), NAITeam::SAITeamAgentSetup());
                if (!agent)
                    continue;
                // The senses and actions get the benchmark's player before the agent is activated,
                // so an active agent already has its threat world. The IsKindOf test is what makes
                // the static_cast valid; null senses are passed over.
                for (const auto& sense : agent->planningAgent->GetSenses())
                    if (sense && sense->IsKindOf(CThreatenedSense::StaticClassId()))
                        static_cast<CThreatenedSense&>(*sense).SetThreatWorld(player);
                // An agent may have no planner, and a pool entry may have no action; both are
                // skipped.
                if (NVumAI::CActionPlanner* planner = agent->planningAgent->GetPlanner())
                    for (const auto& entry : planner->GetActionPool().GetEntries())
                        if (entry.action && entry.action->IsKindOf(CAction_AnimalAvoid::StaticClassId()))
                            static_cast<CAction_AnimalAvoid&>(*entry.action).SetThreatWorld(player);
                team.ActivateTeamAgent(*agent);
            }

            using TClock = std::chrono::steady_clock;
            const auto micros = [](TClock::time_point a, TClock::time_point b) {
                return std::chrono::duration<double, std::micro>(b - a).count();
            };
            // One value per update goes into each list, all in microseconds.
            std::vector<double> total, plans, rays, paths;
            for (int update = 0; update < kBenchUpdates; ++update)
            {
                // The player walks a 60 m circle through the herd.
                const float angle = 0.01f * float(update);
                // Each update turns the player by 0.01 radians, a step of 0.6 m on this circle.
                // 600 updates cover 6 of the 6.28 radians, so the path does not quite close. The
                // speed is a fixed value, not derived from the step.
                player.player.position = CVector3f(60.0f * std::cos(angle), kBenchGround, 60.0f * std::sin(angle));
                player.player.speed = 1.5f;
                // Computed from the update number rather than summed, so rounding errors do not
                // build up. Update 90 gives about 3000 ms.
                player.milliseconds = uint32_t(float(update) * kBenchFrame * 1000.0f);
                // The world and the threat side each hold a player position. Both are set before
                // ai.Update so that they agree within a frame.
                world.player = player.player.position;
                ++world.frame;
                // The whole update; its parts as the update itself timed them.
                const auto start = TClock::now();
                // The AI system runs first, then the team's agents; the total covers both.
                ai.Update(kBenchFrame);
                team.UpdateAgents(kBenchFrame);
                const auto end = TClock::now();
                // This is a reference to the system's own record, so the values are copied into
                // the lists before the next update.
                const NVumAI::CAISystem::SUpdateTimes& parts = ai.GetLastUpdateTimes();
                plans.push_back(parts.planning);
                rays.push_back(parts.raycasts);
                paths.push_back(parts.localPathfinding);
                total.push_back(micros(start, end));
            }
            const auto mean = [](const std::vector<double>& values) {
                double sum = 0.0;
                for (double value : values)
                    sum += value;
                return values.empty() ? 0.0 : sum / double(values.size());
            };
            // The number of bodies made, not kBenchAnimals, because agents that could not be
            // created are skipped above. The per-animal figures divide by it.
            const double animals = double(bodies.bodies.size());
            std::printf("animal AI, %.0f deer, %d trees, %d updates\n", animals, kBenchTrees, kBenchUpdates);
            std::printf("  per frame: mean %.1f us, p99 %.1f us; per animal: mean %.2f us, p99 %.2f us\n",
                        mean(total), Percentile(total, 0.99), mean(total) / animals,
                        Percentile(total, 0.99) / animals);
            // Pairs each list with its budget in microseconds. The first two budgets follow the
            // AI's own constants; the third is a number written here and has to be changed by
            // hand.
            const struct
            {
                const char* name;
                const std::vector<double>* values;
                double budget;
            } shares[] = {{"plan searches", &plans, double(NVumAI::CAISystem::kPlanningBudgetUs)},
                          {"ray casts", &rays, double(CAISystemXk3::kRaycastBudgetUs)},
                          {"main-thread path jobs", &paths, 2000.0}};
            for (const auto& share : shares)
                std::printf("  %-22s mean %7.1f us (%5.1f%% of %4.0f us), p99 %7.1f us (%5.1f%%)\n", share.name,
                            mean(*share.values), 100.0 * mean(*share.values) / share.budget, share.budget,
                            Percentile(*share.values, 0.99),
                            100.0 * Percentile(*share.values, 0.99) / share.budget);
            // Taken while the agents are still alive, so it shows the room left beside the full
            // herd at the end of the run, not the lowest point during it.
            std::printf("  free in the AI pools: objects %zu KB of %zu KB, containers %zu KB of %zu KB\n",
                        FreeBytes(&NVumAI::MemAlloc, NVumAI::EMemPool::Object) / 1024,
                        NVumAI::kMemObjectPoolSize / 1024,
                        FreeBytes(&NVumAI::MemAllocContainer, NVumAI::EMemPool::Container) / 1024,
                        NVumAI::kMemContainerPoolSize / 1024);
            state.counters["frame_us"] = mean(total);
            state.counters["animal_us"] = mean(total) / animals;

            // Teardown runs against the order of set-up: agents are deactivated, bodies detached,
            // the team structure destroyed, and only then are the instances cleared.
            for (const auto& agent : team.GetAgents())
                team.DeactivateTeamAgent(*agent);
            // The body maker still holds the bodies after the team is gone, so their avatars are
            // unset before the team structure is destroyed.
            for (const auto& body : bodies.bodies)
                body->SetAvatar(nullptr);
            team.DestroyTeamStructure();
            NAITeam::CAITeamManager::SetInstance(nullptr);
            NVumAI::CAISystem::SetInstance(nullptr);
            CEventSystem::SetInstance(nullptr);
        }
        // Reached after the block above has closed, when the AI system, team and bodies have been
        // destroyed.
        NVumAI::MemShutdown();
    }
}
// Fixed at one iteration, since one already contains 600 updates. Left to itself the library would
// choose the count, and the report would print once per iteration.
BENCHMARK(AnimalAIUpdates)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
