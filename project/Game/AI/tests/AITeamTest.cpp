/*
 * Exercises the team layer that turns parsed team files into agents, and the animal spawner that
 * works through such a team. Fakes replace the body maker, the sound events and the position
 * probe, and they record their arguments so that tests can compare counts, values and order. The
 * usual path is that TeamFileBytes is added to the manager, parsed into a property tree, and one
 * type node from that tree goes to CreateTeamAgent. The AI system, team manager and path manager
 * are reached through global instances, which the fixtures install and clear again. Tests that
 * create a team structure destroy it before the AI system goes down.
 */
#include "Game/AI/AITeam.h"
#include "AI/AIMemory.h"
#include "AI/AutoUpdate.h"
#include "AI/Blackboard.h"
#include "AI/PlanningAgent.h"
#include "AI/TeamStructure.h"
#include "Base/Hash.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AI/AgentSpawnParams.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/Character/AgentAvatar.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/World/GameWorld.h"
#include "Graphics/PDManager.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Resources/SarcFile.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/AsyncIo.h"

#include "Graphics/DebugDraw.h"

#include <gtest/gtest.h>

#include <array>

#include <memory>
#include <string>
#include <vector>

namespace NAITeamTest
{
using NAITeam::CAIAgent;
using NAITeam::CAITeam;
using NAITeam::CAITeamManager;
using NAITeam::SAITeamAgentSetup;
using NAITeam::SAITeamAgentStrings;

// Containers are addressed by a key made from the name, so the code that writes the team file and
// the code that reads it must both go through the same conversion.
uint32_t TeamTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Counts the calls a team makes on a body instead of acting on them. It stands for no game object,
// and the linked avatar is kept as a plain pointer that the body doesn't own.
class CFakeBody final : public IAgentBody
{
public:
    std::shared_ptr<CGameObject> GetGameObject() override { return nullptr; }
    void Activate() override { ++activations; }
    void Deactivate() override { ++deactivations; }
    void ResetBody() override { ++resets; }
    const CMatrix4f& GetWorldMatrix() const override { return matrix; }
    int32_t GetPlacementValue() const override { return placement; }
    void SetPlacementValue(int32_t value) override { placement = value; }
    void LinkAvatar(CAgentAvatar& linked) override { avatar = &linked; }

    CMatrix4f matrix;
    int activations = 0;
    int deactivations = 0;
    int resets = 0;
    int32_t placement = 0;
    CAgentAvatar* avatar = nullptr;
};

// Hands out fake bodies and keeps a shared reference to each, so their counters can still be read
// after the team has let an agent go.
class CFakeBodyMaker final : public IAgentBodyMaker
{
public:
    std::shared_ptr<IAgentBody> CreateBody(SAgentCharacterData& agent, int32_t bodyKind) override
    {
        // Copied before the kind is looked at, so a refused creation still leaves a record. The
        // description is dereferenced unchecked and must therefore be set.
        infos.push_back(*agent.description);
        datas.push_back(agent);
        // Kind 4 is what an untouched setup carries. After a refusal `infos` is one longer than
        // `bodies`, so an index into one no longer fits the other.
        if (bodyKind == 4)
            return nullptr;
        auto body = std::make_shared<CFakeBody>();
        bodies.push_back(body);
        return body;
    }
    void AddToWorld(IAgentBody&) override { ++added; }
    void RemoveFromWorld(IAgentBody&) override { ++removed; }

    std::vector<CCharacterInfo> infos;
    std::vector<SAgentCharacterData> datas;
    std::vector<std::shared_ptr<CFakeBody>> bodies;
    int added = 0;
    int removed = 0;
};

// Sits in an AI system as an auto update and answers the team's requests for sound events. It
// keeps the requested ranges and event names for the test to compare.
class CFakeSoundEvents final : public NVumAI::IAIAutoUpdate, public IAITeamSoundEvents
{
    RTTI_CLASS_IDENTITY("CAISoundEventSystem", NVumAI::IAIAutoUpdate)

public:
    void Update(const NVumAI::TAITeamStructures&, float) override {}
    // Returns the first member in list order that isn't `except`, whatever its distance; the range
    // is only recorded. An agent that is alone in its team gets null, so nobody is told.
    NVumAI::CPlanningAgent* FindNearbyAgent(const NVumAI::CAITeamStructure& team, const CVector3f&,
                                            float range, const NVumAI::CPlanningAgent* except) override
    {
        ranges.push_back(range);
        for (NVumAI::CPlanningAgent* member : team.GetMembers())
            if (member != except)
                return member;
        return nullptr;
    }
    void RequestSoundEvent(NVumAI::CPlanningAgent& agent, const char* eventId) override
    {
        events.emplace_back(eventId);
        heard = &agent;
    }

    std::vector<float> ranges;
    std::vector<std::string> events;
    NVumAI::CPlanningAgent* heard = nullptr;
};

// A team file: "deer" with its custom data, and a type without any.
std::string TeamFileBytes()
{
    // The tree goes from the root to "team", then the type name, then "CustomAgentData". The tests
    // walk the same path down to the type node and leave the last step to the team.
    CPropertyContainer root;
    CPropertyContainer& team = root.CreateChild(TeamTestKey("team"));
    CPropertyContainer& custom =
        team.CreateChild(TeamTestKey("deer")).CreateChild(TeamTestKey("CustomAgentData"));
    custom.SetInt(TeamTestKey("AgentTypeIndex"), 3);
    custom.SetString(TeamTestKey("Name"), "Deer");
    custom.SetFloat(TeamTestKey("Health"), 80.0f);
    // Comes back as `armor[3]` in the character info, where the agent test looks for 0.5.
    custom.SetFloat(TeamTestKey("Armor_FireDmg"), 0.5f);
    team.CreateChild(TeamTestKey("bare"));
    NTest::CMemoryWriteStream stream;
    // The binary form is what the manager is given. The tests for damaged files cut bytes off the
    // end of this same block.
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream,
                                                                                                      root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

// Brings up what a team needs around it: AI memory, the game's AI system and a team manager, the
// last two as the current instances.
class AITeam : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Memory starts before the AI system is built, and TearDown shuts it down only after that
        // system is gone. Objects made from it must not outlive a test.
        NVumAI::MemStartup();
        ai = std::make_unique<CAISystemXk3>();
        NVumAI::CAISystem::SetInstance(ai.get());
        CAITeamManager::SetInstance(&manager);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. Each global pointer is cleared before the object behind it is
        // destroyed, so none is left pointing at a dead one.
        CAITeamManager::SetInstance(nullptr);
        NVumAI::CAISystem::SetInstance(nullptr);
        ai.reset();
        NVumAI::MemShutdown();
    }

    std::shared_ptr<CPropertyContainer> ParsedTeam()
    {
        // Both the bytes and the resource end with this call, because only the temporary holds the
        // resource. The returned tree is used without them, and a later lookup of animal.aiteam
        // would find nothing.
        const std::string bytes = TeamFileBytes();
        return NAITeam::ParseTeamResource(
            manager.AddTeamResource("animal.aiteam", bytes.data(), uint32_t(bytes.size())).get());
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    NTest::CDiagnostics diagnostics;
    std::unique_ptr<CAISystemXk3> ai;
    CAITeamManager manager;
    CFakeBodyMaker bodies;
};

// A data folder with one doll file, a streamer and the path manager.
class AnimalSpawnerTest : public AITeam
{
protected:
    void SetUp() override
    {
        // The base goes first because the AI system must stand before anything here is used. A
        // failed ASSERT further down leaves SetUp early; gtest then skips the test body but still
        // runs TearDown.
        AITeam::SetUp();
        paths.SetMasterRoot(folder / "");
        CPathManager::SetInstance(&paths);
        streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
        CSarcWriter writer;
        std::string error, packed;
        // The archive holds a single text entry describing an object of class CDoll, just enough
        // for a doll to load.
        ASSERT_TRUE(writer.Add("doll.epe",
                               "<object name=\"doll\" type=\"CDoll\">\n"
                               "<value name=\"_class\" type=\"string\">CDoll</value>\n</object>\n",
                               error));
        ASSERT_TRUE(writer.BuildCompressed(packed, 6, error)) << error;
        // The file name is the doll's name with a "z" added. "deer_doll" is therefore found here,
        // while "missing_doll" has no file and fails to load.
        folder.Write("Entities/exported/cdoll/deer_dollz", packed);
    }
    void TearDown() override
    {
        CPathManager::SetInstance(nullptr);
        AITeam::TearDown();
    }

    // Frames until no type waits and no doll loads.
    bool Settle(CAnimalSpawner& spawner)
    {
        // The limit turns a load that never finishes into a false result instead of a hang. With a
        // sleep of one millisecond a frame it gives up after some twenty seconds or more.
        for (int frame = 0; frame < 20000; ++frame)
        {
            streamer.Update();
            // The second argument asks for an alertable wait. In the Win32 call of this name,
            // completion routines of asynchronous reads run on the waiting thread only during such
            // a wait.
            NPlatform::SleepEx(1, true);
            spawner.Update(0.0f);
            // Both conditions are needed: one speaks of dolls still loading, the other of types
            // that haven't been settled yet.
            if (!spawner.IsLoading() && spawner.GetPendingTypes().empty())
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so the streamer goes first and the folder it reads
    // from goes last.
    NTest::CTempFolder folder;
    CPathManager paths;
    CResourceStreamer streamer;
};

// Records the spheres it is given while on.
class CSpawnDebugRecorder final : public NGraphicsEngine::IDebugDrawer
{
public:
    struct SSphere
    {
        CVector3f centre;
        float radius = 0.0f;
        std::array<float, 4> colour{};
    };
    bool IsOn() const override { return on; }
    void DrawLine(const CVector3f&, const CVector3f&, const float*) override {}
    // Stores the sphere without looking at `on`. Asking IsOn first is up to the caller, and the
    // drawing test relies on that when it expects an empty list. The colour is copied because only
    // a pointer arrives.
    void DrawSphere(const CVector3f& centre, float radius, const float colour[4]) override
    {
        spheres.push_back({centre, radius, {colour[0], colour[1], colour[2], colour[3]}});
    }
    void DrawCross(const CVector3f&, float, const float*) override {}
    bool on = false;
    std::vector<SSphere> spheres;
};

// Blocks the first `blockedCount` positions it is asked about and frees the rest, so a test can
// choose which candidate of the search wins.
class CScriptedProbe final : public ISpawnPositionProbe
{
public:
    // Flat ground at height 10 for any finite x. An infinite x or a NaN would turn the result into
    // NaN.
    float GetTerrainHeight(const CVector3f& point) override { return point.x * 0.0f + 10.0f; }
    bool IsBlocked(const CVector3f& point, float) override
    {
        // Stored before the comparison, so the size counts the current call. With `blockedCount` 1
        // the first call compares 1 <= 1 and is blocked, the second 2 <= 1 and is free.
        tested.push_back(point);
        return int(tested.size()) <= blockedCount;
    }
    NGraphicsEngine::IDebugDrawer& GetDebugDrawer() override { return debug; }
    int blockedCount = 0;
    std::vector<CVector3f> tested;
    CSpawnDebugRecorder debug;
};
} // namespace NAITeamTest
using namespace NAITeamTest;

// Folders are stripped with either kind of slash and case is ignored, both when a file is added
// and when it is looked up.
TEST_F(AITeam, TeamFilesAreFoundByTheirBareLowerCaseName)
{
    const std::string bytes = TeamFileBytes();
    auto added = manager.AddTeamResource("animal.aiteam", bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(manager.GetTeamResource("C:\\Data\\Animal.AITEAM"), added);
    EXPECT_EQ(manager.GetTeamResource("data/animal.aiteam"), added);
    // Added under a path, found by the file name.
    auto other = manager.AddTeamResource("AI\\Bird.aiteam", bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(manager.GetTeamResource("bird.aiteam"), other);
    // A live entry is handed back as it is.
    EXPECT_EQ(manager.AddTeamResource("ANIMAL.aiteam", "x", 1), added);

    // The manager doesn't keep resources alive. Once the last outside reference is gone the lookup
    // fails and reports the name.
    added.reset();
    EXPECT_EQ(manager.GetTeamResource("animal.aiteam"), nullptr);
    EXPECT_TRUE(diagnostics.Saw("AI TEAM: Failed to load ai team resource: animal.aiteam"));
}

TEST_F(AITeam, APropertyFileAddedTwiceKeepsTheFirst)
{
    auto first = manager.AddTeamPropertyResource("deer.aiprop", "one", 3);
    auto second = manager.AddTeamPropertyResource("deer.aiprop", "two!", 4);
    EXPECT_EQ(first, second);
    // The two contents differ in length on purpose: 3 shows that "one" was kept, while "two!"
    // would give 4.
    EXPECT_EQ(second->GetSize(), 3u);
    EXPECT_TRUE(diagnostics.Saw("Tried to add team property: deer.aiprop more than once to the team cache"));
}

TEST_F(AITeam, DamagedOrEmptyTeamFilesParseToNothing)
{
    const std::string bytes = TeamFileBytes();
    auto whole = manager.AddTeamResource("whole.aiteam", bytes.data(), uint32_t(bytes.size()));
    // A control: the uncut bytes do parse, so the null results below come from the damage and not
    // from the sample.
    ASSERT_NE(NAITeam::ParseTeamResource(whole.get()), nullptr);
    // A null pointer with size 0 may be added; it is the parsing that yields nothing.
    auto empty = manager.AddTeamResource("empty.aiteam", nullptr, 0);
    EXPECT_EQ(NAITeam::ParseTeamResource(empty.get()), nullptr);
    auto cut = manager.AddTeamResource("cut.aiteam", bytes.data(), uint32_t(bytes.size() / 2));
    EXPECT_EQ(NAITeam::ParseTeamResource(cut.get()), nullptr);
    EXPECT_TRUE(diagnostics.Saw("AI TEAM: damaged team file cut.aiteam"));
}

// Builds the same type twice: first with values taken from the team file, then with values taken
// from the setup.
TEST_F(AITeam, ATeamAgentIsBuiltFromItsTypeAndSetup)
{
    const auto root = ParsedTeam();
    ASSERT_NE(root, nullptr);
    const CPropertyContainer& deer = root->GetChild(TeamTestKey("team")).GetChild(TeamTestKey("deer"));
    CAITeam team(&bodies);
    team.CreateWorldSimTeam();
    ASSERT_NE(team.GetTeamStructure(), nullptr);

    SAITeamAgentSetup setup;
    // With both switches off, health and armour come from the type's custom data, which gives the
    // 80 and 0.5 checked below.
    setup.useHealth = false;
    setup.useArmor = false;
    setup.strings[SAITeamAgentSetup::E_PREFERRED_HOSTILE_TARGET] = "player";
    setup.heatAgent = true;
    setup.bodyKind = 1;
    SAITeamAgentStrings strings;
    // Only this slot is filled. That is why a NamedPointsString entry is expected on the
    // blackboard and no PatrolRoutes_String entry.
    strings.strings[2] = "spring";
    const std::shared_ptr<CAIAgent> agent = team.CreateTeamAgent(deer, strings, setup);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->agentTypeIndex, 3);
    EXPECT_EQ(agent->setupId, 0u);
    // Creation puts the agent in the team and links its avatar to body and planning agent, but
    // leaves it inactive. Activation is a separate step.
    EXPECT_TRUE(agent->spawned);
    EXPECT_FALSE(agent->active);
    EXPECT_FALSE(agent->planningAgent->IsActive());
    EXPECT_EQ(bodies.bodies[0]->avatar, agent->avatar.get());
    EXPECT_EQ(agent->planningAgent->GetAvatar(), agent->avatar.get());
    ASSERT_EQ(bodies.infos.size(), 1u);
    EXPECT_EQ(bodies.infos[0].name, "Deer");
    EXPECT_FLOAT_EQ(bodies.infos[0].health, 80.0f);
    EXPECT_FLOAT_EQ(bodies.infos[0].armor[3], 0.5f);
    // The team file sets no hit reaction, so 1000 is the value used when the property is absent.
    EXPECT_FLOAT_EQ(bodies.infos[0].hitReaction[3], 1000.0f);

    NVumAI::CBlackboard& blackboard = agent->planningAgent->GetBlackboard();
    for (const char* key :
         {"NamedPointsString", "Preferred_HostileTarget", "IsHeatAgent", "Current_Steering"})
        EXPECT_NE(blackboard.FindEntry(NVumAI::TFactoryKey(key)), nullptr) << key;
    EXPECT_EQ(blackboard.FindEntry(NVumAI::TFactoryKey("PatrolRoutes_String")), nullptr);
    EXPECT_EQ(team.GetTeamStructure()->GetMembers().size(), 1u);

    // The setup's values win while its switches are on; a setup id is the
    // key of its text.
    SAITeamAgentSetup chosen;
    // The switches keep their defaults, which are on. Health is then 55 instead of 80, and the
    // armour the setup never filled, 0, replaces the file's 0.5.
    chosen.bodyKind = 2;
    chosen.health = 55.0f;
    chosen.strings[SAITeamAgentSetup::E_SETUP_ID] = "herd";
    const auto second = team.CreateTeamAgent(deer, strings, chosen);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(bodies.infos[1].health, 55.0f);
    EXPECT_FLOAT_EQ(bodies.infos[1].armor[3], 0.0f);
    // The hash covers the four letters without the terminating zero, with a start value of 0. The
    // first agent had no id text and kept 0.
    EXPECT_EQ(second->setupId, HashLittle("herd", 4, 0));
    team.DestroyTeamStructure();
}

TEST_F(AITeam, ACreationWithoutABodyGivesNothing)
{
    const auto root = ParsedTeam();
    CAITeam team(&bodies);
    const SAITeamAgentSetup setup; // kind 4: no body
    EXPECT_EQ(team.CreateTeamAgent(root->GetChild(TeamTestKey("team")).GetChild(TeamTestKey("deer")),
                                   SAITeamAgentStrings{}, setup),
              nullptr);
    // A refused body must leave no half-made agent behind in the team's list.
    EXPECT_TRUE(team.GetAgents().empty());
    EXPECT_TRUE(diagnostics.Saw("AI TEAM: no body of kind 4"));
}

// The game's bodies for kind 0: the general character made from the team's
// data over the sample hunter's doll, in the game world while its agent is
// active. Without a description there is no body.
TEST_F(AITeam, AKindZeroAgentIsAGeneralCharacterInTheWorldWhileActive)
{
    CPathManager paths;
#ifdef TERVOK_SAMPLE_DATA_DIR
    // The sample folder is known only when the build defines the macro; without it the path
    // manager keeps its default root.
    paths.SetMasterRoot(std::string(TERVOK_SAMPLE_DATA_DIR) + "/");
#endif
    CPathManager::SetInstance(&paths);
    NPaperDoll::CPDManager dolls;
    NPaperDoll::CPDManager::SetInstance(&dolls);
    {
        // The inner scope destroys the team and the world before the doll and path managers are
        // taken away below.
        CGameWorld world;
        CPropertyContainer hunter;
        CPropertyContainer& custom = hunter.CreateChild(TeamTestKey("CustomAgentData"));
        custom.SetString(TeamTestKey("Name"), "Hunter");
        custom.SetFloat(TeamTestKey("Health"), 40.0f);
        custom.SetFloat(TeamTestKey("Armor_BulletDmg"), 0.25f);
        custom.SetFloat(TeamTestKey("MaxAccuracy"), 0.7f);
        SAITeamAgentSetup setup;
        setup.bodyKind = 0;
        setup.useHealth = false;
        setup.useArmor = false;
        setup.strings[SAITeamAgentSetup::E_SECOND_NAME] = "Characters\\Sample\\hunter.cdoll";
        // No body maker is passed, so unlike the other tests this one gets the game's real bodies.
        CAITeam team;
        team.CreateWorldSimTeam();
        const std::shared_ptr<CAIAgent> agent = team.CreateTeamAgent(hunter, {}, setup);
        ASSERT_NE(agent, nullptr) << diagnostics.Text();
        const std::shared_ptr<CRtti> body = agent->body->GetCharacter();
        // The class is checked before the static_cast below, which would not notice a body of
        // another type.
        ASSERT_TRUE(body && body->IsKindOf(CCharacter::StaticClassId()));
        auto& character = static_cast<CCharacter&>(*body);
        EXPECT_EQ(character.GetMaxHealth(), 40.0f);
        EXPECT_FLOAT_EQ(character.GetMaxAccuracy(), 0.7f);
        EXPECT_EQ(character.GetArmour(0).protection, 0.25f);
        EXPECT_EQ(character.GetAvatar(), agent->avatar.get());
        const auto inWorld = [&world, &character]() {
            // Additions and removals are queued, so they must be applied before the update list
            // says anything about the current state. An expired entry locks to null and never
            // matches.
            world.GetObjectManager().ApplyPendingOperations();
            for (const std::weak_ptr<CGameObject>& listed : world.GetUpdateList())
                if (listed.lock().get() == &character)
                    return true;
            return false;
        };
        EXPECT_FALSE(inWorld());
        team.ActivateTeamAgent(*agent);
        EXPECT_TRUE(inWorld());
        EXPECT_TRUE(character.IsCharacterActive());
        team.DeactivateTeamAgent(*agent);
        EXPECT_FALSE(inWorld());
        EXPECT_FALSE(character.IsCharacterActive());
        team.DestroyTeamStructure();
    }
    // Left without a description, in contrast to the data a team passes on.
    SAgentCharacterData bodiless;
    EXPECT_EQ(GetGameAgentBodyMaker().CreateBody(bodiless, 0), nullptr);
    EXPECT_TRUE(diagnostics.Saw("no body of kind 0"));
    NPaperDoll::CPDManager::SetInstance(nullptr);
    CPathManager::SetInstance(nullptr);
}

TEST_F(AITeam, ActivationIsOnceAndRemovalTellsANeighbour)
{
    // The game's creator registers the real sound events: the team asks a
    // bare AI system holding the fake while agents leave.
    auto owned = std::make_unique<CFakeSoundEvents>();
    // Ownership moves into `bare` on the next lines; this plain pointer stays valid as long as
    // `bare` lives.
    CFakeSoundEvents* sounds = owned.get();
    NVumAI::CAISystem bare;
    bare.RegisterAutoUpdate(std::move(owned));
    // The game's own AI system is the current one while the agents are built. `bare` takes its
    // place only for the removals.
    NVumAI::CAISystem::SetInstance(ai.get());
    const auto root = ParsedTeam();
    const CPropertyContainer& deer = root->GetChild(TeamTestKey("team")).GetChild(TeamTestKey("deer"));
    CAITeam team(&bodies);
    team.CreateWorldSimTeam();
    SAITeamAgentSetup setup;
    setup.bodyKind = 1;
    const auto first = team.CreateTeamAgent(deer, {}, setup);
    const auto second = team.CreateTeamAgent(deer, {}, setup);
    ASSERT_TRUE(first && second);

    team.ActivateTeamAgent(*first);
    // The repeated call must change nothing: the world still counts one body and the body one
    // activation.
    team.ActivateTeamAgent(*first);
    EXPECT_EQ(bodies.added, 1);
    EXPECT_EQ(bodies.bodies[0]->activations, 1);
    EXPECT_TRUE(first->planningAgent->IsActive());
    // The first agent is already active, so only the second is added and the count goes from 1 to
    // 2.
    team.ActivateAll();
    EXPECT_EQ(bodies.added, 2);
    first->avatar->SetFrameFlag(true);
    team.UpdateAgents(0.5f);
    EXPECT_FLOAT_EQ(first->avatar->GetTime(), 0.5f);
    EXPECT_FALSE(first->avatar->GetFrameFlag()) << "the frame flag lasts one frame";
    team.DeactivateAll();
    // Also repeated on purpose. Two bodies were added, so the removals must stop at 2.
    team.DeactivateAll();
    EXPECT_EQ(bodies.removed, 2);

    NVumAI::CAISystem::SetInstance(&bare);
    // Two agents sit at 0 and 1, so index 2 is out of range. Nothing is removed, no sound is asked
    // for, and the unchanged count comes back.
    EXPECT_EQ(team.RemoveAgentAt(2), 2u);
    EXPECT_TRUE(sounds->events.empty());
    EXPECT_EQ(team.IndexOfAgent(second.get()), 1u);
    // The return value is the number of agents left. The leaving agent is excluded from the
    // search, so the second one hears the event.
    EXPECT_EQ(team.RemoveAgentAt(0), 1u);
    EXPECT_EQ(sounds->events, std::vector<std::string>{"ALLIED_DEAD"});
    EXPECT_EQ(sounds->ranges, std::vector<float>{15.0f});
    EXPECT_EQ(sounds->heard, second->planningAgent.get());
    EXPECT_EQ(team.GetTeamStructure()->GetMembers().size(), 1u);
    // An agent that isn't in the team gets the agent count as its index, here 1. Compare the
    // result with the size before using it.
    EXPECT_EQ(team.IndexOfAgent(first.get()), 1u);
    NVumAI::CAISystem::SetInstance(ai.get());
    team.DestroyTeamStructure();
}

TEST_F(AITeam, StoredSpawnParametersKeepTheirLandingSite)
{
    NVumAI::CBlackboard blackboard;
    CAgentSpawnParams stored;
    stored.landingSite = "ridge";
    stored.landingOffset = 2.5f;
    stored.source.set = true;
    stored.source.value = 7;
    SetSpawningDefinedAgentParams(blackboard, stored);
    // Clears the source only; the landing site and offset stored beside it must survive.
    ResetSpawnSource(blackboard);
    const NVumAI::CBlackboard::SEntry* entry =
        blackboard.FindEntry(NVumAI::TFactoryKey("SpawningDefined_AgentParams"));
    ASSERT_NE(entry, nullptr);
    const CAgentSpawnParams& kept = *CBBAgentSpawnParams::GetValuePtr(entry->value.Get());
    EXPECT_EQ(kept.landingSite, "ridge");
    EXPECT_FALSE(kept.source.set);
    EXPECT_EQ(kept.source.value, 0);

    CPropertyContainer saved;
    // Checks the names under which the stored value is written out, since a reader has to use the
    // same ones.
    entry->value->SaveToContainer(saved);
    std::string site;
    float offset = 0.0f;
    EXPECT_TRUE(saved.GetString(TeamTestKey("parachute_landing_site"), site));
    EXPECT_TRUE(saved.GetFloat(TeamTestKey("parachute_landing_offset"), offset));
    EXPECT_EQ(site, "ridge");
    EXPECT_FLOAT_EQ(offset, 2.5f);

    NVumAI::CBlackboard fresh;
    // On a blackboard without the entry, the reset creates one with default values, of which
    // `ranges[1]` is 20.
    ResetSpawnSource(fresh);
    const auto* made = fresh.FindEntry(NVumAI::TFactoryKey("SpawningDefined_AgentParams"));
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(CBBAgentSpawnParams::GetValuePtr(made->value.Get())->ranges[1], 20.0f);
}

TEST_F(AITeam, AFreePointIsTakenWithoutTestingTheRings)
{
    struct SCase
    {
        int blocked;
        bool found;
        // The given point is tried first, then the rings. That makes 1 test when it is free, 2
        // when only it is blocked, and 19 when it and the 18 ring candidates all fail.
        size_t tested;
    };
    for (const SCase& c : {SCase{0, true, 1}, SCase{1, true, 2}, SCase{19, false, 19}})
    {
        CScriptedProbe probe;
        probe.blockedCount = c.blocked;
        CAnimalSpawner spawner(&bodies, &probe);
        // Start values no result can have here, so an untouched output can be told from a written
        // one.
        CVector3f out(-1.0f, -1.0f, -1.0f);
        EXPECT_EQ(spawner.FindFreeSpawnPosition(out, CVector3f(4.0f, 0.0f, 6.0f), 2.0f, 0.5f), c.found);
        EXPECT_EQ(probe.tested.size(), c.tested);
        // The free point itself; ring 1's first candidate one radius along x;
        // nothing written when all are blocked.
        const float expectedX = c.blocked == 0 ? 4.0f : c.blocked == 1 ? 6.0f : -1.0f;
        EXPECT_NEAR(out.x, expectedX, 1e-5f);
        // The height comes from the terrain and not from the point passed in: 10 plus the last
        // argument 0.5 gives 10.5.
        EXPECT_FLOAT_EQ(out.y, c.found ? 10.5f : -1.0f);
    }
}

TEST_F(AnimalSpawnerTest, TypesShareADollAndAFailedDollDropsItsType)
{
    CAnimalSpawner spawner(&bodies, nullptr, &streamer);
    spawner.AddAnimalType("deer", "deer_doll");
    spawner.AddAnimalType("doe", "deer_doll");
    // A repeated type isn't counted again. Deer and doe give the shared doll a use count of 2, and
    // moose disappears when its doll can't be loaded.
    spawner.AddAnimalType("deer", "deer_doll");
    spawner.AddAnimalType("moose", "missing_doll");
    ASSERT_TRUE(Settle(spawner));
    ASSERT_EQ(spawner.GetDolls().size(), 1u);
    EXPECT_EQ(spawner.GetDolls()[0].useCount, 2);
    ASSERT_EQ(spawner.GetTypes().size(), 2u);

    // Each removed type gives back one use; the doll goes when the count falls from 1 to 0.
    spawner.RemoveAnimalType("deer");
    ASSERT_EQ(spawner.GetDolls().size(), 1u);
    EXPECT_EQ(spawner.GetDolls()[0].useCount, 1);
    spawner.RemoveAnimalType("doe");
    EXPECT_TRUE(spawner.GetDolls().empty());
    EXPECT_TRUE(spawner.GetTypes().empty());
}

TEST_F(AnimalSpawnerTest, SpawningNeedsTheTypeTheTeamFileAndTheAgentType)
{
    const std::string bytes = TeamFileBytes();
    // Held for the whole test, because the manager finds a team file only while somebody keeps it
    // alive.
    auto resource = manager.AddTeamResource("animal.aiteam", bytes.data(), uint32_t(bytes.size()));
    CAnimalSpawner spawner(&bodies, nullptr, &streamer);
    spawner.GetTeam().CreateWorldSimTeam();
    spawner.SetTeamFileName("animal.aiteam");
    // The team file is there, but the animal type has not been added yet.
    EXPECT_EQ(spawner.SpawnAnimalAgent("deer", "whitetail", "deer", 1, 9, 0, 5, 100), nullptr);

    spawner.AddAnimalType("deer", "deer_doll");
    ASSERT_TRUE(Settle(spawner));
    // Now the animal type is ready, but the team file has no "wolf" under "team".
    EXPECT_EQ(spawner.SpawnAnimalAgent("wolf", "whitetail", "deer", 1, 9, 0, 5, 100), nullptr);
    EXPECT_TRUE(
        diagnostics.Saw("ERROR: AnimalSpawner could not spawn agent type 'wolf' for animal type 'deer'."));

    // The checks below show where arguments end up: "whitetail" as the second name, 9 as the
    // placement value, 120 as the count. Unlike a plain team creation, a spawn also activates the
    // agent.
    const auto agent = spawner.SpawnAnimalAgent("deer", "whitetail", "deer", 1, 9, 0, 5, 120);
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->active);
    EXPECT_EQ(bodies.added, 1);
    EXPECT_EQ(bodies.bodies[0]->resets, 1);
    EXPECT_EQ(bodies.bodies[0]->placement, 9);
    EXPECT_EQ(bodies.infos[0].secondName, "whitetail");
    EXPECT_EQ(bodies.infos[0].count, 120);
    EXPECT_NE(
        agent->planningAgent->GetBlackboard().FindEntry(NVumAI::TFactoryKey("SpawningDefined_AgentParams")),
        nullptr);

    spawner.DespawnAnimalAgent(agent);
    // The local pointer keeps the agent alive, so the second call gets a valid object the team no
    // longer has, and it must do nothing.
    spawner.DespawnAnimalAgent(agent);
    EXPECT_EQ(bodies.removed, 1);
    EXPECT_TRUE(spawner.GetTeam().GetAgents().empty());
    spawner.GetTeam().DestroyTeamStructure();
}

TEST_F(AnimalSpawnerTest, ADamagedTeamFileSpawnsNothing)
{
    const std::string bytes = TeamFileBytes();
    // Three bytes missing at the end are enough to make the whole file unusable, not just its last
    // value.
    auto resource = manager.AddTeamResource("animal.aiteam", bytes.data(), uint32_t(bytes.size() - 3));
    CAnimalSpawner spawner(&bodies, nullptr, &streamer);
    spawner.SetTeamFileName("animal.aiteam");
    spawner.AddAnimalType("deer", "deer_doll");
    ASSERT_TRUE(Settle(spawner));
    EXPECT_EQ(spawner.SpawnAnimalAgent("deer", "whitetail", "deer", 1, 0, 0, 5, 100), nullptr);
    EXPECT_TRUE(diagnostics.Saw("AI TEAM: damaged team file animal.aiteam"));
    // The spawn stops at the file, before the body maker is asked.
    EXPECT_TRUE(bodies.infos.empty());
}

TEST_F(AITeam, DebugDrawingShowsEachTestedCandidate)
{
    CScriptedProbe probe;
    probe.blockedCount = 1;
    CAnimalSpawner spawner(&bodies, &probe);
    CVector3f out;
    ASSERT_TRUE(spawner.FindFreeSpawnPosition(out, CVector3f(4.0f, 0.0f, 6.0f), 2.0f, 0.5f));
    EXPECT_TRUE(probe.debug.spheres.empty()) << "nothing while the switch is off";

    // The probe decides by the size of this list. Without clearing it, the next position would
    // count as the third and no longer be blocked.
    probe.tested.clear();
    probe.debug.on = true;
    ASSERT_TRUE(spawner.FindFreeSpawnPosition(out, CVector3f(4.0f, 0.0f, 6.0f), 2.0f, 0.5f));
    ASSERT_EQ(probe.debug.spheres.size(), 2u);
    const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 1.0f};
    const std::array<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(probe.debug.spheres[0].colour, red) << "the blocked first candidate";
    EXPECT_EQ(probe.debug.spheres[0].centre, probe.tested[0]);
    EXPECT_EQ(probe.debug.spheres[1].colour, white) << "the free second one";
    EXPECT_EQ(probe.debug.spheres[1].centre, out);
    // The sphere has the search radius of 2, so it shows the space that was tested.
    EXPECT_FLOAT_EQ(probe.debug.spheres[1].radius, 2.0f);
}
