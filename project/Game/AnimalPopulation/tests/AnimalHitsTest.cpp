/*
 * Follows a shot animal from the hit to the records sent online. A hit adds body part damage, is
 * stored on the animal and is queued once per shot; wounds then drain health over time and may
 * leave blood clues; death or a kill report sends the animal's state, data record and trophy. The
 * fixture holds a manager with fake services and a fake weapon that only write down what they are
 * given, so the tests compare those lists with the animals' own fields. Damage over time needs two
 * steps in order: the table is advanced, then the animal's share is fetched and subtracted by the
 * caller.
 */
#include "PopulationTestSupport.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/World/ProjectileSource.h"
#include "Graphics/PDManager.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace NAnimalHitsTest
{
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// The online client as the population sees it: what was queued.
class CHitsTestServices final : public IClueServices
{
public:
    // The place, hiding place and stance are fixed answers. 3 and 1 come back in the queued hit,
    // which proves that it was filled from this service.
    CVector3f GetPlayerPosition() const override { return {1.5f, 2.5f, -3.5f}; }
    int32_t GetHidingPlace() const override { return 3; }
    int32_t GetPlayerStance() const override { return 1; }
    // Switched by the tests in mid-run to go offline and back.
    bool IsOnlineConnected() const override { return connected; }
    void QueueAnimalHit(const SAnimalHitRecordOut& record) override { hits.push_back(record); }
    void QueueAnimalData(const SAnimalDataRecord& record) override { data.push_back(record); }
    void QueueAnimalState(const CPopulationAnimal& animal, const CVector3f&, const CVector3f&) override
    {
        // Only the serial number is kept, enough to tell which animal was reported and how often.
        states.push_back(animal.serialNumber);
    }
    void ReportTrophy(int32_t individual, const float values[11]) override
    {
        trophies.push_back(individual);
        // Of the eleven measures only the first is kept, to show that the animal's trophy values
        // were passed on.
        trophyFirst = values[0];
    }
    bool connected = true;
    std::vector<SAnimalHitRecordOut> hits;
    std::vector<SAnimalDataRecord> data;
    std::vector<int32_t> states;
    std::vector<int32_t> trophies;
    float trophyFirst = 0.0f;
};

// Stands in for the weapon and records only the shots it is told to forget.
class CHitsTestWeapon final : public IProjectileSource
{
public:
    void ReportMiss(const CVector3f&, int32_t) override {}
    bool GetHolderPosition(CVector3f&) const override { return false; }
    void ForgetShot(int32_t shotId) override { forgotten.push_back(shotId); }
    std::vector<int32_t> forgotten;
};

// Three types ("deer", "pheasant", "black_bear"), one population of two
// animals each; the deer has 100 health.
class AnimalHitsTest : public testing::Test
{
protected:
    // The manager receives the addresses of the world, the spawner and the services. They are
    // declared before it below, so they are already built here and are destroyed after it.
    AnimalHitsTest() : manager(nullptr, &world, &spawner, &services)
    {
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(Key("animal_types"));
        int32_t quilmId = 0;
        for (const char* name : {"deer", "pheasant", "black_bear"})
        {
            CPropertyContainer& node = list.CreateChild(Key(name));
            node.SetString(Key("type_id_name"), name);
            node.SetString(Key("class_name"), "quadruped");
            node.SetInt(Key("quilm_id"), quilmId++);
        }
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        EXPECT_EQ(manager.GetAnimalTypes().size(), 3u);
        // Type i gets population i, so index 0 is the deer, 1 the pheasant and 2 the bear, which
        // the tests rely on. Each holds one male and one female.
        for (size_t i = 0; i < manager.GetAnimalTypes().size(); ++i)
            populations.push_back(std::make_unique<CAnimalPopulation>(
                manager, int32_t(i + 1), *manager.EditAnimalTypes()[i], 1, 1, "",
                std::vector<SPaperDollShare>(), std::vector<SPaperDollShare>()));
        CPopulationAnimal& animal = Deer();
        animal.health = 100.0f;
        animal.serialNumber = 41;
        // Set far from the type's own id, so a test can tell which of the two ids a record
        // carries.
        animal.typeQuilmId = 9001;
        animal.u = animal.v = 0.5f;
        // The last clue place is far from the animal at 0.5, so the first wound counts as having
        // moved and may leave a clue.
        animal.lastDotClueU = animal.lastDotClueV = 0.0f;
        // Far above any pending damage used here, so critical death stays out of the way unless a
        // test lowers the limit.
        DeerType().criticalDeathHealthThreshold = 1.0e6f;
        DeerType().dotClueTypes = {0};
    }
    // Runs before any member is destroyed. The populations go next and the manager after them, so
    // the shutdown still finds the animals in place.
    ~AnimalHitsTest() override { manager.ShutdownSystem(); }

    CAnimalType& DeerType() { return *manager.EditAnimalTypes()[0]; }
    CPopulationAnimal& Deer() { return *populations[0]->GetAnimals()[0]; }
    CPopulationAnimal& Animal(size_t population, size_t index)
    {
        return *populations[population]->GetAnimals()[index];
    }
    SAnimalHitReport Report(int32_t shotId, float damage = 10.0f)
    {
        SAnimalHitReport report;
        report.shotId = shotId;
        report.damage = damage;
        // Chosen with a third decimal, so that cutting off and rounding give different centimetres
        // in the record.
        report.distance = 87.659f;
        report.bodyParts = {"[tvk_gui_body_part_body]"};
        report.organs = {2};
        report.source.weaponItemId = 5;
        report.source.ammunitionTypeId = 6;
        report.source.scopeTypeId = -1;
        report.source.weapon = weapon;
        return report;
    }
    // One frame of the manager's damage-over-time table.
    void RunTable(float dt)
    {
        // Finds the step by name in the manager's own list and calls it through its member
        // pointer, so the other update steps stay out of the test.
        for (const CAnimalPopulationManager::SUpdateStep& step : CAnimalPopulationManager::GetUpdateSteps())
            if (std::strcmp(step.name, "damage_over_time") == 0)
                (manager.*step.run)(dt);
    }

    NTest::CFakeTime time;
    NTest::CDiagnostics diagnostics;
    NPopulationTest::CLevelPopulationWorld world{20.0f};
    NPopulationTest::CBodilessSpawner spawner;
    CHitsTestServices services;
    std::shared_ptr<CHitsTestWeapon> weapon = std::make_shared<CHitsTestWeapon>();
    CAnimalPopulationManager manager;
    std::vector<std::unique_ptr<CAnimalPopulation>> populations;
};

TEST_F(AnimalHitsTest, OneProjectileThroughTwoPartsDamagesTwiceAndReportsOnce)
{
    manager.OnAnimalHit(Deer(), Report(7));
    // The same shot id again is the same projectile in another part. Its damage counts, 10 + 10 =
    // 20, but record, message and stored hit stay single.
    manager.OnAnimalHit(Deer(), Report(7));
    EXPECT_FLOAT_EQ(Deer().GetBodyParts()[4].damage, 20.0f);
    ASSERT_EQ(services.hits.size(), 1u);
    const SAnimalHitRecordOut& hit = services.hits[0];
    EXPECT_EQ(hit.shotId, 7);
    // 87.659 m is 8765.9 cm and is cut off to 8765, not rounded up to 8766. The hit stored on the
    // animal keeps the metres as they were.
    EXPECT_EQ(hit.distanceCms, 8765);
    EXPECT_EQ(hit.species, DeerType().typeId.GetId()) << "the type's id, not the quilm id";
    EXPECT_NE(hit.species, 9001);
    EXPECT_EQ(hit.individual, 41);
    EXPECT_EQ(hit.weaponId, 5);
    EXPECT_EQ(hit.ammunitionId, 6);
    EXPECT_EQ(hit.scopeId, -1);
    EXPECT_EQ(hit.stance, 1);
    EXPECT_EQ(hit.hidingPlace, 3);
    EXPECT_EQ(hit.activity, 4);
    EXPECT_EQ(hit.organs, std::vector<int32_t>{2});
    // The weapon is told once, not once for each part, that the shot has found its mark.
    EXPECT_EQ(weapon->forgotten, std::vector<int32_t>{7});
    EXPECT_FLOAT_EQ(Deer().stateRecord.immobilizationTimer, 8.0f);
    // The kill page reads the stored hit.
    ASSERT_EQ(Deer().hits.size(), 1u);
    EXPECT_FLOAT_EQ(Deer().hits[0].distance, 87.659f);
    EXPECT_EQ(Deer().hits[0].bodyPartNames, std::vector<std::string>{"[tvk_gui_body_part_body]"});
    EXPECT_EQ(Deer().hits[0].bodyPartIds, std::vector<int32_t>{2});
    EXPECT_EQ(services.data.size(), 1u) << "the first hit reports the animal's data";
    EXPECT_EQ(
        diagnostics.CountContaining("CAnimalPopulationManager: deer 41 hit by shot 7 at 8765 cm, type " +
                                    std::to_string(hit.species)),
        1u);

    // A new shot id makes a new hit record. The animal's data record is not sent again, because it
    // goes once a life.
    manager.OnAnimalHit(Deer(), Report(8));
    EXPECT_EQ(services.hits.size(), 2u);
    EXPECT_EQ(services.data.size(), 1u);
    // Three calls but two shots: the count follows projectiles, not parts.
    EXPECT_EQ(manager.GetAnimalHitCount(), 2);
}

TEST_F(AnimalHitsTest, UnknownOrMissingBodyPartsAddNoDamage)
{
    SAnimalHitReport unknown = Report(1);
    unknown.bodyParts = {"Tail"};
    SAnimalHitReport empty = Report(2);
    empty.bodyParts.clear();
    manager.OnAnimalHit(Deer(), unknown);
    manager.OnAnimalHit(Deer(), empty);
    // A name that matches no part and an empty list must leave every part untouched, yet both
    // shots are still reported.
    for (const SBodyPartDamage& part : Deer().GetBodyParts())
        EXPECT_FLOAT_EQ(part.damage, 0.0f);
    EXPECT_EQ(services.hits.size(), 2u);
}

TEST_F(AnimalHitsTest, OfflineNothingIsQueuedAndTheDataStaysReported)
{
    services.connected = false;
    manager.OnAnimalHit(Deer(), Report(3));
    EXPECT_TRUE(services.hits.empty());
    EXPECT_TRUE(services.data.empty());
    // Being offline stops only the sending. The hit is still stored on the animal.
    EXPECT_EQ(Deer().hits.size(), 1u);
    services.connected = true;
    manager.ReportKilledAnimal(Deer());
    EXPECT_TRUE(services.data.empty()) << "what went unsent offline is not sent later";
}

TEST_F(AnimalHitsTest, ACriticalRemainderKillsAtTheNextStepABleedingOutEntryNever)
{
    DeerType().criticalDeathHealthThreshold = 40.0f;
    CPopulationAnimal& bleeding = Deer();
    manager.StartBleedingOut(bleeding);
    // A second start must not add a second entry, or the step below would give 200 / 7, about
    // 28.6, instead of 100 / 7, about 14.3.
    manager.StartBleedingOut(bleeding);
    EXPECT_FALSE(manager.IsDotCritical(bleeding));
    // The table has to advance first; the step then hands out the damage that this second has
    // built up.
    RunTable(1.0f);
    EXPECT_NEAR(manager.StepDamageOverTime(bleeding, DeerType()), 100.0f / 7.0f, 1e-3f)
        << "one entry, a seventh of the health a second";

    CPopulationAnimal& wounded = Animal(0, 1);
    wounded.health = 100.0f;
    // 10 seconds at 3 a second make 30, below the limit of 40. The next wound adds 10 x 1, and
    // reaching 40 exactly is already critical.
    manager.AddDamageOverTime(wounded, SAnimalWound{10.0f, 3.0f, false, -1}, 1.0f);
    EXPECT_FALSE(manager.IsDotCritical(wounded)) << "30 to come";
    manager.AddDamageOverTime(wounded, SAnimalWound{10.0f, 1.0f, false, -1}, 1.0f);
    EXPECT_TRUE(manager.IsDotCritical(wounded)) << "40 to come";
    // No table run comes before this. A critical animal loses its whole health of 100 at once, not
    // just the 40 still to come.
    EXPECT_FLOAT_EQ(manager.StepDamageOverTime(wounded, DeerType()), 100.0f);

    // The step only returns the damage, so the caller has to subtract it and declare the death.
    wounded.health -= 100.0f;
    manager.DieAbstract(wounded);
    EXPECT_FLOAT_EQ(manager.StepDamageOverTime(wounded, DeerType()), 0.0f);
    EXPECT_FALSE(manager.IsDotCritical(wounded)) << "a dead animal's wounds are gone";
}

TEST_F(AnimalHitsTest, WoundsOfOneKindWeakenByTheFactorAndNoneTakeHoldOnTheDead)
{
    CPopulationAnimal& animal = Deer();
    manager.AddDamageOverTime(animal, SAnimalWound{10.0f, 4.0f, false, 3}, 0.5f);
    // The first wound of kind 3 counts in full, 10 x 4 = 40. The second is weakened by the factor
    // 0.5 to 20, which makes 60.
    manager.AddDamageOverTime(animal, SAnimalWound{10.0f, 4.0f, false, 3}, 0.5f);
    EXPECT_FLOAT_EQ(manager.PendingDamageOverTime(animal), 60.0f);
    CPopulationAnimal& dead = Animal(0, 1);
    // With no health left the wound is refused, so nothing is pending.
    dead.health = 0.0f;
    manager.AddDamageOverTime(dead, SAnimalWound{10.0f, 4.0f, false, -1}, 1.0f);
    EXPECT_FLOAT_EQ(manager.PendingDamageOverTime(dead), 0.0f);
}

TEST_F(AnimalHitsTest, BloodCluesAreTriedAtEachMultipleOfTheThresholdOnceMoved)
{
    struct SCase
    {
        float threshold;
        bool moves;
        std::vector<int32_t> expected; // healths before the steps that tried a clue
    };
    const SCase cases[] = {
        {10.0f, true, {29, 19, 9}},
        {10.0f, false, {}},
        {0.0f, true, {}},
    };
    for (const SCase& c : cases)
    {
        CPopulationAnimal& animal = Animal(0, 1);
        animal.health = 35.0f;
        animal.u = animal.v = 0.5f;
        animal.lastDotClueU = animal.lastDotClueV = 0.0f;
        DeerType().dotClueHealthThreshold = c.threshold;
        // 1000 seconds at 1 a second: each step takes 1 health and the wound outlasts the 35 steps
        // to zero. Its own clue moves the last clue place to 0.5, from where later movement is
        // measured.
        manager.AddDamageOverTime(animal, SAnimalWound{1000.0f, 1.0f, false, -1}, 1.0f);
        ASSERT_FLOAT_EQ(animal.lastDotClueU, 0.5f) << "the wound's own clue";
        std::vector<int32_t> tried;
        while (animal.health > 0.0f)
        {
            if (c.moves)
                animal.u += 11.0f / 32768.0f;
            const float before = animal.lastDotClueU;
            RunTable(1.0f);
            // Read before the subtraction. With threshold 10 the multiples are 30, 20 and 10, and
            // a clue is tried on the first step that starts below each: 29, 19 and 9.
            const float health = animal.health;
            animal.health -= manager.StepDamageOverTime(animal, DeerType());
            if (animal.lastDotClueU != before)
                tried.push_back(int32_t(health));
        }
        EXPECT_EQ(tried, c.expected) << c.threshold << " " << c.moves;
        // The loop ended without DieAbstract, so one more step is run on the animal at zero health
        // before the next case wounds it again.
        manager.StepDamageOverTime(animal, DeerType());
    }
    // The zero threshold was met on many steps but is reported once. It switches the clues off
    // instead of being used as a divisor.
    EXPECT_EQ(diagnostics.CountContaining("dot_clue_health_threshold 0.0"), 1u);
}

TEST_F(AnimalHitsTest, FeatureValueByType)
{
    struct SCase
    {
        // 0 is the deer, 1 the pheasant and 2 the bear. Only the deer's value comes from the model
        // pairs; the other two use the measures.
        size_t population;
        int32_t sex;
        // The pheasant's first measure is divided by ten and cut off, 57.9 to 5, and a female has
        // only that. A male adds 3.7 as 3 and 4.2 as 4 in the bytes above. The bear packs 7 over
        // the low 16 bits of 70000, which are 4464.
        std::vector<float> measures;
        std::array<int32_t, 2> first;
        std::array<int32_t, 2> second;
        int32_t expected;
    };
    // A deer packs group + 1 and slot of each pair, one byte each. {2, 5} and {0, 7} give
    // 0x03050107. A pair of -1 gives group byte 0 and slot byte 0xFF. Larger numbers are cut to
    // their low byte: group 255 + 1 becomes 0 and slot 0x1234 becomes 0x34.
    const SCase cases[] = {
        {1, CPopulationAnimal::E_FEMALE, {57.9f, 3.0f, 4.0f}, {-1, -1}, {-1, -1}, 5},
        {1, CPopulationAnimal::E_MALE, {57.9f, 3.7f, 4.2f}, {-1, -1}, {-1, -1}, (3 << 16) | (4 << 8) | 5},
        {2, CPopulationAnimal::E_MALE, {7.5f, 70000.0f}, {-1, -1}, {-1, -1}, (7 << 16) | (70000 & 0xFFFF)},
        {0, CPopulationAnimal::E_MALE, {}, {-1, -1}, {-1, -1}, 0x00FF00FF},
        {0, CPopulationAnimal::E_MALE, {}, {255, 0x1234}, {1, 2}, (0x34 << 16) | (2 << 8) | 2},
        {0, CPopulationAnimal::E_MALE, {}, {2, 5}, {0, 7}, int32_t((3u << 24) | (5 << 16) | (1 << 8) | 7)},
    };
    for (const SCase& c : cases)
    {
        CPopulationAnimal& animal = Animal(c.population, 0);
        animal.sex = c.sex;
        // Several cases share one animal, so the measures of the case before must go first.
        animal.features.clear();
        for (const float measure : c.measures)
        {
            SAnimalFeatureEntry entry;
            entry.size = measure;
            animal.features.push_back(entry);
        }
        animal.featureModelsFirst = c.first;
        animal.featureModelsSecond = c.second;
        EXPECT_EQ(CAnimalPopulationManager::ComputeFeatureValue(animal), c.expected)
            << animal.GetPopulation().GetType().GetName() << " " << c.sex;
    }
}

TEST_F(AnimalHitsTest, TheDataRecordGoesOnceALifeAndTheTrophyOnceMeasured)
{
    DeerType().maleTextures["deer_brown.dds"] = 17;
    // The case differs from the key in maleTextures on purpose: the name still has to find 17.
    manager.SetTextureLookup([](const CPopulationAnimal&) { return std::string("Deer_Brown.DDS"); });
    CPopulationAnimal& animal = Deer();
    animal.sex = CPopulationAnimal::E_MALE;
    animal.weight = 71.2345f;
    animal.populationIndex = 4;
    manager.ReportKilledAnimal(animal);
    manager.ReportKilledAnimal(animal);
    ASSERT_EQ(services.data.size(), 1u);
    const SAnimalDataRecord& data = services.data[0];
    EXPECT_EQ(data.individual, 41);
    EXPECT_EQ(data.species, 9001) << "the data record carries the quilm id";
    EXPECT_EQ(data.population, 4);
    EXPECT_EQ(data.texture, 17);
    EXPECT_EQ(data.gender, 0);
    // 71.2345 kg is cut off to whole grams, not rounded up to 71235.
    EXPECT_EQ(data.weightGrams, 71234);
    EXPECT_EQ(data.x, int32_t(std::floor(NWorldGrid::ToX(0.5f))));
    EXPECT_TRUE(services.trophies.empty());

    // The data record has already gone, yet the trophy is still sent once its measures exist. The
    // two are remembered separately, and the second call sends neither.
    animal.trophyMeasured = true;
    animal.trophy.values[0] = 6.0f;
    manager.ReportKilledAnimal(animal);
    manager.ReportKilledAnimal(animal);
    EXPECT_EQ(services.trophies, std::vector<int32_t>{41});
    EXPECT_FLOAT_EQ(services.trophyFirst, 6.0f);

    CPopulationAnimal& female = Animal(0, 1);
    female.sex = CPopulationAnimal::E_FEMALE;
    // The name is known only among the male textures, so the look-up for a female fails, gives 0
    // and reports an error.
    manager.ReportKilledAnimal(female);
    EXPECT_EQ(services.data.back().texture, 0);
    EXPECT_EQ(diagnostics.CountContaining(
                  "ERROR: Could not determine quilm if of female texture deer_brown.dds  (deer)"),
              1u);

    // Without a texture name there is nothing to look up and nothing to report.
    manager.SetTextureLookup([](const CPopulationAnimal&) { return std::string(); });
    CPopulationAnimal& unknown = Animal(1, 0);
    manager.ReportKilledAnimal(unknown);
    EXPECT_EQ(services.data.back().texture, 0);
    // The one message is the female's from above; this animal adds none.
    EXPECT_EQ(diagnostics.CountContaining("Could not determine quilm"), 1u);
}

// The game's look-up asks the doll: one that cannot be read has no material,
// so the animal keeps texture 0, said once however often it is reported.
TEST_F(AnimalHitsTest, ADollWithoutMaterialsKeepsTextureZeroAndSaysSoOnce)
{
    NPaperDoll::CPDManager dolls;
    // The look-up reaches the dolls through this global instance, so it has to be set before the
    // first report.
    NPaperDoll::CPDManager::SetInstance(&dolls);
    DeerType().malePaperDollFile = "Characters\\Deer\\missing.cdoll";
    DeerType().maleTextures[""] = 5;
    manager.SetTextureLookup(GameAnimalTexture);
    CPopulationAnimal& animal = Deer();
    animal.sex = CPopulationAnimal::E_MALE;
    manager.ReportKilledAnimal(animal);
    // Asks for the texture a second time without the once-a-life check of ReportKilledAnimal,
    // which is what puts the single message to the test.
    manager.BuildAnimalData(animal);
    ASSERT_EQ(services.data.size(), 1u);
    EXPECT_EQ(services.data[0].texture, 0) << "an empty name finds nothing";
    EXPECT_EQ(diagnostics.CountContaining("deer 41's paper doll \"Characters\\Deer\\missing.cdoll\" has no "
                                          "material to ask: texture id 0"),
              1u);
    EXPECT_EQ(diagnostics.CountContaining("Could not determine quilm"), 0u);
    // The global must not keep pointing at a local that ends with this test.
    NPaperDoll::CPDManager::SetInstance(nullptr);
}

TEST_F(AnimalHitsTest, DyingReportsTheStateWhenThePopulationMayReport)
{
    CPopulationAnimal& animal = Deer();
    animal.spottingProgress = 0.7f;
    manager.DieAbstract(animal);
    EXPECT_EQ(animal.stateRecord.state, SAbstractAnimalState::kStateDead);
    EXPECT_FLOAT_EQ(animal.spottingProgress, 0.0f);
    EXPECT_EQ(services.states, std::vector<int32_t>{41});
    EXPECT_EQ(services.data.size(), 1u);
    // The animal stands at u = v = 0.5, the middle of the grid, which is the world position (0,
    // 0).
    EXPECT_EQ(diagnostics.CountContaining("CAnimalPopulationManager: deer 41 died at (0.0, 0.0)"), 1u);

    CPopulationAnimal& quiet = Animal(0, 1);
    // Turning reporting off holds back the state only, so the list of states stays at one entry.
    populations[0]->SetMayReport(false);
    manager.DieAbstract(quiet);
    EXPECT_EQ(services.states.size(), 1u);
    EXPECT_EQ(services.data.size(), 2u) << "the data record goes whatever the licence";
}

TEST_F(AnimalHitsTest, AGroupThatStartsWoundedLosesTheCriticalInjuryDamage)
{
    DeerType().criticalInjuryDamageThreshold = 12.0f;
    CPopulationAnimal& animal = Deer();
    manager.WoundAtStart(animal);
    // The loss is one more than the threshold, 12 + 1 = 13, which leaves 100 - 13 = 87.
    EXPECT_FLOAT_EQ(animal.health, 87.0f);
    float total = 0.0f;
    // The sum over the first four parts is checked because the test does not fix which of them
    // takes the damage. Part 4, the one the body shots hit, must stay at zero.
    for (size_t i = 0; i < 4; ++i)
        total += animal.GetBodyParts()[i].damage;
    EXPECT_FLOAT_EQ(total, 13.0f);
    EXPECT_FLOAT_EQ(animal.GetBodyParts()[4].damage, 0.0f);
}
} // namespace NAnimalHitsTest
