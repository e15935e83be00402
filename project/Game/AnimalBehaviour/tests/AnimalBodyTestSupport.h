/*
 * Stands in for the game around an animal body, with a computed ground, lists of trees and models,
 * and plain fields that answer the body's questions about camera, player, clock and materials. A
 * test writes those fields and the body reads them back through the world interfaces as it
 * updates. The rig adds the AI side: its constructor registers the event and AI systems as global
 * instances, MakeAnimal then builds the body, links it to the avatar, and makes the agent and its
 * steering. The destructor takes this apart again. As the instances are global, two rigs must not
 * be alive at once.
 */
#pragma once
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/Factory.h"
#include "AI/PlanningAgent.h"
#include "AI/TerrainTests.h"
#include "Base/Clock.h"
#include "Base/EventSystem.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AnimalBehaviour/AIAnimalSteering.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/Character/AgentAvatar.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputActionMap.h"
#include "Graphics/DebugDraw.h"
#include "TestSupport/Diagnostics.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Named, not anonymous: fixtures hold these.
namespace NAnimalBodyTest
{
// Ground at 210 m unless a height function is given.
class CFunctionTerrain final : public IAITerrain
{
public:
    std::function<float(float, float)> height;
    float GetTerrainHeight(const CVector3f& p) const override { return height ? height(p.x, p.z) : 210.0f; }
    // Central differences over 0.1 m in x and z give the slope, and the normal leans against it.
    // Flat ground gives (0, 1, 0); a height of 0.1 * x gives (-0.1, 1, 0) before it is normalised.
    // Since it samples GetTerrainHeight, a height function set by a test shapes the normals too.
    CVector3f GetTerrainNormal(const CVector3f& p) const override
    {
        const float e = 0.05f;
        const float hx =
            GetTerrainHeight(CVector3f(p.x + e, 0, p.z)) - GetTerrainHeight(CVector3f(p.x - e, 0, p.z));
        const float hz =
            GetTerrainHeight(CVector3f(p.x, 0, p.z + e)) - GetTerrainHeight(CVector3f(p.x, 0, p.z - e));
        CVector3f n(-hx / (2 * e), 1.0f, -hz / (2 * e));
        n.Normalize();
        return n;
    }
};

// Feeds the steering probes from two lists that a test fills. It keeps a reference to the ground,
// so the terrain must outlive it.
class CTestProbeWorld final : public NSteeringProbes::IProbeWorld
{
public:
    explicit CTestProbeWorld(const IAITerrain& ground) : terrain(ground) {}
    const IAITerrain& GetTerrain() const override { return terrain; }
    void ForEachTree(const CVector3f& boxMin, const CVector3f& boxMax,
                     const std::function<bool(const NSteeringProbes::STree&)>& visit) const override
    {
        // The box is tested in x and z only, edges included, so a tree counts whatever its height.
        // The visitor is called last in the condition, hence only for trees inside the box, and
        // its false ends the walk.
        for (const NSteeringProbes::STree& tree : trees)
            if (tree.position.x >= boxMin.x && tree.position.x <= boxMax.x && tree.position.z >= boxMin.z &&
                tree.position.z <= boxMax.z && !visit(tree))
                return;
    }
    // The sphere asked for is ignored and the whole list is passed on, so a model placed far away
    // still reaches the visitor.
    void ForEachModel(const CVector3f&, float,
                      const std::function<void(const NSteeringProbes::SModelSphere&)>& visit) const override
    {
        for (const NSteeringProbes::SModelSphere& model : models)
            visit(model);
    }
    void ForEachCharacter(const std::function<void(const NSteeringProbes::SCharacter&)>&) const override {}
    // A constant keeps probe results the same from run to run.
    int Random() const override { return 0; }

    const IAITerrain& terrain;
    std::vector<NSteeringProbes::STree> trees;
    std::vector<NSteeringProbes::SModelSphere> models;
};

class CTestAnimalWorld final : public IAnimalWorld
{
public:
    const IAITerrain& GetTerrain() const override { return terrain; }
    const NSteeringProbes::IProbeWorld& GetProbeWorld() const override { return probes; }
    CAIPatchManager* GetPatchManager() const override { return patches; }
    bool GetCameraPosition(CVector3f& out) const override
    {
        // The position is written even when there is no camera, so only the return value tells
        // whether it counts. GetPlayerPosition works the same way.
        out = camera;
        return hasCamera;
    }
    // The box itself is not looked at: without a camera nothing is visible, and with one
    // boxVisible decides for any box.
    bool IsBoxVisible(const CVector3f&, const CVector3f&) const override { return hasCamera && boxVisible; }
    bool GetPlayerPosition(CVector3f& out) const override
    {
        out = player;
        return hasPlayer;
    }
    std::string GetMaterialName(int32_t material) const override
    {
        const auto found = materials.find(material);
        // An id that is missing from the map yields an empty name.
        return found == materials.end() ? std::string() : found->second;
    }
    int32_t GetGroundMaterial(const CVector3f&) const override { return groundMaterial; }
    // While paused, frameTime is left out of account and the engine's own paused value is
    // returned, so code that compares against that constant sees a real pause.
    float GetClockFrameTime() const override { return paused ? Base::kPausedFrameTime : frameTime; }
    bool IsRunning() const override { return running; }
    uint32_t GetFrameCounter() const override { return frameCounter; }
    CRandom& GetSharedRandom() const override { return random; }
    void PlayEffect(const SAnimalEffect& effect) const override { effects.push_back(effect); }
    bool IsPlayerInShootingArea() const override { return shootingArea; }
    bool IsPlayerChargeable() const override { return chargeable; }
    NGraphicsEngine::IDebugDrawer& GetDebugDrawer() const override
    {
        return debugDrawer ? *debugDrawer : IAnimalWorld::GetDebugDrawer();
    }

    CFunctionTerrain terrain;
    NGraphicsEngine::IDebugDrawer* debugDrawer = nullptr;
    // Mutable because PlayEffect is const in the interface; the effects pile up here in the order
    // they were played.
    mutable std::vector<SAnimalEffect> effects;
    bool shootingArea = false;
    bool chargeable = true;
    // Declared after terrain, so the ground is already constructed when the probe world binds its
    // reference to it.
    CTestProbeWorld probes{terrain};
    CAIPatchManager* patches = nullptr;
    bool hasCamera = false;
    bool boxVisible = true;
    CVector3f camera;
    bool hasPlayer = false;
    CVector3f player;
    std::map<int32_t, std::string> materials;
    int32_t groundMaterial = -1;
    float frameTime = 0.1f;
    bool paused = false;
    bool running = true;
    uint32_t frameCounter = 0;
    mutable CRandom random;
};

// The game clock at a time the test sets; the game's avatar stamps its hits
// with it.
class CSetClock final : public Base::CClock
{
public:
    // Construction alone installs the clock, and destruction leaves no clock at all instead of
    // putting an earlier one back. Two of them must therefore not overlap.
    CSetClock() { Base::CClock::SetInstance(this); }
    ~CSetClock() override { Base::CClock::SetInstance(nullptr); }
    // A copy would clear the global instance when it died, while the first clock was still in use.
    CSetClock(const CSetClock&) = delete;
    CSetClock& operator=(const CSetClock&) = delete;
    uint32_t GetTimeMs() override { return milliseconds; }
    uint32_t milliseconds = 0;
};

// An animal of the kind (a deer by default) with 100 health and no model.
inline SAnimalDescription DeerDescription(int32_t kind = 1)
{
    SAnimalDescription description;
    description.info.characterKind = kind;
    description.info.health = 100.0f;
    description.info.modelFile.clear();
    return description;
}

// The AI system with the game's factory objects, and one animal agent whose
// avatar links it to a body in the test world.
class CAnimalAgentRig
{
public:
    CAnimalAgentRig()
    {
        // The AI memory comes up before any AI object is made, and the AI system is registered as
        // soon as it exists. The destructor runs through these steps backwards.
        NVumAI::MemStartup();
        CEventSystem::SetInstance(&events);
        ai = std::make_unique<CAISystemXk3>();
        NVumAI::CAISystem::SetInstance(ai.get());
        // MakeAnimal hands these values to the body through ApplyAnimalType, so a test that needs
        // others changes them before that call.
        type.steeringSenseWidth = 1.0f;
        type.unchangedTimeWalk = 5.0f;
        type.unchangedTimeRun = 5.0f;
        type.noAvoidTimeWalk = 2.0f;
        type.noAvoidTimeRun = 2.0f;
        type.maxWaterDepth = 0.5f;
        type.maxWaterDepthIdle = 0.2f;
        type.newStrollTime = 15.0f;
        type.animalClass = CAnimalType::E_CLASS_QUADRUPED;
    }
    ~CAnimalAgentRig()
    {
        // The agent goes first, as it points to the avatar and was made with the scheduler and
        // factory of the AI system. Then body and avatar let go of each other before the body is
        // released. The body is null if the test never called MakeAnimal.
        agent.reset();
        if (body)
            body->SetAvatar(nullptr);
        avatar.SetCharacter(nullptr);
        body.reset();
        NVumAI::CAISystem::SetInstance(nullptr);
        ai.reset();
        CEventSystem::SetInstance(nullptr);
        NVumAI::MemShutdown();
    }
    CAnimalAgentRig(const CAnimalAgentRig&) = delete;
    CAnimalAgentRig& operator=(const CAnimalAgentRig&) = delete;

    // A deer at the position facing -z, with the steering made, set up and active.
    template <class TBody = CAnimalCharacter> void MakeAnimal(const CVector3f& position)
    {
        const SAnimalDescription description = DeerDescription();
        body = std::make_shared<TBody>(description, world);
        CreateAnimalComponents(description, *body);
        body->ApplyAnimalType(type);
        body->Teleport(position);
        body->SetSoundHost(nullptr);
        // The link has two sides, the avatar's pointer to the body and the body's to the avatar;
        // the destructor clears both.
        avatar.SetBody(body.get());
        body->LinkAvatar(avatar);
        agent = std::make_unique<NVumAI::CPlanningAgent>(ai->GetPlanningScheduler(), ai->GetFactory());
        agent->SetAvatar(&avatar);
        std::shared_ptr<CRtti> made =
            NVumAI::CreateFromFactory(ai->GetFactory(), NVumAI::TFactoryKey("CAIAnimalSteering"));
        // The cast is unchecked and relies on the factory key above naming this very class. The
        // agent and the rig then share the one component.
        steering = std::static_pointer_cast<CAIAnimalSteering>(made);
        agent->AddComponent(made);
        steering->Init(*agent);
        steering->Activate(*agent);
    }
    void SetTarget(const CVector3f& target)
    {
        // Needs the agent, so MakeAnimal must have run.
        agent->GetBlackboard().SetVector(NVumAI::TFactoryKey("Desired_AtPosition"), target, 0.0f);
    }
    float Pressed(unsigned action)
    {
        Input::SActionState* state = avatar.GetInputActionMap()->GetActionState(action, 0);
        // An action without a state and one that is not pressed both read as 0.
        return state && state->pressed ? state->value : 0.0f;
    }
    // Tests the sum of the four, so a pressed action with the value 0 does not count, and the
    // values are taken not to be negative.
    bool AnyPressed() { return Pressed(10) + Pressed(11) + Pressed(12) + Pressed(13) > 0.0f; }

    NTest::CDiagnostics diagnostics;
    CEventSystem events;
    // Held by pointer because a plain member would be built before the constructor body has
    // started the AI memory.
    std::unique_ptr<CAISystemXk3> ai;
    // Stands before the body, which was built on it, so it is destroyed after the body.
    CTestAnimalWorld world;
    CAnimalType type;
    CAgentAvatar avatar;
    std::shared_ptr<CAnimalCharacter> body;
    std::unique_ptr<NVumAI::CPlanningAgent> agent;
    std::shared_ptr<CAIAnimalSteering> steering;
};
} // namespace NAnimalBodyTest
