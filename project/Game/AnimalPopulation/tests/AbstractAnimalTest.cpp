#include "AI/ActionPlanner.h"
#include "AnimalBodyTestSupport.h"
#include "Base/Lcg.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/AI/AITeam.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "Game/AnimalPopulation/AnimalCorpseManager.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "platform/System/Random.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <iterator>

namespace NAbstractAnimalTest
{
constexpr float kMetre = 1.0f / 32768.0f;

void PutMapWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A columns x rows map, two layers, with the given (row, column) cells set in
// the layer.
std::vector<uint8_t> GridFile(uint32_t columns, uint32_t rows,
                              const std::vector<std::pair<int, int>>& forbidden,
                              const std::vector<std::pair<int, int>>& attractSet = {})
{
    std::vector<uint8_t> bytes;
    PutMapWord(bytes, columns);
    PutMapWord(bytes, rows);
    PutMapWord(bytes, columns * rows);
    PutMapWord(bytes, 2);
    const uint32_t perLayer = columns * rows / 8;
    std::vector<uint8_t> bits(perLayer * 2, 0);
    auto set = [&](const std::vector<std::pair<int, int>>& cells, uint32_t layer) {
        for (const auto& [row, column] : cells)
        {
            const uint32_t n = uint32_t(row) * columns + uint32_t(column);
            bits[layer * perLayer + n / 8] = uint8_t(bits[layer * perLayer + n / 8] | (1u << (n % 8)));
        }
    };
    set(forbidden, 0);
    set(attractSet, 1);
    bytes.insert(bytes.end(), bits.begin(), bits.end());
    return bytes;
}

class CFakePopulationWorld final : public IPopulationWorld
{
public:
    float GetHourOfDay() const override { return hour; }
    bool GetCameraPosition(CVector3f& position) const override
    {
        position = camera;
        return true;
    }
    float GetTerrainHeight(const CVector3f& position) const override
    {
        return slopeX > 0.0f && position.x > slopeX ? slopeHeight : 0.0f;
    }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return {0.0f, 1.0f, 0.0f}; }
    int32_t GetGroundKind(const CVector3f&) const override { return 1; }
    bool IsRunning() const override { return true; }

    float hour = 12.0f;
    CVector3f camera;
    float slopeX = 0.0f;
    float slopeHeight = 0.0f;
};

class CFakeAnimalCharacter final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return health <= 0.0f; }
    float GetThreatLevel() const override { return threatLevel; }
    int32_t GetThreatState() const override { return threatState; }
    bool IsNervous() const override { return nervous; }
    bool GetTransform(CVector3f& p, CVector3f& f) const override
    {
        p = position;
        f = CVector3f(0.0f, 0.0f, 1.0f);
        return true;
    }
    void SetThreat(float level, int32_t state) override
    {
        threatLevel = level;
        threatState = state;
    }
    void SetNervous(bool value) override { nervous = value; }
    float GetHealth() const override { return health; }
    void SetHealth(float value) override { health = value; }
    const char* GetRunningAction() const override { return action; }
    bool IsPlannerRunning() const override { return plannerRunning; }
    void SetActive(bool value) override { active = value; }
    void LieDead() override
    {
        health = 0.0f;
        liesDead = true;
    }

    CVector3f position;
    float threatLevel = 0.0f;
    int32_t threatState = 0;
    bool nervous = false;
    float health = 1.0f;
    const char* action = nullptr;
    bool plannerRunning = false;
    bool active = true;
    bool liesDead = false;
};

class CFakeCharacterSpawner final : public IAnimalCharacterSpawner
{
public:
    std::shared_ptr<IPopulationCharacter> SpawnCharacter(const SAnimalSpawnRequest& request) override
    {
        ++spawns;
        if (refuse)
            return nullptr;
        if (make)
            return make(request);
        auto character = std::make_shared<CFakeAnimalCharacter>();
        character->position = request.transform.GetTranslation();
        return character;
    }
    void ReleaseCharacter(const std::shared_ptr<IPopulationCharacter>&) override { ++releases; }
    bool FindNavigablePosition(CVector3f&, int32_t) override { return false; }
    bool IsSphereBlocked(const CVector3f& centre, float) override
    {
        probes.push_back(centre);
        return blockedProbes < 0 || int32_t(probes.size()) <= blockedProbes;
    }

    // Characters of another kind; fakes without it.
    std::function<std::shared_ptr<IPopulationCharacter>(const SAnimalSpawnRequest&)> make;
    int32_t spawns = 0;
    int32_t releases = 0;
    bool refuse = false;
    // -1: every probe blocked.
    int32_t blockedProbes = 0;
    std::vector<CVector3f> probes;
};

// A manager with one type, fake services and populations on a 64 x 64 map.
class AbstractAnimalTest : public testing::Test
{
protected:
    AbstractAnimalTest() : manager(nullptr, &world, &spawner)
    {
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(CPropertyContainer::MakeKey("animal_types"));
        for (const char* name : {"deer", "coyote"})
        {
            CPropertyContainer& type = list.CreateChild(CPropertyContainer::MakeKey(name));
            type.SetString(CPropertyContainer::MakeKey("type_id_name"), name);
            type.SetInt(CPropertyContainer::MakeKey("quilm_id"), name[0] == 'd' ? 0 : 1);
            type.SetString(CPropertyContainer::MakeKey("class_name"), "quadruped");
        }
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        for (const auto& type : manager.EditAnimalTypes())
        {
            type->roamSpeed = 2.0f;
            type->roamSpeedNormalised = 2.0f * kMetre;
            type->fleeSpeed = 8.0f;
            type->fleeSpeedNormalised = 8.0f * kMetre;
            type->initializationDist = 20.0f * kMetre;
            type->health = 100.0f;
            type->tiredStart = type->tiredEnd = 22.0f;
            type->sleepMin = type->sleepMax = 2.0f;
        }
        manager.SetElapsedTime(10.0f);
    }

    CAnimalPopulation& AddPopulation(int32_t index, int32_t animals,
                                     const std::vector<std::pair<int, int>>& blocked = {}, size_t type = 0)
    {
        populations.push_back(std::make_unique<CAnimalPopulation>(
            manager, index, *manager.EditAnimalTypes()[type], animals, 0, "", std::vector<SPaperDollShare>(),
            std::vector<SPaperDollShare>()));
        CAnimalPopulation& population = *populations.back();
        const std::vector<uint8_t> bytes = GridFile(64, 64, blocked);
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "test.apm");
        EXPECT_TRUE(population.EditForbiddenMap().Read(stream, "test.apm"));
        int32_t serial = 1000 * index;
        for (const auto& animal : population.GetAnimals())
        {
            animal->serialNumber = serial++;
            animal->paperDoll = 0;
            animal->lastUpdateTime = manager.GetElapsedTime();
            animal->nextClueDistance = 1.0f;
        }
        return population;
    }

    // At world (x, z) metres, roaming and ready.
    static void Place(CPopulationAnimal& animal, float x, float z, int32_t state = 1)
    {
        animal.u = NWorldGrid::ToU(x);
        animal.v = NWorldGrid::ToV(z);
        animal.stateRecord.state = state;
        animal.stateRecord.segmentLeft = 5.0f * kMetre;
    }

    void Step(CPopulationAnimal& animal, float dt)
    {
        manager.SetElapsedTime(manager.GetElapsedTime() + dt);
        manager.SetCameraPosition(world.camera);
        animal.Update();
    }

    static CFakeAnimalCharacter& CharacterOf(CPopulationAnimal& animal)
    {
        return static_cast<CFakeAnimalCharacter&>(*animal.character);
    }

    NTest::CDiagnostics diagnostics;
    CFakePopulationWorld world;
    CFakeCharacterSpawner spawner;
    CAnimalPopulationManager manager;
    std::vector<std::unique_ptr<CAnimalPopulation>> populations;
};

// The spawn limit pushes solitary animals (and leaders whose group would not
// fit) away from the player; members follow their leader instead.
TEST_F(AbstractAnimalTest, KeepAwayFollowsTheSpawnLimitAndThePushBackRadius)
{
    CAnimalPopulation& near = AddPopulation(1, 7);
    for (const auto& animal : near.GetAnimals())
    {
        Place(*animal, 10.0f, 10.0f);
        ASSERT_TRUE(manager.SpawnAnimal(*animal));
    }
    CAnimalPopulation& far = AddPopulation(2, 1);
    CPopulationAnimal& loner = *far.GetAnimals()[0];
    manager.SetPlayerUV(NWorldGrid::ToU(0.0f), NWorldGrid::ToV(0.0f));
    struct SCase
    {
        int32_t spawned;
        float distance;
        bool keepAway;
    } cases[] = {{7, 300.0f, true}, {6, 300.0f, true}, {5, 300.0f, false}, {7, 401.0f, false}};
    for (const SCase& c : cases)
    {
        while (int32_t(manager.GetSpawnedAnimals().size()) > c.spawned)
            manager.Despawn(*manager.GetSpawnedAnimals().back());
        Place(loner, c.distance, 0.0f);
        EXPECT_EQ(manager.ShouldKeepAway(loner), c.keepAway) << c.spawned << " " << c.distance;
    }
    // 7 spawned, 300 m off: the next segment heads away from the player.
    for (const auto& animal : near.GetAnimals())
        manager.SpawnAnimal(*animal);
    Place(loner, 300.0f, 0.0f);
    loner.stateRecord.segmentLeft = 0.0f;
    loner.stateRecord.directionU = -1.0f;
    loner.stateRecord.directionV = 0.0f;
    world.camera = CVector3f(5000.0f, 0.0f, 0.0f);
    Step(loner, 1.0f);
    EXPECT_GT(loner.stateRecord.directionU, 0.99f);
    EXPECT_GT(NWorldGrid::ToX(loner.u), 300.0f);

    // A group member never keeps away; its leader does once the group would
    // not fit.
    CAnimalPopulation& grouped = AddPopulation(3, 2);
    grouped.ResetGroups(1);
    SPopulationGroup& group = grouped.EditGroups()[0];
    for (const auto& animal : grouped.GetAnimals())
    {
        animal->group = &group;
        group.members.push_back(animal.get());
        Place(*animal, 100.0f, 0.0f);
    }
    group.leader = group.members[0];
    EXPECT_TRUE(manager.ShouldKeepAway(*group.members[0]));
    EXPECT_FALSE(manager.ShouldKeepAway(*group.members[1]));
    while (manager.GetSpawnedAnimals().size() > 3)
        manager.Despawn(*manager.GetSpawnedAnimals().back());
    EXPECT_FALSE(manager.ShouldKeepAway(*group.members[0]));
}

// A flight ends in calm once the nearest threat is 600 m off or the threat
// has worn off; a threat inside its distance turns any state to avoiding.
TEST_F(AbstractAnimalTest, FleeingCalmsAtSixHundredMetresOrWhenTheThreatWearsOff)
{
    CAnimalPopulation& deer = AddPopulation(1, 1);
    CAnimalPopulation& coyotes = AddPopulation(2, 1, {}, 1);
    CPopulationAnimal& animal = *deer.GetAnimals()[0];
    CPopulationAnimal& coyote = *coyotes.GetAnimals()[0];
    world.camera = CVector3f(5000.0f, 0.0f, 5000.0f);
    struct SCase
    {
        float nearest;
        float threat;
        int32_t state;
    } cases[] = {{600.0f, 0.9f, 8}, {599.0f, 0.9f, 3}, {100.0f, 0.05f, 8}};
    for (const SCase& c : cases)
    {
        Place(animal, 0.0f, 0.0f, SAbstractAnimalState::kStateFleeing);
        animal.stateRecord.nearestThreatDistance = c.nearest * kMetre;
        animal.stateRecord.threatLevel = c.threat;
        animal.stateRecord.calmTimer = 0.0f;
        Step(animal, 1.0f);
        EXPECT_EQ(animal.stateRecord.state, c.state) << c.nearest;
        if (c.state == SAbstractAnimalState::kStateCalming)
        {
            EXPECT_FLOAT_EQ(animal.stateRecord.calmTimer, 60.0f);
            EXPECT_FLOAT_EQ(animal.stateRecord.threatLevel, 0.0f);
        }
    }
    // A living coyote 30 m east, threat distance 50 m: avoid westwards at the
    // roam speed (ratio above 0.5 would be roam, 0.6 -> flee below).
    manager.EditAnimalTypes()[0]->threatPopulations.push_back({&coyotes, 50.0f, 50.0f});
    Place(coyote, 20.0f, 0.0f);
    Place(animal, 0.0f, 0.0f, SAbstractAnimalState::kStateCalming);
    animal.stateRecord.calmTimer = 30.0f;
    Step(animal, 0.1f);
    EXPECT_EQ(animal.stateRecord.state, SAbstractAnimalState::kStateAvoiding);
    EXPECT_LT(animal.stateRecord.avoidU, -0.99f);
    EXPECT_NEAR(animal.stateRecord.nearestThreatDistance, 20.0f * kMetre, 1e-7f);
    EXPECT_FLOAT_EQ(animal.stateRecord.speed, 8.0f * kMetre);
    // A dead coyote is no threat: the avoidance ends.
    coyote.stateRecord.state = SAbstractAnimalState::kStateDead;
    Step(animal, 0.1f);
    EXPECT_EQ(animal.stateRecord.state, SAbstractAnimalState::kStateRoaming);
}

// A blocked step heads into the free neighbour most in line with the
// direction; with all eight blocked the animal freezes.
TEST_F(AbstractAnimalTest, BlockedStepsTakeTheFreeNeighbourMostInLineOrFreeze)
{
    // The animal's cell is (row 32, column 32); east of it is blocked.
    CAnimalPopulation& population = AddPopulation(1, 1, {{32, 33}, {31, 33}});
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    world.camera = CVector3f(9000.0f, 0.0f, 9000.0f);
    animal.u = 32.9f / 64.0f;
    animal.v = 32.5f / 64.0f;
    animal.stateRecord.state = SAbstractAnimalState::kStateRoaming;
    animal.stateRecord.segmentLeft = 100.0f * kMetre;
    animal.stateRecord.directionU = 1.0f;
    animal.stateRecord.directionV = 0.0f;
    Step(animal, 1.0f);
    EXPECT_EQ(animal.stateRecord.state, SAbstractAnimalState::kStateRoaming);
    // Towards a point inside (row 33, column 33): east and down a row.
    EXPECT_GT(animal.stateRecord.directionU, 0.0f);
    EXPECT_GT(animal.stateRecord.directionV, 0.0f);

    std::vector<std::pair<int, int>> ring;
    for (int r = 31; r <= 33; ++r)
        for (int c = 31; c <= 33; ++c)
            if (r != 32 || c != 32)
                ring.push_back({r, c});
    CAnimalPopulation& boxed = AddPopulation(2, 1, ring);
    CPopulationAnimal& stuck = *boxed.GetAnimals()[0];
    stuck.u = 32.9f / 64.0f;
    stuck.v = 32.5f / 64.0f;
    stuck.stateRecord.state = SAbstractAnimalState::kStateRoaming;
    stuck.stateRecord.segmentLeft = 100.0f * kMetre;
    stuck.stateRecord.directionU = 1.0f;
    stuck.stateRecord.directionV = 0.0f;
    Step(stuck, 1.0f);
    EXPECT_EQ(stuck.stateRecord.state, SAbstractAnimalState::kStateStuck);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("ANIMAL FREEZED AT "));
    const float u = stuck.u;
    Step(stuck, 1.0f);
    EXPECT_EQ(stuck.stateRecord.state, SAbstractAnimalState::kStateStuck);
    EXPECT_FLOAT_EQ(stuck.u, u);
}

// Spawning needs 5 s of elapsed time, strictly less than the spawn distance
// and a state other than 9; beyond the despawn distance the character goes.
// Between the two nothing changes hands.
TEST_F(AbstractAnimalTest, SpawnAndDespawnDistancesAndTheStartGrace)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    manager.SetElapsedTime(0.0f);
    animal.lastUpdateTime = 0.0f;
    Place(animal, 1.0f, 1.0f);
    for (int i = 0; i < 5; ++i)
        Step(animal, 1.0f);
    EXPECT_FALSE(animal.spawned);
    EXPECT_EQ(spawner.spawns, 0);
    Step(animal, 0.5f);
    ASSERT_TRUE(animal.spawned);
    EXPECT_EQ(manager.GetSpawnedAnimals().size(), 1u);
    EXPECT_THAT(diagnostics.Text(), testing::ContainsRegex("animal 1000 \\(deer\\) spawned at [0-9.]+ m\n"));

    // Spawned at 210 m: stays.
    CharacterOf(animal).position = CVector3f(210.0f, 0.0f, 0.0f);
    Step(animal, 1.0f);
    EXPECT_TRUE(animal.spawned);
    EXPECT_NEAR(NWorldGrid::ToX(animal.u), 210.0f, 0.01f);
    CharacterOf(animal).position = CVector3f(221.0f, 0.0f, 0.0f);
    Step(animal, 1.0f);
    EXPECT_FALSE(animal.spawned);
    EXPECT_EQ(spawner.releases, 1);
    EXPECT_TRUE(manager.GetSpawnedAnimals().empty());
    EXPECT_THAT(diagnostics.Text(), testing::ContainsRegex("animal 1000 \\(deer\\) despawned at 221.0 m\n"));

    // Abstract at 210 m: stays abstract; state 9 never spawns.
    Place(animal, 210.0f, 0.0f);
    animal.stateRecord.segmentLeft = 0.0f;
    animal.stateRecord.directionU = 0.0f;
    animal.stateRecord.directionV = 1.0f;
    Step(animal, 0.01f);
    EXPECT_FALSE(animal.spawned);
    Place(animal, 10.0f, 0.0f, SAbstractAnimalState::kStateDisabled);
    Step(animal, 1.0f);
    EXPECT_FALSE(animal.spawned);
    // No agent: stays abstract and is tried again.
    spawner.refuse = true;
    Place(animal, 10.0f, 0.0f);
    Step(animal, 1.0f);
    Step(animal, 1.0f);
    EXPECT_FALSE(animal.spawned);
    EXPECT_EQ(spawner.spawns, 3);
}

// A dead record (state 6) spawns again with its health of 0; the transition
// ends at 8 s without a planner, at once with one.
TEST_F(AbstractAnimalTest, DeadRecordsRespawnDeadAndTheTransitionEndsAtEightSeconds)
{
    CAnimalPopulation& population = AddPopulation(1, 2);
    CPopulationAnimal& dead = *population.GetAnimals()[0];
    Place(dead, 5.0f, 0.0f, SAbstractAnimalState::kStateDead);
    dead.health = 0.0f;
    Step(dead, 1.0f);
    ASSERT_TRUE(dead.spawned);
    EXPECT_TRUE(dead.character->IsDead());
    manager.Despawn(dead);
    EXPECT_EQ(dead.stateRecord.state, SAbstractAnimalState::kStateDead);

    CPopulationAnimal& animal = *population.GetAnimals()[1];
    Place(animal, 5.0f, 0.0f);
    Step(animal, 1.0f);
    ASSERT_TRUE(animal.spawned);
    EXPECT_FALSE(CharacterOf(animal).active);
    for (float t : {3.0f, 3.0f, 1.9f})
    {
        Step(animal, t);
        EXPECT_TRUE(animal.spawnTransitionPending) << t;
    }
    Step(animal, 0.1f);
    EXPECT_FALSE(animal.spawnTransitionPending);
    EXPECT_TRUE(CharacterOf(animal).active);
    manager.Despawn(animal);
    Step(animal, 1.0f);
    ASSERT_TRUE(animal.spawned);
    CharacterOf(animal).plannerRunning = true;
    Step(animal, 0.1f);
    EXPECT_FALSE(animal.spawnTransitionPending);
}

// A fading dead animal waits 1.2 s, fades over 3 s, then gives its
// character back for good (state 9).
TEST_F(AbstractAnimalTest, FadingOutEndsInADespawnForGood)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    Place(animal, 5.0f, 0.0f);
    ASSERT_TRUE(manager.SpawnAnimal(animal));
    CharacterOf(animal).health = 0.0f;
    // Tracked, with a clue of its own.
    CClueManager& clues = manager.GetClueManager();
    if (!clues.GetClues())
        clues.AllocateClues();
    const SClueType tracks;
    // Clues lie on dry land only.
    world.slopeX = 1.0f;
    world.slopeHeight = 210.0f;
    ASSERT_NE(clues.AddClue(animal, tracks, animal.u, animal.v, 1.0f, 0.0f, 0.0f, false, false), nullptr);
    world.slopeX = 0.0f;
    manager.SetTrackedAnimal(&animal);
    animal.fading = true;
    Step(animal, 1.0f);
    EXPECT_FLOAT_EQ(animal.fadeValue, 1.0f);
    Step(animal, 0.5f);
    EXPECT_NEAR(animal.fadeValue, 1.0f - 0.5f / 3.0f, 1e-5f);
    for (int i = 0; i < 6 && animal.spawned; ++i)
        Step(animal, 0.5f);
    EXPECT_FALSE(animal.spawned);
    EXPECT_FALSE(animal.fading);
    EXPECT_FLOAT_EQ(animal.fadeValue, 1.0f);
    EXPECT_FLOAT_EQ(animal.fadeOutTimer, 1.2f);
    EXPECT_EQ(animal.stateRecord.state, SAbstractAnimalState::kStateDisabled);
    EXPECT_EQ(manager.GetTrackedAnimal(), nullptr);
    for (int32_t i = 0; i < clues.GetCount(); ++i)
        EXPECT_FALSE(clues.GetClue(i).active && clues.GetClue(i).animal == &animal) << "its clues went";
    Step(animal, 1.0f);
    EXPECT_FALSE(animal.spawned);
}

// An animal killed before it was despawned gets a body that lies dead when
// it is spawned again; a living one gets a living body.
TEST_F(AbstractAnimalTest, AKilledAnimalSpawnedAgainLiesDead)
{
    CAnimalPopulation& population = AddPopulation(1, 2);
    for (const bool dead : {true, false})
    {
        CPopulationAnimal& animal = *population.GetAnimals()[dead ? 0 : 1];
        Place(animal, 5.0f, dead ? 0.0f : 3.0f);
        if (dead)
            animal.stateRecord.state = SAbstractAnimalState::kStateDead;
        ASSERT_TRUE(manager.SpawnAnimal(animal)) << dead;
        EXPECT_EQ(CharacterOf(animal).liesDead, dead);
        EXPECT_EQ(CharacterOf(animal).IsDead(), dead);
    }
}

// The character's running action sets the abstract state and the code.
TEST_F(AbstractAnimalTest, CapturedActionsSetStateAndCode)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    Place(animal, 5.0f, 0.0f);
    ASSERT_TRUE(manager.SpawnAnimal(animal));
    struct SCase
    {
        const char* action;
        int32_t state;
        int32_t code;
    } cases[] = {{"CAction_AnimalEat", 2, 3},
                 {"CAction_AnimalAvoidPredator", 4, 5},
                 {"CAction_AnimalSleep", 7, 7},
                 {"CAction_AnimalNervous", 8, 8},
                 {"CAction_AnimalAngry", 1, 12},
                 {"CAction_SomethingElse", 1, 1},
                 {nullptr, 1, 0}};
    for (const SCase& c : cases)
    {
        animal.stateRecord.state = SAbstractAnimalState::kStateStuck;
        animal.stateRecord.calmTimer = 0.0f;
        if (!c.action)
            animal.stateRecord.state = 1;
        CharacterOf(animal).action = c.action;
        manager.CaptureAgentState(animal);
        EXPECT_EQ(animal.stateRecord.state, c.state) << (c.action ? c.action : "none");
        EXPECT_EQ(animal.stateRecord.lastActionCode, c.code);
        EXPECT_FLOAT_EQ(animal.stateRecord.calmTimer, c.state == 8 ? 60.0f : 0.0f);
    }
}

// A body given to a resting record (state 7) starts resting; a roaming or
// disabled one, or a dead animal, does not. The spawn's rest lasts while the
// planner has no action or runs the sleep, ends with its first other action
// and does not come back with a later sleep's end.
TEST_F(AbstractAnimalTest, ASpawnIntoARestingRecordRestsUntilThePlannerRunsAnotherAction)
{
    struct SCase
    {
        int32_t state;
        float health;
        int32_t code;
    } cases[] = {{SAbstractAnimalState::kStateSleeping, 100.0f, CPopulationAnimal::kActivityResting},
                 {SAbstractAnimalState::kStateRoaming, 100.0f, 0},
                 {SAbstractAnimalState::kStateDisabled, 100.0f, 0},
                 {SAbstractAnimalState::kStateSleeping, 0.0f, 0},
                 {SAbstractAnimalState::kStateDead, 0.0f, 0}};
    CAnimalPopulation& population = AddPopulation(1, int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const SCase& c = cases[i];
        CPopulationAnimal& animal = *population.GetAnimals()[i];
        Place(animal, 5.0f, float(i) * 3.0f, c.state);
        animal.health = c.health;
        ASSERT_TRUE(manager.SpawnAnimal(animal)) << i;
        EXPECT_EQ(animal.GetActivityCode(), c.code) << "state " << c.state << ", health " << c.health;
    }

    CPopulationAnimal& animal = *population.GetAnimals()[0];
    const std::pair<const char*, int32_t> steps[] = {{nullptr, CPopulationAnimal::kActivityResting},
                                                     {"CAction_AnimalSleep", CPopulationAnimal::kActivityResting},
                                                     {"CAction_AnimalAvoid", 0},
                                                     {"CAction_AnimalSleep", CPopulationAnimal::kActivityResting},
                                                     {nullptr, 0}};
    for (const auto& [action, code] : steps)
    {
        CharacterOf(animal).action = action;
        manager.CaptureAgentState(animal);
        EXPECT_EQ(animal.GetActivityCode(), code) << (action ? action : "no action");
    }
}

// A spawned deer's step hands its threat check to its body's avoid-predator
// action: the way away from a coyote inside the threat distance, (a, 0, -b),
// and the coyote's share of that distance; nothing once the coyote is dead.
TEST_F(AbstractAnimalTest, ASpawnedDeerLearnsTheWayAwayFromANearPredator)
{
    CAnimalPopulation& deer = AddPopulation(1, 1);
    CAnimalPopulation& coyotes = AddPopulation(2, 1, {}, 1);
    manager.EditAnimalTypes()[0]->threatPopulations.push_back({&coyotes, 50.0f, 50.0f});
    CPopulationAnimal& animal = *deer.GetAnimals()[0];
    CPopulationAnimal& coyote = *coyotes.GetAnimals()[0];
    world.camera = CVector3f(0.0f, 0.0f, 0.0f);
    Place(animal, 0.0f, 0.0f);
    ASSERT_TRUE(manager.SpawnAnimal(animal));
    CharacterOf(animal).position = CVector3f(0.0f, 0.0f, 0.0f);
    // North-east of the deer (z grows south on the grid): away is south-west.
    Place(coyote, 20.0f, -20.0f);
    Step(animal, 0.1f);
    EXPECT_NEAR(animal.predatorEscapeA, -0.7071f, 1e-3f);
    EXPECT_NEAR(-animal.predatorEscapeB, 0.7071f, 1e-3f) << "south, +z";
    EXPECT_NEAR(animal.predatorValue, std::sqrt(800.0f) / 50.0f, 1e-3f);
    coyote.stateRecord.state = SAbstractAnimalState::kStateDead;
    Step(animal, 0.1f);
    EXPECT_EQ(animal.predatorEscapeA, 0.0f);
    EXPECT_EQ(animal.predatorEscapeB, 0.0f);
    EXPECT_GE(animal.predatorValue, 1.0f);
}

// A fleeing character alarms the spawned neighbours within their reach, but
// never lowers a higher threat.
TEST_F(AbstractAnimalTest, AlarmSpreadingNeverLowersAThreat)
{
    CAnimalPopulation& population = AddPopulation(1, 4);
    population.SetDefensiveInfluenceDist(50.0f);
    const float xs[] = {0.0f, 10.0f, 20.0f, 80.0f};
    for (size_t i = 0; i < 4; ++i)
    {
        Place(*population.GetAnimals()[i], xs[i], 0.0f);
        ASSERT_TRUE(manager.SpawnAnimal(*population.GetAnimals()[i]));
    }
    CPopulationAnimal& alarmed = *population.GetAnimals()[0];
    CharacterOf(*population.GetAnimals()[2]).threatLevel = 0.9f;
    CharacterOf(alarmed).SetThreat(0.5f, 2);
    Step(alarmed, 0.1f);
    EXPECT_EQ(alarmed.stateRecord.threatState, 2);
    EXPECT_FLOAT_EQ(CharacterOf(*population.GetAnimals()[1]).threatLevel, 0.5f);
    EXPECT_EQ(CharacterOf(*population.GetAnimals()[1]).threatState, 2);
    EXPECT_FLOAT_EQ(CharacterOf(*population.GetAnimals()[2]).threatLevel, 0.9f);
    EXPECT_EQ(CharacterOf(*population.GetAnimals()[2]).threatState, 0);
    EXPECT_EQ(CharacterOf(*population.GetAnimals()[3]).threatState, 0);
}

// The round robin stops when the budget is spent and the next frame goes on
// from there; no animal is stepped twice in a frame, and empty populations
// do not stop it.
TEST_F(AbstractAnimalTest, RoundRobinResumesAndNeverStepsAnAnimalTwice)
{
    NTest::CFakeTime time;
    // Setting up the manager's own populations through the sample path is
    // heavy: its list is filled by BuildPopulations, so use definitions.
    CAnimalPopulationManager own(nullptr, &world, &spawner);
    CPropertyContainer types;
    CPropertyContainer& type = types.CreateChild(CPropertyContainer::MakeKey("animal_types"))
                                   .CreateChild(CPropertyContainer::MakeKey("deer"));
    type.SetString(CPropertyContainer::MakeKey("type_id_name"), "deer");
    type.SetInt(CPropertyContainer::MakeKey("quilm_id"), 0);
    type.SetString(CPropertyContainer::MakeKey("class_name"), "quadruped");
    CPropertyContainer none;
    own.LoadAnimalTypeFiles(types, none);
    std::vector<SPopulationDefinition> definitions(3);
    const int32_t sizes[] = {3, 0, 4};
    for (size_t i = 0; i < 3; ++i)
    {
        definitions[i].index = int32_t(i);
        definitions[i].animal = 0;
        definitions[i].malesTotal = sizes[i];
        definitions[i].groups.resize(1);
    }
    own.BuildPopulations(definitions, 0);
    ASSERT_EQ(own.GetPopulations().size(), 3u);
    for (const auto& population : own.GetPopulations())
        for (const auto& animal : population->GetAnimals())
            animal->stateRecord.state = SAbstractAnimalState::kStateDisabled;
    // Every counter read costs 500 us: four reads fit in the 2000 us budget.
    time.SetTickStep(500);
    own.UpdateSpawning(1.0f);
    auto stepped = [&]() {
        std::vector<float> times;
        for (const auto& population : own.GetPopulations())
            for (const auto& animal : population->GetAnimals())
                times.push_back(animal->lastUpdateTime);
        return times;
    };
    std::vector<float> times = stepped();
    const auto count = [&](float t) { return std::count(times.begin(), times.end(), t); };
    EXPECT_EQ(count(1.0f), 3) << "the budget stops the frame";
    own.UpdateSpawning(1.0f);
    times = stepped();
    EXPECT_EQ(count(2.0f), 3) << "the empty population costs no test";
    EXPECT_EQ(count(1.0f), 3) << "no animal stepped twice";
    // A free budget visits each of the seven once.
    time.SetTickStep(0);
    own.UpdateSpawning(1.0f);
    times = stepped();
    EXPECT_EQ(count(3.0f), 7);
}

// The attract target is a cell of the map (column / columns, row / rows);
// a clear own cell counts as inside.
TEST_F(AbstractAnimalTest, AttractSearchFindsTheNearestClearCellAlongADirection)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    std::vector<std::pair<int, int>> set;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            if (!(r == 32 && c == 35))
                set.push_back({r, c});
    const std::vector<uint8_t> bytes = GridFile(64, 64, {}, set);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "attract.apm");
    ASSERT_TRUE(population.EditForbiddenMap().Read(stream, "attract.apm"));
    CAnimalType& type = *manager.EditAnimalTypes()[0];
    type.attractMapCheckInterval = 1.0f;
    type.attractMapProbability = 1.0f;
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    world.camera = CVector3f(9000.0f, 0.0f, 9000.0f);
    animal.u = 32.5f / 64.0f;
    animal.v = 32.5f / 64.0f;
    animal.stateRecord.state = SAbstractAnimalState::kStateStuck;
    animal.stateRecord.immobilizationTimer = 100.0f;
    animal.stateRecord.lastActionCode = 2;
    // Roaming with a stuck move would not move: stand still while searching.
    animal.stateRecord.state = SAbstractAnimalState::kStateRoaming;
    animal.stateRecord.immobilized = true;
    animal.stateRecord.attractCheckTimer = 0.0f;
    Step(animal, 1.0f);
    ASSERT_TRUE(animal.stateRecord.attracted);
    EXPECT_FALSE(animal.stateRecord.inside);
    EXPECT_FLOAT_EQ(animal.stateRecord.attractU, 35.0f / 64.0f);
    EXPECT_FLOAT_EQ(animal.stateRecord.attractV, 32.0f / 64.0f);
    // Standing on the clear cell: inside.
    animal.u = 35.5f / 64.0f;
    Step(animal, 1.0f);
    EXPECT_TRUE(animal.stateRecord.inside);
    EXPECT_FALSE(animal.stateRecord.attracted);
}

// A type that does not roam starts without initial roaming, and says so.
TEST_F(AbstractAnimalTest, ResetForANewLifeStartsInitialisingAndRoamSpeedZeroIsReported)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    // 20 m at 2 m/s.
    EXPECT_FLOAT_EQ(animal.stateRecord.initialTime, 10.0f);
    animal.stateRecord.initialTime = 0.0f;
    manager.ResetAbstractState(animal);
    EXPECT_FLOAT_EQ(animal.stateRecord.initialTime, 10.0f);
    animal.stateRecord.state = SAbstractAnimalState::kStateDead;
    animal.visitedInterests = {1, 2};
    manager.ResetForRespawn(animal);
    EXPECT_EQ(animal.stateRecord.state, SAbstractAnimalState::kStateInitialising);
    EXPECT_TRUE(animal.visitedInterests.empty());
    EXPECT_FLOAT_EQ(animal.health, 100.0f);
    manager.EditAnimalTypes()[0]->roamSpeedNormalised = 0.0f;
    manager.ResetAbstractState(animal);
    EXPECT_FLOAT_EQ(animal.stateRecord.initialTime, 0.0f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("no initial roaming"));
}

// --- corpses ------------------------------------------------------------------

class CFakeCorpseEntities final : public ICorpseEntities
{
public:
    void Load(const std::string& file, const CMatrix4f&) override { loads.push_back(file); }
    int32_t Advance() override { return state; }
    std::shared_ptr<void> TakeEntity() override { return std::make_shared<int>(1); }
    bool FindFreePosition(const CVector3f& around, CVector3f& out) override
    {
        out = around;
        return true;
    }

    int32_t state = 1;
    std::vector<std::string> loads;
};

class AnimalCorpseTest : public AbstractAnimalTest
{
protected:
    AnimalCorpseTest() : corpses(manager, &entities)
    {
        CPropertyContainer root;
        root.SetFloat(CPropertyContainer::MakeKey("corpse_probability"), 0.5f);
        for (const char* name : {"place_a", "place_b"})
        {
            CPropertyContainer& place = root.CreateChild(CPropertyContainer::MakeKey(name));
            place.SetString(CPropertyContainer::MakeKey("entity_file"), "carcass.ent");
            CPropertyContainer& slots = place.CreateChild(CPropertyContainer::MakeKey("feeding_slots"));
            for (int i = 0; i < 3; ++i)
            {
                CPropertyContainer& slot =
                    slots.CreateChild(CPropertyContainer::MakeKey(("slot" + std::to_string(i)).c_str()));
                slot.SetVec3(CPropertyContainer::MakeKey("pos1"), CVector3f(float(i), 0.0f, 0.0f));
                slot.SetVec3(CPropertyContainer::MakeKey("pos2"), CVector3f(float(i), 0.0f, 2.0f));
            }
        }
        EXPECT_TRUE(corpses.ReadSettings(&root));
    }

    // Coyote groups of two; the manager's own list holds them.
    void BuildCoyotes(const std::vector<float>& leaderX)
    {
        std::vector<SPopulationDefinition> definitions(1);
        definitions[0].index = 7;
        definitions[0].animal = 1;
        definitions[0].malesTotal = int32_t(leaderX.size()) * 2;
        definitions[0].groups.resize(1);
        manager.BuildPopulations(definitions, 0);
        CAnimalPopulation& coyotes = *manager.GetPopulations().back();
        coyotes.ResetGroups(int32_t(leaderX.size()));
        for (size_t g = 0; g < leaderX.size(); ++g)
        {
            SPopulationGroup& group = coyotes.EditGroups()[g];
            for (size_t k = 0; k < 2; ++k)
            {
                CPopulationAnimal& member = *coyotes.GetAnimals()[g * 2 + k];
                member.group = &group;
                group.members.push_back(&member);
                Place(member, leaderX[g] + float(k), 0.0f);
            }
            group.leader = group.members[0];
        }
    }

    CFakeCorpseEntities entities;
    CAnimalCorpseManager corpses;
};

TEST_F(AnimalCorpseTest, SettingsGiveThePlacesSlotsAndDefaults)
{
    ASSERT_EQ(corpses.GetPlaces().size(), 2u);
    EXPECT_EQ(corpses.GetFeedingSlotCount(1), 3);
    EXPECT_FLOAT_EQ(corpses.GetCorpseProbability(), 0.5f);
    EXPECT_FLOAT_EQ(corpses.GetCorpseDelay(), 1.0f);
    EXPECT_FLOAT_EQ(corpses.GetPlayerDistance(), 100.0f);
    EXPECT_FALSE(corpses.IsEnabled());
    CVector3f direction;
    ASSERT_TRUE(corpses.GetFeedingSlotDirection(0, 2, direction));
    EXPECT_FLOAT_EQ(direction.z, 1.0f);
    // Indices out of range answer false.
    for (auto [place, slot] : {std::pair{-1, 0}, {2, 0}, {0, 3}, {0, -1}})
    {
        EXPECT_FALSE(corpses.TakeFeedingSlot(place, slot)) << place << " " << slot;
        EXPECT_FALSE(corpses.IsFeedingSlotTaken(place, slot));
        EXPECT_FALSE(corpses.GetFeedingSlotPosition(place, slot, direction));
    }
}

// Delay 1 s, probability 0.5: about half of the seconds try a placement.
TEST_F(AnimalCorpseTest, PlacementIsTriedOnAboutHalfTheSecondsWhileEnabled)
{
    BuildCoyotes({10.0f});
    world.camera = CVector3f(0.0f, 0.0f, 0.0f);
    manager.SetCameraPosition(world.camera);
    const unsigned int seed = 1234;
    NPlatform::SRand(seed);
    int32_t placed = 0;
    corpses.Update(1.0f);
    EXPECT_EQ(corpses.GetActiveCorpseCount(), 0) << "disabled";
    corpses.SetEnabled(true);
    for (int second = 0; second < 400; ++second)
    {
        corpses.Update(1.0f);
        placed += corpses.GetActiveCorpseCount();
        corpses.Reset();
    }
    EXPECT_GT(placed, 160);
    EXPECT_LT(placed, 240);
    NPlatform::SRand(1);
}

TEST_F(AnimalCorpseTest, BusyGroupsAndSlopesGetNoCorpseAndTheLeaderTakesSlotZero)
{
    BuildCoyotes({10.0f, 20.0f});
    manager.SetCameraPosition(CVector3f(0.0f, 0.0f, 0.0f));
    CAnimalPopulation& coyotes = *manager.GetPopulations().back();
    // The nearer group is busy with an interest: the farther one gets it.
    coyotes.EditGroups()[0].interestTime = 5.0f;
    corpses.PlaceCorpse();
    ASSERT_EQ(corpses.GetActiveCorpseCount(), 1);
    EXPECT_EQ(coyotes.GetAnimals()[2]->corpseIndex, 0);
    EXPECT_EQ(coyotes.GetAnimals()[0]->corpseIndex, -1);
    // The group with a corpse is skipped; the other is busy: nothing.
    corpses.PlaceCorpse();
    EXPECT_EQ(corpses.GetActiveCorpseCount(), 1);
    // A slope of 0.3 m within a metre refuses the place.
    corpses.Reset();
    coyotes.EditGroups()[0].interestTime = 0.0f;
    world.slopeX = 10.4f;
    world.slopeHeight = 0.3f;
    corpses.PlaceCorpse();
    EXPECT_EQ(corpses.GetActiveCorpseCount(), 0);
    world.slopeX = 0.0f;
    corpses.PlaceCorpse();
    ASSERT_EQ(corpses.GetActiveCorpseCount(), 1);

    // The leader takes slot 0 even when another holds it; members take the
    // first free from 1.
    CPopulationAnimal& leader = *coyotes.GetAnimals()[0];
    CPopulationAnimal& member = *coyotes.GetAnimals()[1];
    ASSERT_EQ(leader.corpseIndex, 0);
    ASSERT_TRUE(corpses.TakeFeedingSlot(0, 0));
    ASSERT_TRUE(corpses.TakeFeedingSlot(0, 1));
    EXPECT_EQ(corpses.AssignFeedingSlot(leader), 0);
    EXPECT_EQ(corpses.AssignFeedingSlot(member), 2);
    corpses.DeactivateCorpse(0);
    EXPECT_EQ(corpses.AssignFeedingSlot(member), -1);
    EXPECT_FALSE(corpses.IsFeedingSlotTaken(0, 2));

    // Reset frees every slot and every member.
    corpses.Reset();
    EXPECT_EQ(corpses.GetActiveCorpseCount(), 0);
    for (const auto& animal : coyotes.GetAnimals())
    {
        EXPECT_EQ(animal->corpseIndex, -1);
        EXPECT_EQ(animal->feedingSlotIndex, -1);
    }
    for (int32_t slot = 0; slot < 3; ++slot)
        EXPECT_FALSE(corpses.IsFeedingSlotTaken(0, slot));
    EXPECT_TRUE(corpses.IsCorpseActive(0));
}

// A threat raised near a spawned animal grows on its character (the agent's
// world state), which the next spawned step copies back to the record.
TEST_F(AbstractAnimalTest, RaisedThreatGrowsOnTheSpawnedAnimalsCharacter)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    Place(animal, 5.0f, 0.0f);
    ASSERT_TRUE(manager.SpawnAnimal(animal));
    CharacterOf(animal).threatLevel = 0.25f;
    const CVector3f at = animal.GetWorldPosition(true);
    manager.RaiseThreatNear(at + CVector3f(25.0f, 0.0f, 0.0f), 50.0f, 1.0f);
    EXPECT_NEAR(CharacterOf(animal).threatLevel, 0.75f, 1e-4f);
    Step(animal, 0.1f);
    EXPECT_NEAR(animal.stateRecord.threatLevel, 0.75f, 1e-4f);
}

// A rebuild frees every animal: the spawned ones give their characters
// back first, and no list or indicator keeps pointing at them, so the next
// frame's spotting finds nothing to read.
TEST_F(AbstractAnimalTest, ARebuildGivesTheCharactersBackAndFreesTheIndicators)
{
    CAnimalPopulation& population = AddPopulation(1, 2);
    for (const auto& animal : population.GetAnimals())
    {
        Place(*animal, 5.0f, 0.0f);
        ASSERT_TRUE(manager.SpawnAnimal(*animal));
    }
    CClueIndicatorPool& indicators = manager.GetIndicatorPool();
    population.GetAnimals()[0]->indicator = indicators.Acquire();
    ASSERT_EQ(indicators.CountInUse(), 1);
    manager.SetupPopulations(1, false);
    EXPECT_EQ(spawner.releases, 2);
    EXPECT_TRUE(manager.GetSpawnedAnimals().empty());
    EXPECT_TRUE(manager.GetNearAnimals().empty());
    EXPECT_EQ(manager.GetLookedAtAnimal(), nullptr);
    EXPECT_EQ(indicators.CountInUse(), 0);
    manager.RunSpottingStep();
    manager.RunNearAnimalsStep();
    EXPECT_EQ(manager.GetLookedAtAnimal(), nullptr);
}

// Spawned animals as the game spawns them: an animal team agent with a
// planning agent of the game's factory and a deer body.
class AgentAnimalTest : public AbstractAnimalTest
{
protected:
    AgentAnimalTest()
    {
        spawner.make = [this](const SAnimalSpawnRequest& request) {
            auto agent = std::make_shared<NAITeam::CAIAgent>();
            const SAnimalDescription description = NAnimalBodyTest::DeerDescription();
            auto body = std::make_shared<CAnimalCharacter>(description, rig.world);
            CreateAnimalComponents(description, *body);
            agent->body = body;
            agent->planningAgent = std::make_shared<NVumAI::CPlanningAgent>(rig.ai->GetPlanningScheduler(),
                                                                            rig.ai->GetFactory());
            agents.push_back(agent);
            return MakeAgentPopulationCharacter(agent, request.transform);
        };
    }
    ~AgentAnimalTest() override
    {
        // The agents go before the AI memory does.
        for (const auto& population : populations)
            for (const auto& animal : population->GetAnimals())
                manager.Despawn(*animal);
        agents.clear();
    }
    static NVumAI::TWorldStateVector& States(const NAITeam::CAIAgent& agent)
    {
        return agent.planningAgent->GetWorldState();
    }

    NAnimalBodyTest::CAnimalAgentRig rig;
    std::vector<std::shared_ptr<NAITeam::CAIAgent>> agents;
};

// The record's mirrored values go into the agent's world state at spawn, a
// raised threat grows there, and the planner's running action is the
// captured state.
TEST_F(AgentAnimalTest, TheAgentsWorldStateAndPlannerCarryTheAbstractState)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    Place(animal, 5.0f, 0.0f);
    animal.stateRecord.threatLevel = 0.25f;
    animal.stateRecord.threatState = 1;
    animal.stateRecord.calmTimer = 3.0f;
    ASSERT_TRUE(manager.SpawnAnimal(animal));
    ASSERT_EQ(agents.size(), 1u);
    const NAITeam::CAIAgent& agent = *agents[0];
    EXPECT_FLOAT_EQ(NThreatKeys::GetThreatLevel(States(agent)), 0.25f);
    EXPECT_EQ(NThreatKeys::GetThreatState(States(agent)), 1);
    EXPECT_TRUE(NThreatKeys::IsNervous(States(agent)));
    EXPECT_FALSE(animal.character->IsPlannerRunning());

    const CVector3f at = animal.GetWorldPosition(true);
    manager.RaiseThreatNear(at + CVector3f(25.0f, 0.0f, 0.0f), 50.0f, 1.0f);
    Step(animal, 0.1f);
    EXPECT_NEAR(NThreatKeys::GetThreatLevel(States(agent)), 0.75f, 1e-4f);
    EXPECT_NEAR(animal.stateRecord.threatLevel, 0.75f, 1e-4f);
    EXPECT_EQ(animal.stateRecord.lastActionCode, 0) << "no plan runs yet";
    EXPECT_TRUE(animal.spawnTransitionPending);

    // The planner executes a plan whose running step is the nervous action.
    CAction_AnimalNervous nervous;
    NVumAI::CActionPlanner& planner = *agent.planningAgent->GetPlanner();
    NVumAI::CAIPlanningNode step;
    step.action = &nervous;
    planner.GetCurrentPlan().steps.push_back(step);
    planner.SetState(NVumAI::CActionPlanner::kExecuting);
    animal.stateRecord.calmTimer = 0.0f;
    Step(animal, 0.1f);
    EXPECT_EQ(animal.stateRecord.state, SAbstractAnimalState::kStateCalming);
    EXPECT_EQ(animal.stateRecord.lastActionCode, 8);
    EXPECT_FLOAT_EQ(animal.stateRecord.calmTimer, 60.0f);
    EXPECT_FALSE(animal.spawnTransitionPending) << "the planner runs";
    planner.GetCurrentPlan().steps.clear();
    planner.SetState(NVumAI::CActionPlanner::kIdle);
}

// A scent point draws a spawned deer: its body reads the spawned step's
// answer from the record, approaching within the radius and at the point
// inside the minimum radius.
TEST_F(AgentAnimalTest, AScentPointDrawsTheSpawnedDeersBody)
{
    CAnimalPopulation& population = AddPopulation(1, 1);
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    Place(animal, 5.0f, 0.0f);
    ASSERT_TRUE(manager.SpawnAnimal(animal));
    auto* body = dynamic_cast<CAnimalCharacter*>(agents[0]->body.get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetPopulationEntry(), &animal);
    // A scent point 40 m away (id 2): drawn within 60 m, at it within 10 m.
    SInterestRecord scent;
    scent.id = 2;
    scent.u = NWorldGrid::ToU(45.0f);
    scent.v = NWorldGrid::ToV(0.0f);
    scent.radius = NWorldGrid::ToNormalised(60.0f);
    scent.maximumRadius = NWorldGrid::ToNormalised(100.0f);
    scent.minimumRadius = NWorldGrid::ToNormalised(10.0f);
    scent.probability = 1.0f;
    scent.lifetime = 600.0f;
    scent.attracts = true;
    population.EditInterests().push_back(scent);
    body->UpdateInterestPoint(0.1f);
    EXPECT_EQ(body->GetInterestMode(), 0) << "no spawned step has answered yet";
    Step(animal, 0.1f);
    body->UpdateInterestPoint(0.1f);
    EXPECT_EQ(body->GetInterestMode(), 2);
    EXPECT_EQ(body->GetInterestRecord().id, 2);
    EXPECT_NEAR(body->GetInterestRecord().u, NWorldGrid::ToU(45.0f), 1e-6f);

    // The body walks to within the minimum radius.
    body->Teleport(CVector3f(40.0f, 0.0f, 0.0f));
    Step(animal, 0.1f);
    body->UpdateInterestPoint(0.1f);
    EXPECT_EQ(body->GetInterestMode(), 1);
}
} // namespace NAbstractAnimalTest
