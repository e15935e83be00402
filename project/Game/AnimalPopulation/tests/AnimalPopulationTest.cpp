/*
 * GoogleTest cases that follow animal data from property trees to running populations. The smaller
 * fixtures build their trees in memory with AddTestType and similar helpers, pass them to
 * CAnimalPopulationManager and read back types, definitions or a single animal. The
 * SetupPopulationsTest cases instead write sample files into a temporary folder and load those.
 * Types are loaded before anything that names an animal, because definitions and populations refer
 * to types held by the manager. Messages are checked through a CDiagnostics object created ahead
 * of the manager, and the locator, event system and load lock are globals that a test must put
 * back.
 */
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Base/Stream.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/AnimalPopulation/PopulationSpawnTarget.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Graphics/CharacterPDVariant.h"
#include "Graphics/PaperDollVariant.h"
#include "GameSystem/Text/Locator.h"
#include "Online/QuilmSession.h"
#include "Online/QuilmSpawnData.h"
#include "PopulationTool.h"
#include "System/Landscape/WorldGrid.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gmock/gmock.h>
#include <json/json.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace
{
uint32_t PopTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// An "animal_types" child keyed by the name's hash, as the game looks it up.
CPropertyContainer& AddTestType(CPropertyContainer& root, const char* name, int32_t quilmId,
                                const char* className = "quadruped")
{
    // The parent is made only on the first call, so later calls add siblings to the same
    // "animal_types" node.
    if (!root.Contains(PopTestKey("animal_types")))
        root.CreateChild(PopTestKey("animal_types"));
    CPropertyContainer& type = root.GetChild(PopTestKey("animal_types")).CreateChild(PopTestKey(name));
    type.SetString(PopTestKey("type_id_name"), name);
    type.SetInt(PopTestKey("quilm_id"), quilmId);
    type.SetString(PopTestKey("class_name"), className);
    // The caller gets the live node back and can add further keys to it, as long as that happens
    // before the types are loaded.
    return type;
}

// Binary mode keeps the bytes exactly as stored, with no newline translation, so that a test can
// cut the file at a chosen byte. A file that cannot be opened gives an empty string.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Json::Value ParseServiceReply(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    // EXPECT is used because ASSERT macros return without a value and so cannot stand in a
    // function that returns one. After a parse error the failure is recorded and the caller still
    // receives whatever value was built.
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    return value;
}
} // namespace

// Fixture for loading types from a tree built in memory: a test fills types, calls Load once, then
// looks at the manager's records and at the diagnostics text.
class AnimalTypesTest : public testing::Test
{
protected:
    void Load()
    {
        // The second argument is the paper doll container. These tests need no dolls, so an empty
        // one is passed.
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
    }
    const CAnimalType& Type(const char* name) const
    {
        const int32_t index = manager.FindAnimalTypeByName(name);
        // A missing name is recorded as a failure here, and the clamp below then turns -1 into 0
        // so that it is not cast to a huge size_t. With no records at all, at() throws instead of
        // reading past the end.
        EXPECT_GE(index, 0) << name;
        return *manager.GetAnimalTypes().at(size_t(std::max(index, 0)));
    }

    // Members are constructed in declaration order and destroyed in reverse, so diagnostics exists
    // before the manager and outlives it.
    NTest::CDiagnostics diagnostics;
    CPropertyContainer types;
    CAnimalPopulationManager manager;
};

// Ids follow the quilm ids, whatever the order of the children.
TEST_F(AnimalTypesTest, IdsFollowTheQuilmIdsAndRecordsComeInIdOrder)
{
    // The pheasant is added first but has the higher quilm id, so the expected order, deer then
    // pheasant, cannot come from the order of insertion.
    AddTestType(types, "pheasant", 1, "land_bird");
    AddTestType(types, "deer", 0);
    Load();
    EXPECT_EQ(manager.GetAnimalTypeCount(), 2);
    ASSERT_EQ(manager.GetAnimalTypes().size(), 2u);
    EXPECT_STREQ(manager.GetAnimalTypes()[0]->GetName(), "deer");
    // The type id is the quilm id plus one: the deer's 0 gives 1 and the pheasant's 1 gives 2.
    EXPECT_EQ(manager.GetAnimalTypes()[0]->typeId.GetId(), 1);
    EXPECT_EQ(manager.GetAnimalTypes()[1]->typeId.GetId(), 2);
    // The argument is a quilm id, not a type id: 1 finds the pheasant in slot 1, whereas type id 1
    // would be the deer in slot 0. An id without a type gives -1.
    EXPECT_EQ(manager.FindAnimalTypeIndex(1), 1);
    EXPECT_EQ(manager.FindAnimalTypeIndex(5), -1);
    EXPECT_EQ(manager.FindAnimalTypeByName("elk"), -1);
    // The landBird part exists only for the "land_bird" class and is null for the deer. The height
    // of 10 is a default, since the test sets no key for it.
    ASSERT_NE(Type("pheasant").landBird, nullptr);
    EXPECT_FLOAT_EQ(Type("pheasant").landBird->flightHeight, 10.0f);
    EXPECT_EQ(Type("deer").landBird, nullptr);
}

// Conversions and defaults of the tuning keys.
TEST_F(AnimalTypesTest, TuningKeysKeepTheirDefaultsAndConversions)
{
    CPropertyContainer& deer = AddTestType(types, "deer", 0);
    deer.SetFloat(PopTestKey("roam_speed"), 2.0f);
    deer.SetFloat(PopTestKey("max_rotation_speed_walk"), 180.0f);
    deer.SetFloat(PopTestKey("min_clue_dist"), 10.0f);
    CPropertyContainer& effects = deer.CreateChild(PopTestKey("hit_effects"));
    effects.SetInt(PopTestKey("hit_effect0"), 7);
    effects.SetInt(PopTestKey("hit_effect1"), 8);
    // hit_effect2 is left out on purpose: reading stops at that gap, so effect 9 never reaches the
    // list and {7, 8} is expected.
    effects.SetInt(PopTestKey("hit_effect3"), 9);
    CPropertyContainer& male =
        deer.CreateChild(PopTestKey("texture_variations")).CreateChild(PopTestKey("male"));
    CPropertyContainer& texture = male.CreateChild(PopTestKey("a"));
    texture.SetString(PopTestKey("texture"), "Deer_Male_A.DDS");
    texture.SetInt(PopTestKey("quilm_id"), 4);
    deer.CreateChild(PopTestKey("sound_description_death")).SetInt(PopTestKey("sound_id"), 12);
    Load();
    const CAnimalType& type = Type("deer");
    EXPECT_FLOAT_EQ(type.roamSpeed, 2.0f);
    // Lengths and speeds are normalised by dividing by 32768, the width of the world. The roam
    // speed is kept in both forms, while min_clue_dist is checked only in its divided form.
    EXPECT_FLOAT_EQ(type.roamSpeedNormalised, 2.0f / 32768.0f);
    // Rotation speeds are given in degrees and held in radians: 180 for walking becomes pi. The
    // charge speed is not set and falls back to a quarter turn, pi / 2.
    EXPECT_FLOAT_EQ(type.maxRotationSpeedCharge, std::numbers::pi_v<float> / 2.0f);
    EXPECT_FLOAT_EQ(type.maxRotationSpeedWalk, std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(type.minClueDist, 10.0f / 32768.0f);
    EXPECT_FLOAT_EQ(type.deadVegetationColliderRadius, 0.75f);
    EXPECT_FLOAT_EQ(type.eyeOffset.y, 2.0f);
    EXPECT_FLOAT_EQ(type.ragdollMaxAngularVelocity, 202.8f);
    EXPECT_TRUE(type.trotOnOpenAreas);
    EXPECT_EQ(type.hitEffects, (std::vector<int32_t>{7, 8}));
    // Texture names are stored in lower case, so a lookup must use "deer_male_a.dds" although the
    // file says "Deer_Male_A.DDS". The mapped value is the texture's quilm_id.
    EXPECT_EQ(type.maleTextures.at("deer_male_a.dds"), 4);
    EXPECT_EQ(type.deathSound.soundId, 12);
    // Only sound_id was given for the death sound, so the bank stays at -1. A sound with no node
    // at all, like the male call, has -1 as its id too.
    EXPECT_EQ(type.deathSound.soundBankId, -1);
    EXPECT_EQ(type.callSoundMale.soundId, -1);
    EXPECT_FLOAT_EQ(type.smellScale, 1.0f);
    // Keys without a default are named once each.
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("Animal type deer: no \"health\", read as 0.\n"));
    // The quotes are part of the search text, so only a message about this exact key would match.
    // The key was set above, so none is expected.
    EXPECT_THAT(diagnostics.Text(), testing::Not(testing::HasSubstr("\"roam_speed\"")));
}

// Threat children are read up to the first gap; unknown type names are left
// out; map names are cut to 63 characters.
TEST_F(AnimalTypesTest, ThreatsStopAtTheFirstGapAndLongMapNamesAreCut)
{
    CPropertyContainer& deer = AddTestType(types, "deer", 0);
    AddTestType(types, "coyote", 1, "wolf");
    AddTestType(types, "pheasant", 2, "land_bird");
    const auto threat = [&](int n, const char* animal) {
        CPropertyContainer& child =
            deer.CreateChild(PopTestKey(("animal_threat_" + std::to_string(n)).c_str()));
        child.SetString(PopTestKey("animal_type"), animal);
        child.SetFloat(PopTestKey("male_threat_distance"), 30.0f);
    };
    // Number 1 is missing, so the reader stops after the coyote and the pheasant at number 2 is
    // never reached. One threat distance remains.
    threat(0, "coyote");
    threat(2, "pheasant");
    CPropertyContainer& maps = deer.CreateChild(PopTestKey("maps"));
    maps.CreateChild(PopTestKey("reserve1"))
        .SetString(PopTestKey("spawn_density_map"), std::string(70, 'm').c_str());
    maps.CreateChild(PopTestKey("reserve2")).SetString(PopTestKey("forbidden_map"), "deer_forbidden");
    maps.SetInt(PopTestKey("path_finding_layer"), 3);
    Load();
    const CAnimalType& type = Type("deer");
    ASSERT_EQ(type.threatDistances.size(), 1u);
    // The map is keyed by type id, which is one more than the quilm id: the coyote has quilm id 1
    // and is found under 2.
    EXPECT_FLOAT_EQ(type.threatDistances.at(Type("coyote").typeId.GetId()).male, 30.0f);
    // Only the male distance was written, so the female one takes the default of 10.
    EXPECT_FLOAT_EQ(type.threatDistances.at(Type("coyote").typeId.GetId()).female, 10.0f);
    EXPECT_EQ(std::string(type.GetDensityMap(1)), std::string(63, 'm'));
    EXPECT_STREQ(type.GetForbiddenMap(2), "deer_forbidden");
    // A reserve without an entry gives an empty string and not a null pointer, so callers can use
    // the result as text directly.
    EXPECT_STREQ(type.GetDensityMap(0), "");
    EXPECT_STREQ(type.GetDensityMap(7), "");
    EXPECT_EQ(type.pathFindingLayer, 3);
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("\"spawn_density_map\" longer than 63 characters, cut"));
}

TEST_F(AnimalTypesTest, BadNamesAndClassesAreReported)
{
    // The three types fail in different ways. An unknown class still gives a record, with
    // E_CLASS_NONE. An id outside 0..2, the range for three children, is skipped. The elk has a
    // valid id, but its child is keyed by another name, so the lookup by the hash of "elk" finds
    // nothing.
    AddTestType(types, "deer", 0, "giraffe");
    AddTestType(types, "ghost", 9);
    // A name interned without its own child.
    CPropertyContainer& elk = types.GetChild(PopTestKey("animal_types")).CreateChild(PopTestKey("elk_child"));
    elk.SetString(PopTestKey("type_id_name"), "elk");
    elk.SetInt(PopTestKey("quilm_id"), 1);
    Load();
    // The count and the list differ on purpose: deer and elk both have ids in range, which makes
    // 2, but only the deer got a record. Code that walks the list must use its own size.
    EXPECT_EQ(manager.GetAnimalTypeCount(), 2);
    ASSERT_EQ(manager.GetAnimalTypes().size(), 1u);
    EXPECT_EQ(Type("deer").animalClass, CAnimalType::E_CLASS_NONE);
    EXPECT_THAT(diagnostics.Text(),
                testing::AllOf(testing::HasSubstr("Incorrect animal class for animal type deer.\n"),
                               testing::HasSubstr("quilm_id 9 outside 0..2, skipped"),
                               testing::HasSubstr("WARNING: Failed to initialize animal type elk.\n")));
}

// A damaged types file reads as empty, so no type is loaded.
TEST_F(AnimalTypesTest, DamagedTypesFileIsRefused)
{
    NTest::CTempFolder folder;
    std::string error;
    ASSERT_TRUE(
        NPopulationTool::WriteAnimalTypes(folder.Path(), "types.bin", NPopulationTool::DefaultTypes(), error))
        << error;
    const std::string bytes = ReadFileBytes(folder / "types.bin");
    const std::string cut = folder.Write("cut.bin", bytes.substr(0, bytes.size() - 9));
    // The intact file is loaded first so that types holds data. The failed load that follows must
    // then empty the container, and not merely leave it as it was.
    EXPECT_TRUE(NPopulationFiles::LoadFile(folder / "types.bin", types));
    EXPECT_FALSE(NPopulationFiles::LoadFile(cut, types));
    EXPECT_TRUE(types.IsEmpty());
    EXPECT_FALSE(NPopulationFiles::LoadFile(folder / "none.bin", types));
    // Both refused loads left the container empty, so this load has nothing to read and only gives
    // the warning.
    Load();
    EXPECT_TRUE(manager.GetAnimalTypes().empty());
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("Warning: No animal types was loaded!\n"));
}

// Fixture for turning a populations tree into SPopulationDefinition records. Add and Group build
// the tree, and each test then calls ReadPopulation for one reserve.
class PopulationDefinitionsTest : public testing::Test
{
protected:
    // The types must be in place first, because definitions store an animal as an index into the
    // manager's list. Here the deer is 0 and the coyote is 1.
    void SetUp() override
    {
        CPropertyContainer types;
        AddTestType(types, "deer", 0);
        AddTestType(types, "coyote", 1, "wolf");
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
    }
    // The key only has to differ from its siblings; a definition is known by its "index". The
    // hundreds of that index choose the reserve: 101 to 106 are read for reserve 1 and 215 for
    // reserve 2.
    CPropertyContainer& Add(const char* key, int32_t index, const char* animal)
    {
        CPropertyContainer& node = populations.CreateChild(PopTestKey(key));
        node.SetInt(PopTestKey("index"), index);
        node.SetString(PopTestKey("animal"), animal);
        return node;
    }
    static CPropertyContainer& Group(CPropertyContainer& node, int n, int males, int females)
    {
        CPropertyContainer& group = node.CreateChild(PopTestKey(("group" + std::to_string(n)).c_str()));
        group.SetInt(PopTestKey("males"), males);
        group.SetInt(PopTestKey("females"), females);
        return group;
    }

    NTest::CDiagnostics diagnostics;
    CAnimalPopulationManager manager;
    CPropertyContainer populations;
};

TEST_F(PopulationDefinitionsTest, ReadsTheReserveWithGroupsTotalsLicenceAndFeature)
{
    CPropertyContainer& deer = Add("a", 101, "deer");
    // density_map names an animal type, not a file. It is resolved to that type's index, so the
    // deer borrows the coyote's density and densityType becomes 1.
    deer.SetString(PopTestKey("density_map"), "coyote");
    Group(deer, 0, 2, 3).SetInt(PopTestKey("feature"), 5);
    // This group must not be counted: with two children only numbers 0 and 1 are tried, so its 7
    // and 7 never reach the totals, which stay at 2 and 3.
    Group(deer, 2, 7, 7);
    CPropertyContainer& coyote = Add("b", 103, "coyote");
    // With licence 2 the definition itself is kept but its groups are dropped, although a group is
    // written on the next line.
    coyote.SetInt(PopTestKey("spawn_license"), 2);
    Group(coyote, 0, 1, 1);
    // An unknown animal does not remove the definition either: it stays with animal -1 and no
    // groups, which is why three definitions are expected below.
    Group(Add("c", 104, "unicorn"), 0, 1, 1);
    Group(Add("d", 215, "deer"), 0, 4, 4);
    std::vector<SPopulationDefinition> definitions;
    NPopulationDefinitions::ReadPopulation(definitions, populations, manager, 1);
    ASSERT_EQ(definitions.size(), 3u);
    // Definitions are searched by index because they come in the container's stored order, which
    // need not be the order in which the test added them. A missing index records a failure and
    // gives a default record, so the checks after it still run.
    const auto find = [&](int32_t index) {
        for (const SPopulationDefinition& definition : definitions)
            if (definition.index == index)
                return definition;
        ADD_FAILURE() << index;
        return SPopulationDefinition();
    };
    const SPopulationDefinition read = find(101);
    EXPECT_EQ(read.animal, 0);
    EXPECT_EQ(read.densityType, 1);
    // Groups 0 and 2 are two child containers: group 1 finds no child.
    ASSERT_EQ(read.groups.size(), 2u);
    EXPECT_EQ(read.groups[1].males, 0);
    EXPECT_EQ(read.malesTotal, 2);
    EXPECT_EQ(read.femalesTotal, 3);
    // The feature goes into the top byte with the lower 24 bits all set: 5 gives 0x05FFFFFF.
    // Without a feature every bit is set, which reads as -1.
    EXPECT_EQ(uint32_t(read.groups[0].feature), 0x05FFFFFFu);
    EXPECT_EQ(read.groups[1].feature, -1);
    EXPECT_EQ(read.groups[0].reserved, -1);
    EXPECT_TRUE(read.groups[0].enabled);
    EXPECT_EQ(find(103).spawnLicense, 2);
    EXPECT_TRUE(find(103).groups.empty());
    EXPECT_EQ(find(104).animal, -1);
    EXPECT_TRUE(find(104).groups.empty());

    std::vector<SPopulationDefinition> second;
    // The same tree read for reserve 2 gives only index 215, so reading leaves the tree usable for
    // another reserve.
    NPopulationDefinitions::ReadPopulation(second, populations, manager, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].index, 215);
}

// The file is read in stored order up to the first child without "index".
TEST_F(PopulationDefinitionsTest, StopsAtTheFirstChildWithoutIndex)
{
    for (int i = 0; i < 6; ++i)
        Group(Add(("p" + std::to_string(i)).c_str(), 101 + i, "deer"), 0, 1, 0);
    CPropertyContainer& broken = populations.CreateChild(PopTestKey("broken"));
    broken.SetString(PopTestKey("animal"), "deer");
    // Where the broken child lands among the six good ones depends on the container's order. The
    // expected count is therefore found by walking the children in the same way and stopping at
    // the first one without "index".
    int32_t before = 0;
    for (auto at = populations.FirstChild(); at != populations.End(); at = populations.NextChild(at))
    {
        if (!populations.ChildAt(at).Contains(PopTestKey("index")))
            break;
        ++before;
    }
    std::vector<SPopulationDefinition> definitions;
    NPopulationDefinitions::ReadPopulation(definitions, populations, manager, 1);
    EXPECT_EQ(int32_t(definitions.size()), before);
}

// The service's spawn data: licences of the file's definitions, an entry
// with a known index updating it, a new one appended.
TEST_F(PopulationDefinitionsTest, ServiceSpawnDataUpdatesKnownIndicesAndAppendsNewOnes)
{
    Group(Add("a", 101, "deer"), 0, 2, 3);
    Group(Add("b", 102, "coyote"), 0, 1, 1);
    std::vector<SPopulationDefinition> definitions;
    NPopulationDefinitions::ReadPopulation(definitions, populations, manager, 1);
    CQuilmSession session;
    // The reply holds one known index, 101, one new index for this reserve, 105, and one index of
    // reserve 2, 201. The last must be left out when reserve 1 is applied, so two definitions grow
    // to three and not four.
    session.FillStores(ParseServiceReply(R"({
      "spawn": [
        {"population_id": 101, "species": 0, "spawn_map_id": 1,
         "group": [{"active": 1, "radius": 80, "male_count": 4, "female_count": -1, "x": 50, "z": -20},
                   {"active": 0, "male_count": 1, "female_count": 2, "wounded_state": 1}]},
        {"population_id": 105, "species": 1, "group": [{"active": 1, "male_count": 3, "female_count": 0}]},
        {"population_id": 201, "species": 0, "group": []}
      ],
      "spawn_licenses": [1, 2]
    })"));
    // The target works on the definitions vector itself, so the vector must outlive it and changes
    // show up there directly.
    CPopulationSpawnTarget target(definitions, manager);
    NQuilmSpawnData::ApplySpawnData(session, target, 1);
    ASSERT_EQ(definitions.size(), 3u);
    // This reference is taken only after the spawn data was applied, because appending to the
    // vector may move its elements and leave earlier references dangling.
    const SPopulationDefinition& updated = definitions[0];
    EXPECT_EQ(updated.index, 101);
    // The spawn_map_id of 1 replaces the density type that came from the file.
    EXPECT_EQ(updated.densityType, 1);
    ASSERT_EQ(updated.groups.size(), 2u);
    EXPECT_EQ(updated.groups[0].males, 4);
    // A negative count keeps what the file said.
    EXPECT_EQ(updated.groups[0].females, 3);
    EXPECT_EQ(updated.groups[0].positionX, 50);
    EXPECT_FALSE(updated.groups[1].enabled);
    EXPECT_TRUE(updated.groups[1].wounded);
    // The totals are worked out again after the update and include the disabled group: 4 + 1
    // males, and 3 kept from the file + 2 females.
    EXPECT_EQ(updated.malesTotal, 5);
    EXPECT_EQ(updated.femalesTotal, 5);
    // The coyote's licence is 2: no groups.
    EXPECT_EQ(definitions[1].spawnLicense, 2);
    EXPECT_TRUE(definitions[1].groups.empty());
    EXPECT_EQ(definitions[2].index, 105);
    EXPECT_EQ(definitions[2].animal, 1);
    EXPECT_TRUE(definitions[2].groups.empty());
}

TEST(WorldGridTest, NormalisedPositionsAndGridCells)
{
    EXPECT_FLOAT_EQ(NWorldGrid::ToX(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(NWorldGrid::ToZ(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(NWorldGrid::ToU(0.0f), 0.5f);
    // v runs against z: -100 gives 0.5 + 100 / 32768, a little above the middle. u grows along
    // with x.
    EXPECT_GT(NWorldGrid::ToV(-100.0f), 0.5f);
    EXPECT_FLOAT_EQ(NWorldGrid::ToNormalised(10.0f), 0.00030517578125f);
    struct SCellCase
    {
        int32_t level;
        float x, z;
        int32_t cellX, cellZ;
    };
    // A cell is 2^level units wide and counted from the world's edge at -16384. At level 6, z
    // 16383 gives 32767 / 64 = 511.98, so cell 511. At level 3, x -0.5 gives 16383.5 / 8 = 2047.9,
    // so 2047, while z 7.9 falls into 2048. At level 16 a single cell covers the whole world.
    // Unlike v, the cell's z is not flipped.
    const SCellCase cases[] = {{0, 0.0f, 0.0f, 16384, 16384},
                               {6, -16384.0f, 16383.0f, 0, 511},
                               {16, 100.0f, -100.0f, 0, 0},
                               {3, -0.5f, 7.9f, 2047, 2048}};
    for (const SCellCase& c : cases)
    {
        const SGridCell cell = WorldToGridCell(c.level, c.x, c.z);
        EXPECT_EQ(cell.x, c.cellX) << c.level;
        EXPECT_EQ(cell.z, c.cellZ) << c.level;
    }
}

// Fixture with one population, index 101, holding a single male deer. The population refers to the
// manager and to one of its types, so it is declared after the manager and destroyed before it.
class PopulationAnimalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CPropertyContainer types;
        CPropertyContainer& deer = AddTestType(types, "deer", 0);
        deer.SetFloat(PopTestKey("health"), 80.0f);
        deer.SetFloat(PopTestKey("min_weight_male"), 60.0f);
        // Only the males get a weight range. The weight test relies on the females having none.
        deer.SetFloat(PopTestKey("max_weight_male"), 100.0f);
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        population = std::make_unique<CAnimalPopulation>(manager, 101, *manager.EditAnimalTypes()[0], 1, 0,
                                                         "", std::vector<SPaperDollShare>(),
                                                         std::vector<SPaperDollShare>());
    }
    CPopulationAnimal& Animal() { return *population->GetAnimals()[0]; }

    NTest::CDiagnostics diagnostics;
    CAnimalPopulationManager manager;
    std::unique_ptr<CAnimalPopulation> population;
};

// The record's start values that the rest of the population relies on.
TEST_F(PopulationAnimalTest, StartsWithItsConstructionValues)
{
    const CPopulationAnimal& animal = Animal();
    // The health is copied from the type's "health" key, set to 80 in SetUp.
    EXPECT_FLOAT_EQ(animal.health, 80.0f);
    EXPECT_EQ(animal.highlightMode, 3);
    EXPECT_EQ(animal.secondMode, 6);
    EXPECT_EQ(animal.sizePercent, 100);
    EXPECT_FLOAT_EQ(animal.fadeOutTimer, 1.2f);
    EXPECT_EQ(animal.corpseIndex, -1);
    EXPECT_EQ(animal.featureModelsFirst[1], -1);
    EXPECT_LE(animal.variationSeeds[0], 65534);
    EXPECT_EQ(animal.populationIndex, 101);
    EXPECT_FALSE(animal.IsDead());
}

TEST_F(PopulationAnimalTest, PositionDeathWeightAndMirroredValues)
{
    // Its answers differ from the animal's own state record on death and threat level, so the
    // result shows which of the two was asked.
    class CFakeCharacter final : public IPopulationCharacter
    {
    public:
        bool IsDead() const override { return true; }
        float GetThreatLevel() const override { return 0.75f; }
        int32_t GetThreatState() const override { return 2; }
        bool IsNervous() const override { return true; }
    };
    CPopulationAnimal& animal = Animal();
    animal.u = 0.5f + 100.0f / 32768.0f;
    animal.v = 0.5f + 200.0f / 32768.0f;
    const CVector3f position = animal.GetWorldPosition(false);
    // A float just above 0.5 moves in steps of 2^-24, about 0.002 units once scaled by 32768, so
    // the tolerance of 0.01 leaves room for rounding. The z is negative because v grows as z
    // falls.
    EXPECT_NEAR(position.x, 100.0f, 0.01f);
    EXPECT_NEAR(position.z, -200.0f, 0.01f);
    EXPECT_FLOAT_EQ(position.y, 0.0f);
    animal.weight = 70.0f;
    // The fraction is the place between the bounds of the animal's sex: (70 - 60) / (100 - 60) =
    // 0.25.
    EXPECT_FLOAT_EQ(animal.GetAnimalWeightFraction(), 0.25f);
    animal.sex = CPopulationAnimal::E_FEMALE;
    // With no female range in the type the result is 0, whatever the weight.
    EXPECT_FLOAT_EQ(animal.GetAnimalWeightFraction(), 0.0f);
    for (int32_t state : {6, 9})
    {
        animal.stateRecord.state = state;
        EXPECT_TRUE(animal.IsDead()) << state;
    }
    // The record is put back to its defaults, since the dead state left by the loop above would
    // otherwise keep IsDead true.
    animal.stateRecord = SAbstractAnimalState();
    animal.stateRecord.threatLevel = 0.25f;
    animal.stateRecord.calmTimer = 1.0f;
    animal.character = std::make_shared<CFakeCharacter>();
    // Having a character is not enough: until spawned is set, the record answers, with 0.25 and
    // not the character's 0.75.
    EXPECT_FALSE(animal.IsDead());
    EXPECT_FLOAT_EQ(animal.GetThreatLevel(), 0.25f);
    EXPECT_TRUE(animal.IsNervous());
    // From here on the character's values take the place of the record's, so the same animal now
    // counts as dead although its record says otherwise.
    animal.spawned = true;
    EXPECT_TRUE(animal.IsDead());
    EXPECT_FLOAT_EQ(animal.GetThreatLevel(), 0.75f);
    EXPECT_EQ(animal.GetThreatState(), 2);
}

// Five zeroed entries whatever the list held before.
TEST_F(PopulationAnimalTest, ResetBodyPartsGivesFiveZeroedEntries)
{
    CPopulationAnimal& animal = Animal();
    // One size below five and one above, so the reset has to both grow and shrink the list.
    for (size_t before : {3u, 7u})
    {
        animal.EditBodyParts().assign(before, SBodyPartDamage{5.0f, 9});
        animal.secondMode = 1;
        animal.flag = true;
        animal.ResetBodyParts();
        ASSERT_EQ(animal.GetBodyParts().size(), 5u) << before;
        for (int32_t i = 0; i < 5; ++i)
        {
            EXPECT_FLOAT_EQ(animal.GetBodyParts()[size_t(i)].damage, 0.0f);
            EXPECT_EQ(animal.GetBodyParts()[size_t(i)].bodyPartClass, i);
        }
        EXPECT_EQ(animal.secondMode, 6);
        EXPECT_FALSE(animal.flag);
    }
}

// Texts of the current language lead to the entries; shared texts go to the
// later insertion; texts of an earlier language stay.
TEST_F(PopulationAnimalTest, LocalisedTextsLeadToTheirEntries)
{
    CLocator locator;
    CLocator::SetInstance(&locator);
    // A scope guard: a shared_ptr calls its deleter even for a null pointer, unlike a unique_ptr.
    // It clears the global instance also when the ASSERT below returns early, and because it is
    // declared after locator it runs before the locator is destroyed.
    const std::shared_ptr<void> restore(nullptr, [](void*) { CLocator::SetInstance(nullptr); });
    const std::string table = "00;[tvk_gui_body_part_right_front_leg]#D#-#D#Right leg#D#\r\n"
                              "01;[tvk_gui_body_part_right_leg]#D#-#D#Right leg#D#\r\n"
                              "02;[tvk_gui_body_part_head]#D#-#D#Head#D#\r\n";
    ASSERT_NE(locator.LoadTextFromMemory(table.data(), table.size(), "parts.csv"), CLocator::kInvalidTable);
    CPopulationAnimal& animal = Animal();
    // The texts are looked up during the reset, so the table has to be loaded before this call.
    // The raw keys used further down were registered by the reset made at construction, before the
    // locator was set.
    animal.ResetBodyParts();
    EXPECT_TRUE(animal.AddBodyPartDamage("Head", 3.0f));
    EXPECT_TRUE(animal.AddBodyPartDamage("Right leg", 2.0f));
    EXPECT_FALSE(animal.AddBodyPartDamage("Tail", 9.0f));
    // Untranslated keys are their own text; the first reset's texts stay known.
    EXPECT_TRUE(animal.AddBodyPartDamage("[tvk_gui_body_part_neck]", 1.0f));
    EXPECT_TRUE(animal.AddBodyPartDamage("[tvk_gui_body_part_head]", 1.0f));
    // "Head", the neck key and the head key all lead to entry 4: 3 + 1 + 1 = 5. Both leg keys
    // translate to "Right leg", and its 2 goes to entry 2 alone.
    EXPECT_FLOAT_EQ(animal.GetBodyParts()[4].damage, 5.0f);
    EXPECT_FLOAT_EQ(animal.GetBodyParts()[2].damage, 2.0f);
    EXPECT_FLOAT_EQ(animal.GetBodyParts()[0].damage, 0.0f);
}

// The sample files, built for reserve 1: the deer of 101 and 102, the coyotes
// of 103 and the pheasants of 104.
TEST(SetupPopulationsTest, BuildsTheSampleReserveAndLinksThreats)
{
    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    std::string error;
    ASSERT_TRUE(NPopulationTool::WritePopulationData(folder.Path(), error)) << error;
    CPropertyContainer types;
    CPropertyContainer paperDolls;
    ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/animal_types.bin", types));
    ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/paperdoll_specifications.bin", paperDolls));
    CAnimalPopulationManager manager;
    manager.LoadAnimalTypeFiles(types, paperDolls);
    manager.SetPopulationsFile(folder / "Settings/populations.bin");
    // The lock is set to see that SetupPopulations leaves it as it found it. The value is copied
    // and the global put back to false before the first check that could return early, so that no
    // later test inherits it.
    NLibrary::g_syncLoadLock = true;
    manager.SetupPopulations(1, true);
    const bool lockAfter = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = false;
    EXPECT_TRUE(lockAfter);
    ASSERT_EQ(manager.GetPopulations().size(), 4u);
    const CAnimalPopulation& first = *manager.GetPopulations()[0];
    EXPECT_EQ(first.GetIndex(), 101);
    EXPECT_STREQ(first.GetType().GetName(), "deer");
    EXPECT_EQ(first.GetForbiddenMapPath(), "ai/forbiddenmaps/reserve_1/deer_reserve_1.apm");
    EXPECT_EQ(first.GetDensityMapName(), "ai/densitymaps/deer_reserve_1.bmp");
    EXPECT_FLOAT_EQ(first.GetDefensiveInfluenceDist(), 40.0f);
    EXPECT_TRUE(first.GetMayReport());
    ASSERT_EQ(first.GetAnimalCount(), 8);
    // Males first, each with the male paper doll and a weight in bounds.
    for (int32_t i = 0; i < first.GetAnimalCount(); ++i)
    {
        const CPopulationAnimal& animal = *first.GetAnimals()[size_t(i)];
        // The males fill the first three places and the five females follow, so sex and doll can
        // be told from the place in the list.
        EXPECT_EQ(animal.sex, i < 3 ? CPopulationAnimal::E_MALE : CPopulationAnimal::E_FEMALE) << i;
        EXPECT_EQ(animal.paperDoll, manager.FindPaperDollVariant(i < 3 ? "deer_male" : "deer_female"));
        EXPECT_GE(animal.GetAnimalWeightFraction(), 0.0f);
        EXPECT_LE(animal.GetAnimalWeightFraction(), 1.0f);
        EXPECT_EQ(animal.serialNumber, i);
    }
    // The deer's doll variants name the doll's coats, each with its
    // texture's online id: a negative seed picks the coat of id -seed - 1.
    for (size_t sex = 0; sex < 2; ++sex)
    {
        const int32_t index = manager.FindPaperDollVariant(sex == 0 ? "deer_male" : "deer_female");
        ASSERT_GE(index, 0);
        const NPaperDoll::SPaperDollVariant& variant = *manager.GetPaperDollVariants()[size_t(index)];
        // Id 4, for example, is passed as seed -5, and 5 - 1 gives 4 again. The shift by one lets
        // id 0 have a negative seed too, -1.
        EXPECT_EQ(NPaperDoll::PickSpecifiedMaterialLayer(variant, NPopulationTool::kDeerBodyTexture,
                                                         -1 - NPopulationTool::kDeerCoats[sex].quilmId),
                  NPopulationTool::kDeerCoats[sex].layer);
    }
    // The second group definition is the first runtime group.
    ASSERT_EQ(first.GetGroups().size(), 1u);
    EXPECT_EQ(first.GetGroups()[0].members.size(), 3u);
    // Serial numbers run on across populations: the first used 0 to 7, so the next one starts at
    // 8.
    EXPECT_EQ(manager.GetPopulations()[1]->GetAnimals()[0]->serialNumber, 8);
    // The deer's threat, the coyote, links the coyotes of population 103.
    const CAnimalType& deer = manager.GetPopulations()[0]->GetType();
    ASSERT_EQ(deer.threatPopulations.size(), 1u);
    EXPECT_EQ(deer.threatPopulations[0].population->GetIndex(), NPopulationTool::kCoyotePopulation);
    EXPECT_FLOAT_EQ(deer.threatPopulations[0].male, NPopulationTool::kCoyoteThreatDistance[0]);
    EXPECT_TRUE(manager.ArePopulationsRebuilt());
    EXPECT_THAT(diagnostics.Text(),
                testing::AllOf(testing::HasSubstr("-- Reason: 'SetupPopulations'."),
                               testing::HasSubstr("reserve 1, 4 populations built, 18 animals\n")));

    // A rebuild leaves nothing pointing into the animals it frees.
    manager.SetTrackedAnimal(manager.GetPopulations()[0]->GetAnimals()[0].get());
    // The links are made afresh: reserve 2 has no coyotes.
    manager.SetupPopulations(2, true);
    EXPECT_EQ(manager.GetTrackedAnimal(), nullptr);
    EXPECT_EQ(manager.GetLookedAtAnimal(), nullptr);
    ASSERT_EQ(manager.GetPopulations().size(), 1u);
    EXPECT_TRUE(deer.threatPopulations.empty());
}

// The start reserve: a zone event rebuilds that zone's reserve; the online
// expedition's reserve replaces the settings' one only when it is a reserve.
TEST(SetupPopulationsTest, ZoneEventsAndTheExpeditionChooseTheReserve)
{
    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    std::string error;
    ASSERT_TRUE(NPopulationTool::WritePopulationData(folder.Path(), error)) << error;
    CPropertyContainer types;
    CPropertyContainer paperDolls;
    ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/animal_types.bin", types));
    ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/paperdoll_specifications.bin", paperDolls));
    CEventSystem events;
    // From here until the instance is cleared only EXPECT checks are used. An ASSERT would return
    // early and leave the global pointing at a destroyed local.
    CEventSystem::SetInstance(&events);
    {
        // The inner block ends the manager's life while the event system is still installed.
        CAnimalPopulationManager manager;
        manager.LoadAnimalTypeFiles(types, paperDolls);
        manager.SetPopulationsFile(folder / "Settings/populations.bin");
        manager.LoadSettings();
        struct SZoneCase
        {
            const char* event;
            size_t populations;
        };
        // Each event has to replace the populations of the one before: going from reserve 2 to
        // reserve 1 gives 4, not 5, and zone 0 leaves none. The counts are read straight after
        // sending, so the rebuild happens within the call.
        for (const SZoneCase c :
             {SZoneCase{"animal_population_zone_2", 1}, SZoneCase{"animal_population_zone_1", 4},
              SZoneCase{"animal_population_zone_0", 0}})
        {
            CSendEvent::SendMsg(c.event, "", nullptr);
            EXPECT_EQ(manager.GetPopulations().size(), c.populations) << c.event;
        }

        struct SLodgeCase
        {
            int32_t lodge;
            int32_t reserve;
            bool reported;
        };
        // The reserve is the lodge number divided by 100 as whole numbers: 203 gives 2 and 399
        // gives 3. 450 gives 4 and -100 gives -1; neither is a reserve, so 1 is kept and a message
        // says so.
        for (const SLodgeCase c : {SLodgeCase{203, 2, false}, SLodgeCase{399, 3, false},
                                   SLodgeCase{450, 1, true}, SLodgeCase{-100, 1, true}})
        {
            // Each case starts with empty diagnostics and reserve 1. Otherwise an old message
            // could satisfy the check, and 450 would keep the 3 left by the case before it.
            diagnostics.Clear();
            manager.SetReserve(1);
            manager.TakeExpeditionReserve(c.lodge / 100);
            EXPECT_EQ(manager.GetReserve(), c.reserve) << c.lodge;
            EXPECT_EQ(diagnostics.Text().find("reserve 1 kept") != std::string::npos, c.reported) << c.lodge;
        }
        manager.ShutdownSystem();
    }
    CEventSystem::SetInstance(nullptr);
}

// The features file: a type is described by the child named after it.
TEST(SetupPopulationsTest, TheFeaturesFileDescribesTypesByName)
{
    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    std::string error;
    ASSERT_TRUE(NPopulationTool::WritePopulationData(folder.Path(), error)) << error;
    CPropertyContainer types;
    CPropertyContainer paperDolls;
    CPropertyContainer features;
    ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/animal_types.bin", types));
    ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/paperdoll_specifications.bin", paperDolls));
    ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/animal_features.bin", features));
    CAnimalPopulationManager manager;
    // The features come as an optional third argument, by pointer; the other loads in these tests
    // leave it out.
    manager.LoadAnimalTypeFiles(types, paperDolls, &features);
    EXPECT_EQ(manager.GetDescribedFeatureTypeCount(), 1u) << "the deer, not the pheasant or coyote";
}
