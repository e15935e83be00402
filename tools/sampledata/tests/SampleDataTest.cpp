/*
 * Writes the sample game data into temporary folders and reads it back through the engine's own
 * loaders and the tools' printers, so that writer and reader are held to one format. A test
 * generates its files first and stops if that fails, then loads or runs them and compares counts,
 * names and messages with fixed values. Several tests put a path manager, render block factory or
 * sound core into process-wide instances. These must be in place before the loader that looks them
 * up runs, and the tests clear or delete them at the end so the next test starts without them.
 */
#include "SampleAreaSets.h"
#include "SampleData.h"
#include "SampleGui.h"
#include "SampleStateClips.h"
#include "SampleStateMachines.h"
#include "SarcTool.h"

#include "PfxTool.h"
#include "PropDump.h"

#include "AnimPack.h"
#include "platform/Animation/AnimationFile.h"

#include "AI/GlobalPathfinding.h"
#include "AI/TeamStructure.h"
#include "Base/File.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Designer/FMODdesigner_SoundBank.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/Character/CharacterBase.h"
#include "GameSystem/Input/TrackIR.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/World/AreaSetLocations.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockRoad.h"
#include "ModelWriter.h"
#include "SoundBankTool.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SModCharacters.h"
#include "SoundLibrary/SModCrowds.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystemCore.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace
{
using CReadFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// GoogleTest builds a new fixture object for each test, so no test sees files that another one
// wrote through these members.
class SampleDataTest : public testing::Test
{
protected:
    // Must stay declared before m_folder: members are initialised in declaration order, and
    // m_folder takes its value from this object's path.
    NTest::CTempFolder m_temp;
    std::filesystem::path m_folder{m_temp.Path()};
};

namespace
{
// Stands in for the location service and writes down each request in the order it arrives. Loads
// and releases share one list, so a test can also check how the two kinds interleave.
class CAreaSetRequests final : public IAreaSetLocationService
{
public:
    bool LoadLocation(const std::string& path) override
    {
        // The prefix tells a load from a release of the same path. Answering true each time means
        // the manager under test never meets a failed load here.
        calls.push_back("load " + path);
        return true;
    }
    void ReleaseLocation(const std::string& path) override { calls.push_back("release " + path); }
    std::vector<std::string> calls;
};
} // namespace

// The sample area map puts the start cell in the meadows and the cell east
// of it in the highlands; its unpainted pixels are closed by the fill rule.
TEST_F(SampleDataTest, TheAreaMapPutsTheStartInTheMeadowsAndTheEastInTheHighlands)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleAreaSets(m_folder, error)) << error;
    for (const char* name : {"reserve", "meadows", "highlands"})
        EXPECT_TRUE(std::filesystem::exists(m_folder / "Global" / "AreaSets" / (std::string(name) + ".blz")));
    CPathManager paths;
    // Joining with an empty name leaves a separator at the end of the root, so names can be
    // appended to it directly.
    paths.SetMasterRoot((m_folder / "").string());
    CPathManager::SetInstance(&paths);
    CAreaSetsManager manager;
    CAreaSetRequests requests;
    // The service is set before the system starts and before the first update, so no request can
    // go by unrecorded.
    manager.SetLocationService(&requests);
    CPropertyContainer settings;
    settings.SetString(CPropertyContainer::MakeKey("area_sets_file_name"), NSampleData::kAreaSetsFile);
    ASSERT_TRUE(manager.InitializeSystem(&settings));
    // Walks the whole grid, kGridSize by kGridSize cells, and stops at the first one still holding
    // the background colour, naming its row and column.
    for (int row = 0; row < CAreaSetsManager::kGridSize; ++row)
        for (int column = 0; column < CAreaSetsManager::kGridSize; ++column)
            ASSERT_NE(manager.GetGridColour(row, column), CAreaSetsManager::kBackgroundColour) << row << ", " << column;
    // Two positions that differ only in x: the start at 0 and a point 3000 to the east. The first
    // update has to settle on the meadows before the second can show a change of area.
    manager.Update(CVector3f(0.0f, 205.0f, 0.0f));
    manager.Update(CVector3f(3000.0f, 205.0f, 0.0f));
    // The comparison is exact and ordered. The highlands are requested before the meadows are
    // released, and the reserve is loaded once and not released by the move.
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"load Global\\AreaSets\\reserve",
                                                         "load Global\\AreaSets\\meadows",
                                                         "load Global\\AreaSets\\highlands",
                                                         "release Global\\AreaSets\\meadows"}));
    // paths is a local object, so the shared pointer to it is cleared before it goes out of scope.
    CPathManager::SetInstance(nullptr);
}

// A blending state plays only a clip list of its class's length: the writer
// refuses any other, and the sample's lists all fit.
TEST(SampleStateClips, AListItsClassCannotPlayIsRefused)
{
    // The rule is not a simple minimum: CQuadrupedNavigationState takes 3 or 8 clips but not the 5
    // between them. CTurnBlendState needs a clip, while CRuleState is content with none.
    const struct
    {
        const char* className;
        size_t count;
        bool fits;
    } cases[] = {{"CBasicNavigationState", 6, true},     {"CBasicNavigationState", 5, false},
                 {"CQuadrupedNavigationState", 3, true}, {"CQuadrupedNavigationState", 8, true},
                 {"CQuadrupedNavigationState", 5, false}, {"CTurnBlendState", 1, true},
                 {"CTurnBlendState", 0, false},          {"CWeaponReloadState", 2, false},
                 {"CRuleState", 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(NSampleData::ClipCountFits(c.className, c.count), c.fits) << c.className << " " << c.count;
    std::string error;
    EXPECT_TRUE(NSampleData::CheckStateClips(NSampleData::GetSampleStateClips(), error)) << error;
    // One state with four clips, a length its class does not take. The expected message has to
    // carry the file, the state, the class and the count, so somebody editing the sample can find
    // the entry from the text alone.
    const std::vector<NSampleData::SStateClips> wrong = {
        {"x.asb", "S_WALK", "CFPSNavigationState", "walk", {"a.ban", "b.ban", "c.ban", "d.ban"}, 1}};
    EXPECT_FALSE(NSampleData::CheckStateClips(wrong, error));
    EXPECT_EQ(error, "x.asb: state S_WALK of class CFPSNavigationState cannot play a list of 4 animations");
}

// Checks the project file twice, first as plain text and then through the property reader, and
// compares the systems it lists with the names the sample library gives out.
TEST_F(SampleDataTest, ProjectFileReadsBackAsTextWithEveryGameSystemOn)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    const std::string path = (m_folder / "data" / "Tervok.qzproj").string();
    // Reading the first line with a plain text stream shows that the file is written in its XML
    // form; the property reader's result alone would not show which form it met.
    std::ifstream text(path);
    std::string firstLine;
    std::getline(text, firstLine);
    EXPECT_EQ(firstLine, "<object name=\"kolvenard_engine_project\">");

    CReadFile file;
    CPropertyContainer root;
    ASSERT_TRUE(file.Load(path, root, 0));
    EXPECT_EQ(file.GetLastParseResult(), CSimpleXMLParser::PARSE_FINISHED);
    const CPropertyContainer& project = root.GetChild(MakeKeyFromString("kolvenard_engine_project"));
    std::string name;
    EXPECT_TRUE(project.GetChild(MakeKeyFromString("project_info"))
                    .GetString(MakeKeyFromString("project_name"), name));
    EXPECT_EQ(name, "Tervok");

    const CPropertyContainer& systems = project.GetChild(MakeKeyFromString("systems"));
    // The systems node must hold exactly one child, the list itself, which is why the next line
    // can take the first child without asking for its name.
    ASSERT_EQ(systems.CountChildren(), 1u);
    const CPropertyContainer& list = systems.ChildAt(systems.FirstChild());
    // A set drops repeats, so its size counts distinct names: 38 entries of which two share a name
    // would give 37 and fail below.
    std::set<std::string> names;
    for (auto entry = list.FirstChild(); entry != list.End(); entry = list.NextChild(entry))
    {
        const CPropertyContainer& system = list.ChildAt(entry);
        std::string systemName;
        // Starts at 0 so that an entry without the value also fails the comparison with 1.
        int32_t enabled = 0;
        EXPECT_TRUE(system.GetString(MakeKeyFromString("name"), systemName));
        EXPECT_TRUE(system.GetInt(MakeKeyFromString("enabled"), enabled));
        EXPECT_EQ(enabled, 1) << systemName;
        names.insert(systemName);
    }
    EXPECT_EQ(names.size(), 38u);
    // The range takes its begin and its end from two separate calls, so GetGameSystemNames has to
    // hand out the same container both times.
    EXPECT_EQ(names, std::set<std::string>(NSampleData::GetGameSystemNames().begin(),
                                           NSampleData::GetGameSystemNames().end()));
}

// Loads the sound project into the shared default core and checks the media folder, the log mask
// and the links between the mixers.
TEST_F(SampleDataTest, TheSoundProjectGivesThreeLinkedMixersAndItsMediaFolder)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    // The constant is written with backslashes. They are turned into forward slashes before the
    // name is joined to a std::filesystem path, since only Windows treats a backslash as a
    // separator.
    std::string projectPath = NSampleData::kSoundProjectFile;
    std::replace(projectPath.begin(), projectPath.end(), '\\', '/');
    const std::string path = (m_folder / "data" / projectPath).string();

    NSoundLibrary::CSoundSystemCore& core = *NSoundLibrary::CSoundSystemCore::GetInstance();
    // The default core answers 1 here, while the FMOD core in a later test answers 2 for the same
    // project. Callers can tell from the value which case they have.
    EXPECT_EQ(core.LoadProject(path), 1) << "the default core waits";
    // The expected folder is the project's data folder plus sound, with a closing separator. Every
    // forward slash becomes a backslash, those of the temporary folder's own path included,
    // because the core reports its media path that way.
    std::string folder = (m_folder / "data").string() + "/sound/";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(core.GetMediaPath(), folder);
    EXPECT_EQ(NSoundLibrary::CSoundSystemCore::GetLogMask(), 0x7ff00u) << "errors, warnings and information";

    const auto& mixers = core.GetMixers();
    ASSERT_EQ(mixers.size(), 3u);
    EXPECT_NE(mixers.front().name, "master") << "a mixer is listed before its parent";
    for (const NSampleData::SSampleMixer& sample : NSampleData::GetSampleMixers())
    {
        // A dynamic_cast of a null pointer gives null, so the check below catches both a uid
        // without a mixer and an object of another type.
        auto* mixer = dynamic_cast<NSoundLibrary::CMixer*>(core.GetMixer(sample.uid));
        ASSERT_NE(mixer, nullptr) << sample.name;
        // A negative parentUid marks a mixer without a parent, for which the parent pointer must
        // be expired. For the others it must still be alive, so both sides of the comparison have
        // to agree.
        EXPECT_EQ(mixer->GetParent().expired(), sample.parentUid < 0) << sample.name;
    }
    // Halving mixer 0 must show in mixer 2's gain, which proves that the parent links carry the
    // volume down. 0.5 is exact in binary, so comparing the floats for equality is sound as long
    // as the other factors are 1.
    core.GetMixer(0)->SetVolume(0.5f);
    EXPECT_EQ(core.GetMixer(2)->GetGain(true), 0.5f);
    // core refers to this instance and must not be used after it is deleted. The log mask is
    // static and outlives the instance, so it is reset on its own.
    NSoundLibrary::CSoundSystemCore::DeleteInstance();
    NSoundLibrary::CSoundSystemCore::ResetLogMask();
}

// The module tree of the sample data: every group, the crowds under the
// SFX group, the interface at start-up and the game's groups (in the file's
// key order) when it loads.
TEST_F(SampleDataTest, TheSoundModuleTreeBuildsEveryGroupAndItsSelections)
{
    using namespace NSoundLibrary;
    std::string error;
    const std::string data = (m_folder / "data").string();
    ASSERT_TRUE(NSampleData::WriteSampleData(data, error)) << error;
    // The module file is named without a folder, so the path manager has to be registered and
    // given its master root before the tree is initialised.
    CPathManager paths;
    CPathManager::SetInstance(&paths);
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), data + "/");
    // Made before Initialize, because several of the messages looked for below are written while
    // the tree is being built.
    NTest::CDiagnostics diagnostics;

    CSMod_Root* root = CSMod_Root::GetInstance();
    ASSERT_TRUE(root->Initialize(NSampleData::kSoundModulesFile));
    // The music group needs its streamed bank, which the default core lacks.
    for (size_t group = 0; group < CSMod_Root::E_GROUP_COUNT; ++group)
    {
        if (group != CSMod_Root::E_GROUP_MUSIC)
        {
            EXPECT_NE(root->GetChild(group), nullptr) << CSMod_Root::kGroupNames[group];
        }
    }
    // The missing bank is reported and does not stop the start: Initialize has already returned
    // true above, and the other groups exist.
    EXPECT_TRUE(diagnostics.Saw("CSMod_Music: the sound project has no music bank 3"));
    // The crowds are reached through the tree, from the root to the SFX group to its crowd child,
    // so the cast checks the position as well as the type.
    const auto* crowds =
        dynamic_cast<CSMod_Crowds*>(root->GetChild(CSMod_Root::E_GROUP_SFX)->GetChild(CSMod_SFX::E_CROWDS));
    ASSERT_NE(crowds, nullptr);
    EXPECT_EQ(crowds->GetBankIds(), std::vector<int32_t>{0});
    EXPECT_EQ(crowds->GetConnectionSetups().Lookup(0, 1), 1);
    const auto* user =
        dynamic_cast<CSMod_User*>(root->GetChild(CSMod_Root::E_GROUP_SFX)->GetChild(CSMod_SFX::E_USER));
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->HasSoundBank(NSampleData::kSoundUserBank));
    // The characters' footsteps and their event; the focus targets in rank
    // order. Without a core that knows the tones the weapon module stays out.
    const auto* characters = dynamic_cast<CSMod_Characters*>(
        root->GetChild(CSMod_Root::E_GROUP_SFX)->GetChild(CSMod_SFX::E_CHARACTERS));
    ASSERT_NE(characters, nullptr);
    ASSERT_EQ(characters->GetPrimarySounds().size(), 1u);
    EXPECT_EQ(characters->GetPrimarySounds().at(0).slotMap.size(), 1u);
    ASSERT_NE(characters->GetEventComponent(), nullptr);
    EXPECT_EQ(characters->GetEventComponent()->GetEntryCount(), 1u);
    for (int32_t target = 0; target < 4; ++target)
        EXPECT_NE(root->GetFocusSystem().GetTarget(target), nullptr) << target;
    EXPECT_NE(root->GetFocusSystem().GetDirector(), nullptr);
    EXPECT_TRUE(diagnostics.Saw("CSMod_Weapon: 3 sound sets, sound banks [], focus mode 1"));
    EXPECT_TRUE(root->UsesSelectiveLoading());
    // Each inner list is one selection of group numbers. The first holds group 3 alone and the
    // second holds 2, 0 and 1 in just that order, so sorting the lists would break the comparison.
    EXPECT_EQ(root->GetModuleSelections(), (std::vector<std::vector<int32_t>>{{3}, {2, 0, 1}}));

    // Selection 0 is applied by its index. The next one is only queued, without naming an index,
    // and the tree is then updated once before either message is expected.
    root->ApplyModuleSelection(0, false);
    root->QueueModuleSelection();
    root->UpdateTree(0.1f);
    EXPECT_TRUE(diagnostics.Saw("module selection 0 loaded [gui]"));
    // Selection 1 has three group numbers but the message names two groups. Music, which found no
    // bank, is not among them.
    EXPECT_TRUE(diagnostics.Saw("module selection 1 loaded [sfx, voice_over]"));
    // The tree is taken down before the sound core, and the static log mask is reset last. Leaving
    // any of them would carry this test's state into the next.
    CSMod_Root::DeleteInstance();
    CSoundSystemCore::DeleteInstance();
    CSoundSystemCore::ResetLogMask();
}

// The backend's section names what tools/soundbank writes: the backend starts
// on it, and a bank of each kind finds its data.
TEST_F(SampleDataTest, TheSoundBackendStartsOnTheSoundProjectAndTheGeneratedBanks)
{
    using namespace NSoundLibrary;
    std::string error;
    const std::string data = (m_folder / "data").string();
    ASSERT_TRUE(NSampleData::WriteSampleData(data, error)) << error;
    // The generated sound files go into the same sound folder as the project, and must be there
    // before the backend loads it, since the banks below look for their data.
    ASSERT_TRUE(NSoundBankTool::WriteGenerated(data + "/sound", error)) << error;
    // The lookup file is found under the master root, the data folder; the
    // path manager lets go of the instance when it goes.
    CPathManager paths;
    CPathManager::SetInstance(&paths);
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), data + "/");
    NPlatform::SSoundSystemSetup setup;
    setup.output = NPlatform::ESoundOutput::Memory;
    // Declared after paths, so it is destroyed first and the path manager is still registered
    // while the core shuts down.
    CFMODdesigner_SoundSystem core(setup);
    // The project's name is passed as it stands, without a folder, and is resolved through the
    // master root set above. The answer 2 goes with a backend that reports itself initialised on
    // the next line.
    EXPECT_EQ(core.LoadProject(NSampleData::kSoundProjectFile), 2);
    ASSERT_EQ(core.GetFMODState(), CFMODdesigner_SoundSystem::E_FMOD_INITIALIZED);
    for (const NSampleData::SSampleSoundBank& sample : NSampleData::GetSampleSoundBanks())
    {
        // The core hands out a weak pointer. Locking it gives null for a name it does not know,
        // and otherwise keeps the bank alive for this round of the loop.
        const auto bank = core.GetSoundBankByName(sample.name).lock();
        ASSERT_NE(bank, nullptr) << sample.name;
        // The state is taken from the return value and not polled, so the load has to be complete
        // when the call returns.
        EXPECT_EQ(bank->Load(E_LOAD_ALL, SSoundLoadOptions{0, 0, 0}, {}), E_STATE_ALL_LOADED) << sample.name;
    }
    const auto lookup = core.GetSoundBankByName("lookup").lock();
    ASSERT_NE(lookup, nullptr);
    // Two sounds are asked for by name, so a bank that knew only its first entry would still fail.
    EXPECT_NE(lookup->GetSoundPointerByName("chirp", {}), nullptr);
    EXPECT_NE(lookup->GetSoundPointerByName("sine", {}), nullptr);
    CSoundSystemCore::ResetLogMask();
}

// Compares what was written with what the program has built in: the two key maps, and the head
// tracker's profile number and data key.
TEST_F(SampleDataTest, KeyMapsAndTheHeadTrackerIdentityAreWrittenBeside)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    const std::pair<const char*, TKeyMap> maps[] = {
        {"keymap_keyboard.bin", NActionMap::GetBuiltInKeyboardKeyMap()},
        {"keymap_gamepad.bin", NActionMap::GetBuiltInGamePadKeyMap()},
    };
    for (const auto& [name, expected] : maps)
    {
        // A new map for each file, so entries read from the keyboard's file cannot hide ones
        // missing from the gamepad's.
        TKeyMap read;
        EXPECT_GT(NActionMap::LoadKeyMapFile((m_folder / "data" / "Settings" / name).string(), read), 0);
        EXPECT_EQ(read, expected) << name;
    }

    // The identity the project carries is the one the tracker has built in.
    CReadFile file;
    CPropertyContainer root;
    ASSERT_TRUE(file.Load((m_folder / "data" / "Tervok.qzproj").string(), root, 0));
    const CPropertyContainer& list = root.GetChild(MakeKeyFromString("kolvenard_engine_project"))
                                         .GetChild(MakeKeyFromString("systems"))
                                         .GetChild(MakeKeyFromString("system_list"));
    // A system's node is found by its class name, and its settings lie one level down under
    // params.
    const CPropertyContainer& params =
        list.GetChild(MakeKeyFromString("CInputDeviceManager")).GetChild(MakeKeyFromString("params"));
    int32_t profile = 0;
    std::string key;
    EXPECT_TRUE(params.GetInt(MakeKeyFromString("trackir_profile_id"), profile));
    EXPECT_TRUE(params.GetString(MakeKeyFromString("trackir_data_key"), key));
    // The identity is reached through static calls and so belongs to the whole process. It is read
    // with null before the key and the profile number are asked for, and those two calls then
    // supply the expected values.
    Input::CTrackIR::ReadProgramIdentity(nullptr);
    uint32_t high = 0;
    uint32_t low = 0;
    Input::CTrackIR::GetDataKey(high, low);
    EXPECT_EQ(profile, Input::CTrackIR::GetProfileNumber());
    // Sixteen hexadecimal digits make 64 bits, the two 32-bit halves with their leading zeros
    // kept.
    EXPECT_EQ(key.size(), 16u);
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // With high 1 and low 2 the number is 0x100000002, written as 0000000100000002.
    EXPECT_EQ(std::stoull(key, nullptr, 16), (uint64_t{high} << 32) | low);
}

// Runs the physics tool's printer over each sample file; the printer has to read a file
// successfully and find its physics data.
TEST_F(SampleDataTest, PhysicsSamplesAreWrittenAndReadWhole)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    for (const std::string& name : NPfxTool::GetSampleNames())
    {
        // A new stream for each file, so the text looked for below cannot come from an earlier
        // one.
        std::ostringstream info;
        EXPECT_TRUE(
            NPfxTool::PrintInfo((m_folder / "data" / "Physics" / (name + ".pfx")).string(), info, error))
            << name << ": " << error;
        EXPECT_NE(info.str().find("PhysicsData: hkpPhysicsData"), std::string::npos) << name;
    }
}

// Follows the link as the game would: the project names a settings file, that file loads, and a
// value in it can be read.
TEST_F(SampleDataTest, ThePhysicsSystemNamesItsSettingsFile)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    CReadFile file;
    CPropertyContainer root;
    ASSERT_TRUE(file.Load((m_folder / "data" / "Tervok.qzproj").string(), root, 0));
    std::string settingsFile;
    EXPECT_TRUE(root.GetChild(MakeKeyFromString("kolvenard_engine_project"))
                    .GetChild(MakeKeyFromString("systems"))
                    .GetChild(MakeKeyFromString("system_list"))
                    .GetChild(MakeKeyFromString("CPhysicsSystem"))
                    .GetChild(MakeKeyFromString("params"))
                    .GetString(MakeKeyFromString("settings_file"), settingsFile));
    CPropertyContainer settings;
    // The project stores only the bare file name; the Settings folder is added here.
    ASSERT_TRUE(file.Load((m_folder / "data" / "Settings" / settingsFile).string(), settings, 1));
    float scrape = 0.0f;
    EXPECT_TRUE(settings.GetChild(MakeKeyFromString("physics_settings"))
                    .GetFloat(MakeKeyFromString("threshold_scrape"), scrape));
    // 1.2 has no exact binary form, so the comparison allows for a small rounding difference.
    EXPECT_FLOAT_EQ(scrape, 1.2f);
}

// The world's three files are named in its settings and read back; the
// materials sit at uids 0, 3, 5 and 7.
TEST_F(SampleDataTest, TheGameWorldNamesItsFilesAndTheyReadBack)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    CPropertyContainer project;
    ASSERT_TRUE(CReadFile().Load((m_folder / "data" / "Tervok.qzproj").string(), project, 0));
    const CPropertyContainer& params = project.GetChild(MakeKeyFromString("kolvenard_engine_project"))
                                           .GetChild(MakeKeyFromString("systems"))
                                           .GetChild(MakeKeyFromString("system_list"))
                                           .GetChild(MakeKeyFromString("CGameWorld"))
                                           .GetChild(MakeKeyFromString("params"));
    // Each file's children: the material uids, the locations' "file" names.
    std::vector<int32_t> uids;
    std::vector<std::string> locations;
    // The children of all three files are gathered into the two lists. The test therefore fixes
    // what exists in total, not which file a location came from.
    for (const char* key : {"global_locations_file", "world_file", "game_material_file"})
    {
        std::string name;
        ASSERT_TRUE(params.GetString(MakeKeyFromString(key), name)) << key;
        std::replace(name.begin(), name.end(), '\\', '/');
        CPropertyContainer root;
        ASSERT_TRUE(CReadFile().Load((m_folder / "data" / name).string(), root, 1)) << name;
        // One top node for each file, so taking the first child below reaches everything the file
        // holds.
        ASSERT_EQ(root.CountChildren(), 1u) << name;
        const CPropertyContainer& top = root.ChildAt(root.FirstChild());
        for (auto child = top.FirstChild(); child != top.End(); child = top.NextChild(child))
        {
            int32_t uid = -1;
            std::string file;
            // The uid is tried first: a child that has one counts as a material, even if it also
            // had a file. Only a child with neither is reported, and the loop carries on to show
            // the others.
            if (top.ChildAt(child).GetInt(MakeKeyFromString("uid"), uid))
                uids.push_back(uid);
            else if (top.ChildAt(child).GetString(MakeKeyFromString("file"), file))
                locations.push_back(file);
            else
                ADD_FAILURE() << name << " holds a child without uid or file";
        }
    }
    // Sorted so that the checks do not depend on the order of the children within a file or on the
    // order of the files.
    std::sort(uids.begin(), uids.end());
    std::sort(locations.begin(), locations.end());
    EXPECT_EQ(uids, (std::vector<int32_t>{0, 3, 5, 7}));
    EXPECT_EQ(locations, (std::vector<std::string>{"camp", "lake.location", "ridge.location"}));
    // Every location's archives are there.
    for (const char* archive : {"Global/camp.blz", "Locations/lake.flz", "Locations/lake.nlz",
                                "Locations/ridge.flz", "Locations/ridge.nlz"})
        EXPECT_TRUE(std::filesystem::exists(m_folder / "data" / archive)) << archive;

    // A location lays the roads of the road file named after its path; the
    // other variant's file has a second name and only fills the road cache,
    // so the two variants loaded together lay each road once.
    auto roadFiles = [this](const std::string& archive) {
        // Collects the names of the road files in one archive by listing it as text and picking
        // out the entries that end in .rds.
        std::ostringstream listing;
        std::string problem;
        EXPECT_TRUE(NSarcTool::ListFile((m_folder / "data" / archive).string(), listing, problem)) << problem;
        std::vector<std::string> names;
        std::istringstream lines(listing.str());
        // Reads three words at a time and keeps the third, so a name must not contain spaces. For
        // Global/camp.rds, 15 characters long, the suffix is compared from position 11. The length
        // is checked first because subtracting 4 from a shorter name would wrap around.
        for (std::string offset, size, name; lines >> offset >> size >> name;)
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rds") == 0)
                names.push_back(name);
        return names;
    };
    EXPECT_EQ(roadFiles("Global/camp.blz"), std::vector<std::string>{"Global/camp.rds"});
    // Taken as std::string and not as the literal's pointer, so that the names below can be joined
    // with a plus sign.
    for (const std::string location : {"lake", "ridge"})
    {
        // The location keeps its own extension: lake gives Locations/lake.location.rds.
        const std::string own = "Locations/" + location + ".location.rds";
        const std::vector<std::string> far = roadFiles("Locations/" + location + ".flz");
        const std::vector<std::string> near = roadFiles("Locations/" + location + ".nlz");
        ASSERT_EQ(far.size(), 1u) << location;
        ASSERT_EQ(near.size(), 1u) << location;
        // Each match counts 1, so the sum is 1 only when exactly one variant holds the file under
        // the location's own name. Two would lay each road twice, and none would leave the
        // location without roads.
        EXPECT_EQ(int(far[0] == own) + int(near[0] == own), 1) << location << ": " << far[0] << ", " << near[0];
    }
}

TEST(SampleDataLocations, PhysicsFilesMustSortBeforeTheObjectsThatNameThem)
{
    // The pane's file once sorted after the block and its objects found nothing.
    std::string error;
    // The two calls differ only in the pane's name. A p sorts too late and is refused, while the g
    // of glass_pane comes early enough; crate.pfx passes in both, so the message must name the
    // pane.
    EXPECT_FALSE(NSampleData::PhysicsFilesPrecedeObjects({"crate.pfx", "pane.pfx"}, error));
    EXPECT_NE(error.find("\"pane.pfx\""), std::string::npos) << error;
    // Cleared because the last check wants an empty string, and the first call has left its
    // message here.
    error.clear();
    EXPECT_TRUE(NSampleData::PhysicsFilesPrecedeObjects({"crate.pfx", "glass_pane.pfx"}, error));
    EXPECT_TRUE(error.empty());
}

// Expects the writer to return false with a message when it cannot make its output folder.
TEST_F(SampleDataTest, UnwritableFolderIsReported)
{
    // A file stands where the folder should be.
    std::filesystem::create_directories(m_folder);
    // A file in the middle of a path stops the folder from being made whatever rights the user
    // has, which permission bits would not do for an administrator. The temporary stream closes,
    // and so writes its byte, at the end of this statement.
    std::ofstream(m_folder / "blocked") << "x";
    std::string error;
    EXPECT_FALSE(NSampleData::WriteSampleData((m_folder / "blocked" / "data").string(), error));
    EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
}
// Returns a file's bytes unchanged; a file that cannot be opened gives an empty vector.
std::vector<char> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators read raw characters, where formatted reading would skip white space.
    // The empty braces stand for the end of the stream.
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so the data is flushed and the file
// closed before the function returns, and a reader may open it straight away.
void WriteBytes(const std::filesystem::path& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Prints an intact skeleton and animation, then damages copies of the skeleton in two ways, by
// cutting it short and by breaking the order of its bones, and expects a different message for
// each.
TEST_F(SampleDataTest, AnimationFilesPrintAndDamagedCopiesAreRefused)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    const std::filesystem::path skeletonPath = m_folder / "data" / "Characters" / "Player" / "player.skel";
    NPlatform::SAnimContainer skeleton;
    ASSERT_TRUE(NAnimPack::ReadFile(skeletonPath.string(), skeleton, error)) << error;
    const std::string printed = NAnimPack::Print(skeleton);
    // The line endings matter: bone 3 must end right after its position, so a bone that is not
    // turned prints no rotation. The strings without one only have to occur somewhere.
    for (const char* line :
         {"skeleton player: 72 bones", "bone 0 WholeBodyParent parent -1",
          // The spine turned half round, a positive pitch leaning forward;
          // its children turned back.
          "bone 1 Spine parent 0 at (0.000, 1.050, 0.000) turned (0.000, 1.000, 0.000, 0.000)\n",
          "bone 2 Head parent 1 at (0.000, 0.550, 0.000) turned (0.000, 1.000, 0.000, 0.000)\n",
          "bone 3 Hips parent 0 at (0.000, 0.950, 0.000)\n",
          "bone 9 Spine1", "bone 71 AttachCameraPos", "MouthBottom", "ragdoll_"})
        EXPECT_NE(printed.find(line), std::string::npos) << line;

    NPlatform::SAnimContainer walk;
    ASSERT_TRUE(
        NAnimPack::ReadFile((m_folder / "data" / "Animations" / "Player" / "walk.ban").string(), walk, error))
        << error;
    EXPECT_NE(NAnimPack::Print(walk).find("duration 1.000 s"), std::string::npos);
    EXPECT_NE(NAnimPack::Print(walk).find("root motion per pass: translation (0.000, 0.000, 1.400)"),
              std::string::npos);

    const std::vector<char> bytes = ReadBytes(skeletonPath);
    // The first half of the file, so the reader starts normally and runs out of data on the way.
    WriteBytes(m_folder / "cut.skel", std::vector<char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    NPlatform::SAnimContainer refused;
    EXPECT_FALSE(NAnimPack::ReadFile((m_folder / "cut.skel").string(), refused, error));
    EXPECT_NE(error.find("past the end"), std::string::npos) << error;

    // "Spine" (bone 1) made the child of bone 5.
    const std::string spine("\x05\x00Spine", 7);
    // A copy, so the intact bytes stay as they were.
    std::vector<char> forward = bytes;
    // The pattern is a two-byte length of 5, low byte first, and the five letters, 7 bytes in all.
    // Including the length keeps Spine1, whose length is 6, from matching. The byte right after
    // the match begins the parent's index, which was 0 and becomes 5.
    const auto at = std::search(forward.begin(), forward.end(), spine.begin(), spine.end());
    // Stops here if the name is not found, since the next line writes through the iterator.
    ASSERT_NE(at, forward.end());
    *(at + 7) = 5;
    WriteBytes(m_folder / "forward.skel", forward);
    EXPECT_FALSE(NAnimPack::ReadFile((m_folder / "forward.skel").string(), refused, error));
    // A parent has to come before its children. Bone 1 may therefore only have bone 0 as its
    // parent, and 5 is refused.
    EXPECT_NE(error.find("bone 1 (Spine) has parent 5, not an earlier bone"), std::string::npos) << error;
}
// propdump prints the full-body machine as the game reads it: the states
// with their classes and lists, the global death transition, the initial
// state.
TEST_F(SampleDataTest, StateMachinesPrintThroughPropdump)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleStateMachines(m_temp.Path(), error)) << error;
    // The listed paths are relative to the folder the writer was given.
    for (const std::string& path : NSampleData::GetSampleStateMachinePaths())
        EXPECT_TRUE(std::filesystem::exists(m_folder / path)) << path;
    std::string out;
    ASSERT_TRUE(DumpPropertyFile((m_folder / "Animations/Player/player_full_body.afsm").string(),
                                 EPropertyForm::Detect, out))
        << out;
    // The leading spaces are part of the check, four for each level: a state stands at 8, its
    // class at 12 and an entry of its transition list at 16. A value written too high in the tree
    // would not match.
    for (const char* line : {"StateMachine {\n", "    Version: int = 1\n", "        S_STAND_IDLE {\n",
                             "            Class: string = \"CRuleState\"\n",
                             "                Transition6: string = \"S_STAND_IDLE_ON_ACT_CROUCH\"\n",
                             "            Dest: string = \"S_DEAD\"\n",
                             "            Transition0: string = \"ANY_ON_ACT_DEATH\"\n",
                             "    InitialState: string = \"S_STAND_IDLE\"\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}
} // namespace

// The main menu's startup: its backdrop's box (the quad of side 2 scaled
// 4 x 3 x 1) and its title's, a point without a laid-out text size.
constexpr const char kMenuReady[] = "print: main_menu ready\nprint: backdrop box (-4 -3 0)..(4 3 0)\n"
                                    "print: title box (-3.6 2.6 0)..(-3.6 2.6 0)\n";

// Dumps both screens in their binary and their XML form and expects the same document from the
// two.
TEST(SampleGuiTest, ScreensReadBackWithTheirBufferData)
{
    NTest::CTempFolder temp;
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleGui(temp.Path(), error)) << error;
    for (const char* name : {"loadscreen", "main_menu"})
    {
        std::string out;
        ASSERT_TRUE(NVrPres::Dump(temp / (std::string("gui/src/") + name + ".bgf"), false, out)) << out;
        EXPECT_NE(out.find("modelbuffer\n    .bufferdata = 164 bytes"), std::string::npos) << out;
        EXPECT_NE(out.find(".bufferdata = 1024 bytes"), std::string::npos) << name;
        EXPECT_NE(out.find("function self:onInitialize( event )"), std::string::npos) << name;
        EXPECT_NE(out.find(".resultslist = [2] event:\"set\" event:\"set\""), std::string::npos) << name;
        // The XML form reads back as the same document, apart from the file name.
        std::string xml;
        ASSERT_TRUE(NVrPres::Dump(temp / (std::string("gui/src/") + name + ".xgf"), false, xml)) << xml;
        // The first line carries the file name, which differs between the forms, so both texts are
        // compared from their first line break on.
        EXPECT_EQ(xml.substr(xml.find('\n')), out.substr(out.find('\n'))) << name;
    }
}

// Runs the screens' scripts with and without events and compares all that they print.
TEST(SampleGuiTest, ScriptsStartOnceAndTheLoadingScreenAnswersItsShowEvent)
{
    NTest::CTempFolder temp;
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleGui(temp.Path(), error)) << error;
    for (const char* form : {"bgf", "xgf"})
    {
        const std::string loadscreen = temp / (std::string("gui/src/loadscreen.") + form);
        std::string out;
        ASSERT_TRUE(NVrPres::Run(loadscreen, 3, {}, out)) << out;
        // Compared whole, not searched: a script that started again during the three steps would
        // print its line twice and fail.
        EXPECT_EQ(out, "print: loadscreen ready\n") << form;
        out.clear();
        ASSERT_TRUE(NVrPres::Run(loadscreen, 3, {"frontend_show_loadscreen_event"}, out)) << out;
        EXPECT_EQ(out, "print: loadscreen ready\nprint: loading screen shown: loadscreen\n") << form;
    }
    std::string out;
    ASSERT_TRUE(NVrPres::Run(temp / "gui/src/main_menu.bgf", 2, {"frontend_show_loadscreen_event"}, out));
    // The main menu is sent the loading screen's event and must print nothing beyond its own
    // startup.
    EXPECT_EQ(out, kMenuReady);
}

// Both forms carry the title's component with its slide and tracks, and
// the events that switch it, hold it and let it run on.
TEST(SampleGuiTest, TheMainMenuSwitchesItsTitleSlideAndHoldsItsClock)
{
    NTest::CTempFolder temp;
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleGui(temp.Path(), error)) << error;
    for (const char* form : {"bgf", "xgf"})
    {
        const std::string menu = temp / (std::string("gui/src/main_menu.") + form);
        std::string out;
        ASSERT_TRUE(NVrPres::Dump(menu, false, out)) << out;
        EXPECT_NE(out.find("component\n      .name = \"titlebox\""), std::string::npos) << out;
        EXPECT_NE(out.find(".tracksarray = [2] animationtrack:\"\" animationtrack:\"\""), std::string::npos);
        EXPECT_NE(out.find(".atkeytime = [3] 0 1000 2500"), std::string::npos) << form;
        out.clear();
        // The show's "set" events activate the component and switch its slide.
        ASSERT_TRUE(NVrPres::Run(menu, 2, {"frontend_show_main_event"}, out)) << out;
        // The two lines are searched for as one string, so the switch must follow the activation
        // directly.
        EXPECT_NE(out.find("print: titlebox activated on slide 1\nprint: titlebox switched to slide 1\n"),
                  std::string::npos)
            << form << out;
        out.clear();
        // "pause" then "gototime" 1.5 hold the clock at 1.5 s until "play".
        ASSERT_TRUE(NVrPres::Run(menu, 2, {"onSelect", "gui_show"}, out)) << out;
        EXPECT_NE(out.find("print: titlebox paused: true, held at 1.500 s\n"), std::string::npos) << form << out;
        // The menu's rules hear the contract's copy of a UI event only: once.
        const std::string left = "print: main menu left for the HUD: main_menu\n";
        // Has to stop the test when the line is missing. The search below starts one past the
        // first find, and npos plus 1 wraps to 0, so without this check a missing line would pass
        // as one printed once.
        ASSERT_NE(out.find(left), std::string::npos) << form << out;
        EXPECT_EQ(out.find(left, out.find(left) + 1), std::string::npos) << form << out;
    }
}

// Sends the menu its up and down events and reads the highlight's position from the printed lines.
TEST(SampleGuiTest, TheMainMenuMovesItsHighlightOnUpAndDown)
{
    NTest::CTempFolder temp;
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleGui(temp.Path(), error)) << error;
    std::string out;
    ASSERT_TRUE(NVrPres::Run(temp / "gui/src/main_menu.bgf", 2, {"onDown"}, out)) << out;
    // One step down moves the highlight from 0 to -40, and nothing else may be printed after the
    // startup lines.
    EXPECT_EQ(out, std::string(kMenuReady) + "print: highlight at Vector: 0, -40, 0, Color: 128, 64, 64, 255\n");
    out.clear();
    // Steps of 40 from 0: up to 40, up to 80, then down to 40. The search takes in the last two
    // lines together, so it checks their order as well.
    ASSERT_TRUE(NVrPres::Run(temp / "gui/src/main_menu.bgf", 3, {"onUp", "onUp", "onDown"}, out)) << out;
    EXPECT_NE(
        out.find(
            "highlight at Vector: 0, 80, 0, Color: 255, 64, 64, 255\nprint: highlight at Vector: 0, 40, 0, "
            "Color: 128, 64, 64, 255\n"),
        std::string::npos)
        << out;
    // The HUD hears the game's events for as long as it is shown: a minute
    // in, the contract's handler still runs (a time window on the scene
    // once switched the whole menu off after ten seconds).
    out.clear();
    // The last argument holds the event back until step 3750 of 3800. At 60 steps a second that is
    // 62.5 s, past the minute and far past ten seconds.
    ASSERT_TRUE(NVrPres::Run(temp / "gui/src/main_menu.bgf", 3800, {"onDown"}, out, 3750)) << out;
    EXPECT_NE(out.find("print: highlight at Vector: 0, -40, 0"), std::string::npos) << out;
}

namespace
{
// Takes the road file's name from the project and loads that file as a graph, so a renamed or
// badly written file shows here.
TEST_F(SampleDataTest, TheAISystemNamesARoadNetworkThatLoads)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    CReadFile file;
    CPropertyContainer root;
    ASSERT_TRUE(file.Load((m_folder / "data" / "Tervok.qzproj").string(), root, 0));
    const CPropertyContainer& list = root.GetChild(MakeKeyFromString("kolvenard_engine_project"))
                                         .GetChild(MakeKeyFromString("systems"))
                                         .GetChild(MakeKeyFromString("system_list"));
    std::string roads;
    EXPECT_TRUE(list.GetChild(MakeKeyFromString("CAISystem"))
                    .GetChild(MakeKeyFromString("params"))
                    .GetString(MakeKeyFromString("RoadNetworkFile"), roads));
    // The name carries no folder; the AI folder is added below when the file is opened.
    EXPECT_EQ(roads, "roads.bin");

    NLibrary::CFile roadFile((m_folder / "data" / "AI" / roads).string());
    NVumAI::NGlobalPathfinding::CGraphData graph;
    ASSERT_TRUE(graph.Load(roadFile));
    EXPECT_EQ(graph.GetNodes().size(), 10u);
}
} // namespace

namespace
{
// Starts the AI system on settings made by hand, only the AI folder and the road file, and checks
// that the sample's entries have reached its factory.
TEST_F(SampleDataTest, TheAISettingsStartTheAISystem)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    CPropertyContainer settings;
    // The folder ends in a slash, so that file names can be added to it directly.
    settings.SetString(MakeKeyFromString("AIPath"), ((m_folder / "data" / "AI").string() + "/").c_str());
    settings.SetString(MakeKeyFromString("RoadNetworkFile"), "roads.bin");
    CAISystemXk3 system;
    ASSERT_TRUE(system.InitializeSystem(&settings));
    EXPECT_NE(system.GetGlobalPathfinding(), nullptr);
    for (const char* key : {"Grazing", "HerdAlarm", "Graze", "HerdCall", "Idle_Done"})
        EXPECT_TRUE(system.GetFactory().Contains(NVumAI::TFactoryKey(key))) << key;
    auto call = system.GetFactory().Find(NVumAI::TFactoryKey("HerdCall"));
    // Checks for null first and for the class second. Both must hold before the static_cast below,
    // which makes no check of its own.
    ASSERT_TRUE(call && call->IsKindOf(NVumAI::CAITeamCommunicationEntry::StaticClassId()));
    // The range is kept squared: 9 stands for a response range of 3, and can be compared with a
    // squared distance without taking a root.
    EXPECT_FLOAT_EQ(static_cast<NVumAI::CAITeamCommunicationEntry&>(*call).GetMinResponseRangeSquared(),
                    9.0f);
}

// The sample road piece reads whole: two road blocks (the second without its
// second stream) and a water surface; the GUI image is beside the textures.
TEST_F(SampleDataTest, TheRoadModelReadsItsRoadAndWaterBlocks)
{
    std::string error;
    ASSERT_TRUE(NModelTool::WriteSampleModels(m_folder.string(), error)) << error;
    EXPECT_TRUE(std::filesystem::exists(m_folder / "Textures" / "gui_frame.dds"));
    NGraphicsEngine::CRenderBlockFactory factory;
    // The factory has to be registered and filled with the built-in types before the model is
    // read, as the reader depends on it to make the blocks.
    NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
    NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
    std::ifstream file(m_folder / "Models" / "Sample" / "road.rbm", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // The stream is given a pointer to the bytes, so the vector is declared first and outlives it.
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "road.rbm");
    {
        // Lives in an inner block so that the model and its blocks are gone before the factory is
        // taken away below.
        NModelSystem::CMeshModel model;
        ASSERT_EQ(NModelSystem::CModel::ReadLod(model, stream), 1);
        ASSERT_EQ(model.blocks.size(), 3u);
        const auto* road = dynamic_cast<NGraphicsEngine::CRenderBlockRoad*>(model.blocks[0]);
        const auto* bend = dynamic_cast<NGraphicsEngine::CRenderBlockRoad*>(model.blocks[1]);
        // Both casts are checked before either pointer is used; a block of another type would have
        // given null.
        ASSERT_TRUE(road && bend);
        EXPECT_TRUE(road->HasSecondStream());
        EXPECT_EQ(road->GetVertexCount(), 10u);
        EXPECT_FALSE(bend->HasSecondStream());
        EXPECT_NE(dynamic_cast<NGraphicsEngine::CRenderBlockWater*>(model.blocks[2]), nullptr);
    }
    NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
}

// The characters' default model is written under the name they ask for and
// reads as the two forearms, with their texture beside it.
TEST_F(SampleDataTest, TheDefaultCharacterModelReadsItsTwoForearms)
{
    std::string error;
    ASSERT_TRUE(NModelTool::WriteSampleModels(m_folder.string(), error)) << error;
    // A default-made character info must name the very file that the model writer produces,
    // otherwise a character without a model of its own would find nothing.
    EXPECT_EQ(NCharacterSystem::CCharacterBaseInfo().modelFile, NModelTool::kArmsModel);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "Characters" / "firstperson" / "arms.dds"));
    NGraphicsEngine::CRenderBlockFactory factory;
    NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
    NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
    std::ifstream file(m_folder / "Characters" / "firstperson" / "FP_LOD1-Arms_Regular.rbm",
                       std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "FP_LOD1-Arms_Regular.rbm");
    {
        NModelSystem::CMeshModel model;
        ASSERT_EQ(NModelSystem::CModel::ReadLod(model, stream), 1);
        // One block for each forearm; the loop below then checks the type of both.
        ASSERT_EQ(model.blocks.size(), 2u);
        for (const auto* block : model.blocks)
            EXPECT_NE(dynamic_cast<const NGraphicsEngine::CRenderBlockGeneral*>(block), nullptr);
    }
    // factory is a local object, so the shared pointer is cleared before it is destroyed.
    NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
}
} // namespace
