/*
 * Tests how animal clues such as tracks, droppings and beds are loaded, added, placed, aged and
 * removed, how they are outlined and given indicators, and how animals are spotted. The fixture
 * runs a real population manager, clue manager and decal manager over small fakes for the world,
 * spawner and services, and the tests change the fakes' public fields between calls. Adding a clue
 * only fills a table slot; its decals, entity and indicator come with a later update, so most
 * tests call Frame before they look at them. The spotting tests build on the same fixture, but
 * call the population manager's spotting and near-animal steps directly on fake characters.
 */
#include "Game/AnimalPopulation/ClueManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Effects/DecalManager.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <gmock/gmock.h>

#include <cmath>

namespace NClueManagerTest
{
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// Terrain at 300 m, 150 m from lowFromX eastwards.
class CClueTestWorld final : public IPopulationWorld
{
public:
    float GetHourOfDay() const override { return 12.0f; }
    bool GetCameraPosition(CVector3f& position) const override
    {
        position = CVector3f();
        return true;
    }
    float GetTerrainHeight(const CVector3f& position) const override
    {
        // The edge itself is low: a position with x equal to lowFromX already gets 150 m.
        return position.x >= lowFromX ? 150.0f : 300.0f;
    }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return {0.0f, 1.0f, 0.0f}; }
    int32_t GetGroundKind(const CVector3f&) const override { return 1; }
    bool IsRunning() const override { return true; }

    // The default lies far east of every position used here, so the ground is at 300 m until a
    // test moves the edge. It is read on each call, so a change takes effect for clues and decals
    // at once.
    float lowFromX = 1.0e9f;
};

// The decals are cut from the same ground the clues stand on.
class CClueDecalTerrain final : public IDecalTerrain
{
public:
    explicit CClueDecalTerrain(const CClueTestWorld& world) : m_world(world) {}
    float GetHeight(const CVector3f& position) const override { return m_world.GetTerrainHeight(position); }
    CVector3f GetNormal(const CVector3f& position) const override { return m_world.GetTerrainNormal(position); }

private:
    // Held by reference, so the world must outlive this terrain and a later change of lowFromX is
    // seen here too.
    const CClueTestWorld& m_world;
};

// A character whose state is plain public data. Tests write the fields, and the getters hand them
// to the population code on its next step; what no test varies is fixed in the getters.
class CClueTestCharacter final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return false; }
    float GetThreatLevel() const override { return 0.0f; }
    int32_t GetThreatState() const override { return 0; }
    bool IsNervous() const override { return false; }
    bool GetTransform(CVector3f& p, CVector3f& f) const override
    {
        p = position;
        f = CVector3f(0.0f, 0.0f, 1.0f);
        return true;
    }
    bool IsAirborne() const override { return airborne; }
    bool IsInBed() const override { return inBed; }
    bool IsInDyingState() const override { return dying; }
    float GetAnimationBlend() const override { return blend; }
    float GetVisiblePixelCount() const override { return pixels; }

    CVector3f position;
    bool airborne = false;
    bool inBed = false;
    bool dying = false;
    float blend = 0.5f;
    float pixels = 0.0f;
};

class CClueTestSpawner final : public IAnimalCharacterSpawner
{
public:
    std::shared_ptr<IPopulationCharacter> SpawnCharacter(const SAnimalSpawnRequest& request) override
    {
        auto character = std::make_shared<CClueTestCharacter>();
        // The character stands where the request puts it until SpottingTest::Spawn overwrites the
        // position.
        character->position = request.transform.GetTranslation();
        return character;
    }
    void ReleaseCharacter(const std::shared_ptr<IPopulationCharacter>&) override {}
    bool FindNavigablePosition(CVector3f&, int32_t) override { return false; }
    bool IsSphereBlocked(const CVector3f&, float) override { return false; }
};

class CClueTestServices final : public IClueServices
{
public:
    int32_t GetEntityLoadState() const override { return loadState; }
    // Records the request and stays busy: nothing here finishes a load, so a test must set
    // loadState to E_LOAD_DONE itself before the clue can count as loaded.
    bool StartEntityLoad(const std::string& file, const CMatrix4f& transform) override
    {
        loads.push_back(file);
        loadTransform = transform;
        loadState = E_LOAD_BUSY;
        return true;
    }
    bool FindFreeSpawnPosition(CVector3f&, const CVector3f&, float, float) override { return false; }
    bool DoesClueTimePass() const override { return timePasses; }
    float GetSkillFraction(int32_t, int32_t, bool) const override { return skill; }
    float GetSpottingRate(int32_t) const override { return spottingRate; }
    void GetSpottingDecayFactors(float& k1, float& k0) const override { k1 = k0 = 1.0f; }
    float GetSpottingRangeSquared() const override { return 500.0f * 500.0f; }
    float GetMinimumScreenShare() const override { return 1.0f; }
    bool IsLookingThroughOptics() const override { return optics; }
    float GetScreenSamples() const override { return 10000.0f; }
    bool GetCamera(CVector3f& position, CVector3f& forward) const override
    {
        position = camera;
        forward = CVector3f(0.0f, 0.0f, 1.0f);
        return true;
    }
    // The centre is stored before the size is compared, so the first four calls return true and
    // the fifth and later ones false, though their centres are recorded as well. Tests clear the
    // list between steps to count one step alone.
    bool AddVegetationCollider(const CVector3f& centre, float) override
    {
        colliders.push_back(centre);
        return colliders.size() < 5;
    }
    void ReportAnimalViewed(const CPopulationAnimal&, const CVector3f&, const CVector3f&, int32_t, float,
                            float meanScreenShare) override
    {
        viewedShares.push_back(meanScreenShare);
    }

    int32_t loadState = E_LOAD_IDLE;
    std::vector<std::string> loads;
    CMatrix4f loadTransform;
    bool timePasses = true;
    float skill = 0.5f;
    // Progress per second while spotting: a step of 0.1 s at this rate gives the 0.05 that the far
    // animal is expected to reach.
    float spottingRate = 0.5f;
    bool optics = false;
    CVector3f camera;
    std::vector<CVector3f> colliders;
    std::vector<float> viewedShares;
};

// Decal types "track" and "low", clue types "tracks" (three decals, one
// metre apart along the way), "droppings" (one decal), "bed" (bedding),
// "scrape" (an entity) and "sound_clue".
CPropertyContainer ClueFile()
{
    CPropertyContainer root;
    CPropertyContainer& decals = root.CreateChild(Key("decal_types"));
    CPropertyContainer& track = decals.CreateChild(Key("track"));
    track.SetString(Key("decal_type_id_name"), "track");
    CPropertyContainer& description = track.CreateChild(Key("description"));
    // The third size is the depth of the box the mark is cut out of the ground with.
    description.SetVec4(Key("size"), CVector4f(0.2f, 0.3f, 0.1f, 0.0f));
    // The loaded decal type is checked against CClueManager::kDecalLifetime, not against this 5.
    description.SetFloat(Key("lifetime"), 5.0f);
    CPropertyContainer& types = root.CreateChild(Key("clue_types"));
    // Returns a reference to the node inside the tree, because the calls below go on to set
    // further properties on it. Returning by value would set them on a copy, and the entity name
    // and the second id would be lost.
    auto type = [&](const char* name, const char* indicator, const char* visual, int32_t decalCount) -> auto&
    {
        CPropertyContainer& node = types.CreateChild(Key(name));
        node.SetString(Key("clue_type_id_name"), name);
        node.SetString(Key("indicator"), indicator);
        node.SetString(Key("visual"), visual);
        node.SetInt(Key("quilm_id"), 7);
        CPropertyContainer& list = node.CreateChild(Key("decals"));
        for (int32_t i = 0; i < decalCount; ++i)
        {
            // List entries are keyed by their number counted from 1, not by a hashed name.
            CPropertyContainer& entry = list.CreateChild(uint32_t(i + 1));
            entry.SetString(Key("decal_type_id_name"), "track");
            // The first component is read back as the decal's forwardOffset, so the third decal (i
            // = 2) lies 2 m along the way.
            entry.SetVec4(Key("pos"), CVector4f(float(i), 0.0f, 0.0f, 0.0f));
        }
        return node;
    };
    type("tracks", "dir", "decals", 3);
    type("droppings", "range", "decals", 1);
    type("bed", "dir_and_range", "bedding", 1);
    type("scrape", "range", "entity", 0).SetString(Key("entity"), "entities\\scrape.eez");
    // Overwrites the 7 that the lambda has just set, so the sound clue is the one entry with an id
    // of its own.
    type("sound_clue", "", "", 0).SetInt(Key("quilm_id"), 42);
    return root;
}

// A manager with the clue file read, one deer population and the player at
// the world's centre.
class ClueManagerTest : public testing::Test
{
protected:
    // The order of the steps counts: the animal type must be loaded before it can be edited, and
    // the population is built from that edited type.
    ClueManagerTest() : manager(nullptr, &world, &spawner, &services)
    {
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(Key("animal_types"));
        CPropertyContainer& deer = list.CreateChild(Key("deer"));
        deer.SetString(Key("type_id_name"), "deer");
        deer.SetString(Key("class_name"), "quadruped");
        deer.SetInt(Key("quilm_id"), 0);
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        manager.LoadClueTypes(ClueFile());
        CAnimalType& type = *manager.EditAnimalTypes()[0];
        // These two set the reach of the outline. With the fake's skill of 0.5 a clue gets 10 +
        // 0.5 * 10 = 15 m; with the skill of -1 used in the pulse test it stays at 10 m.
        type.clueHighlightDistance = 10.0f;
        type.clueHighlightSkillMaxIncrease = 10.0f;
        type.beddingClueSize = 1.0f;
        // The vegetation test spawns animals 0 to 64, so the population must hold at least 65 of
        // them.
        population = std::make_unique<CAnimalPopulation>(
            manager, 1, type, 70, 0, "", std::vector<SPaperDollShare>(), std::vector<SPaperDollShare>());
        clues().AllocateClues();
        manager.SetDecalManager(&decals);
        decals.SetTerrain(&decalTerrain);
        decals.SetEnabled(true);
        manager.SetPlayerUV(NWorldGrid::ToU(0.0f), NWorldGrid::ToV(0.0f));
        // Applies to clues added with spacing on: one 4 m from another is refused, one 6 m away is
        // accepted.
        manager.EditSettings().minDistBetweenClues = 5.0f;
        // A squared distance, so the indicator starts to fade out when the player is closer than 3
        // m.
        manager.EditSettings().minClueIndicatorDistanceSquared = 9.0f;
        manager.SetElapsedTime(100.0f);
    }
    // The population despawns its animals by their type, which the manager's shutdown frees.
    ~ClueManagerTest() override
    {
        population.reset();
        manager.ShutdownSystem();
    }

    CClueManager& clues() { return manager.GetClueManager(); }
    CPopulationAnimal& Animal(size_t i) { return *population->GetAnimals()[i]; }
    // The name must be in the list of loaded types. FindClueType gives -1 for others, "sound_clue"
    // among them, and the cast would turn that into an index far out of range.
    const SClueType& Type(const char* name)
    {
        return *clues().GetClueTypes()[size_t(clues().FindClueType(name))];
    }

    // A clue of the type at world (x, z), heading +x.
    SClue* Add(const char* type, float x, float z, size_t animal = 0, bool spacing = false, float age = 0.0f)
    {
        return clues().AddClue(Animal(animal), Type(type), NWorldGrid::ToU(x), NWorldGrid::ToV(z), 1.0f, 0.0f,
                               age, spacing, false);
    }
    // Enough frames for every slot to be visited.
    void Frame(float dt = 0.1f, CVector3f player = CVector3f())
    {
        // The clock moves before the update, by the same dt. The player's height stays 0 while the
        // ground is at 300 m, so the distances the tests expect are horizontal ones.
        manager.SetElapsedTime(manager.GetElapsedTime() + dt);
        clues().Update(dt, player, CVector3f(0.0f, 0.0f, 1.0f), NWorldGrid::ToU(player.x),
                       NWorldGrid::ToV(player.z));
    }

    // The order of these members matters. The decal terrain refers to the world, and the manager
    // gets pointers to the world, spawner and services, so those are constructed first and
    // destroyed last.
    NTest::CFakeTime time;
    NTest::CDiagnostics diagnostics;
    CClueTestWorld world;
    CClueDecalTerrain decalTerrain{world};
    CClueTestSpawner spawner;
    CClueTestServices services;
    CDecalManager decals;
    CAnimalPopulationManager manager;
    std::unique_ptr<CAnimalPopulation> population;
};

TEST_F(ClueManagerTest, TypesReadWithTheirDecalsAndTheAudioTypeTakesTheSoundClueId)
{
    ASSERT_EQ(clues().GetDecalTypes().size(), 1u);
    EXPECT_EQ(clues().GetDecalTypes()[0]->description.lifetime, CClueManager::kDecalLifetime);
    // The sound clue does not join the list of placeable types; its id goes to the separate audio
    // type instead.
    EXPECT_EQ(clues().FindClueType("sound_clue"), -1);
    EXPECT_EQ(clues().GetAudioClueType().quilmId, 42);
    EXPECT_EQ(clues().GetAudioClueType().indicatorKind, CLUE_INDICATOR_AUDIO);
    const SClueType& tracks = Type("tracks");
    EXPECT_EQ(tracks.indicatorKind, CLUE_INDICATOR_DIR);
    EXPECT_EQ(tracks.visualKind, CLUE_VISUAL_DECALS);
    EXPECT_EQ(tracks.decalCount, 3);
    EXPECT_EQ(tracks.decals[2].forwardOffset, 2.0f);
    EXPECT_EQ(tracks.decals[0].decalType, clues().GetDecalTypes()[0].get());
    EXPECT_EQ(Type("bed").indicatorKind, CLUE_INDICATOR_DIR_AND_RANGE);
    EXPECT_EQ(Type("scrape").entity, "entities\\scrape.eez");
}

TEST_F(ClueManagerTest, BadKindsUnknownDecalsAndTooManyDecalsAreReported)
{
    CPropertyContainer root;
    CPropertyContainer& node = root.CreateChild(Key("clue_types")).CreateChild(Key("odd"));
    node.SetString(Key("clue_type_id_name"), "odd");
    // Kinds are matched by case: "Dir" is not "dir", so it is reported like the visual kind, which
    // this node leaves out altogether.
    node.SetString(Key("indicator"), "Dir");
    CPropertyContainer& list = node.CreateChild(Key("decals"));
    // Eleven entries are one more than the ten allowed. The unknown name comes first, so it is
    // among those kept and not the one cut off.
    for (uint32_t i = 0; i < 11; ++i)
        list.CreateChild(i + 1).SetString(Key("decal_type_id_name"), i == 0 ? "nothing" : "track");
    // This container has no decal types, so "track" resolves against the ones the fixture loaded
    // earlier.
    clues().ReadClueTypes(root);
    const SClueType& odd = Type("odd");
    EXPECT_EQ(odd.indicatorKind, 0);
    EXPECT_EQ(odd.visualKind, 0);
    EXPECT_EQ(odd.decalCount, SClueType::kMaxDecals);
    EXPECT_EQ(diagnostics.CountContaining("ERROR: Indicator representation of clue type odd is missing."),
              1u);
    EXPECT_EQ(diagnostics.CountContaining("ERROR: Visual representation of clue type odd is missing."), 1u);
    EXPECT_EQ(diagnostics.CountContaining("more than 10 decals"), 1u);
    // An unknown decal name does not drop its entry: it keeps its slot with a null decalType, so
    // code that walks the decals must expect null.
    int32_t unknown = 0;
    for (int32_t i = 0; i < odd.decalCount; ++i)
        unknown += odd.decals[size_t(i)].decalType == nullptr;
    EXPECT_EQ(unknown, 1);
    // A clue of visual kind 0 is never placed.
    SClue* clue = clues().AddClue(Animal(0), odd, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, false, false);
    // Adding succeeds even for a type that cannot be shown; such a clue stays active in the table
    // without visuals.
    ASSERT_NE(clue, nullptr);
    Frame();
    EXPECT_TRUE(clue->active);
    EXPECT_FALSE(clue->placed);
}

TEST_F(ClueManagerTest, CluesArePlacedWithin25MetresAndRemovedBeyond30)
{
    SClue* near = Add("droppings", 24.9f, 0.0f);
    // At 27 m this clue lies between the two limits. It was not placed before, so it stays
    // unplaced, whereas the nearer clue keeps its decal at 26.9 m after the first walk.
    SClue* middle = Add("droppings", 27.0f, 0.0f);
    ASSERT_TRUE(near && middle);
    Frame();
    EXPECT_TRUE(near->placed);
    EXPECT_FALSE(middle->placed);
    // Walking away: the placed clue keeps its decal until beyond 30 m.
    Frame(0.1f, CVector3f(-2.0f, 0.0f, 0.0f));
    EXPECT_TRUE(near->placed);
    int32_t placed = 0;
    int32_t removed = 0;
    clues().TakeCounts(placed, removed);
    // Now 24.9 + 5.2 = 30.1 m away, just past the removal limit.
    Frame(0.1f, CVector3f(-5.2f, 0.0f, 0.0f));
    EXPECT_FALSE(near->placed);
    // Only the visuals go. The clue keeps its slot and stays active, and its decal pointer is
    // cleared so that it no longer refers to a record it does not hold.
    EXPECT_TRUE(near->active);
    EXPECT_EQ(near->decals[0].first, nullptr);
    clues().TakeCounts(placed, removed);
    EXPECT_EQ(removed, 1);
}

TEST_F(ClueManagerTest, SpacingTerrainAndFlightRefuseClues)
{
    ASSERT_NE(Add("droppings", 0.0f, 0.0f), nullptr);
    // The clue in the way belongs to another animal, so the spacing holds between animals and not
    // just along one animal's trail.
    EXPECT_EQ(Add("droppings", 4.0f, 0.0f, 1, true), nullptr);
    EXPECT_NE(Add("droppings", 4.0f, 0.0f, 1, false), nullptr);
    EXPECT_NE(Add("droppings", 10.0f, 0.0f, 1, true), nullptr);

    world.lowFromX = 400.0f;
    // x = 500 is past the edge at 400, so the ground there is at 150 m and the clue is refused.
    EXPECT_EQ(Add("droppings", 500.0f, 0.0f), nullptr);
    world.lowFromX = 1.0e9f;

    CPopulationAnimal& bird = Animal(2);
    auto character = std::make_shared<CClueTestCharacter>();
    character->airborne = true;
    // The character is attached by hand instead of through SpawnAnimal, so the test also has to
    // detach it before the fixture tears the population down.
    bird.character = character;
    bird.spawned = true;
    EXPECT_EQ(Add("droppings", 100.0f, 0.0f, 2), nullptr);
    // An airborne animal is refused droppings but may still leave the entity clue at the same
    // spot.
    EXPECT_NE(Add("scrape", 100.0f, 0.0f, 2), nullptr);
    bird.character.reset();
    bird.spawned = false;
}

TEST_F(ClueManagerTest, AFullTableReusesTheOldestUnplacedClueOfAnUntrackedAnimal)
{
    // Fills every slot with clues on a 1 m grid, 100 to a row, which is why spacing is off. The
    // animals cycle through 0 to 2 and the ages through 0 to 49, and no frame runs, so none of
    // them is placed.
    for (int32_t i = 0; i < CClueManager::kClueCount; ++i)
        ASSERT_NE(
            Add("droppings", 1000.0f + float(i % 100), float(i / 100), size_t(i % 3), false, float(i % 50)),
            nullptr);
    // The oldest (age 49) of animal 1 or 2 first: slot 49 belongs to animal 1.
    manager.SetTrackedAnimal(&Animal(0));
    SClue* first = &clues().GetClue(49);
    // The slot is reused in place and the pointer stays the same, so only the serial tells the new
    // clue from the old one.
    const int32_t serial = first->serial;
    EXPECT_EQ(Add("droppings", 0.0f, 0.0f, 0), first);
    EXPECT_GT(first->serial, serial);
    EXPECT_EQ(first->animal, &Animal(0));
    // Every clue placed or of the tracked animal: none.
    for (int32_t i = 0; i < clues().GetCount(); ++i)
        clues().GetClue(i).placed = clues().GetClue(i).animal != &Animal(0);
    EXPECT_EQ(Add("droppings", 5.0f, 5.0f, 1), nullptr);
    // The flags were set by hand with no decals behind them, so they are cleared before the
    // fixture shuts the manager down.
    for (int32_t i = 0; i < clues().GetCount(); ++i)
        clues().GetClue(i).placed = false;
}

TEST_F(ClueManagerTest, AClueIsPlacedWhenMoreThanHalfOfItsDecalsAre)
{
    // Tracks at x = 10, 11, 12; the decal manager refuses decals on terrain
    // below 200 m.
    struct SCase
    {
        float lowFromX;
        bool placed;
    } cases[] = {{1.0e9f, true}, {11.5f, true}, {10.5f, false}};
    // With the edge at 11.5 the decals at 10 and 11 succeed, two of three, which is enough. With
    // the edge at 10.5 only the one at 10 does, and the clue fails.
    for (const SCase& c : cases)
    {
        // Raises the ground again after the previous case. The edge moves only once the clue has
        // been added, so it affects the decals and not the adding.
        world.lowFromX = 1.0e9f;
        clues().Reset();
        SClue* clue = Add("tracks", 10.0f, 0.0f);
        ASSERT_NE(clue, nullptr);
        world.lowFromX = c.lowFromX;
        clues().PlaceClueVisuals(*clue);
        EXPECT_EQ(clue->placed, c.placed) << c.lowFromX;
        // A clue that fails to be placed is also deactivated, so it is not tried again on later
        // frames.
        EXPECT_EQ(clue->active, c.placed) << c.lowFromX;
    }
}

TEST_F(ClueManagerTest, AStolenDecalEndsItsClueAndLeavesTheOthers)
{
    SClue* clue = Add("tracks", 10.0f, 0.0f);
    ASSERT_NE(clue, nullptr);
    Frame();
    ASSERT_TRUE(clue->placed);
    SDecalRecord* stolen = clue->decals[1].first;
    SDecalRecord* kept = clue->decals[0].first;
    const float life = kept->remainingLifetime;
    // Stands in for the decal manager giving the record to someone else: the clue still points at
    // the record, but the serial no longer fits.
    stolen->serial += 1000;
    Frame();
    EXPECT_FALSE(clue->active);
    EXPECT_FALSE(clue->placed);
    // The decals not stolen are left to run out by themselves; ending the clue must not cut their
    // lifetime.
    EXPECT_EQ(kept->remainingLifetime, life);
    EXPECT_EQ(diagnostics.CountContaining("Decals were stolen! Removing clue!"), 1u);
}

TEST_F(ClueManagerTest, AgeStopsWhileAScenarioStopsTime)
{
    SClue* clue = Add("droppings", 1000.0f, 0.0f, 0, false, 3.0f);
    Frame(2.0f);
    // The starting age of 3 s plus the frame of 2 s.
    EXPECT_FLOAT_EQ(clue->age, 5.0f);
    services.timePasses = false;
    Frame(2.0f);
    EXPECT_FLOAT_EQ(clue->age, 5.0f);
}

TEST_F(ClueManagerTest, AnEntityClueSnapsToWholeMetresAndIsPlacedWhenLoaded)
{
    SClue* clue = Add("scrape", -3.7f, 2.2f);
    Frame();
    ASSERT_EQ(services.loads.size(), 1u);
    EXPECT_TRUE(clue->loading);
    EXPECT_FALSE(clue->placed);
    // The position is cut towards zero, not rounded or floored: -3.7 becomes -3, where both of
    // those would give -4, and 2.2 becomes 2.
    EXPECT_FLOAT_EQ(services.loadTransform.GetTranslation().x, -3.0f);
    EXPECT_FLOAT_EQ(services.loadTransform.GetTranslation().z, 2.0f);
    // The clue itself moves to the snapped place, not just the entity. The tolerance covers the
    // way through u and back in floats.
    EXPECT_NEAR(NWorldGrid::ToX(clue->u), -3.0f, 0.01f);
    // The test plays the part of the loader here; without this the clue would go on loading.
    services.loadState = IClueServices::E_LOAD_DONE;
    Frame();
    EXPECT_TRUE(clue->placed);
    EXPECT_FALSE(clue->loading);
    ASSERT_EQ(clues().GetPlacedClues().size(), 1u);
}

TEST_F(ClueManagerTest, RemovingCluesOfAnAnimalAndOlderClues)
{
    SClue* young = Add("droppings", 1000.0f, 0.0f, 0, false, 1.0f);
    SClue* old = Add("droppings", 1010.0f, 0.0f, 0, false, 9.0f);
    SClue* other = Add("droppings", 1020.0f, 0.0f, 1, false, 9.0f);
    // Works within one animal's clues: the clue of animal 1 is as old as the removed one and still
    // stays.
    clues().RemoveOlderClues(*young);
    EXPECT_TRUE(young->active);
    EXPECT_FALSE(old->active);
    EXPECT_TRUE(other->active);
    clues().RemoveCluesOfAnimal(Animal(1));
    EXPECT_FALSE(other->active);
    // A serial of -1 marks a slot whose clue has been removed.
    EXPECT_EQ(other->serial, -1);
}

// --- highlight and indicators ------------------------------------------------

TEST_F(ClueManagerTest, IndicatorFadesInBetweenTheDistancesAndOutNearTheClue)
{
    CPropertyContainer settings;
    manager.GetIndicatorPool().ReadSettings(settings);
    SClue* clue = Add("droppings", 8.0f, 0.0f);
    ASSERT_FLOAT_EQ(clue->highlightDistance, 15.0f);
    // The first frame places the clue and gives it an indicator at opacity 0; its half second does
    // not yet count towards the fade.
    Frame(0.5f);
    ASSERT_TRUE(clue->placed);
    ASSERT_NE(clue->indicator, nullptr);
    EXPECT_EQ(clue->indicatorOpacity, 0.0f);
    Frame(0.5f);
    // The opacity rises by 0.5 per second, so half a second gives 0.25. The indicator stores it as
    // a byte, with 0.25 * 255 = 63.75 cut to 63.
    EXPECT_FLOAT_EQ(clue->indicatorOpacity, 0.25f);
    EXPECT_EQ(clue->indicator->opacity, 63);
    Frame(1.0f);
    EXPECT_FLOAT_EQ(clue->indicatorOpacity, 0.75f);
    // Inside the minimum distance the indicator fades and the outline grows.
    const CVector3f near(6.0f, 0.0f, 0.0f);
    // The player is now 2 m from the clue, inside the 3 m minimum, so one second takes the opacity
    // from 0.75 down to 0.25.
    Frame(1.0f, near);
    EXPECT_FLOAT_EQ(clue->indicatorOpacity, 0.25f);
    EXPECT_TRUE(clue->highlighted);
    EXPECT_TRUE(clue->decals[0].first->highlighted);
    EXPECT_EQ(clue->decals[0].first->highlightMode, 3.0f);
    // The outline gains what the indicator loses: 1 - 0.25 = 0.75, scaled by 0.2 and cut to a
    // byte, which gives 38.
    EXPECT_EQ(clue->decals[0].first->highlightColor[3], uint8_t(0.75f * 0.2f * 255.0f));
    // Beyond the highlight distance: the outline goes at once, the quad fades.
    Frame(0.2f, CVector3f(-10.0f, 0.0f, 0.0f));
    EXPECT_FALSE(clue->decals[0].first->highlighted);
    EXPECT_NE(clue->indicator, nullptr);
    // The player is 18 m away, past the 15 m reach. At half a unit per second the opacity falls
    // from 0.25 to 0.15 in the 0.2 s above and reaches 0 within these 0.6 s, when the indicator is
    // given back.
    Frame(0.6f, CVector3f(-10.0f, 0.0f, 0.0f));
    EXPECT_EQ(clue->indicator, nullptr);
}

TEST_F(ClueManagerTest, The65thClueGetsNoIndicatorAndTexturesFollowTheTrackedAnimal)
{
    CPropertyContainer settings;
    manager.GetIndicatorPool().ReadSettings(settings);
    manager.SetTrackedAnimal(&Animal(1));
    std::vector<SClue*> placed;
    for (int32_t i = 0; i < 65; ++i)
    {
        // 65 steps of this angle make almost one full circle, so the clues stand at different
        // places but all 8 m from the player, and distance favours none of them.
        const float angle = float(i) * 0.0966f;
        placed.push_back(Add("droppings", 8.0f * std::cos(angle), 8.0f * std::sin(angle), size_t(i % 2)));
        ASSERT_NE(placed.back(), nullptr);
    }
    Frame();
    int32_t without = 0;
    for (SClue* clue : placed)
        without += clue->indicator == nullptr;
    EXPECT_EQ(without, 1);
    const CClueIndicatorPool& pool = manager.GetIndicatorPool();
    for (SClue* clue : placed)
    {
        if (!clue->indicator)
            continue;
        EXPECT_EQ(clue->indicator->textureName,
                  clue->animal == &Animal(1) ? pool.GetActiveTexture() : pool.GetPassiveTexture());
    }
    // Tracking passes from animal 1 to animal 0, so the textures must swap: even entries belong to
    // animal 0 and odd ones to animal 1.
    manager.SetTrackedAnimal(&Animal(0));
    clues().RefreshIndicatorTextures(&Animal(0));
    // One of the 65 clues has no indicator, so both are checked before they are used.
    ASSERT_TRUE(placed[2]->indicator && placed[1]->indicator);
    EXPECT_EQ(placed[2]->indicator->textureName, pool.GetActiveTexture());
    EXPECT_EQ(placed[1]->indicator->textureName, pool.GetPassiveTexture());
    // Released from the pool's view of it too.
    manager.GetIndicatorPool().Draw(false, false);
    EXPECT_EQ(manager.GetIndicatorPool().GetRenderList().size(), 64u);
    manager.GetIndicatorPool().Draw(true, false);
    EXPECT_TRUE(manager.GetIndicatorPool().GetRenderList().empty());
}

TEST_F(ClueManagerTest, AimedCluesShareOnePulse)
{
    // Without skill no indicator: the outline is at full strength at once.
    services.skill = -1.0f;
    SClue* first = Add("droppings", 1.0f, 0.0f);
    SClue* second = Add("droppings", 0.0f, 1.0f);
    Frame(0.1f);
    ASSERT_TRUE(first->placed && second->placed);
    EXPECT_FLOAT_EQ(first->highlightDistance, 10.0f);
    // Each frame clears the aimed flags after the indicators ran. The pulse
    // starts at 1 rising: it turns at once and falls by 3 per second.
    for (int32_t frame = 0; frame < 2; ++frame)
    {
        first->aimed = true;
        Frame(0.1f);
    }
    // The first aimed frame only turns the pulse round at 1, and the second lowers it by 3 * 0.1
    // to 0.7.
    EXPECT_NEAR(clues().GetPulse(), 0.7f, 1e-5f);
    // Only the second clue is aimed at now, yet the pulse goes on from 0.7 instead of starting
    // again, because the value belongs to the manager and not to a clue.
    second->aimed = true;
    Frame(0.1f);
    EXPECT_NEAR(clues().GetPulse(), 0.4f, 1e-5f);
    // Mode 6 marks an aimed clue; the outline of one that is merely near has mode 3.
    EXPECT_EQ(second->decals[0].first->highlightMode, 6.0f);
    EXPECT_EQ(second->decals[0].first->highlightColor[3], uint8_t(0.4f * 0.2f * 255.0f));
}

// --- spotting ------------------------------------------------------------------

class SpottingTest : public ClueManagerTest
{
protected:
    // The camera is at the height of the ground, so the distance to an animal is simply its
    // distance along the ground.
    SpottingTest() { services.camera = CVector3f(0.0f, 300.0f, 0.0f); }
    CPopulationAnimal& Spawn(size_t i, float x, float z)
    {
        CPopulationAnimal& animal = Animal(i);
        animal.u = NWorldGrid::ToU(x);
        animal.v = NWorldGrid::ToV(z);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return the animal.
        EXPECT_TRUE(manager.SpawnAnimal(animal));
        Character(animal).position = CVector3f(x, 300.0f, z);
        return animal;
    }
    static CClueTestCharacter& Character(CPopulationAnimal& animal)
    {
        // The cast holds because CClueTestSpawner creates nothing but CClueTestCharacter objects.
        return static_cast<CClueTestCharacter&>(*animal.character);
    }
    // One spotting step of a spawned animal, after the looked-at choice.
    void Spot(CPopulationAnimal& animal, float step)
    {
        manager.SpotAnimal(animal, Character(animal).position, services.camera, step);
        manager.RunSpottingStep();
        manager.SpotAnimal(animal, Character(animal).position, services.camera, step);
    }
};

TEST_F(SpottingTest, NearAnimalsAreIdentifiedAtOnceFarOnesNeedOptics)
{
    CPopulationAnimal& near = Spawn(0, 0.0f, 15.0f);
    Character(near).pixels = 500.0f;
    Spot(near, 0.1f);
    EXPECT_TRUE(near.visible);
    EXPECT_TRUE(near.identified);
    EXPECT_EQ(near.spottingProgress, 1.0f);
    EXPECT_TRUE(near.killReported);
    ASSERT_EQ(services.viewedShares.size(), 1u);
    // An animal identified in its first step is reported with a mean screen share of 0.
    EXPECT_EQ(services.viewedShares[0], 0.0f);
    // Leaves the far animal as the only spawned one for the second half.
    manager.Despawn(near);

    CPopulationAnimal& far = Spawn(1, 0.0f, 100.0f);
    Character(far).pixels = 500.0f;
    Spot(far, 0.1f);
    EXPECT_FALSE(far.visible);
    services.optics = true;
    Spot(far, 0.1f);
    EXPECT_TRUE(far.visible);
    // The rate of 0.5 times the step of 0.1, counted once although Spot calls SpotAnimal twice.
    EXPECT_NEAR(far.spottingProgress, 0.05f, 1e-5f);
    EXPECT_FALSE(far.identified);
    // Out of sight the progress holds until the decay lowers it.
    Character(far).pixels = 0.0f;
    // The distance is passed squared: 100 m gives 10000.
    manager.UpdateVisibility(far, 10000.0f);
    EXPECT_FALSE(
        manager.UpdateSpottingProgress(services.camera, Character(far).position, far, 10000.0f, 0.1f));
    EXPECT_NEAR(far.spottingProgress, 0.05f, 1e-5f);
    manager.DecaySpotting(0.03f, far);
    EXPECT_NEAR(far.spottingProgress, 0.03f, 1e-5f);
}

TEST_F(SpottingTest, NearAnimalsPressVegetationOnlyWhenDyingOrBedding)
{
    CPopulationAnimal& walker = Spawn(0, 0.0f, 5.0f);
    CPopulationAnimal& dying = Spawn(1, 0.0f, 8.0f);
    Character(dying).dying = true;
    manager.RunNearAnimalsStep();
    ASSERT_EQ(manager.GetNearAnimals().size(), 2u);
    // Both animals are near, but only the dying one presses the vegetation down.
    EXPECT_EQ(services.colliders.size(), 1u);
    // Lying down away from its last bed counts as well.
    Character(walker).inBed = true;
    services.colliders.clear();
    manager.RunNearAnimalsStep();
    EXPECT_EQ(services.colliders.size(), 2u);
    for (size_t i = 2; i < 65; ++i)
        Spawn(i, float(i), 50.0f);
    // Two steps have run already, as frames 0 and 1, so this loop covers 2 to 30 and the step that
    // is checked is frame 31. By then 65 animals are spawned, and the near list is expected empty
    // even though the first two still stand 5 m and 8 m away.
    for (int32_t frame = 2; frame < 31; ++frame)
        manager.RunNearAnimalsStep();
    services.colliders.clear();
    manager.RunNearAnimalsStep();
    EXPECT_TRUE(manager.GetNearAnimals().empty());
    EXPECT_TRUE(services.colliders.empty());
}
} // namespace NClueManagerTest
