/*
 * Drives the scenario objects through their events and updates inside an active scenario, with a
 * recording host in place of the player, GPS device, inventory and user interface. The fixture
 * builds the managers and one disabled deer group, and its helpers make spawns with a spline
 * child. A test fills a property container, makes the object, starts it by a scenario event or
 * OnScenarioStart, sends named events and updates by hand, then reads the event log and the host's
 * records. Events are handled before Send returns, so results can be checked on the next line.
 */
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Base/SendEvent.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalClueSpawn.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpline.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "Game/World/WorldEventData.h"
#include "Game/WorldObjects/Scenario/ScnDistanceTrigger.h"
#include "Game/WorldObjects/Scenario/ScnEventRelay.h"
#include "Game/WorldObjects/Scenario/ScnInputActionMapLock.h"
#include "Game/WorldObjects/Scenario/ScnMessage.h"
#include "Game/WorldObjects/Scenario/ScnMoveTurn.h"
#include "Game/WorldObjects/Scenario/ScnRequiredItems.h"
#include "Game/WorldObjects/Scenario/ScnShapeTrigger.h"
#include "Game/WorldObjects/Scenario/ScnTargetIndicator.h"
#include "Game/WorldObjects/Scenario/ScnTimeTrigger.h"
#include "Game/WorldObjects/Scenario/ScnWorldSettings.h"
#include "GameSystem/World/WorldTime.h"
#include "ScenarioTestSupport.h"
#include "System/Weather.h"
#include "TestSupport/TempFolder.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scenario_objects_test
{
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// The player, the GPS device and the models as the scenario objects see them.
class CObjectsHost final : public NScenario::IScenarioHost
{
public:
    // Locations count as loaded as soon as they are asked for, so a scenario never waits on one.
    bool RequestLocation(const std::string&) override { return true; }
    bool IsLocationLoaded(const std::string&) const override { return true; }
    void UnloadLocation(const std::string&) override {}
    void PostUiEvent(const char* name) override { ui.emplace_back(name); }
    // Shares the ui list with the plain events but puts the slot in front, so a completed
    // objective reads "1:gui_scenario_complete_objective".
    void SendPresentationEvent(int32_t slot, const char* name) override
    {
        ui.push_back(std::to_string(slot) + ":" + name);
    }
    int32_t GetRunFadeState() const override { return 0; }
    void StartScenarioLoad() override {}
    void TeleportPlayer(const CVector3f&) override {}
    void RespawnPopulations() override {}
    void SetWeatherSeverity(float) override {}
    bool GetPlayerPosition(CVector3f& position) const override
    {
        position = player;
        return true;
    }
    int32_t GetPlayerStance() const override { return stance; }
    void PlacePlayer(const CMatrix4f& transform) override { placements.push_back(transform); }
    void ResetPlayerEquipment() override { ++equipmentResets; }
    float GetGpsRange() const override { return gpsRange; }
    bool IsClueInView(const SClue&) const override { return clueInView; }
    // The index is the marker's place in a list that is never shortened: the first marker is 0,
    // the next is 1, even after a removal. Tests can therefore count additions and removals
    // separately.
    int32_t AddGpsMarker(const CVector3f& position) override
    {
        markers.push_back(position);
        return int32_t(markers.size()) - 1;
    }
    // Moves are logged and do not change the stored marker, which keeps the position it was added
    // with.
    void SetGpsMarkerPosition(int32_t index, const CVector3f& position) override
    {
        markerMoves.emplace_back(index, position);
    }
    void RemoveGpsMarker(int32_t index) override { removedMarkers.push_back(index); }
    // Hands out a holder around a null model, which is enough for tests to ask about visibility
    // without loading a file.
    std::unique_ptr<CModelInstanceHolder> CreateModel(const std::string& file, const CMatrix4f&) override
    {
        models.push_back(file);
        return std::make_unique<CModelInstanceHolder>(nullptr);
    }
    bool GetCameraTransform(CMatrix4f& transform) const override
    {
        transform = camera;
        return true;
    }
    void ShowModalMessage(const std::string& title, const std::string& text, const std::string& third) override
    {
        ui.push_back("modal:" + title + "|" + text + "|" + third);
    }
    // Keeps the latest state for each action. An action that was never set has no entry, and tests
    // read with at(), which throws for a missing one, so they also prove that it was touched.
    void SetActionEnabled(int32_t action, bool enabled) override { actions[action] = enabled; }
    // Switches on only the actions already recorded and counts the call, so that a test can tell
    // this from enabling them one by one.
    void EnableAllActions() override
    {
        for (auto& [action, enabled] : actions)
            enabled = true;
        ++allActionsEnabled;
    }
    void SetInventorySlotEnabled(int32_t slot, bool enabled) override { slots[slot] = enabled; }
    void SetGpsAlternateUseEnabled(bool enabled) override { gpsAlternateUse = enabled; }
    // Leaves both outputs untouched when the type is not owned. With {100, {0, 2}} in the table,
    // type 100 gives entry 0 in slot 2.
    bool FindOwnedItem(int32_t itemType, int32_t& entry, int32_t& slot) const override
    {
        const auto found = owned.find(itemType);
        if (found == owned.end())
            return false;
        entry = found->second.first;
        slot = found->second.second;
        return true;
    }
    int32_t GetFirstEquippedEntry() const override { return firstEquipped; }
    int32_t GetActiveWeaponEntry() const override { return activeWeapon; }
    bool IsGpsDeviceInHand() const override { return gpsInHand; }

    CVector3f player;
    int32_t stance = 0;
    float gpsRange = 50.0f;
    bool clueInView = true;
    std::vector<CMatrix4f> placements;
    int equipmentResets = 0;
    std::vector<CVector3f> markers;
    std::vector<std::pair<int32_t, CVector3f>> markerMoves;
    std::vector<int32_t> removedMarkers;
    std::vector<std::string> models;
    std::vector<std::string> ui;
    CMatrix4f camera;
    std::map<int32_t, bool> actions;
    int allActionsEnabled = 0;
    std::map<int32_t, bool> slots;
    bool gpsAlternateUse = true;
    // Item type to (table entry, slot).
    std::map<int32_t, std::pair<int32_t, int32_t>> owned;
    // The -1 here and for the active weapon matches no table entry, so nothing counts as equipped
    // until a test says so.
    int32_t firstEquipped = -1;
    int32_t activeWeapon = -1;
    bool gpsInHand = false;
};

using NScenarioTest::COneScenarioService;

// Terrain that is level everywhere, at noon, with the camera at the origin. Only the height can be
// changed, which the clue test does because clues need ground above the sea.
class CFlatWorld final : public IPopulationWorld
{
public:
    float GetHourOfDay() const override { return 12.0f; }
    bool GetCameraPosition(CVector3f& position) const override
    {
        position = CVector3f();
        return true;
    }
    float GetTerrainHeight(const CVector3f&) const override { return height; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return {0.0f, 1.0f, 0.0f}; }
    int32_t GetGroundKind(const CVector3f&) const override { return 1; }
    bool IsRunning() const override { return true; }
    float height = 0.0f;
};

// A character that stands where it is told.
class CStandingCharacter final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return false; }
    float GetThreatLevel() const override { return 0.0f; }
    int32_t GetThreatState() const override { return 0; }
    bool IsNervous() const override { return false; }
    // Always succeeds, so an animal given this character has a body to report a place for.
    bool GetTransform(CVector3f& p, CVector3f& f) const override
    {
        p = position;
        f = forward;
        return true;
    }
    CVector3f position;
    CVector3f forward{1.0f, 0.0f, 0.0f};
};

using NScenarioTest::CEventLog;

void SetHashed(CPropertyContainer& node, uint32_t key, const char* text) { node.SetString(key, text); }

CMatrix4f At(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.SetTranslation(CVector3f(x, y, z));
    return matrix;
}

// Looks the name up and delivers at once. The data pointer goes to the handlers as it is, so what
// it points to needs to live only for this call.
void Send(const char* name, void* data = nullptr) { CSendEvent::SendMsg(name, "", data); }

constexpr int32_t kDeer = 101;
constexpr int32_t kGroup = 0;

// An active scenario, a deer population with one disabled group (two or more) for
// the spawn, and the objects' host.
class ScenarioObjects : public testing::Test
{
protected:
    // The event system and the scenario directory are in place before the scenario manager is
    // made, and the manager is installed before it initialises. The population manager takes the
    // address of world, which is declared earlier and so already constructed.
    ScenarioObjects() : populations(nullptr, &world, nullptr, nullptr)
    {
        CEventSystem::SetInstance(&events);
        CPathManager::SetInstance(&paths);
        paths.SetDirectory(CPathManager::KeyOf("ScenarioDownloadDirectory"), root.Path() + "/Scenarios/");
        manager = std::make_unique<NScenario::CScenarioManager>(&service, &host);
        NScenario::CScenarioManager::SetInstance(manager.get());
        manager->InitializeSystem(nullptr);
        CAnimalPopulationManager::SetInstance(&populations);
        auto deer = std::make_unique<CAnimalPopulation>(populations, kDeer, type, 2, 1, "",
                                                        std::vector<SPaperDollShare>{}, std::vector<SPaperDollShare>{});
        // The raw pointer is taken before ownership moves to the population manager below, and
        // stays valid as long as that manager keeps the population.
        population = deer.get();
        population->ResetGroups(1);
        SGroupDefinition group;
        group.males = 2;
        group.females = 1;
        // Disabled on purpose: when a test later finds the group enabled, a spawn must have done
        // it.
        group.enabled = false;
        population->BuildGroup(kGroup, group);
        populations.AdoptPopulation(std::move(deer));
    }
    // Kept objects are released first, while the managers and the event system they were made with
    // are still installed. Each global instance is cleared before the thing it points to is
    // destroyed.
    ~ScenarioObjects() override
    {
        objects.clear();
        CAnimalPopulationManager::SetInstance(nullptr);
        NScenario::CScenarioManager::SetInstance(nullptr);
        manager.reset();
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // Names an event for each handle of the spawn but leaves spawning at start at its default,
    // which is to spawn. The arguments let a test ask for a population or group that does not
    // exist.
    CPropertyContainer SpawnNode(int32_t populationId = kDeer, int32_t group = kGroup)
    {
        CPropertyContainer node;
        node.SetInt(NScenario::CScnAnimalSpawn::kPopulationKey, populationId);
        node.SetInt(NScenario::CScnAnimalSpawn::kGroupKey, group);
        SetHashed(node, NScenario::CScnAnimalSpawn::kSpawnEventKey, "t.spawn");
        SetHashed(node, NScenario::CScnAnimalSpawn::kRespawnEventKey, "t.respawn");
        SetHashed(node, NScenario::CScnAnimalSpawn::kDespawnEventKey, "t.despawn");
        SetHashed(node, NScenario::CScnAnimalSpawn::kHoldEventKey, "t.hold");
        SetHashed(node, NScenario::CScnAnimalSpawn::kReleaseEventKey, "t.release");
        SetHashed(node, NScenario::CScnAnimalSpawn::kWantCallEventKey, "t.want_call");
        SetHashed(node, NScenario::CScnAnimalSpawn::kSpottedEventKey, "t.spotted");
        SetHashed(node, NScenario::CScnAnimalSpawn::kSplineEndEventKey, "t.spline_end");
        SetHashed(node, NScenario::CScnAnimalSpawn::kAnsweredEventKey, "t.answered");
        SetHashed(node, NScenario::CScnAnimalSpawn::kExaminedEventKey, "t.examined");
        SetHashed(node, NScenario::CScnAnimalSpawn::kHitEventKey, "t.hit");
        SetHashed(node, NScenario::CScnAnimalSpawn::kKilledEventKey, "t.killed");
        SetHashed(node, NScenario::CScnAnimalSpawn::kDiedEventKey, "t.died");
        return node;
    }

    // Keeps the object alive until the fixture's destructor, past the end of the test body, and
    // returns it so that the call can wrap its creation.
    template <class T> std::shared_ptr<T> Keep(std::shared_ptr<T> object)
    {
        objects.push_back(object);
        return object;
    }

    // A spawn with a spline of the points as its child, loaded.
    std::shared_ptr<NScenario::CScnAnimalSpawn> SpawnWithSpline(CPropertyContainer node, std::vector<float> points,
                                                                bool loop = false)
    {
        // Points are given as four floats each, the first three being the position. An empty list
        // still yields a spline child, one without points.
        auto spawn = Keep(NScenarioTest::MakeObject<NScenario::CScnAnimalSpawn>(node));
        CPropertyContainer splineNode;
        CPropertyValue list;
        list.SetFloatList(points);
        splineNode.SetValue(Key("spline"), list);
        splineNode.SetInt(NScenario::CScnAnimalSpline::kLoopKey, loop ? 1 : 0);
        spline = NScenarioTest::MakeObject<NScenario::CScnAnimalSpline>(splineNode);
        // The child must be attached before PostLoad, the step at which the spawn takes up its
        // children. The clue test calls PostLoad a second time for the same reason.
        CGameObject::AddChild(*spawn, spline);
        spawn->PostLoad();
        return spawn;
    }

    // Does no bounds check: the index must be below the number of members in the group.
    CPopulationAnimal& Animal(size_t i) const { return *population->GetGroups()[kGroup].members[i]; }

    CEventSystem events;
    CPathManager paths;
    NTest::CTempFolder root;
    COneScenarioService service;
    CObjectsHost host;
    std::unique_ptr<NScenario::CScenarioManager> manager;
    CFlatWorld world;
    CAnimalPopulationManager populations;
    CAnimalType type;
    CAnimalPopulation* population = nullptr;
    // The spline of the latest SpawnWithSpline call; a second call replaces it.
    std::shared_ptr<NScenario::CScnAnimalSpline> spline;
    std::vector<std::shared_ptr<CGameObject>> objects;
    CEventLog log;
};

TEST_F(ScenarioObjects, TheLoadedScenarioSpawnsTheGroupAtTheSplineFacingItsSecondPoint)
{
    ASSERT_TRUE(manager->IsScenarioActive());
    auto spawn = SpawnWithSpline(SpawnNode(), {10.0f, 0.0f, -20.0f, 0.0f, 10.0f, 0.0f, -40.0f, 0.0f});
    CPropertyContainer markerNode;
    markerNode.SetVec3(Key("offset"), CVector3f(0.0f, 2.0f, 0.0f));
    auto marker = NScenarioTest::MakeObject<NScenario::CScnTargetIndicator>(markerNode);
    CGameObject::AddChild(*spawn, marker);
    // The group is already resolved after loading, before the scenario starts and enables it.
    ASSERT_EQ(spawn->GetGroup(), &population->GetGroups()[kGroup]);

    Send("scenario.loaded");
    EXPECT_TRUE(spawn->IsSpawned());
    EXPECT_TRUE(population->GetGroups()[kGroup].enabled);
    ASSERT_GE(population->GetGroups()[kGroup].members.size(), 2u);
    for (size_t i = 0; i < population->GetGroups()[kGroup].members.size(); ++i)
    {
        // The first spline point, x 10 and z -20, is where every member must stand, expressed in
        // grid coordinates. The second point at z -40 sets the direction.
        EXPECT_FLOAT_EQ(Animal(i).u, NWorldGrid::ToU(10.0f));
        EXPECT_FLOAT_EQ(Animal(i).v, NWorldGrid::ToV(-20.0f));
        // Facing -z: v grows that way.
        EXPECT_NEAR(Animal(i).stateRecord.directionU, 0.0f, 1e-6f);
        EXPECT_NEAR(Animal(i).stateRecord.directionV, 1.0f, 1e-6f);
        EXPECT_EQ(Animal(i).watchingScenarioObject.lock(), spawn);
    }
    // The marker follows the first animal, 2 m up and bobbing.
    ASSERT_EQ(host.markers.size(), 1u);
    // A quarter of a second moves the bob to a phase of 0.5, two radians a second, so the height
    // is the offset of 2 plus sin(0.5), about 2.48, on terrain at 0.
    marker->Update(0.25f);
    const CVector3f placed = marker->GetPlacedMatrix().GetTranslation();
    EXPECT_NEAR(placed.x, 10.0f, 1e-3f);
    EXPECT_NEAR(placed.z, -20.0f, 1e-3f);
    EXPECT_NEAR(placed.y, 2.0f + std::sin(0.5f), 1e-3f);
    ASSERT_FALSE(host.markerMoves.empty());
    EXPECT_NEAR(host.markerMoves.back().second.x, 10.0f, 1e-3f);

    // A stop despawns the group and cuts the links.
    Send("scenario.restart");
    EXPECT_TRUE(spawn->IsSpawned()) << "stopped and started again";
    spawn->OnScenarioStop();
    EXPECT_FALSE(spawn->IsSpawned());
    EXPECT_FALSE(population->GetGroups()[kGroup].enabled);
    EXPECT_TRUE(Animal(0).watchingScenarioObject.expired());
}

TEST_F(ScenarioObjects, UnspawnedOnlySpawnEventsActAndRespawnResetsSpottedAndHold)
{
    CPropertyContainer node = SpawnNode();
    // Holds the spawn back at the start, so that the events sent first meet an unspawned group.
    node.SetInt(NScenario::CScnAnimalSpawn::kSpawnAtStartKey, 0);
    auto spawn = SpawnWithSpline(node, {});
    log.Listen("t.spotted");
    spawn->OnScenarioStart();
    ASSERT_FALSE(spawn->IsSpawned());
    Send("t.hold");
    EXPECT_FALSE(spawn->IsHeld()) << "ignored while unspawned";
    Animal(0).screenShare = 1.0f;
    // The first animal fills the screen, yet nothing is reported, because spotting is looked at
    // only for a spawned group.
    spawn->Update(0.1f);
    EXPECT_EQ(log.Count("t.spotted"), 0);

    Send("t.spawn");
    ASSERT_TRUE(spawn->IsSpawned());
    Send("t.hold");
    EXPECT_TRUE(spawn->IsHeld());
    EXPECT_TRUE(spline->IsPaused()) << "the follow action sees the hold on the spline";
    // Two animals over the threshold in one frame: two events, then none.
    Animal(1).screenShare = 0.05f;
    // The first animal still has its share of 1 from above and the second is over the threshold at
    // 0.05, so the first update sends two events. Both are then marked, and the second update
    // sends none.
    spawn->Update(0.1f);
    spawn->Update(0.1f);
    EXPECT_EQ(log.Count("t.spotted"), 2);
    Send("t.spawn");
    EXPECT_TRUE(spawn->IsSpotted()) << "a spawn while spawned does nothing";

    Send("t.respawn");
    EXPECT_TRUE(spawn->IsSpawned());
    EXPECT_FALSE(spawn->IsSpotted());
    EXPECT_FALSE(spawn->IsHeld());
    Animal(0).screenShare = 1.0f;
    Animal(1).screenShare = 0.0f;
    spawn->Update(0.1f);
    // The respawn cleared the marks, so the first animal counts once more. The second is now at 0,
    // which makes the total 3 and not 4.
    EXPECT_EQ(log.Count("t.spotted"), 3);

    Send("t.despawn");
    EXPECT_FALSE(spawn->IsSpawned());
    EXPECT_FALSE(population->GetGroups()[kGroup].enabled);
}

TEST_F(ScenarioObjects, ASplineEndIsSentOnlyForAnOpenSplineAndDespawnsEitherWay)
{
    log.Listen("t.spline_end");
    for (const bool loop : {false, true})
    {
        CPropertyContainer node = SpawnNode();
        node.SetInt(NScenario::CScnAnimalSpawn::kDespawnAtSplineEndKey, 1);
        auto spawn = SpawnWithSpline(node, {0.0f, 0.0f, 0.0f, 0.0f}, loop);
        spawn->OnScenarioStart();
        ASSERT_TRUE(spawn->IsSpawned());
        // Sets the finished flag by hand, standing in for an animal that reached the end. The next
        // update consumes the flag and despawns the group.
        spline->SetFinished(true);
        EXPECT_TRUE(spawn->IsSplineFinished());
        spawn->Update(0.1f);
        EXPECT_FALSE(spawn->IsSplineFinished());
        EXPECT_FALSE(spawn->IsSpawned()) << loop;
        // The log runs across both passes: the open spline brings the count to 1, and the looping
        // one must leave it there.
        EXPECT_EQ(log.Count("t.spline_end"), 1) << loop;
        spawn->OnScenarioStop();
    }
}

TEST_F(ScenarioObjects, UnknownPopulationsAndGroupsGiveNoGroup)
{
    EXPECT_EQ(populations.GetScenarioGroup(999, 0), nullptr);
    EXPECT_EQ(populations.GetScenarioGroup(kDeer, 1), nullptr) << "outside the population's groups";
    EXPECT_EQ(populations.GetScenarioGroup(kDeer, -1), nullptr);
    for (const auto& [id, group] : {std::pair{999, 0}, std::pair{kDeer, 5}})
    {
        // The spawn is made and started all the same. A missing group must leave the real group
        // disabled and make the queries return false or null instead of failing.
        auto spawn = SpawnWithSpline(SpawnNode(id, group), {});
        spawn->OnScenarioStart();
        EXPECT_FALSE(population->GetGroups()[kGroup].enabled);
        CMatrix4f transform;
        EXPECT_FALSE(spawn->GetAnimalTransform(transform));
        EXPECT_EQ(spawn->CreateClue(CMatrix4f(), 0, 0.0f), nullptr);
        spawn->OnScenarioStop();
    }
}

TEST_F(ScenarioObjects, TheLeadAnimalAnswersWhenItsBodyVoicesTheCall)
{
    log.Listen("t.answered");
    auto spawn = SpawnWithSpline(SpawnNode(), {});
    spawn->OnScenarioStart();
    auto character = std::make_shared<CStandingCharacter>();
    // Gives the lead animal, the first member, its own body and the second member another, so that
    // the caller's identity decides who has answered.
    Animal(0).character = character;
    auto other = std::make_shared<CStandingCharacter>();
    Animal(1).character = other;
    // The call animation's track event, which labels the name as it loads,
    // after the spawn has looked it up.
    CSendEvent voice;
    voice.Parse("play_call_sound", "animation_track_event");
    ASSERT_FALSE(voice.IsEmpty());
    // Before the want-to-call event a voiced call answers nothing.
    NAnimationSystem::STrackEventRecord voiced(0.5f, character.get(), nullptr);
    // A call voiced too early is not remembered: the zero count checked further down covers this
    // send as well as the ones that follow.
    voice.Send(&voiced);
    Send("t.want_call");
    ASSERT_TRUE(spawn->IsWaitingForCall());

    // A bare pointer is no event record; another animal's call is not the
    // lead's; a record without an owner names nobody.
    voice.Send(character.get());
    voice.Send(nullptr);
    NAnimationSystem::STrackEventRecord fromOther(0.5f, other.get(), nullptr);
    voice.Send(&fromOther);
    NAnimationSystem::STrackEventRecord nobody(0.5f, nullptr, nullptr);
    voice.Send(&nobody);
    // Tagged as a caller, but with the host's address, which belongs to no animal of the group.
    SCallSoundRecord stranger{0, &host};
    SWorldEventData strangerData = MakeWorldEventData(stranger);
    voice.Send(&strangerData);
    EXPECT_EQ(log.Count("t.answered"), 0);

    // The lead's voice, then again: answered once.
    voice.Send(&voiced);
    // The first match ends the waiting, so the second send of the same record finds nothing to
    // answer.
    voice.Send(&voiced);
    EXPECT_EQ(log.Count("t.answered"), 1);
    EXPECT_FALSE(spawn->IsWaitingForCall());

    // Other senders tag the caller.
    Send("t.want_call");
    // The same caller in the other form, a call sound record wrapped as world event data. The
    // want-to-call event had to be sent again to arm the spawn.
    SCallSoundRecord record{0, character.get()};
    SWorldEventData data = MakeWorldEventData(record);
    voice.Send(&data);
    EXPECT_EQ(log.Count("t.answered"), 2);
    // The animals belong to the fixture and outlive this test, so they let go of their characters
    // here.
    Animal(0).character.reset();
    Animal(1).character.reset();
}

TEST_F(ScenarioObjects, HitsReachTheSpawnThroughItsLinkAndTheKillOnceTheAnimalIsDead)
{
    for (const char* name : {"t.hit", "t.killed", "t.died"})
        log.Listen(name);
    auto spawn = SpawnWithSpline(SpawnNode(), {});
    spawn->OnScenarioStart();
    CPopulationAnimal& deer = Animal(0);
    ASSERT_TRUE(deer.linkHitEvent) << "linked at the start";
    // Called directly in place of a real hit. The animal knows only this callable, which leads
    // back to the spawn.
    deer.linkHitEvent();
    EXPECT_EQ(log.Count("t.hit"), 1);

    // The record goes out at a hit that does not kill (and at the first
    // identification): no kill yet.
    deer.health = 50.0f;
    // With health at 50 the report alone must not count as a kill. It takes SetDead to send killed
    // and died, and a further report adds nothing.
    populations.ReportKilledAnimal(deer);
    EXPECT_EQ(log.Count("t.killed"), 0);
    deer.SetDead();
    EXPECT_EQ(log.Count("t.killed"), 1);
    EXPECT_EQ(log.Count("t.died"), 1);
    populations.ReportKilledAnimal(deer);
    EXPECT_EQ(log.Count("t.killed"), 1) << "once a life";

    Send("t.despawn");
    EXPECT_FALSE(deer.linkHitEvent) << "unlinked with the group";

    // A spawn gone since the link was made hears nothing.
    {
        auto gone = NScenarioTest::MakeObject<NScenario::CScnAnimalSpawn>(SpawnNode());
        // The spawn is destroyed at the end of this block. The callable remains set but must not
        // keep the spawn alive or reach into it, so calling it below leaves the hit count at 1.
        Animal(1).SetScenarioLink(gone);
    }
    ASSERT_TRUE(Animal(1).linkHitEvent);
    Animal(1).linkHitEvent();
    EXPECT_EQ(log.Count("t.hit"), 1);
}

TEST_F(ScenarioObjects, AClueSpawnRoundsItsPlaceAndIsFoundOnceStrictlyInsideTheRange)
{
    CPropertyContainer clueTypes;
    CPropertyContainer& list = clueTypes.CreateChild(Key("clue_types"));
    CPropertyContainer& tracks = list.CreateChild(Key("tracks"));
    tracks.SetString(Key("clue_type_id_name"), "tracks");
    tracks.SetString(Key("visual"), "decals");
    tracks.SetInt(Key("clue_type"), 1);
    // Clues lie only on ground above the sea.
    world.height = 300.0f;
    // Types are loaded before the clues are allocated, and the terrain height is raised before
    // either.
    populations.LoadClueTypes(clueTypes);
    populations.GetClueManager().AllocateClues();
    // Index 0 is the tracks type loaded above. With no other type listed for the animal, kind 1 is
    // the only kind that can make a clue.
    type.randomClueTypes = {0};
    type.dotClueTypes.clear();

    auto spawn = SpawnWithSpline(SpawnNode(), {});
    spawn->OnScenarioStart();
    // Kinds without a clue type, and kinds past 4, make nothing.
    for (const int32_t kind : {0, 2, 3, 4, 5, 9})
        EXPECT_EQ(spawn->CreateClue(CMatrix4f(), kind, 0.0f), nullptr) << kind;

    CPropertyContainer node;
    node.SetMatrix(Key("world"), At(10.6f, 0.0f, -3.4f));
    node.SetInt(Key("clue_type"), 1);
    SetHashed(node, NScenario::CScnAnimalClueSpawn::kFoundEventKey, "t.found");
    SetHashed(node, NScenario::CScnAnimalClueSpawn::kExaminedEventKey, "t.clue_examined");
    auto clueSpawn = NScenarioTest::MakeObject<NScenario::CScnAnimalClueSpawn>(node);
    CMatrix4f placement;
    clueSpawn->GetTransform(placement);
    // The results fit adding a half and cutting toward zero: 10.6 becomes 11.1 and then 11, while
    // -3.4 becomes -2.9 and then -2, where rounding to the nearest would give -3.
    EXPECT_EQ(placement.GetTranslation().x, 11.0f);
    EXPECT_EQ(placement.GetTranslation().z, -2.0f);
    // The clue spawn asks its parent for the clue, so it has to be attached to the animal spawn
    // before it starts.
    CGameObject::AddChild(*spawn, clueSpawn);
    spawn->PostLoad();
    clueSpawn->OnScenarioStart();
    ASSERT_NE(clueSpawn->GetClue(), nullptr);

    log.Listen("t.found");
    log.Listen("t.clue_examined");
    log.Listen("t.examined");
    const CVector3f clue = NScenario::CScnAnimalClueSpawn::ClueWorldPosition(*clueSpawn->GetClue());
    // Measured from the clue itself and not from the rounded placement, so the player stands
    // exactly 50 away, the host's range. One metre closer counts as found, and the second update
    // there must not report it again.
    host.player = clue + CVector3f(host.gpsRange, 0.0f, 0.0f);
    clueSpawn->Update(0.1f);
    EXPECT_EQ(log.Count("t.found"), 0) << "exactly at the range";
    host.player = clue + CVector3f(host.gpsRange - 1.0f, 0.0f, 0.0f);
    clueSpawn->Update(0.1f);
    clueSpawn->Update(0.1f);
    EXPECT_EQ(log.Count("t.found"), 1);

    // One examination is heard twice, by the animal spawn through its own handle and by the clue
    // spawn that made the clue.
    NScenario::NotifyScenarioClueExamined(Animal(0), clueSpawn->GetClue());
    EXPECT_EQ(log.Count("t.examined"), 1);
    EXPECT_EQ(log.Count("t.clue_examined"), 1);

    // A clue spawn whose parent is not an animal spawn makes nothing.
    auto orphan = NScenarioTest::MakeObject<NScenario::CScnAnimalClueSpawn>(node);
    // The parent is a player spawn, which cannot make clues, so the start leaves the clue null.
    CGameObject::AddChild(*Keep(NScenarioTest::MakeObject<NScenario::CScnPlayerSpawn>(CPropertyContainer())),
                          orphan);
    orphan->OnScenarioStart();
    EXPECT_EQ(orphan->GetClue(), nullptr);
}

TEST_F(ScenarioObjects, AnIncompleteSplinePointIsDropped)
{
    CPropertyContainer node;
    node.SetMatrix(Key("world"), At(1.0f, 2.0f, 3.0f));
    CPropertyValue list;
    // Six floats make one full point of four and a rest of two, which is dropped. The fourth
    // value, 7, takes no part in the position.
    list.SetFloatList(std::vector<float>{1.0f, 0.0f, 0.0f, 7.0f, 2.0f, 0.0f});
    node.SetValue(Key("spline"), list);
    auto path = NScenarioTest::MakeObject<NScenario::CScnAnimalSpline>(node);
    ASSERT_EQ(path->GetPointCount(), 1);
    // The point (1, 0, 0) is moved by the spline's place (1, 2, 3) to (2, 2, 3).
    EXPECT_EQ(path->GetPoint(0).x, 2.0f);
    EXPECT_EQ(path->GetPoint(0).y, 2.0f);
    EXPECT_EQ(path->GetPoint(0).z, 3.0f);
    EXPECT_EQ(path->GetPoint(5).x, 0.0f) << "out of range";
    path->SetTransform(CMatrix4f());
    // Under a plain matrix the point reads as its own 1 again, so points are kept in local form
    // and not shifted a second time.
    EXPECT_EQ(path->GetPoint(0).x, 1.0f);
}

TEST_F(ScenarioObjects, StanceChecksCompleteOnlyOnTheWantedStance)
{
    // wanted, stance, test until complete, sent after two frames.
    struct SCase
    {
        int32_t wanted;
        int32_t stanceFirst;
        int32_t stanceLater;
        bool untilComplete;
        int expected;
    };
    // The wanted state counts the other way from the host's stance: wanted 0 holds at stance 2,
    // wanted 1 at 1 and wanted 2 at 0. Wanted 3 has no partner and never completes.
    const SCase cases[] = {
        {0, 2, 2, false, 1}, // prone
        {2, 0, 0, false, 1}, // standing
        {1, 0, 1, false, 0}, // a single check fails and is dropped
        {1, 0, 1, true, 1},  // tested again until it holds
        {3, 0, 3, true, 0},  // never
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        node.SetMatrix(Key("world"), At(1.0f, 0.0f, 2.0f));
        // A plain value next to the check, so that the count of one below shows that values are
        // not taken for stance checks.
        node.SetString(Key("unlimited_ammo"), "");
        CPropertyContainer& check = node.CreateChild(Key("check"));
        check.SetString(Key("check_state_event"), "t.check");
        check.SetString(Key("complete_msg"), "t.complete");
        check.SetInt(Key("enabled_from_start"), 1);
        check.SetInt(Key("state"), c.wanted);
        check.SetInt(Key("test_until_complete"), c.untilComplete ? 1 : 0);
        auto spawn = NScenarioTest::MakeObject<NScenario::CScnPlayerSpawn>(node);
        ASSERT_EQ(spawn->GetStanceChecks().size(), 1u) << "only child containers";
        CEventLog complete;
        complete.Listen("t.complete");
        host.stance = c.stanceFirst;
        Send("t.check");
        // Tests against the first stance. A check that fails is dropped here, unless it is tested
        // until complete; then the update after the stance change gets another try.
        spawn->Update(0.1f);
        host.stance = c.stanceLater;
        spawn->Update(0.1f);
        EXPECT_EQ(complete.Count("t.complete"), c.expected) << c.wanted << " " << c.untilComplete;
    }
}

TEST_F(ScenarioObjects, AStanceCheckIsArmedOnlyWhileEnabled)
{
    CPropertyContainer node;
    CPropertyContainer& check = node.CreateChild(Key("check"));
    // One handle can name several events, separated by a space. t.arm stands here and in the
    // enable handle, so enabling must be handled before arming for the event to do both.
    check.SetString(Key("check_state_event"), "t.check t.arm");
    check.SetString(Key("enable_event"), "t.arm");
    check.SetString(Key("disable_event"), "t.off");
    check.SetString(Key("complete_msg"), "t.complete");
    check.SetInt(Key("state"), 2);
    auto spawn = NScenarioTest::MakeObject<NScenario::CScnPlayerSpawn>(node);
    log.Listen("t.complete");
    host.stance = 0;
    Send("t.check");
    // The check starts disabled because enabled_from_start is missing, so the event before this
    // update armed nothing.
    spawn->Update(0.1f);
    EXPECT_EQ(log.Count("t.complete"), 0) << "disabled";
    Send("t.arm");
    spawn->Update(0.1f);
    EXPECT_EQ(log.Count("t.complete"), 1) << "enabled and armed by one event";
    Send("t.off");
    Send("t.check");
    spawn->Update(0.1f);
    EXPECT_EQ(log.Count("t.complete"), 1);
}

TEST_F(ScenarioObjects, ThePlayerSpawnPlacesThePlayerAndGrantsAmmunitionOnlyInAScenario)
{
    CPropertyContainer node;
    node.SetMatrix(Key("world"), At(4.0f, 5.0f, 6.0f));
    node.SetInt(Key("unlimited_ammo"), 1);
    node.SetString(NScenario::CScnPlayerSpawn::kSendKeys[NScenario::CScnPlayerSpawn::E_FIRED], "t.fired");
    auto spawn = Keep(NScenarioTest::MakeObject<NScenario::CScnPlayerSpawn>(node));
    EXPECT_EQ(manager->GetPlayerSpawn(), spawn.get());
    EXPECT_TRUE(NScenario::IsScenarioUnlimitedAmmo());
    log.Listen("t.fired");
    // Sent through the active spawn's own handle, chosen by index, so the sender needs no event
    // name.
    NScenario::GetActivePlayerSpawn()->Send(NScenario::CScnPlayerSpawn::E_FIRED);
    EXPECT_EQ(log.Count("t.fired"), 1);

    Send("scenario.loaded");
    ASSERT_EQ(host.placements.size(), 1u);
    // The placement carries the spawn's own matrix, as its z of 6 shows. The restart below places
    // the player a second time and is the one that resets the equipment.
    EXPECT_EQ(host.placements[0].GetTranslation().z, 6.0f);
    Send("scenario.restart");
    EXPECT_EQ(host.equipmentResets, 1);
    EXPECT_EQ(host.placements.size(), 2u);

    // The same spawn without an active scenario.
    service.online = false;
    // Initialised while the service is offline, so this manager has no active scenario.
    auto offline = std::make_unique<NScenario::CScenarioManager>(&service, &host);
    NScenario::CScenarioManager::SetInstance(offline.get());
    offline->InitializeSystem(nullptr);
    // Registered by hand, because the spawn was made while the other manager was installed. The
    // lookups must then refuse it for lack of a scenario, not for lack of a spawn.
    offline->RegisterObject(spawn, spawn.get());
    EXPECT_FALSE(NScenario::IsScenarioUnlimitedAmmo());
    EXPECT_EQ(NScenario::GetActivePlayerSpawn(), nullptr);
    // The fixture's manager has to be back before the offline one is destroyed at the end of this
    // scope.
    NScenario::CScenarioManager::SetInstance(manager.get());
}

TEST_F(ScenarioObjects, TheTargetIndicatorAddsOneMarkerWhileShown)
{
    CPropertyContainer node;
    node.SetInt(Key("enabled_from_start"), 0);
    SetHashed(node, NScenario::CScnEnableSwitch::kEnableEventKey, "t.show");
    SetHashed(node, NScenario::CScnEnableSwitch::kDisableEventKey, "t.hide");
    auto indicator = Keep(NScenarioTest::MakeObject<NScenario::CScnTargetIndicator>(node));
    // Before the start: no model, but the marker still comes and goes.
    Send("t.hide");
    EXPECT_TRUE(host.removedMarkers.empty()) << "hidden already";
    // The second show finds the indicator already shown and must not add another marker.
    Send("t.show");
    Send("t.show");
    EXPECT_EQ(host.markers.size(), 1u);
    EXPECT_EQ(host.models.size(), 0u);
    Send("t.hide");
    EXPECT_EQ(host.removedMarkers, std::vector<int32_t>{0});

    // Starting creates the model but keeps it hidden, since the object is not enabled from the
    // start.
    indicator->OnScenarioStart();
    EXPECT_EQ(host.models, std::vector<std::string>{"Scenario\\TargetIndicator-A.lod"});
    EXPECT_FALSE(indicator->IsShown());
    EXPECT_FALSE(indicator->GetModel()->IsVisible());
    Send("t.show");
    EXPECT_TRUE(indicator->GetModel()->IsVisible());
    EXPECT_EQ(host.markers.size(), 2u);
    // Stopping while shown takes back the marker as well as the model, which makes it the second
    // removal.
    indicator->OnScenarioStop();
    EXPECT_EQ(indicator->GetModel(), nullptr);
    EXPECT_EQ(host.removedMarkers.size(), 2u);
}

TEST_F(ScenarioObjects, TheMarkerStandsUprightAboveItsPlaceWhateverTheRotation)
{
    CMatrix4f rotated;
    // With this rotation an offset turned along with the object would shift x and z and tilt the
    // rows. The checks demand that the offset of 2 goes straight up in world space.
    rotated.SetRotationEuler(0.7f, 0.4f, 1.1f);
    rotated.SetTranslation(CVector3f(5.0f, 6.0f, 7.0f));
    CPropertyContainer node;
    node.SetMatrix(Key("world"), rotated);
    node.SetVec3(Key("offset"), CVector3f(0.0f, 2.0f, 0.0f));
    auto indicator = Keep(NScenarioTest::MakeObject<NScenario::CScnTargetIndicator>(node));
    indicator->OnScenarioStart();
    float lowest = 1e9f;
    float highest = -1e9f;
    // Forty frames of 0.1 s advance the bob by about 8 radians at two a second, more than the 6.28
    // of a full cycle. Samples 0.2 apart come well within 0.1 of both extremes, 1 and 3 above the
    // place.
    for (int frame = 0; frame < 40; ++frame)
    {
        indicator->Update(0.1f);
        const CMatrix4f& placed = indicator->GetPlacedMatrix();
        EXPECT_EQ(placed.GetRow(0), CVector3f(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(placed.GetRow(1), CVector3f(0.0f, 1.0f, 0.0f));
        EXPECT_NEAR(placed.GetTranslation().x, 5.0f, 1e-4f);
        EXPECT_NEAR(placed.GetTranslation().z, 7.0f, 1e-4f);
        lowest = std::min(lowest, placed.GetTranslation().y - 6.0f);
        highest = std::max(highest, placed.GetTranslation().y - 6.0f);
    }
    EXPECT_GE(lowest, 1.0f - 1e-4f);
    EXPECT_LE(highest, 3.0f + 1e-4f);
    EXPECT_LT(lowest, 1.1f);
    EXPECT_GT(highest, 2.9f);
}

TEST_F(ScenarioObjects, WorldSettingsSetTimeAndWeatherAndTheLastReadDecidesPopulationEvents)
{
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    CWeather weather;
    CWeather::SetInstance(&weather);
    time.day = 100;
    CPropertyContainer node;
    node.SetFloat(Key("time_of_day"), 24.0f);
    node.SetFloat(Key("severity"), 0.3f);
    node.SetFloat(NScenario::CScnWorldSettings::kWindDirectionKey, 90.0f);
    node.SetInt(NScenario::CScnWorldSettings::kPopulationEventsKey, 1);
    auto settings = Keep(NScenarioTest::MakeObject<NScenario::CScnWorldSettings>(node));
    EXPECT_TRUE(manager->HasWorldSettings());
    // Set beforehand so that finding it false after the start shows that the settings ended a
    // running transition.
    weather.severityTransition = true;
    settings->OnScenarioStart();
    EXPECT_EQ(time.timeOfDay, 0.0f);
    // An hour of 24 is carried over: the time becomes 0 and the day goes from 100 to 101.
    EXPECT_EQ(time.day, 101);
    EXPECT_EQ(weather.severity, 0.3f);
    EXPECT_FALSE(weather.severityTransition);
    EXPECT_TRUE(weather.resetRequested);
    // The wind key is in degrees and the weather keeps radians, so 90 becomes half of pi.
    EXPECT_NEAR(weather.baseWindAngle, 3.14159265f / 2.0f, 1e-5f);

    // The first object still exists with its flag set, yet the manager follows whichever settings
    // were read last.
    auto second = Keep(NScenarioTest::MakeObject<NScenario::CScnWorldSettings>(CPropertyContainer()));
    EXPECT_FALSE(manager->HasWorldSettings()) << "a missing key clears it";
    // Both point to locals of this test and must be cleared before those are destroyed.
    CWeather::SetInstance(nullptr);
    CWorldTime::SetInstance(nullptr);
}

TEST_F(ScenarioObjects, ADistanceTriggerFiresStrictlyPastItsDistance)
{
    struct SCase
    {
        bool outside;
        float distance;
        bool fires;
    };
    // The tested point sits 10 m from the origin, where the trigger is.
    const SCase cases[] = {{true, 9.0f, true}, {true, 10.0f, false}, {false, 11.0f, true}, {false, 10.0f, false}};
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        node.SetInt(NScenario::CScnDistanceTrigger::kUsePlayerKey, 0);
        // The distance is sqrt(36 + 64) = 10, exact in floating point, so the cases at 10 really
        // test equality, which must not fire in either direction.
        node.SetVec3(NScenario::CScnDistanceTrigger::kTestedPositionKey, CVector3f(6.0f, 0.0f, 8.0f));
        node.SetInt(NScenario::CScnDistanceTrigger::kOutsideKey, c.outside ? 1 : 0);
        node.SetInt(NScenario::CScnDistanceTrigger::kOnceKey, 0);
        node.SetFloat(Key("distance"), c.distance);
        SetHashed(node, NScenario::CScnDistanceTrigger::kTriggeredEventKey, "t.near");
        auto trigger = NScenarioTest::MakeObject<NScenario::CScnDistanceTrigger>(node);
        trigger->OnScenarioStart();
        ASSERT_TRUE(trigger->IsEnabled()) << "enabled from start by default";
        CEventLog near;
        near.Listen("t.near");
        trigger->Update(0.1f);
        trigger->Update(0.1f);
        // The once flag is off, so a condition that holds fires on each of the two updates.
        EXPECT_EQ(near.Count("t.near"), c.fires ? 2 : 0) << c.outside << " " << c.distance;
    }
    auto defaults = NScenarioTest::MakeObject<NScenario::CScnDistanceTrigger>(CPropertyContainer());
    // The missing distance defaults to 50, and it is kept squared, so no root is needed for
    // comparing.
    EXPECT_EQ(defaults->GetDistanceSquared(), 2500.0f);
}

TEST_F(ScenarioObjects, ADistanceTriggerUnderAnAnimalSpawnFollowsTheFirstAnimalOnce)
{
    auto spawn = SpawnWithSpline(SpawnNode(), {});
    CPropertyContainer node;
    node.SetInt(NScenario::CScnDistanceTrigger::kOutsideKey, 0);
    node.SetFloat(Key("distance"), 5.0f);
    SetHashed(node, NScenario::CScnDistanceTrigger::kTriggeredEventKey, "t.close");
    auto trigger = NScenarioTest::MakeObject<NScenario::CScnDistanceTrigger>(node);
    // Under an animal spawn the trigger measures from the player to the first animal, so no tested
    // position is given.
    CGameObject::AddChild(*spawn, trigger);
    spawn->OnScenarioStart();
    trigger->OnScenarioStart();
    log.Listen("t.close");
    host.player = CVector3f(300.0f, 0.0f, 300.0f);
    // The animal has no body here, so its place comes from the grid coordinates. It stands 3 m
    // from the player, inside the distance of 5.
    Animal(0).u = NWorldGrid::ToU(300.0f);
    Animal(0).v = NWorldGrid::ToV(303.0f);
    trigger->Update(0.1f);
    trigger->Update(0.1f);
    EXPECT_EQ(log.Count("t.close"), 1) << "once";
}

TEST_F(ScenarioObjects, ATimeTriggerOfZeroFiresOnItsFirstRunningFrame)
{
    for (const bool loop : {false, true})
    {
        // No duration is set, so it counts as zero.
        CPropertyContainer node;
        node.SetInt(Key("loop"), loop ? 1 : 0);
        SetHashed(node, NScenario::CScnTimeTrigger::kStartEventKey, "t.go");
        SetHashed(node, NScenario::CScnTimeTrigger::kElapsedEventKey, "t.elapsed");
        auto timer = NScenarioTest::MakeObject<NScenario::CScnTimeTrigger>(node);
        timer->OnScenarioStart();
        CEventLog elapsed;
        elapsed.Listen("t.elapsed");
        timer->Update(0.1f);
        EXPECT_EQ(elapsed.Count("t.elapsed"), 0) << "not running from start";
        Send("t.go");
        for (int frame = 0; frame < 3; ++frame)
            timer->Update(0.0f);
        // Even frames of zero length reach a duration of zero. The looping timer restarts each
        // time and fires on all three, while the other stops after the first.
        EXPECT_EQ(elapsed.Count("t.elapsed"), loop ? 3 : 1);
    }
}

TEST_F(ScenarioObjects, AnEventRelayEnabledByItsInputRelaysOnceThenWaits)
{
    CPropertyContainer node;
    // The same event enables the relay and is its input. Enabling is handled first, so the one
    // send passes through, after which the relay disables itself.
    node.SetString(Key("enable_event"), "t.in");
    SetHashed(node, NScenario::CScnEventRelay::kInputEventKey, "t.in");
    SetHashed(node, NScenario::CScnEventRelay::kOutputEventKey, "t.out");
    auto relay = NScenarioTest::MakeObject<NScenario::CScnEventRelay>(node);
    relay->OnScenarioStart();
    ASSERT_FALSE(relay->IsEnabled());
    log.Listen("t.out");
    Send("t.in");
    EXPECT_EQ(log.Count("t.out"), 1);
    EXPECT_FALSE(relay->IsEnabled());

    CPropertyContainer onceNode;
    onceNode.SetInt(Key("enabled_from_start"), 1);
    SetHashed(onceNode, NScenario::CScnEventRelay::kInputEventKey, "t.in2");
    SetHashed(onceNode, NScenario::CScnEventRelay::kOutputEventKey, "t.out");
    auto once = NScenarioTest::MakeObject<NScenario::CScnEventRelay>(onceNode);
    once->OnScenarioStart();
    Send("t.in2");
    // This relay has no enable event, so once the first input has switched it off the second is
    // lost. The total is 2, one from each relay.
    Send("t.in2");
    EXPECT_EQ(log.Count("t.out"), 2);
}

TEST_F(ScenarioObjects, MessagesNumberThemselvesShowAfterTheirDelayAndHideTheNotification)
{
    auto first = NScenarioTest::MakeObject<NScenario::CScnMessage>(CPropertyContainer());
    auto second = NScenarioTest::MakeObject<NScenario::CScnMessage>(CPropertyContainer());
    // The prefix "CScnMessage" is 11 characters long and the number follows it. The test reads the
    // first number instead of assuming one, because messages made earlier have already used some
    // up.
    const int firstNumber = std::stoi(first->GetIdentifier().substr(11));
    EXPECT_EQ(first->GetIdentifier().substr(0, 11), "CScnMessage");
    EXPECT_EQ(second->GetIdentifier(), "CScnMessage" + std::to_string(firstNumber + 1));

    CPropertyContainer node;
    node.SetString(Key("text"), "Find the deer");
    node.SetFloat(NScenario::CScnMessage::kDelayKey, 1.0f);
    SetHashed(node, NScenario::CScnMessage::kShowEventKey, "t.show");
    SetHashed(node, NScenario::CScnMessage::kHideEventKey, "t.hide");
    auto note = Keep(NScenarioTest::MakeObject<NScenario::CScnMessage>(node));
    note->OnScenarioStart();
    Send("t.show");
    // The delay is 1 second. These 0.6 are thrown away by the next show, so the second 0.6 is not
    // enough, and only the third brings the countdown to 1.2.
    EXPECT_TRUE(note->Update(0.6f));
    Send("t.show");
    EXPECT_TRUE(note->Update(0.6f));
    EXPECT_TRUE(manager->GetNotificationText().empty()) << "the second show started the countdown over";
    note->Update(0.6f);
    EXPECT_EQ(manager->GetNotificationText(), "Find the deer");
    EXPECT_EQ(manager->GetNotificationSender(), note->GetIdentifier());

    // Another kind-0 message's hide clears it.
    CPropertyContainer otherNode;
    // This message has shown nothing itself. Its hide clears the manager's notification all the
    // same, whoever sent it.
    SetHashed(otherNode, NScenario::CScnMessage::kHideEventKey, "t.hide_other");
    auto other = Keep(NScenarioTest::MakeObject<NScenario::CScnMessage>(otherNode));
    other->OnScenarioStart();
    EXPECT_FALSE(other->Update(0.1f)) << "no delay: it leaves the update list";
    Send("t.hide_other");
    EXPECT_TRUE(manager->GetNotificationText().empty());

    // An objective shows and hides at once; a disabled message ignores events.
    CPropertyContainer objectiveNode;
    objectiveNode.SetInt(NScenario::CScnMessage::kKindKey, 1);
    objectiveNode.SetString(Key("text"), "Crouch");
    // t.on appears in both the show and the enable handle, so one event has to enable the message
    // before it is asked to show.
    SetHashed(objectiveNode, NScenario::CScnMessage::kShowEventKey, "t.objective t.on");
    SetHashed(objectiveNode, NScenario::CScnMessage::kObjectiveCompleteEventKey, "t.done");
    SetHashed(objectiveNode, NScenario::CScnEnableSwitch::kEnableEventKey, "t.on");
    objectiveNode.SetInt(Key("enabled_from_start"), 0);
    auto objective = Keep(NScenarioTest::MakeObject<NScenario::CScnMessage>(objectiveNode));
    objective->OnScenarioStart();
    Send("t.objective");
    EXPECT_TRUE(manager->GetObjective().empty());
    Send("t.on");
    EXPECT_EQ(manager->GetObjective(), "Crouch") << "enabled first, then shown";
    Send("t.done");
    EXPECT_EQ(host.ui.back(), "1:gui_scenario_complete_objective");
}

TEST_F(ScenarioObjects, RequiredItemsFailAtTheFirstUnmetRequirement)
{
    // Each item type maps to its table entry and slot. Type 100 has entry 0, which is also the
    // active weapon, so it is the one held in hand.
    host.owned = {{100, {0, 2}}, {200, {1, 4}}, {300, {2, 8}}, {400, {3, 6}}};
    host.activeWeapon = 0;
    // Adds one weapon requirement and returns the node by reference, so that a case can hang
    // ammunition or a scope under it.
    auto weapon = [](CPropertyContainer& parent, const char* name, int32_t place, std::vector<int32_t> ids) -> auto&
    {
        CPropertyContainer& node = parent.CreateChild(Key(name));
        node.SetString(Key("_class"), "SScnRequiredWeapon");
        node.SetInt(Key("item_slot"), place);
        CPropertyValue list;
        list.SetIntList(ids);
        node.SetValue(Key("item_id"), list);
        return node;
    };
    struct SCase
    {
        const char* label;
        std::function<void(CPropertyContainer&)> build;
        bool met;
    };
    const SCase cases[] = {
        {"equipped weapon", [&](CPropertyContainer& n) { weapon(n, "a", 2, {100}); }, true},
        {"weapon in slot 4 is no weapon slot", [&](CPropertyContainer& n) { weapon(n, "a", 1, {200}); }, false},
        {"unowned first", [&](CPropertyContainer& n) {
             // Type 999 is not owned, so the check fails here, and the owned weapon that follows
             // cannot make up for it.
             weapon(n, "a", 0, {999});
             weapon(n, "b", 0, {100});
         }, false},
        {"ammunition of the weapon's slot", [&](CPropertyContainer& n) {
             // Weapon 100 sits in slot 2 and ammunition 400 in slot 6, a pairing that the check
             // accepts as belonging together.
             CPropertyContainer& ammo = weapon(n, "a", 1, {100}).CreateChild(Key("ammo"));
             ammo.SetString(Key("_class"), "SScnRequiredAmmunition");
             CPropertyValue list;
             list.SetIntList(std::vector<int32_t>{400});
             ammo.SetValue(Key("item_id"), list);
         }, true},
        {"a scope child never counts", [&](CPropertyContainer& n) {
             // Type 200 is owned and the weapon itself passes, so the scope child is what makes
             // this case fail.
             CPropertyContainer& scope = weapon(n, "a", 1, {100}).CreateChild(Key("scope"));
             scope.SetString(Key("_class"), "SScnRequiredScope");
             CPropertyValue list;
             list.SetIntList(std::vector<int32_t>{200});
             scope.SetValue(Key("item_id"), list);
         }, false},
        {"GPS anywhere", [&](CPropertyContainer& n) {
             n.CreateChild(Key("gps")).SetString(Key("_class"), "SScnRequiredTervokMate");
         }, true},
        {"GPS in hand", [&](CPropertyContainer& n) {
             // The place value 2 asks for the device in hand, and the host says that it is not.
             // Without that value the case before passes.
             CPropertyContainer& gps = n.CreateChild(Key("gps"));
             gps.SetString(Key("_class"), "SScnRequiredTervokMate");
             gps.SetInt(Key("item_slot"), 2);
         }, false},
        {"unknown classes and id lists of another type drop out", [&](CPropertyContainer& n) {
             // Neither child becomes a requirement: one has an unknown class, the other a list of
             // floats where integers are read. With nothing left to require, the check is met.
             n.CreateChild(Key("x")).SetString(Key("_class"), "SScnRequiredNothing");
             CPropertyContainer& floats = n.CreateChild(Key("y"));
             floats.SetString(Key("_class"), "SScnRequiredEquipment");
             CPropertyValue list;
             list.SetFloatList(std::vector<float>{999.0f});
             floats.SetValue(Key("item_id"), list);
         }, true},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        SetHashed(node, NScenario::CScnRequiredItems::kCheckEventKey, "t.check_items");
        SetHashed(node, NScenario::CScnRequiredItems::kMetEventKey, "t.met");
        SetHashed(node, NScenario::CScnRequiredItems::kFailedEventKey, "t.failed");
        c.build(node);
        auto check = NScenarioTest::MakeObject<NScenario::CScnRequiredItems>(node);
        CEventLog outcome;
        outcome.Listen("t.met");
        outcome.Listen("t.failed");
        // Without the update flag the outcome is sent while the event is being handled, so no
        // Update is needed. Every case must give one of the two events and not both.
        Send("t.check_items");
        EXPECT_EQ(outcome.Count("t.met"), c.met ? 1 : 0) << c.label;
        EXPECT_EQ(outcome.Count("t.failed"), c.met ? 0 : 1) << c.label;
    }
}

TEST_F(ScenarioObjects, RequiredItemsCheckedInTheUpdateFailEveryFrameUntilMet)
{
    CPropertyContainer node;
    node.SetInt(NScenario::CScnRequiredItems::kCheckInUpdateKey, 1);
    SetHashed(node, NScenario::CScnRequiredItems::kCheckEventKey, "t.check_items");
    SetHashed(node, NScenario::CScnRequiredItems::kMetEventKey, "t.met");
    SetHashed(node, NScenario::CScnRequiredItems::kFailedEventKey, "t.failed");
    CPropertyContainer& binoculars = node.CreateChild(Key("binoculars"));
    binoculars.SetString(Key("_class"), "SScnRequiredBinoculars");
    binoculars.SetInt(Key("item_slot"), 2);
    CPropertyValue list;
    list.SetIntList(std::vector<int32_t>{500});
    binoculars.SetValue(Key("item_id"), list);
    auto check = NScenarioTest::MakeObject<NScenario::CScnRequiredItems>(node);
    log.Listen("t.met");
    log.Listen("t.failed");
    // The binoculars are owned as entry 7, but place 2 asks for them to be equipped, and the
    // host's first equipped entry is still -1. Owning them is therefore not enough.
    host.owned = {{500, {7, 10}}};
    Send("t.check_items");
    EXPECT_EQ(log.Count("t.failed"), 0) << "armed only";
    check->Update(0.1f);
    check->Update(0.1f);
    EXPECT_EQ(log.Count("t.failed"), 2);
    host.firstEquipped = 7;
    EXPECT_TRUE(check->Update(0.1f));
    // Meeting the requirement ends the checking, so this update sends neither event.
    check->Update(0.1f);
    EXPECT_EQ(log.Count("t.met"), 1);
    EXPECT_EQ(log.Count("t.failed"), 2);
}

TEST_F(ScenarioObjects, ALockWithOnlyRunKeepsWalkingAndAnUnlockOpensEveryGroup)
{
    CPropertyContainer node;
    node.SetInt(Key("run"), 1);
    SetHashed(node, NScenario::CScnInputActionMapLock::kLockEventKey, "t.lock");
    SetHashed(node, NScenario::CScnInputActionMapLock::kUnlockEventKey, "t.unlock");
    auto lock = Keep(NScenarioTest::MakeObject<NScenario::CScnInputActionMapLock>(node));
    Send("t.lock");
    const std::vector<int32_t> everyAction = {10, 11, 12, 13, 73, 21, 23, 24, 25, 26, 87, 18, 22, 16,
                                              17, 14, 27, 28, 37, 36, 19, 20, 5,  29, 30, 0};
    // Action 14 alone stays on, although run is the only group named by the lock. Reading with
    // at() also proves that the lock set each action explicitly.
    for (const int32_t action : everyAction)
        EXPECT_EQ(host.actions.at(action), action == 14) << action;
    for (const int32_t slot : {0, 1, 2, 3, 4, 5, 8})
        EXPECT_FALSE(host.slots.at(slot)) << slot;
    EXPECT_FALSE(host.gpsAlternateUse);

    Send("t.unlock");
    for (const int32_t action : everyAction)
        EXPECT_TRUE(host.actions.at(action)) << action;
    EXPECT_TRUE(host.gpsAlternateUse);

    Send("t.lock");
    lock->OnScenarioStop();
    // The stop frees the actions by one call for all of them and does not go through the unlock,
    // so the inventory slots keep their locked state.
    EXPECT_EQ(host.allActionsEnabled, 1);
    EXPECT_FALSE(host.slots.at(8)) << "the stop leaves the flags";
}

TEST_F(ScenarioObjects, AMoveAndTurnTaskCompletesOnceBothAmountsAreReached)
{
    struct SCase
    {
        float distance;
        float degrees;
        bool done;
    };
    // Amounts of zero are reached at once. The second case needs 3 m and 80 degrees and gets 4 and
    // 90, while a negative amount on either side keeps the task from ever completing.
    const SCase cases[] = {{0.0f, 0.0f, true}, {3.0f, 80.0f, true}, {-1.0f, 0.0f, false}, {0.0f, -10.0f, false}};
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        node.SetInt(Key("enabled"), 1);
        node.SetFloat(NScenario::CScnMoveTurn::kMoveDistanceKey, c.distance);
        node.SetFloat(NScenario::CScnMoveTurn::kTurnAngleKey, c.degrees);
        SetHashed(node, NScenario::CScnMoveTurn::kStartEventKey, "t.task");
        SetHashed(node, NScenario::CScnMoveTurn::kDoneEventKey, "t.task_done");
        auto task = NScenarioTest::MakeObject<NScenario::CScnMoveTurn>(node);
        task->OnScenarioStart();
        CEventLog done;
        done.Listen("t.task_done");
        host.camera = CMatrix4f();
        Send("t.task");
        // Runs with the camera still at its starting pose, so that the movement below is measured
        // from there.
        task->Update(0.1f);
        // Two metres and 45 degrees, then back again: turns both ways add up.
        for (const float yaw : {0.7853982f, 0.0f})
        {
            host.camera.SetRotationY(yaw);
            // The camera goes 2 m out and 2 m back while turning 45 degrees each way. The net
            // change is zero, so the task can complete only if it adds up the path and not the
            // difference.
            host.camera.SetTranslation(CVector3f(yaw == 0.0f ? 0.0f : 2.0f, 0.0f, 0.0f));
            task->Update(0.1f);
        }
        EXPECT_EQ(done.Count("t.task_done"), c.done ? 1 : 0) << c.distance << " " << c.degrees;
    }
    auto missing = NScenarioTest::MakeObject<NScenario::CScnMoveTurn>(CPropertyContainer());
    // A missing angle reads as -1 degree, kept in radians. Being negative, it falls under the rule
    // above and the task never completes.
    EXPECT_NEAR(missing->GetTurnAngle(), -3.1415927f / 180.0f, 1e-7f);
}

TEST_F(ScenarioObjects, TheShapeTriggerIsKnownByItsScenarioIdentity)
{
    // Built through the factory's creator, the route by which the object gets the identity under
    // test.
    CGameObjectCreator<NScenario::CScnShapeTrigger> creator;
    auto trigger = std::dynamic_pointer_cast<CGameObject>(creator.Create());
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(trigger->IsKindOf(NScenario::ScnShapeTriggerClassId()));
    EXPECT_TRUE(trigger->IsKindOf(CShapeTrigger::StaticClassId()));
    EXPECT_TRUE(trigger->IsKindOf(CGameObject::StaticClassId()));
    // The scenario identity is not the one made from the class name, so a lookup by that name
    // fails even though GetClassName returns the same text. Code has to ask with
    // ScnShapeTriggerClassId, while both base classes still match as usual.
    EXPECT_FALSE(trigger->IsKindOf(CRtti::TClassId("CScnShapeTrigger")));
    EXPECT_STREQ(trigger->GetClassName(), "CScnShapeTrigger");
}
} // namespace scenario_objects_test
