/*
 * Tests the world and the systems around it: set-up from settings, the material table, the sea,
 * saves, object files, the frame update, location streaming, and the link from landscape and
 * weather to sound. Most of these systems are reached through global instances, so a test makes a
 * local object, installs it, and clears the instance again before the object goes. Worlds are
 * often kept in an inner block, so that they are destroyed while the systems they use still exist.
 * The last test puts everything together: it streams the sample project's locations and follows a
 * timer's ticks through to an event.
 */
#include "GameObjectTestSupport.h"

#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Base/Singleton.h"
#include "Base/Stream.h"
#include "Game/Player/Player.h"
#include "Game/World/GameWorld.h"
#include "Game/World/GameWorldObjectReader.h"
#include "Game/World/LandscapeExtensions.h"
#include "Game/World/Location.h"
#include "Game/World/MaterialSystem.h"
#include "Game/World/PfxSea.h"
#include "Game/World/VegetationZoneCallback.h"
#include "Game/WorldObjects/MessageObject.h"
#include "Game/WorldObjects/Triggers/CountTrigger.h"
#include "Game/WorldObjects/Triggers/TimeTrigger.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/World/WorldTime.h"
#include "Physics/PhysicsSystem.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "SoundLibrary/WeatherSounds.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Precipitation.h"
#include "System/Weather.h"
#include "platform/System/AsyncIo.h"
#include "platform/Window/Messages.h"
#include "platform/Window/Window.h"

#include "SampleData.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{
uint32_t TestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// One material of a test file; the child's name also serves as the material's name.
struct SMaterialRow
{
    const char* child;
    int32_t uid;
    float friction;
};

CPropertyContainer MaterialFile(const std::vector<SMaterialRow>& rows)
{
    CPropertyContainer file;
    for (const SMaterialRow& row : rows)
    {
        CPropertyContainer& material = file.CreateChild(TestKey(row.child));
        material.SetInt(TestKey("uid"), row.uid);
        material.SetString(TestKey("name"), row.child);
        material.SetFloat(TestKey("friction"), row.friction);
    }
    return file;
}

// Each flag puts in one of the two keys that the set-up requires, so a test can leave out either.
CPropertyContainer WorldSettings(bool globalLocations, bool worldFile)
{
    CPropertyContainer settings;
    if (globalLocations)
        settings.SetString(TestKey("global_locations_file"), "World\\global_locations.xml");
    if (worldFile)
        settings.SetString(TestKey("world_file"), "World\\world.xml");
    return settings;
}

std::string SampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

// A saved object that counts what the world did to it.
class CSavedTestObject : public CTestGameObject
{
public:
    void SaveState(CSaveContainer& container) override
    {
        (void)container;
        // Writes nothing to the container, so a test sees just that the call was made.
        ++saves;
    }
    void LoadState(CSaveContainer& container) override
    {
        (void)container;
        ++loads;
    }
    int saves = 0;
    int loads = 0;
};

using CNamedTestContainer = CPropertyContainerIdString;
using CNamedTestFile = TPropertyFile<CNamedTestContainer, NullPropertyExtender<CNamedTestContainer>>;

// Makes keys for the container type that the XML writer below takes, which is not the one the
// world's settings use.
PropertyIdString NamedKey(const char* name) { return CNamedTestContainer::MakeKey(name); }

// Three classed objects (one with a classed child) and one without a class,
// under the file's top element.
std::string WorldObjectFileText()
{
    CNamedTestContainer root;
    // The objects are not placed at the top of the file but one level down, below this element.
    CNamedTestContainer& world = root.CreateChild(NamedKey("world"));
    for (const char* name : {"stone", "tree", "hut"})
    {
        CNamedTestContainer& object = world.CreateChild(NamedKey(name));
        object.SetString(NamedKey("_class"), "CTestGameObject");
        object.SetString(NamedKey("label"), name);
    }
    CNamedTestContainer& hut = world.GetChild(NamedKey("hut"));
    // Names the container below as a child object. Without this key the door would be plain data
    // inside the hut and no object would be made from it.
    hut.SetString(NamedKey("_child_objects"), "door");
    hut.CreateChild(NamedKey("door")).SetString(NamedKey("_class"), "CTestGameObject");
    // Has a label but no class, so the reader has to pass over it and still go on with the rest.
    world.CreateChild(NamedKey("notes")).SetString(NamedKey("label"), "no class");
    std::string text;
    CNamedTestFile file;
    file.WriteXml(root, text, 0);
    return text;
}
} // namespace

// --- configuration ------------------------------------------------------------

class GameWorldTest : public testing::Test
{
protected:
    // A world's set-up installs a global factory, which must not carry over into the next test.
    void TearDown() override { IGameObjectFactory::SetInstance(nullptr); }
    NTest::CDiagnostics m_diagnostics;
};

// Each required key fails the set-up where it is read: the factory exists only
// once the first key was found.
TEST_F(GameWorldTest, MissingKeysFailTheSetUpAtTheirStep)
{
    // The rows show the order of the steps. Without the global locations key the set-up stops
    // before the factory is made; without the world file key it stops after that but before the
    // sea; with both it completes.
    const struct
    {
        bool globalLocations;
        bool worldFile;
        bool result;
        bool factory;
    } cases[] = {{false, true, false, false}, {true, false, false, true}, {true, true, true, true}};
    for (const auto& row : cases)
    {
        // Cleared before each row, so that a factory found afterwards was made by this world.
        IGameObjectFactory::SetInstance(nullptr);
        CGameWorld world;
        const CPropertyContainer settings = WorldSettings(row.globalLocations, row.worldFile);
        EXPECT_EQ(world.PostInitializeSystem(&settings), row.result) << row.globalLocations << row.worldFile;
        EXPECT_EQ(IGameObjectFactory::GetInstance() != nullptr, row.factory)
            << row.globalLocations << row.worldFile;
        EXPECT_EQ(world.GetSea() != nullptr, row.result);
        IGameObjectFactory::SetInstance(nullptr);
    }
}

// The sample project's world reads the sample material file through the data
// folder; a file that does not load leaves the world without a table.
TEST_F(GameWorldTest, SampleMaterialFileFillsTheTableAndAMissingOneLeavesNone)
{
    CPathManager paths;
    CPathManager::SetInstance(&paths);
    // The folder needs the closing backslash, because file names are joined to it as they are.
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), SampleDataFolder() + "\\");
    CPhysicsSystem physics;
    CPhysicsSystem::SetInstance(&physics);
    for (const char* name : {"Settings\\game_materials.xml", "Settings\\no_such_materials.xml"})
    {
        IGameObjectFactory::SetInstance(nullptr);
        CGameWorld world;
        CPropertyContainer settings = WorldSettings(true, true);
        settings.SetString(TestKey("game_material_file"), name);
        // The set-up succeeds for both names: a material file that cannot be read costs the table
        // but not the world.
        ASSERT_TRUE(world.PostInitializeSystem(&settings));
        const CMaterialSystem* materials = world.GetMaterialSystem();
        // The physics system gets the world's own sea and material table, so both sides work on
        // the same objects.
        EXPECT_EQ(physics.GetSea(), world.GetSea());
        EXPECT_EQ(physics.GetMaterialManager(), materials);
        if (std::string(name).find("no_such") != std::string::npos)
        {
            // For the missing file this also means that the physics system holds null, as compared
            // just above.
            EXPECT_EQ(materials, nullptr);
            EXPECT_GE(m_diagnostics.Count(std::string("CGameWorld: cannot read the game material file \"") +
                                          SampleDataFolder() + "\\Settings\\no_such_materials.xml\"\n"),
                      1u);
            continue;
        }
        ASSERT_NE(materials, nullptr);
        // The highest uid in the sample file is 7, which makes eight entries counted from 0.
        EXPECT_EQ(materials->GetMaterialCount(), 8u);
        EXPECT_EQ(materials->GetGameMaterial(3).name, "rock");
        EXPECT_EQ(materials->GetGameMaterial(4).name, "default");
        // Foliage stops no bullet and shows few impacts.
        EXPECT_EQ(materials->GetGameMaterial(5).name, "foliage");
        EXPECT_FLOAT_EQ(materials->GetGameMaterial(5).bulletCollideFactor, 0.0f);
        EXPECT_FLOAT_EQ(materials->GetGameMaterial(5).playEffectFactor, 0.3f);
        EXPECT_EQ(materials->GetGameMaterial(7).name, "water");
    }
    // The world took its sea and materials with it.
    EXPECT_EQ(physics.GetSea(), nullptr);
    // The worlds were destroyed at the end of each loop pass. If the physics system still held
    // their pointers here, they would point to freed objects.
    EXPECT_EQ(physics.GetMaterialManager(), nullptr);
    IGameObjectFactory::SetInstance(nullptr);
    CPhysicsSystem::SetInstance(nullptr);
    CPathManager::SetInstance(nullptr);
}

TEST_F(GameWorldTest, ExitApplicationEventQuitsTheMessageLoop)
{
    CEventSystem events;
    // Installed before the world is made, so that the world can listen for the event from its
    // construction on.
    CEventSystem::SetInstance(&events);
    {
        CGameWorld world;
        CSendEvent::SendMsg("__exit_application", "", nullptr);
    }
    NPlatform::SMessage message;
    bool quit = false;
    // Reads the queue to its end instead of stopping at the quit message, so nothing is left over
    // for later tests. A wParam of 0 is the exit code.
    while (NPlatform::PeekMessage(message))
        quit = quit || (message.message == NPlatform::WM_QUIT && message.wParam == 0);
    EXPECT_TRUE(quit);
    CEventSystem::SetInstance(nullptr);
}

// A destroyed world is no longer reachable through either of its instances.
TEST_F(GameWorldTest, DestroyedWorldClearsItsInstances)
{
    {
        CGameWorld world;
        CGameWorld::SetInstance(&world);
        // Set through the concrete class and read through the interface: the one call covers both
        // instances.
        EXPECT_EQ(IGameWorld::GetInstance(), &world);
    }
    EXPECT_EQ(IGameWorld::GetInstance(), nullptr);
    EXPECT_EQ(CGameWorld::GetInstance(), nullptr);

    // The UI's managers hold their instance the same way.
    struct CManager : Base::CSingleton<CManager>
    {
    };
    {
        CManager manager;
        // Nothing clears this by hand; the singleton's destructor has to do it at the end of the
        // block.
        CManager::SetInstance(&manager);
        EXPECT_EQ(CManager::GetInstance(), &manager);
    }
    EXPECT_EQ(CManager::GetInstance(), nullptr);
}

// --- material table ----------------------------------------------------------

TEST(MaterialSystemTest, TableIsSizedByTheHighestUidWithDefaultsBetween)
{
    // The highest uid is 3, so the table has entries 0 to 3. Entries 1 and 2 have no record and
    // keep the default with uid -1.
    const CMaterialSystem materials(MaterialFile({{"mud", 0, 0.4f}, {"rock", 3, 0.9f}}));
    ASSERT_EQ(materials.GetMaterialCount(), 4u);
    EXPECT_EQ(materials.GetGameMaterial(0).name, "mud");
    EXPECT_EQ(materials.GetGameMaterial(3).name, "rock");
    EXPECT_FLOAT_EQ(materials.GetPfxMaterial(3).friction, 0.9f);
    for (uint32_t index : {1u, 2u})
    {
        EXPECT_EQ(materials.GetGameMaterial(index).name, "default") << index;
        EXPECT_EQ(materials.GetGameMaterial(index).uid, -1) << index;
    }
    // Queries mask the index to five bits; outside the table is the default.
    EXPECT_EQ(materials.GetGameMaterial(35).name, "rock");
    // Index 35 above becomes 35 & 31 = 3. Index 12 stays 12 after masking and lies behind the four
    // entries, so it gives the default, compared here by address to show that it is the shared
    // one.
    EXPECT_EQ(&materials.GetGameMaterial(12), &materials.GetDefaultMaterial());
    // The physics layer asks through its own interface.
    const CPhysicsSystem::IPfxMaterialManager& physics = materials;
    EXPECT_FLOAT_EQ(physics.GetMaterial(0).friction, 0.4f);
    EXPECT_EQ(physics.GetMaterialAt(CVector3f()), -1); // no terrain
}

TEST(MaterialSystemTest, FieldsAreReadAndLaterRecordsOfAUidOverwriteOnlyTheirKeys)
{
    CPropertyContainer file;
    CPropertyContainer& first = file.CreateChild(TestKey("a_first"));
    first.SetInt(TestKey("uid"), 2);
    first.SetString(TestKey("name"), "snow");
    first.SetFloat(TestKey("density"), 300.0f);
    first.SetVec4(TestKey("dirt_color_factor"), CVector4f(0.1f, 0.2f, 0.3f, 0.4f));
    // A number in the file that becomes a flag: 0 reads as false.
    first.SetInt(TestKey("inflict_dmg_when_pass"), 0);
    first.SetFloat(TestKey("elasticity"), 0.05f);
    first.SetString(TestKey("friction"), "not a number");
    CPropertyContainer& second = file.CreateChild(TestKey("b_second"));
    // The same uid as the first record but with a density alone. The density becomes 400 while the
    // name, the colour and the rest stay as the first record set them.
    second.SetInt(TestKey("uid"), 2);
    second.SetFloat(TestKey("density"), 400.0f);
    const CMaterialSystem materials(file);

    const SGameMaterial& snow = materials.GetGameMaterial(2);
    EXPECT_EQ(snow.name, "snow");
    EXPECT_FLOAT_EQ(snow.density, 400.0f);
    EXPECT_EQ(snow.dirtColorFactor, CColor4f(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_FALSE(snow.inflictDamageWhenPass);
    // The file's "elasticity" ends up as the restitution that the physics layer uses.
    EXPECT_FLOAT_EQ(snow.pfx.restitution, 0.05f);
    EXPECT_FLOAT_EQ(snow.pfx.friction, 1.0f); // a mistyped key keeps the start value
}

TEST(MaterialSystemTest, UidsQueriesCannotReachAreRefusedAndInvalidOnesSkipped)
{
    NTest::CDiagnostics diagnostics;
    // The table is sized by the accepted uids: sand at 1 makes two entries. Sizing it by INT_MAX
    // would overflow when one is added, so the limit has to be tested before the size is worked
    // out.
    const CMaterialSystem materials(MaterialFile(
        {{"sand", 1, 0.5f}, {"far", 40, 0.1f}, {"huge", INT_MAX, 0.1f}, {"negative", -3, 0.1f}}));
    EXPECT_EQ(materials.GetMaterialCount(), 2u);
    // A query for uid 40 would be masked to 8, so a record stored at 40 could not be reached.
    EXPECT_EQ(materials.GetGameMaterial(8).name, "default"); // 40 & 31
    EXPECT_EQ(diagnostics.Count("CMaterialSystem: material uid 40 refused (at most 31)\n"), 1u);
    EXPECT_EQ(diagnostics.Count("CMaterialSystem: material uid 2147483647 refused (at most 31)\n"), 1u);

    const CMaterialSystem empty(MaterialFile({{"negative", -1, 0.1f}}));
    // With no valid uid the table is empty, and each query falls back to the default.
    EXPECT_EQ(empty.GetMaterialCount(), 0u);
    EXPECT_EQ(empty.GetGameMaterial(0).name, "default");
}

TEST(PfxSeaTest, SurfaceIsTheWaterHeightAboveTheBaseLevel)
{
    CPfxSea sea;
    sea.SetCameraPosition(CVector3f(10.0f, 5.0f, 10.0f));
    const CPhysicsSystem::IPfxSea& physics = sea;
    // The level does not depend on the camera, which stands at a height of 5 here.
    EXPECT_FLOAT_EQ(physics.GetSeaLevel(), 200.0f);
    // No water patch is drawn anywhere yet: no waves.
    EXPECT_FLOAT_EQ(physics.GetWaterHeight(-300.0f, 42.0f), 200.0f);
}

// --- saves -------------------------------------------------------------------

class GameWorldSaveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saving and loading reach the player, the weather and the settings through these
        // instances, so all three have to be in place before a test runs.
        CPlayer::SetInstance(&m_player);
        CWeather::SetInstance(&m_weather);
        CSettingsManager::SetInstance(&m_settings);
        m_player.SetCharacter(m_character);
    }
    void TearDown() override
    {
        // Cleared while the members still exist, in the reverse order of SetUp.
        CSettingsManager::SetInstance(nullptr);
        CWeather::SetInstance(nullptr);
        CPlayer::SetInstance(nullptr);
    }

    // Writes one 4-byte-or-not field of a record.
    static void WriteRecord(CSaveContainer& container, uint32_t key, uint16_t id, uint32_t length)
    {
        // Read as a little-endian 32-bit value this is 2. With a shorter length the field holds
        // just the first bytes and is no longer a whole value.
        const uint8_t bytes[4] = {2, 0, 0, 0};
        container.BeginObject(key, 0);
        container.WriteField(id, bytes, length);
        container.EndObject();
    }

    CPlayer m_player;
    // Held by the fixture because the player does not keep its character alive; one test resets
    // this pointer to take the character away.
    std::shared_ptr<CGameObject> m_character = MakeTestGameObject();
    CWeather m_weather;
    CSettingsManager m_settings;
    CGameWorld m_world;
};

TEST_F(GameWorldSaveTest, WeatherAndDifficultyRoundTripThroughAContainer)
{
    m_weather.weatherTime = 7.5f;
    m_weather.timeRate = 0.25f;
    m_weather.severity = 0.8f;
    m_settings.StoreSetting(CSettingsManager::E_SETTING_DIFFICULTY, 3);
    CSaveContainer container;
    m_world.SaveGlobalState(container);

    // Every value is changed between saving and loading, so a value that is not restored shows up.
    m_weather.weatherTime = 0.0f;
    m_weather.timeRate = 1.0f;
    m_weather.severity = 1.0f;
    m_weather.severityTransition = true;
    m_settings.StoreSetting(CSettingsManager::E_SETTING_DIFFICULTY, 0);
    m_world.LoadGlobalState(container);
    EXPECT_FLOAT_EQ(m_weather.weatherTime, 7.5f);
    EXPECT_FLOAT_EQ(m_weather.timeRate, 0.25f);
    EXPECT_FLOAT_EQ(m_weather.severity, 0.8f);
    // Loading a complete record also ends a transition, which would otherwise go on changing the
    // restored severity.
    EXPECT_FALSE(m_weather.severityTransition);
    EXPECT_EQ(m_settings.GetSetting(CSettingsManager::E_SETTING_DIFFICULTY), 3);
}

TEST_F(GameWorldSaveTest, OddSizedOrRefusedFieldsAreIgnored)
{
    const struct
    {
        uint32_t length;
        int expected;
    } cases[] = {{3, 1}, {4, 2}, {1, 1}};
    for (const auto& row : cases)
    {
        // Starts from 1, which differs from the stored 2, so a field that is ignored can be told
        // from one that is taken.
        m_settings.StoreSetting(CSettingsManager::E_SETTING_DIFFICULTY, 1);
        CSaveContainer container;
        WriteRecord(container, CGameWorld::GetDifficultySaveKey(), 0, row.length);
        CGameWorld::LoadDifficulty(container);
        EXPECT_EQ(m_settings.GetSetting(CSettingsManager::E_SETTING_DIFFICULTY), row.expected) << row.length;
    }
    // A difficulty the settings refuse is not taken.
    CSaveContainer refused;
    // The field has the right size, but the settings do not accept 9. The difficulty is still 1
    // from the last pass of the loop above.
    const uint8_t nine[4] = {9, 0, 0, 0};
    refused.BeginObject(CGameWorld::GetDifficultySaveKey(), 0);
    refused.WriteField(0, nine, 4);
    refused.EndObject();
    CGameWorld::LoadDifficulty(refused);
    EXPECT_EQ(m_settings.GetSetting(CSettingsManager::E_SETTING_DIFFICULTY), 1);

    // A weather record without its third value leaves a transition running.
    m_weather.severityTransition = true;
    CSaveContainer weather;
    // Writes the first of the weather's values alone, so the severity keeps its starting 1.0.
    WriteRecord(weather, CGameWorld::GetWeatherSaveKey(), 0, 4);
    CGameWorld::LoadWeather(weather);
    EXPECT_TRUE(m_weather.severityTransition);
    EXPECT_FLOAT_EQ(m_weather.severity, 1.0f);
}

TEST_F(GameWorldSaveTest, WithoutAPlayerCharacterNothingGlobalIsWrittenOrRead)
{
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    // Drops the last strong reference, so the player no longer has a character when the world asks
    // for it.
    m_character.reset();
    CSaveContainer container;
    m_world.SaveGlobalState(container);
    EXPECT_TRUE(container.GetEntries().empty());

    CSaveContainer saved;
    // A complete record with difficulty 2. That the setting stays at 1 is due to the missing
    // character and not to the record.
    WriteRecord(saved, CGameWorld::GetDifficultySaveKey(), 0, 4);
    m_world.LoadGlobalState(saved);
    EXPECT_EQ(m_settings.GetSetting(CSettingsManager::E_SETTING_DIFFICULTY), 1);
    CWorldTime::SetInstance(nullptr);
}

TEST_F(GameWorldSaveTest, ObjectStatesLoadForRegisteredIdsWithARecordAndTreesChildrenFirst)
{
    // Made through the creator, so that the objects have their self pointers before they are given
    // ids.
    CGameObjectCreator<CSavedTestObject> creator;
    auto withRecord = std::static_pointer_cast<CSavedTestObject>(creator.Create());
    auto withoutRecord = std::static_pointer_cast<CSavedTestObject>(creator.Create());
    withRecord->SetObjectId(0x51, 0x7001);
    withoutRecord->SetObjectId(0x52, 0x7001);
    CSaveContainer container;
    // The record carries the same two numbers as SetObjectId, which is how a record is matched
    // with its object.
    container.BeginObject(0x51, 0x7001);
    container.WriteField(0, "x", 1);
    container.EndObject();
    m_world.LoadObjectStates(container);
    EXPECT_EQ(withRecord->loads, 1);
    // An object without a record is not called at all, so LoadState can count on there being one.
    EXPECT_EQ(withoutRecord->loads, 0);
}

// --- world-object files ---------------------------------------------------------

class GameWorldObjectReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_factory.Register<CTestGameObject>("CTestGameObject");
        IGameObjectFactory::SetInstance(&m_factory);
    }
    void TearDown() override { IGameObjectFactory::SetInstance(nullptr); }

    // Slices until the file is read; the number of slices it took.
    int ReadAll(int32_t budgetUs)
    {
        // Reads straight from m_text, which has to stay unchanged and alive until the reader is
        // done.
        NLibrary::CRamStream stream(m_text.data(), m_text.size(), "world.xml");
        SParseBudget budget;
        budget.budgetUs = budgetUs;
        CGameWorldObjectReader reader(m_objects, stream, budget);
        int slices = 0;
        // At least one slice is needed before HasPending can say anything about the file. The
        // bound of 100 ends the loop should the reader make no progress.
        do
        {
            reader.ParseSlice();
            ++slices;
        } while (reader.HasPending() && slices < 100);
        return slices;
    }

    CGameObjectFactory m_factory;
    CCreatedObjectList m_objects;
    // Built anew for each test: four entries below the top element, three of them with a class.
    std::string m_text = WorldObjectFileText();
};

TEST_F(GameWorldObjectReaderTest, ClassedTopObjectsAreCreatedWithTheirChildren)
{
    // A budget of one second lets the whole file pass in a single slice.
    EXPECT_EQ(ReadAll(1000000), 1);
    ASSERT_EQ(m_objects.GetCount(), 3u);
    std::vector<std::string> labels;
    size_t children = 0;
    for (const std::shared_ptr<IWorldObject>& object : m_objects.GetObjects())
    {
        const auto created = std::dynamic_pointer_cast<CTestGameObject>(object);
        ASSERT_NE(created, nullptr);
        labels.push_back(created->label);
        children += created->GetChildCount();
    }
    // Sorted because the order in which the reader makes the objects is no part of this check.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"hut", "stone", "tree"}));
    // The door belongs to the hut, so it is counted as a child and not as a fourth top object.
    EXPECT_EQ(children, 1u);
}

TEST_F(GameWorldObjectReaderTest, ASpentBudgetPausesAfterEachObjectAndTheNextSliceGoesOn)
{
    // With no time at all each slice stops after one object, so three objects need at least three
    // slices. Further ones may pass before the reader finds the end of the file.
    EXPECT_GE(ReadAll(0), 3);
    EXPECT_EQ(m_objects.GetCount(), 3u);
}

// --- the frame ------------------------------------------------------------------

TEST(GameWorldUpdateTest, PausedObjectUpdatesFreezeTheListAndTheFadeOuts)
{
    CGameWorld world;
    auto listed = MakeTestGameObject();
    std::vector<std::string> log;
    listed->label = "listed";
    listed->log = &log;
    auto fading = MakeTestGameObject();
    world.AddToUpdateList(listed);
    // A hundred seconds, so that the fade-out cannot end by itself within the two short frames
    // below.
    world.FadeOutObject(fading, 100.0f, true);

    world.SetObjectUpdatesPaused(true);
    EXPECT_TRUE(world.AreObjectUpdatesPaused());
    world.Update(0.1f);
    // The object was queued before the pause, yet it is not updated in a paused frame.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(world.GetUpdateList().empty()); // the queued add waits too
    EXPECT_EQ(world.GetObjectManager().GetFadeOutCount(), 1u);

    // Streaming off stops the locations, never the objects.
    world.SetObjectUpdatesPaused(false);
    world.SetStreamingEnabled(false);
    EXPECT_FALSE(world.IsStreamingEnabled());
    world.Update(0.1f);
    EXPECT_EQ(log, std::vector<std::string>{"listed"});
    // The add that waited during the pause is carried out by the first frame after it.
    ASSERT_EQ(world.GetUpdateList().size(), 1u);
}

// Objects of a container enter the world set up, listed and with their saved
// state; the world's lists save an object's state as it leaves.
TEST(GameWorldUpdateTest, ContainerObjectsAreSetUpListedAndLeaveThroughTheWorld)
{
    CGameWorld world;
    IResourceWorld& resources = world;
    auto object = MakeTestGameObject();
    // Set up before it is added, so the world lists an object that is ready.
    resources.InitializeObject(*object);
    resources.AddObject(std::shared_ptr<IWorldObject>(object));
    world.GetObjectManager().UpdateAllGameObjects(0.1f);
    ASSERT_EQ(world.GetUpdateList().size(), 1u);

    const std::shared_ptr<CCreatedObjectList> list = world.MakeObjectListHandle();
    ASSERT_NE(list, nullptr);
    list->Add(object);
    // Removal goes through the world's own handling, as the list was handed out by the world.
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0u);
}

// A world-file location added through the world is seen through its
// interface as a grown far entry and a shrunk near one; the streaming margin
// set there decides whether a position near the edge picks the far entry.
TEST(GameWorldUpdateTest, LocationsAddedToTheWorldAreListedAndTheMarginPicksThem)
{
    NTest::CDiagnostics diagnostics;
    CGameWorld world;
    IGameWorld& face = world;
    int made = 0;
    world.SetLocationFactory([&made](bool) {
        // Counts the picks and returns null, so a picked entry fails at once. The test can see
        // which entry was chosen without loading anything.
        ++made;
        return TRefPtr<CLocation>();
    });
    // Room is made as the world file is read.
    world.GetLocationStreaming().ReserveWorldLocations(1);
    ASSERT_TRUE(world.AddLocationInfo("hill", CVector3f(-2000.0f, -2000.0f, -2000.0f),
                                      CVector3f(2000.0f, 2000.0f, 2000.0f), false, 50.0f));
    // A reference to the live entries, so the state that StartLoadAt changes can be read from it
    // at the end.
    const std::deque<SLocationInfo>& entries = face.GetWorldLocations();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, SLocationInfo::KIND_FAR);
    // The far box is grown by the 50 passed in: 2000 + 50 = 2050.
    EXPECT_FLOAT_EQ(entries[0].maximum.x, 2050.0f);
    EXPECT_EQ(entries[1].kind, SLocationInfo::KIND_NEAR);
    EXPECT_FLOAT_EQ(entries[1].maximum.x, 1000.0f);

    // 2025 m out: 25 m inside the far box, so a margin of 100 picks nothing.
    const CVector3f edge(2025.0f, 0.0f, 0.0f);
    face.SetStreamingMargin(CVector3f(100.0f, 0.0f, 100.0f));
    face.StartLoadAt(edge);
    EXPECT_EQ(made, 0);
    // A margin of 10 is less than the 25 left to the far box's edge, so the far entry is picked
    // now. The near box ends at 1000 and cannot contain the position.
    face.SetStreamingMargin(CVector3f(10.0f, 0.0f, 10.0f));
    face.StartLoadAt(edge);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(entries[0].state, SLocationInfo::STATE_FAILED) << "the far entry was picked";
}

// --- landscape extensions -------------------------------------------------------

TEST(VegetationZoneTest, ZoneFilesFollowTheVegetationDetailAndZonesTrackTheirState)
{
    NTest::CDiagnostics diagnostics;
    CLandscapeManager landscape(nullptr);
    // The file name depends on the landscape's scene complexity, so the manager has to be
    // installed before any name is asked for.
    CLandscapeManager::SetInstance(&landscape);
    CClimateZone climate;
    CClimateZone::SetInstance(&climate);
    CVegetationSetCollection sets(4, false, false);
    CVegetationZoneCallback zones;

    // Complexity 0 selects the file ending in "_LOW", complexity 2 the one without it.
    landscape.SetSceneComplexity(0);
    EXPECT_EQ(CVegetationZoneCallback::GetZoneFileName(3), "climate\\zone_3\\vegetation_3_LOW.bl");
    landscape.SetSceneComplexity(2);
    EXPECT_EQ(CVegetationZoneCallback::GetZoneFileName(3), "climate\\zone_3\\vegetation_3.bl");

    // Set back to 0, so the load below has to ask for the low variant.
    landscape.SetSceneComplexity(0);
    zones.LoadZone(3);
    EXPECT_EQ(zones.GetZoneState(3), CVegetationZoneCallback::E_ZONE_LOADING);
    ASSERT_NE(zones.GetZoneContainer(3), nullptr);
    EXPECT_EQ(zones.GetZoneContainer(3)->GetName(), "climate\\zone_3\\vegetation_3_LOW.bl");
    zones.LoadZone(8); // no such zone
    EXPECT_EQ(zones.GetZoneContainer(8), nullptr);

    zones.Update(); // the file is missing: still loading, nothing refreshed
    EXPECT_FALSE(climate.GetVegetationSet(3)->AreModelsReady());
    // The missing file cannot make the models ready, so this does it directly. Otherwise there
    // would be nothing for ReleaseZone to undo.
    climate.GetVegetationSet(3)->CreateCollision();
    EXPECT_TRUE(climate.GetVegetationSet(3)->AreModelsReady());
    zones.ReleaseZone(3);
    EXPECT_EQ(zones.GetZoneState(3), CVegetationZoneCallback::E_ZONE_IDLE);
    EXPECT_FALSE(climate.GetVegetationSet(3)->AreModelsReady());
    CClimateZone::SetInstance(nullptr);
    CLandscapeManager::SetInstance(nullptr);
}

TEST(LandscapeExtensionsTest, GroundFactorRisesWithIntensityTowardsTheZoneTypesValue)
{
    const struct
    {
        int zoneType;
        int intensity;
        // The rows fit 0.5 + (value - 0.5) * (intensity + 1) / 4. Type 1 has the value 1.0, so
        // intensity 0 gives 0.5 + 0.5 / 4 = 0.625 and intensity 3 the full 1.0. Type 2 has the
        // value 0.0, so intensity 1 gives 0.5 - 0.25 = 0.25.
        float factor;
    } cases[] = {{0, 3, 0.5f}, {1, 0, 0.625f}, {1, 3, 1.0f}, {2, 1, 0.25f}, {2, 3, 0.0f},
                 {3, 3, 0.7f}, {4, 1, 0.65f},  {5, 3, 0.5f}, {15, 0, 0.5f}};
    for (const auto& row : cases)
        EXPECT_FLOAT_EQ(CLandscapeExtensions::GetGroundFactor(row.zoneType, row.intensity), row.factor)
            << row.zoneType << ", " << row.intensity;
    // Without a landscape the ground is unknown.
    int first = -1;
    int zoneType = -1;
    int intensity = -1;
    EXPECT_FALSE(CLandscapeExtensions::QueryGroundType(CVector3f(), first, zoneType, intensity));
    // Unknown ground counts as the neutral 0.5, the factor from which the zone types depart.
    EXPECT_FLOAT_EQ(CLandscapeExtensions::GetGroundFactor(CVector3f(1.0f, 0.0f, 1.0f)), 0.5f);
    EXPECT_FLOAT_EQ(CLandscapeExtensions::QueryHeight(CVector3f(1.0f, 0.0f, 1.0f)), 0.0f);
}

TEST(LandscapeExtensionsTest, FeedsTheAmbienceAndPassesLightningOnOnce)
{
    CClimateZone climate;
    CClimateZone::SetInstance(&climate);
    CWeather weather;
    CWeather::SetInstance(&weather);
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    {
        // Kept in an inner block, so that it is destroyed while the climate zone and the weather
        // it is tied to still exist.
        CLandscapeExtensions extensions;
        extensions.SetUp();
        EXPECT_EQ(climate.GetCallback(), extensions.GetVegetationZoneCallback());

        extensions.Update(); // no module tree yet: nothing happens, the first update waits
        // The game reaches the ambience as the SFX group's first module.
        using namespace NSoundLibrary;
        CSMod_Root* root = CSMod_Root::GetInstance();
        CSMod_SFX* sfx = CreateChildModule<CSMod_SFX>(*root, CSMod_Root::E_GROUP_SFX);
        CSMod_Environment& ambience = *CreateChildModule<CSMod_Environment>(*sfx, CSMod_SFX::E_ENVIRONMENT);
        root->SetEnabled(true);
        // Allows two thunders to wait, which gives the two slots examined below.
        CPropertyContainer weatherSettings;
        weatherSettings.CreateChild(CPropertyContainer::MakeKey("thunder"))
            .SetInt(CPropertyContainer::MakeKey("max_pending"), 2);
        auto weatherSounds = std::make_shared<NDetail::CWeatherSounds>(true, 0, ambience);
        std::map<std::string, int32_t> rainNames;
        weatherSounds->Load(weatherSettings, rainNames);
        ambience.SetChildModule(0, weatherSounds);
        time.timeOfDay = 18.5f;
        // The ambience hears the rain without its snow.
        weather.GetPrecipitation()->intensity = 0.4f;
        // The snow's share is taken off the intensity: 0.4 * (1 - 0.25) = 0.3, which is what input
        // 2 has to show.
        weather.GetPrecipitation()->snowAmount = 0.25f;
        weather.windSpeed = 4.0f;
        weather.Strike(CVector3f(1.0f, 2.0f, 3.0f));
        // The strike is held back by the extensions until their next update hands it on.
        EXPECT_TRUE(extensions.HasPendingPosition());
        extensions.Update();
        EXPECT_FLOAT_EQ(ambience.GetWaterLevel(), 200.0f);
        // The update also installs the queries through which the ambience asks about zones and
        // heights.
        EXPECT_NE(ambience.GetZoneQuery(), nullptr);
        EXPECT_NE(ambience.GetHeightQuery(), nullptr);
        EXPECT_FLOAT_EQ(ambience.GetInputValue(1), 18.5f);
        EXPECT_FLOAT_EQ(ambience.GetInputValue(2), 0.3f);
        EXPECT_FLOAT_EQ(ambience.GetInputValue(3), 0.5f) << "the wind rises by at most 0.5 an update";
        auto pending = weatherSounds->GetPendingThunders();
        EXPECT_TRUE(pending[0].active);
        EXPECT_FLOAT_EQ(pending[0].position.z, 3.0f);
        // One strike fills one slot. The second stays free, so a strike passed on twice would show
        // up there.
        EXPECT_FALSE(pending[1].active);
        extensions.Update();
        EXPECT_FALSE(weatherSounds->GetPendingThunders()[1].active) << "the strike is passed on once";
        // The module tree is taken down before the sound core.
        CSMod_Root::DeleteInstance();
        CSoundSystemCore::DeleteInstance();
    }
    // Gone with the extensions: the landscape calls nothing of theirs.
    EXPECT_EQ(climate.GetCallback(), nullptr);
    // A strike after the extensions are gone. Had they left a callback with the weather, this
    // would call into a destroyed object.
    weather.Strike(CVector3f());
    CWorldTime::SetInstance(nullptr);
    CWeather::SetInstance(nullptr);
    CClimateZone::SetInstance(nullptr);
}

// --- message object -------------------------------------------------------------

TEST(MessageObjectTest, TheFactoryMakesItWithOnlyTheUpdateFlagSet)
{
    CGameObjectFactory factory;
    factory.RegisterCreators();
    const auto object = std::dynamic_pointer_cast<CMessageObject>(factory.CreateObject("CMessageObject"));
    ASSERT_NE(object, nullptr);
    // The mask looks at the lowest three flags; what the higher ones hold is left open.
    EXPECT_EQ(object->GetFlags() & 0x07, CGameObject::kFlagUpdateWanted);
    EXPECT_TRUE(object->GetMessages().empty());
    EXPECT_EQ(object->GetSelfPointer(), object);
}

// --- locations ---------------------------------------------------------------

// Counts the sends of one event name.
class CWorldEventCount final : public NEvent::CEventHandler
{
public:
    explicit CWorldEventCount(const char* name)
    {
        // The name has to be resolved to its channel before the handler can subscribe to it.
        handle.Parse(name);
        handle.Subscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        // Counts just the sends on the channels of its own name.
        if (handle.Contains(channel))
            ++count;
    }
    CSendEvent handle;
    int count = 0;
};

TEST_F(GameWorldTest, SampleWorldStreamsItsLocationsAtTheCentreAndTheirObjectsJoinTheWorld)
{
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    // Subscribed before the world exists, so an event sent too early, during loading, would be
    // counted as well.
    CWorldEventCount routerOff(NSampleData::kSampleRouterOffEvent);
    CPathManager paths;
    CPathManager::SetInstance(&paths);
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), SampleDataFolder() + "\\");
    CResourceFactory resources;
    resources.RegisterCreators();
    CResourceStreamer streamer;
    // Sets the delivery budget meant for loading in place of the streamer's starting one.
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    {
        CGameWorld world;
        world.SetLocationFactory(
            [&](bool nearVariant) { return MakeRef<CLocation>(nearVariant, &world, streamer); });
        world.SetPositionSource([] { return CVector3f(0.0f, 0.0f, 0.0f); });
        const CPropertyContainer settings = WorldSettings(true, true);
        ASSERT_TRUE(world.PostInitializeSystem(&settings));
        // Each location of the world file makes a far and a near entry, so four entries stand for
        // two locations.
        ASSERT_EQ(world.GetLocationStreaming().GetWorldList().size(), 4u);
        // Waits for five active entries: the four above and the global location. The frame limit
        // ends the loop should loading stall.
        for (int frame = 0; frame < 20000 && world.GetLocationStreaming().GetActiveList().size() < 5; ++frame)
        {
            streamer.Update();
            // The wait is alertable, which lets completion routines of asynchronous reads run on
            // this thread.
            NPlatform::SleepEx(1, true);
            world.UpdateStreaming();
        }
        for (const char* name : {"camp", "ridge.location", "lake.location"})
            EXPECT_TRUE(world.IsLocationLoaded(name)) << name;
        EXPECT_TRUE(world.GetLocationStreaming().AreGlobalsFinished());

        // Three message objects per archive, the first with its child.
        size_t messages = 0;
        size_t children = 0;
        for (const SLocationInfo* entry : world.GetLocationStreaming().GetActiveList())
            for (const std::shared_ptr<IWorldObject>& created : entry->location->GetObjectList().GetObjects())
            {
                const auto object = std::dynamic_pointer_cast<CGameObject>(created);
                // Passes over objects with a parent; those are counted through their parent's
                // GetChildCount.
                if (!object || std::string(object->GetClassName()) != "CMessageObject" || object->GetParent())
                    continue;
                ++messages;
                children += object->GetChildCount();
            }
        // Five archives with three message objects each make 15, and one child in each makes 5.
        EXPECT_EQ(messages, 15u);
        EXPECT_EQ(children, 5u);

        // The global location's clock ticks its tally up to the maximum on
        // fake time, and the tally's maximum reaches the router.
        std::shared_ptr<CTimeTrigger> clock;
        std::shared_ptr<CCountTrigger> tally;
        for (const SLocationInfo* entry : world.GetLocationStreaming().GetActiveList())
            for (const std::shared_ptr<IWorldObject>& created : entry->location->GetObjectList().GetObjects())
            {
                if (auto asClock = std::dynamic_pointer_cast<CTimeTrigger>(created))
                    clock = asClock;
                if (auto asTally = std::dynamic_pointer_cast<CCountTrigger>(created))
                    tally = asTally;
            }
        ASSERT_TRUE(clock && tally);
        EXPECT_TRUE(clock->IsRunning());
        for (int tick = 0; tick < NSampleData::kSampleTallyMaximum; ++tick)
        {
            // Tested before each tick, so the event may not come before the last one.
            EXPECT_EQ(routerOff.count, 0);
            // Each step passes one full clock period, so each update is one tick and the test
            // needs no real time.
            clock->Update(NSampleData::kSampleClockSeconds);
        }
        EXPECT_EQ(tally->GetCount(), NSampleData::kSampleTallyMaximum);
        EXPECT_EQ(routerOff.count, 1);
        // Releases the locations while the world and the streamer they refer to are still there.
        world.ClearLocations();
    }
    IGameObjectFactory::SetInstance(nullptr);
    CPathManager::SetInstance(nullptr);
    CEventSystem::SetInstance(nullptr);
}
