/*
 * Drives the FMOD designer core through start-up, bank loading, streaming and playback against
 * small files it writes itself. The fixture puts a sample bank, an event project and a cue table
 * into a temporary folder; Start then writes a settings file, makes a new core and has it load
 * that file, so a test changes settings through the fill callback. Loads of kind 0 finish inside
 * the call, while streamed ones need the resource streamer pumped by PumpStreamer. Playback and
 * the hand-over of the disc advance in the core's Update.
 */
#include "SoundProjectFixture.h"

#include "Designer/FMODdesigner_Project.h"
#include "Designer/FMODdesigner_SampleBank.h"
#include "Designer/FMODdesigner_Sound.h"
#include "Designer/FMODdesigner_SoundBank.h"
#include "Designer/FMODdesigner_SoundInstance.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "Designer/FMODdesigner_StreamHandler.h"
#include "Designer/RamStreamRegistry.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/StatisticsDisplay.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/System/AsyncIo.h"
#include "platform/System/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace NSoundLibrary;
using namespace NSoundTest;

// Built from the range, so zero bytes inside the data survive the trip through a string.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Three short tones, each a whole WAV file.
std::vector<uint8_t> ShortSampleBank()
{
    std::vector<NPlatform::SSampleBankSource> sounds;
    for (const char* name : {"low", "mid", "high"})
    {
        NPlatform::SDecodedSound tone;
        tone.channels = 1;
        tone.rate = 8000;
        tone.samples.resize(400);
        // The phase step grows with the number of sounds already made: 0.2, 0.4 and 0.6 radians a
        // sample, or about 255, 509 and 764 Hz at this rate.
        for (size_t i = 0; i < tone.samples.size(); ++i)
            tone.samples[i] = int16_t(8000.0 * std::sin(double(i) * 0.2 * double(sounds.size() + 1)));
        NPlatform::SSampleBankSource source;
        source.name = name;
        NPlatform::EncodeWav(tone, source.encoded);
        sounds.push_back(std::move(source));
    }
    return NPlatform::WriteSampleBank(sounds);
}

NPlatform::SSoundEventDesc Event(const char* name, uint32_t subsound)
{
    NPlatform::SSoundEventDesc event;
    event.name = name;
    // The first number picks the project's sample bank, here the single one at index 0, and the
    // second a tone in it: 0 low, 1 mid, 2 high.
    event.samples.push_back({0, subsound});
    return event;
}

// Groups "tones" (two events) and "more" (one) take their samples from
// bank.fsb; "streams" plays from it.
std::vector<uint8_t> EventProject()
{
    NPlatform::SSoundProjectDesc project;
    project.name = "proj";
    project.sampleBanks = {"bank.fsb"};
    // The order of the groups gives them the ids 0, 1 and 2, which the eventgroup_id values in
    // StandardSection rely on.
    project.groups.push_back({"tones", {Event("a", 0), Event("b", 1)}});
    project.groups.push_back({"more", {Event("c", 2)}});
    NPlatform::SSoundEventDesc streamed = Event("s", 0);
    streamed.streamed = true;
    project.groups.push_back({"streams", {streamed}});
    return NPlatform::WriteSoundProject(project);
}

// One entry of the soundbanks table; the key also serves as the event group's name. A -1 leaves
// the type or streaming key out, which is a different case from writing 0.
struct SBankRow
{
    const char* key;
    int32_t uid;
    int32_t eventGroupId;
    int32_t type;      // -1: no "type" key
    int32_t streaming; // -1: no "streaming" key
    bool sampleBanks;
};

void AddBank(CPropertyContainer& banks, const SBankRow& row, const char* sampleBank = "bank.fsb")
{
    CPropertyContainer& entry = banks.CreateChild(Key(row.key));
    entry.SetInt(Key("uid"), row.uid);
    entry.SetInt(Key("project_id"), 0);
    entry.SetInt(Key("eventgroup_id"), row.eventGroupId);
    entry.SetString(Key("eventgroup_name"), row.key);
    if (row.type != -1)
        entry.SetInt(Key("type"), row.type);
    if (row.streaming >= 0)
        entry.SetInt(Key("streaming"), row.streaming);
    if (row.sampleBanks)
        entry.CreateChild(Key("samplebanks")).SetString(Key("first"), sampleBank);
}

NPlatform::SSoundSystemSetup MemoryOutput()
{
    NPlatform::SSoundSystemSetup setup;
    setup.output = NPlatform::ESoundOutput::Memory;
    return setup;
}

// Runs the streamer the way the frame does until done says so.
bool PumpStreamer(const std::function<bool()>& done)
{
    // Bounded, so a load that never finishes fails the test instead of hanging it.
    for (int frame = 0; frame < 5000 && !done(); ++frame)
    {
        CResourceStreamer::GetInstance()->Update();
        // An alertable sleep, so completions of asynchronous reads can run on this thread between
        // the updates.
        NPlatform::SleepEx(1, true);
    }
    return done();
}
} // namespace

// Owns the core under test and the files it reads. Start may be called several times in one test;
// each call replaces the core.
class DesignerCore : public ::testing::Test
{
protected:
    using Fill = std::function<void(CPropertyContainer& project, CPropertyContainer& fmod)>;

    enum EBank
    {
        E_TONES = 0,
        E_MORE = 1,
        E_STREAMS = 2,
        E_LOOKUP = 3,
    };

    DesignerCore()
    {
        m_folder.Write("sound/bank.fsb", AsText(ShortSampleBank()));
        m_folder.Write("sound/proj.sproj", AsText(EventProject()));
        CPropertyContainer lookup;
        CPropertyContainer& cues = lookup.CreateChild(Key("lookup_file"));
        CPropertyContainer& high = cues.CreateChild(Key("high"));
        high.SetString(Key("cue_name"), "high");
        high.SetInt(Key("sound_id"), 2);
        high.SetInt(Key("mode_3d"), 1);
        CPropertyContainer& low = cues.CreateChild(Key("low"));
        low.SetString(Key("cue_name"), "low");
        low.SetInt(Key("sound_id"), 0);
        low.SetInt(Key("mode_2d"), 1);
        // It has no cue_name, so it is left out of the bank's cue map, and the tone with id 1
        // cannot be found by name.
        cues.CreateChild(Key("nameless")).SetInt(Key("sound_id"), 1);
        EXPECT_TRUE(WriteProject(m_folder / "sound/cues.bin", lookup));
    }
    ~DesignerCore() override
    {
        // Reads still queued may belong to the core's sample banks, so they are dropped before the
        // core goes.
        CResourceStreamer::GetInstance()->ClearQueues();
        m_core.reset();
        CSoundSystemCore::ResetLogMask();
    }

    // The usual section: the project, the sample bank, and four banks, two of
    // which share the sample bank.
    static void StandardSection(CPropertyContainer& fmod)
    {
        fmod.SetInt(Key("streamer_thread"), 0);
        CPropertyContainer& project = fmod.CreateChild(Key("projects")).CreateChild(Key("proj"));
        project.SetInt(Key("id"), 0);
        project.SetString(Key("name"), "proj.sproj");
        fmod.CreateChild(Key("fsb_files")).CreateChild(Key("bank")).SetString(Key("name"), "bank.fsb");
        CPropertyContainer& banks = fmod.CreateChild(Key("soundbanks"));
        // The values are key, uid, event group, type, streaming and sample banks. The streams bank
        // gives a streaming flag and no type; the lookup bank is type 2, whose sounds are found
        // through the cue file.
        AddBank(banks, {"tones", E_TONES, 0, 0, -1, true});
        AddBank(banks, {"more", E_MORE, 1, 0, -1, true});
        AddBank(banks, {"streams", E_STREAMS, 2, -1, 1, false});
        AddBank(banks, {"lookup", E_LOOKUP, 2, 2, -1, true});
    }

    void Start(const Fill& fill = {}, const NPlatform::SSoundSystemSetup& setup = MemoryOutput(),
               const char* type = "FMOD")
    {
        // A fill replaces the standard section altogether, so a test that wants to add to it calls
        // StandardSection itself.
        CPropertyContainer root;
        CPropertyContainer& project = root.CreateChild(Key("kolvenard_sound_project"));
        project.SetString(Key("type"), type);
        project.SetString(Key("media_path"), "sound");
        for (const char* level : {"print_errors", "print_warnings", "print_info"})
            project.SetInt(Key(level), 1);
        AddMixers(project, {{0, -2, "master"}});
        CPropertyContainer& fmod = project.CreateChild(Key("FMOD"));
        if (fill)
            fill(project, fmod);
        else
            StandardSection(fmod);
        // The cue file's path depends on this test's folder, so it is added here, and just when
        // the section has a lookup bank. The entry kind is checked first, because some tests give
        // no soundbanks at all.
        if (fmod.GetEntryKind(Key("soundbanks")) == CPropertyContainer::kEntryChild &&
            fmod.GetChild(Key("soundbanks")).Contains(Key("lookup")))
            fmod.GetChild(Key("soundbanks"))
                .GetChild(Key("lookup"))
                .SetString(Key("lookup_file"), (m_folder / "sound/cues.bin").c_str());
        const std::string path = m_folder / "project.bin";
        ASSERT_TRUE(WriteProject(path, root));
        m_core = std::make_unique<CFMODdesigner_SoundSystem>(setup);
        m_core->LoadProject(path);
    }

    // Gives null for an unknown uid or when start-up created no banks, so check the result before
    // using it.
    std::shared_ptr<CFMODdesigner_SoundBank> Bank(int32_t uid)
    {
        return std::dynamic_pointer_cast<CFMODdesigner_SoundBank>(m_core->GetSoundBank(uid).lock());
    }
    CFMODdesigner_SampleBank& SampleBank(size_t index) { return *m_core->GetSampleBanks().at(index); }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    std::unique_ptr<CFMODdesigner_SoundSystem> m_core;
};

TEST_F(DesignerCore, StartUpLoadsTheStaticProjectAndReportsInitialised)
{
    Start();
    // State 2 is the initialised core; 1 is where it stays when start-up does not get that far.
    EXPECT_EQ(m_core->GetState(), 2);
    EXPECT_EQ(m_core->GetFMODState(), CFMODdesigner_SoundSystem::E_FMOD_INITIALIZED);
    ASSERT_NE(m_core->GetEventSystem(), nullptr);
    EXPECT_EQ(m_diagnostics.Count("SOUND:SYSTEM:INFO: FMODex (4.16.18) created\n"), 1u)
        << m_diagnostics.Text();
    EXPECT_EQ(m_diagnostics.Count("SOUND:SYSTEM:INFO: Project proj.sproj loaded\n"), 1u);
    EXPECT_EQ(GetRamStreamCount(), 0u) << "the project's image is let go after loading";
    const auto bank = Bank(E_TONES);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "tones");
    EXPECT_EQ(bank->GetNumEvents(), 2);
    EXPECT_EQ(m_core->GetSoundBankByName("more").lock().get(), Bank(E_MORE).get());
    EXPECT_TRUE(m_core->GetSoundBankByName("missing").expired());
}

TEST_F(DesignerCore, InitFlagsCarryTheLastIntegerReadOverAbsentKeys)
{
    // An absent key takes the integer read before it. streamer_thread is read before
    // software_mixer, and that before the occlusion and virtual keys, so streamer_thread 0 carries
    // into the other three: it sets 0x1 and 0x4 and leaves out 0x8 and 0x80. software_mixer 0 does
    // the same without 0x1. With no keys the carried value is nonzero, which gives 0x88.
    const struct
    {
        std::vector<std::pair<const char*, int32_t>> keys;
        const char* axis;
        uint32_t flags;
    } cases[] = {
        {{}, nullptr, 0x88},
        {{{"software_mixer", 0}}, nullptr, 0x4},
        {{{"streamer_thread", 0}}, nullptr, 0x5},
        {{}, "RHS", 0x8a},
        {{}, "LHS", 0x88},
        {{{"use_occlusion_filtering", 0}, {"force_vol0_to_virtual", 1}}, nullptr, 0x80},
    };
    for (const auto& row : cases)
    {
        Start([&row](CPropertyContainer&, CPropertyContainer& fmod) {
            for (const auto& [name, value] : row.keys)
                fmod.SetInt(Key(name), value);
            // RHS adds 0x2 to the flags; LHS gives the same result as no axis at all.
            if (row.axis)
                fmod.SetString(Key("axis"), row.axis);
        });
        // These sections have no projects, so the core does not reach state 2, but the event
        // system exists and has its flags.
        ASSERT_NE(m_core->GetEventSystem(), nullptr);
        EXPECT_EQ(m_core->GetEventSystem()->GetInitFlags(), row.flags) << row.flags;
    }
}

TEST_F(DesignerCore, SettingsKeepTheirDefaultsUnlessGivenAndValid)
{
    Start([](CPropertyContainer&, CPropertyContainer& fmod) {
        // A negative limit is refused, so the default of 10 stays.
        fmod.SetInt(Key("max_polygons_per_geometry"), -4);
        fmod.SetInt(Key("max_vertices_per_geometry"), 12);
        fmod.SetFloat(Key("geometry_world_size"), 250.0f);
        fmod.SetInt(Key("stream_buffer_size"), 32768);
    });
    EXPECT_EQ(m_core->GetMaxPolygonsPerGeometry(), 10);
    EXPECT_EQ(m_core->GetMaxVerticesPerGeometry(), 12);
    NPlatform::CSoundSystem& layer = *m_core->GetFMODSystem();
    EXPECT_EQ(layer.GetGeometryWorldSize(), 250.0f);
    EXPECT_EQ(layer.GetStreamBufferSize(), 32768u);
    int32_t channels = 0;
    // Neither the 32 software channels nor the 64 event channels were set above; both are
    // defaults.
    layer.GetSoftwareChannels(channels);
    EXPECT_EQ(channels, 32);
    EXPECT_EQ(m_core->GetEventSystem()->GetMaxChannels(), 64);
}

// The version words read as digits: 0x41618 is 4.16.18, the one that is accepted. Each row spoils
// one of the two checks; the layer has been created by then, so it has to be released again.
TEST_F(DesignerCore, ALibraryVersionOtherThanTheKnownOneFailsAfterReleasing)
{
    const struct
    {
        uint32_t library;
        uint32_t events;
        const char* line;
    } cases[] = {
        {0x41600, 0x41618, "SOUND:SYSTEM:ERROR: Version conflict in fmodex\n"},
        {0x41618, 0x41700, "SOUND:SYSTEM:ERROR: Version conflict in event-system\n"},
    };
    for (const auto& row : cases)
    {
        // Lines are counted per row, so those of the previous core must go.
        m_diagnostics.Clear();
        NPlatform::SSoundSystemSetup setup = MemoryOutput();
        setup.libraryVersion = row.library;
        setup.eventSystemVersion = row.events;
        Start({}, setup);
        EXPECT_EQ(m_diagnostics.Count(row.line), 1u) << m_diagnostics.Text();
        EXPECT_EQ(m_diagnostics.Count("SOUND:SYSTEM:INFO: FMOD released\n"), 1u);
        EXPECT_EQ(m_core->GetEventSystem(), nullptr);
        EXPECT_EQ(m_core->GetState(), 1) << "the core state stays as it was";
        EXPECT_EQ(m_core->GetFMODState(), CFMODdesigner_SoundSystem::E_FMOD_UNINITIALIZED);
        EXPECT_TRUE(m_core->GetSoundBank(E_TONES).expired());
        // Updating a core that failed to start has to do nothing, since the layer it would drive
        // is gone.
        m_core->Update(0.1f);
    }
}

TEST_F(DesignerCore, AProjectFileOfAnotherTypeOrWithoutTheSectionStartsNothing)
{
    // The FMOD section is written as usual; the type alone keeps the core from starting.
    Start({}, MemoryOutput(), "Other");
    EXPECT_EQ(m_core->GetEventSystem(), nullptr);
    EXPECT_EQ(m_core->GetState(), 1);
}

// Having a projects table is enough for state 2, even if no project in it loads. The table has one
// place more than the highest accepted id, and at least one: id 1 gives 2, while the refused id
// 70000 leaves 1.
TEST_F(DesignerCore, TheProjectTableDecidesWhenTheCoreIsInitialised)
{
    const struct
    {
        const char* name;
        std::function<void(CPropertyContainer&)> projects; // null: no "projects"
        int32_t coreState;
        size_t tableSize;
        const char* line;
    } cases[] = {
        {"no section", nullptr, 1, 0, nullptr},
        {"no usable child",
         [](CPropertyContainer& p) { p.CreateChild(Key("x")).SetString(Key("name"), "proj.sproj"); }, 2, 1,
         nullptr},
        {"missing file",
         [](CPropertyContainer& p) {
             CPropertyContainer& entry = p.CreateChild(Key("x"));
             entry.SetInt(Key("id"), 1);
             entry.SetString(Key("name"), "missing.sproj");
         },
         2, 2, "CFMODdesigner_Project: cannot open"},
        {"damaged file",
         [](CPropertyContainer& p) {
             CPropertyContainer& entry = p.CreateChild(Key("x"));
             entry.SetInt(Key("id"), 0);
             // This file exists but is a sample bank, so it can be opened and then fails to load
             // as a project.
             entry.SetString(Key("name"), "bank.fsb");
         },
         2, 1, "SOUND:SYSTEM:ERROR: Failed to load project bank.fsb\n"},
        {"id too large",
         [](CPropertyContainer& p) {
             CPropertyContainer& entry = p.CreateChild(Key("x"));
             entry.SetInt(Key("id"), 70000);
             entry.SetString(Key("name"), "proj.sproj");
         },
         2, 1, "project id 70000 is too large"},
    };
    for (const auto& row : cases)
    {
        m_diagnostics.Clear();
        Start([&row](CPropertyContainer&, CPropertyContainer& fmod) {
            if (row.projects)
                row.projects(fmod.CreateChild(Key("projects")));
        });
        EXPECT_EQ(m_core->GetState(), row.coreState) << row.name;
        EXPECT_EQ(m_core->GetProjectCount(), row.tableSize) << row.name;
        if (row.line)
        {
            EXPECT_EQ(m_diagnostics.CountContaining(row.line), 1u) << row.name << "\n"
                                                                   << m_diagnostics.Text();
        }
    }
}

TEST_F(DesignerCore, BankDescriptionsFollowTheTypeRules)
{
    Start([](CPropertyContainer&, CPropertyContainer& fmod) {
        StandardSection(fmod);
        CPropertyContainer& banks = fmod.GetChild(Key("soundbanks"));
        // Type 0 wins over the streaming flag, while type 3 with streaming set becomes 1. Type 1
        // takes no sample banks, so those listed for uids 5 and 6 are dropped, and uid 7 names a
        // bank that is not among the fsb_files.
        AddBank(banks, {"streaming_but_type_0", 4, 0, 0, 1, true});
        AddBank(banks, {"type_3", 5, 0, 3, 1, true});
        AddBank(banks, {"type_1_with_banks", 6, 0, 1, -1, true});
        AddBank(banks, {"unknown_sample_bank", 7, 0, 0, -1, true}, "other.fsb");
        AddBank(banks, {"huge", 70000, 0, 0, -1, true});
    });
    // Uids index this table: 0 to 7 make 8 places, where accepting 70000 would have needed 70001.
    const auto& descriptions = m_core->GetBankDescriptions();
    ASSERT_EQ(descriptions.size(), 8u) << "the too large uid is skipped";
    const struct
    {
        int32_t uid;
        int32_t type;
        size_t sampleBanks;
    } cases[] = {{4, 0, 1}, {5, 1, 0}, {6, 1, 0}, {7, 0, 0}, {E_TONES, 0, 1}, {E_LOOKUP, 2, 1}};
    for (const auto& row : cases)
    {
        EXPECT_EQ(descriptions[size_t(row.uid)].type, row.type) << row.uid;
        EXPECT_EQ(descriptions[size_t(row.uid)].sampleBankIndices.size(), row.sampleBanks) << row.uid;
    }
    const auto& cues = descriptions[E_LOOKUP].cueMap;
    ASSERT_EQ(cues.size(), 2u) << "a cue without a name is skipped";
    EXPECT_EQ(cues.at("high").soundId, 2);
    // The mode follows from mode_3d or mode_2d in the cue file; the two results differ in two
    // bits, 0x10 for the 3D cue against 0x8 for the 2D one.
    EXPECT_EQ(cues.at("high").mode, 0x8000050u);
    EXPECT_EQ(cues.at("low").mode, 0x8000048u);
}

TEST_F(DesignerCore, LoadModesAreSwappedByTypeAndStepThroughTheStates)
{
    Start();
    // Each pair is a mode and the state Load returns. The tones bank holds samples, so asking for
    // streams loads its samples and gives 8; the streams bank does the reverse and gives 7 when
    // asked for samples. A load of everything ends at 9, and neither E_LOAD_NOTHING nor mode 7
    // moves a bank from there.
    const struct
    {
        int32_t uid;
        std::vector<std::pair<int32_t, int32_t>> modesAndStates; // load kind 0
        const char* line;
    } cases[] = {
        {E_TONES,
         {{E_LOAD_METADATA, 6}, {E_LOAD_STREAMS, 8}, {E_LOAD_ALL, 9}, {E_LOAD_NOTHING, 9}},
         "SOUND:SOUNDBANK:INFO: Loaded samples for eventgroup: tones\n"},
        {E_MORE, {{E_LOAD_ALL, 9}, {7, 9}}, "SOUND:SOUNDBANK:INFO: Loaded samples for eventgroup: more\n"},
        {E_STREAMS,
         {{E_LOAD_SAMPLES, 7}, {E_LOAD_ALL, 9}},
         "SOUND:SOUNDBANK:INFO: Loaded streams for eventgroup: streams\n"},
    };
    for (const auto& row : cases)
    {
        const auto bank = Bank(row.uid);
        ASSERT_NE(bank, nullptr);
        for (const auto& [mode, state] : row.modesAndStates)
            EXPECT_EQ(bank->Load(mode, SSoundLoadOptions{0, 0, 0}, {}), state) << row.uid << " mode " << mode;
        EXPECT_EQ(m_diagnostics.Count(row.line), 1u) << m_diagnostics.Text();
        EXPECT_EQ(bank->Unload(E_LOAD_ALL), 0);
    }
    EXPECT_EQ(m_diagnostics.Count("SOUND:SOUNDBANK:INFO: Unloaded all resources for eventgroup: tones\n"),
              1u);
    EXPECT_EQ(m_diagnostics.CountContaining("Loaded all resources"), 0u) << "the step to 9 has no line";
    EXPECT_EQ(m_diagnostics.CountContaining("ERROR"), 0u) << m_diagnostics.Text();
    EXPECT_EQ(GetRamStreamCount(), 0u);
}

TEST_F(DesignerCore, ASampleBankSharedByTwoGroupsIsReadOnceAndKeptUntilBothHaveTakenIt)
{
    Start();
    const auto tones = Bank(E_TONES);
    const auto more = Bank(E_MORE);
    ASSERT_TRUE(tones && more);
    // Kind 1 returns with the load still running. The first group starts the read and the second
    // joins it, hence one outstanding item but a use count of 2.
    EXPECT_EQ(tones->Load(E_LOAD_SAMPLES, SSoundLoadOptions{1, 0, 0}, {}), E_STATE_LOADING_SAMPLES);
    EXPECT_EQ(more->Load(E_LOAD_ALL, SSoundLoadOptions{1, 0, 0}, {}), E_STATE_LOADING_ALL);
    EXPECT_EQ(SampleBank(0).GetOutstandingItems().size(), 1u);
    EXPECT_EQ(SampleBank(0).useCount, 2);
    ASSERT_TRUE(PumpStreamer([&] { return tones->GetLoadState() == 8 && more->GetLoadState() == 9; }))
        << m_diagnostics.Text();
    EXPECT_EQ(m_diagnostics.Count("SOUND:SAMPLEBANK:INFO: Samplebank (bank.fsb) loading\n"), 1u);
    EXPECT_EQ(m_diagnostics.Count("SOUND:SAMPLEBANK:INFO: Samplebank (bank.fsb) loaded\n"), 1u);
    EXPECT_EQ(SampleBank(0).GetState(), CFMODdesigner_SampleBank::E_NOT_IN_MEMORY)
        << "the data lives in the layer";
    EXPECT_FALSE(IsRamStreamRegistered("bank.fsb"));
}

TEST_F(DesignerCore, ALargeSampleBankIsStreamedInItemsOfAtMostThreeMebibytes)
{
    constexpr uint32_t kMiB = 1048576;
    // The bytes are no valid sample bank. No group uses big.fsb, so this test is about moving the
    // data, not about parsing it.
    std::string big(7 * kMiB, '\0');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    m_folder.Write("sound/big.fsb", big);
    Start([](CPropertyContainer&, CPropertyContainer& fmod) {
        StandardSection(fmod);
        fmod.GetChild(Key("fsb_files")).CreateChild(Key("big")).SetString(Key("name"), "big.fsb");
    });
    ASSERT_EQ(m_core->GetSampleBanks().size(), 2u);
    // The order of the sample banks is not relied on, so the bank is picked by name.
    CFMODdesigner_SampleBank& bank = SampleBank(0).GetName() == "big.fsb" ? SampleBank(0) : SampleBank(1);
    int calls = 0;
    bool loaded = false;
    // The callback is handed nothing but a pointer and a flag, so both results travel through this
    // struct, which has to outlive the load.
    struct SResult
    {
        int* calls;
        bool* loaded;
    } result{&calls, &loaded};
    bank.LoadStreamed(
        [](void* argument, bool ok) {
            auto* out = static_cast<SResult*>(argument);
            ++*out->calls;
            *out->loaded = ok;
        },
        &result);
    std::vector<uint32_t> sizes;
    // Read before the first pump, while the items are still outstanding: 7 MiB split into 3, 3 and
    // 1.
    for (const auto& item : bank.GetOutstandingItems())
        sizes.push_back(item->GetSize());
    EXPECT_EQ(sizes, (std::vector<uint32_t>{3 * kMiB, 3 * kMiB, kMiB}));
    ASSERT_TRUE(PumpStreamer([&] { return calls > 0; }));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(bank.GetState(), CFMODdesigner_SampleBank::E_IN_MEMORY);
    // The file is named big.fsb but is found in capitals, so the lookup ignores case.
    EXPECT_TRUE(IsRamStreamRegistered("BIG.FSB"));
    // With no group to take the data, the image stays registered until it is released by hand.
    bank.ReleaseRamStream();
    EXPECT_FALSE(IsRamStreamRegistered("big.fsb"));
}

TEST_F(DesignerCore, AChunkPastTheReceiveBufferFailsTheSampleBankAndUnloadsItsGroups)
{
    Start();
    const auto tones = Bank(E_TONES);
    ASSERT_NE(tones, nullptr);
    ASSERT_EQ(tones->Load(E_LOAD_SAMPLES, SSoundLoadOptions{1, 0, 0}, {}), E_STATE_LOADING_SAMPLES);
    // This is 1 MiB, far more than the receive buffer for a bank of three tones with 800 sample
    // bytes each.
    const std::vector<uint8_t> tooMuch(1 << 20, 0);
    // Delivers the chunk in place of the streamer. The failure has to travel on to the waiting
    // group and give back its use of the sample bank.
    SampleBank(0).ResourceCreated("bank.fsb", tooMuch.data(), uint32_t(tooMuch.size()));
    EXPECT_EQ(SampleBank(0).GetState(), CFMODdesigner_SampleBank::E_NOT_IN_MEMORY);
    EXPECT_EQ(tones->GetLoadState(), E_STATE_UNLOADED);
    EXPECT_EQ(SampleBank(0).useCount, 0);
    EXPECT_FALSE(IsRamStreamRegistered("bank.fsb"));
}

TEST_F(DesignerCore, DamagedOrMissingSampleDataLeavesTheGroupUnloaded)
{
    for (const char* bytes : {"TVSB\x01\x00\x00\x00\xff\xff\xff\x7f", ""})
    {
        m_diagnostics.Clear();
        // The length is passed along because the bytes contain zeros, where a plain conversion to
        // a string would stop.
        if (*bytes)
            m_folder.Write("sound/bank.fsb", std::string(bytes, 12));
        else
            std::filesystem::remove(m_folder / "sound/bank.fsb");
        // Start-up does not need the sample data, so the bank object exists and the damage first
        // shows in Load.
        Start();
        const auto tones = Bank(E_TONES);
        ASSERT_NE(tones, nullptr);
        EXPECT_EQ(tones->Load(E_LOAD_SAMPLES, SSoundLoadOptions{0, 0, 0}, {}), E_STATE_UNLOADED);
        EXPECT_EQ(m_diagnostics.CountContaining("SOUND:SOUNDBANK:ERROR:"), 1u) << m_diagnostics.Text();
        EXPECT_EQ(GetRamStreamCount(), 0u);
    }
}

TEST_F(DesignerCore, SoundsAreFoundByIdNameOrCue)
{
    Start();
    const auto tones = Bank(E_TONES);
    ASSERT_NE(tones, nullptr);
    // The tones group has events 0 and 1, so 2 is the first id out of bounds.
    EXPECT_TRUE(tones->GetSound(2, {}).expired());
    EXPECT_EQ(m_diagnostics.Count("SOUND:SOUNDBANK:WARNING: Event-id is out-of-bounds\n"), 1u);
    const auto b = tones->GetSound(1, {}).lock();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetName(), "b");
    EXPECT_EQ(tones->GetSoundByName("b", {}).lock(), b);
    EXPECT_EQ(tones->GetSoundPointerByName("nope", {}), nullptr);
    EXPECT_EQ(m_diagnostics.Count("SOUND:SOUNDBANK:WARNING: nope not found\n"), 1u);

    // Names are cues here, not events: "high" leads to sound 2 of the sample bank, while "mid" is
    // a tone without a named cue and is not found.
    const auto lookup = Bank(E_LOOKUP);
    ASSERT_NE(lookup, nullptr);
    const auto high =
        std::dynamic_pointer_cast<CFMODdesigner_Sound>(lookup->GetSoundByName("high", {}).lock());
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->GetLookupSoundId(), 2);
    EXPECT_EQ(high->GetLookupMode(), 0x8000050u);
    EXPECT_EQ(lookup->GetSoundPointerByName("mid", {}), nullptr);
    EXPECT_EQ(lookup->Load(E_LOAD_STREAMS, SSoundLoadOptions{}, {}), E_STATE_STREAMS_LOADED);
    EXPECT_NE(lookup->GetLookupStream(0), nullptr);
    EXPECT_NE(lookup->GetLookupStream(1), nullptr);
    EXPECT_NE(lookup->TakeLookupStream(), lookup->TakeLookupStream()) << "instances take them in turn";
}

TEST_F(DesignerCore, DenyingDiscAccessTwiceWhilePendingReachesTheLayerOnce)
{
    Start();
    NPlatform::CSoundSystem& layer = *m_core->GetFMODSystem();
    bool busy = false;
    // A request is held as pending, 1 for deny and 2 for allow, and changes the answer of
    // IsDiscAccessAllowed in the next Update, though the layer hears of a denial at once.
    m_core->SetDiscAccessAllowed(false);
    EXPECT_EQ(m_core->GetPendingDiscAccess(), 1);
    layer.GetDiskBusy(busy);
    EXPECT_TRUE(busy);
    layer.SetDiskBusy(false); // undone behind the core's back
    m_core->SetDiscAccessAllowed(false);
    layer.GetDiskBusy(busy);
    EXPECT_FALSE(busy) << "the second request did not reach the layer";
    EXPECT_TRUE(m_core->IsDiscAccessAllowed());

    // The opposite request replaces the pending one, so the earlier denial never takes effect.
    m_core->SetDiscAccessAllowed(true);
    EXPECT_EQ(m_core->GetPendingDiscAccess(), 2);
    m_core->Update(0.0f);
    EXPECT_EQ(m_core->GetPendingDiscAccess(), 0);
    EXPECT_TRUE(m_core->IsDiscAccessAllowed());
    m_core->SetDiscAccessAllowed(false);
    m_core->Update(0.0f);
    EXPECT_FALSE(m_core->IsDiscAccessAllowed());
}

TEST_F(DesignerCore, TheStreamHandlerSharesTheDiscOnlyWhenAskedTo)
{
    Start();
    CFMODdesigner_StreamHandler* off = m_core->GetStreamHandler();
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->IsEnabled());
    EXPECT_EQ(off->GetState(), CFMODdesigner_StreamHandler::E_OFF);
    EXPECT_TRUE(m_core->IsDiscAccessAllowed());

    Start([](CPropertyContainer&, CPropertyContainer& fmod) {
        StandardSection(fmod);
        fmod.SetInt(Key("stream_scheduler_usage"), 1);
        fmod.SetFloat(Key("stream_sync_request_timeout"), 5.0f);
        fmod.SetFloat(Key("stream_update_delta"), 0.5f);
    });
    CFMODdesigner_StreamHandler& handler = *m_core->GetStreamHandler();
    EXPECT_TRUE(handler.IsEnabled());
    EXPECT_EQ(handler.GetThreshold(), 0.5f);
    EXPECT_EQ(handler.GetState(), CFMODdesigner_StreamHandler::E_HANDING_TO_STREAMER);
    // The streamer gets the disc first, which denies it to FMOD.
    m_core->Update(0.1f);
    EXPECT_EQ(handler.GetState(), CFMODdesigner_StreamHandler::E_STREAMER_OWNS);
    EXPECT_FALSE(m_core->IsDiscAccessAllowed());
    handler.RequestDisc(0);
    handler.RequestDisc(2);
    EXPECT_EQ(CFMODdesigner_StreamHandler::GetExpectedReads(), 11);
    EXPECT_EQ(handler.GetState(), CFMODdesigner_StreamHandler::E_FMOD_REQUESTED);
    m_core->Update(0.1f); // the streamer is idle: FMOD gets the disc
    EXPECT_EQ(handler.GetState(), CFMODdesigner_StreamHandler::E_FMOD_OWNS);
    // The handler gave FMOD the disc in the last update, but the core settles its pending request
    // in this one.
    m_core->Update(0.1f);
    EXPECT_TRUE(m_core->IsDiscAccessAllowed());
}

TEST_F(DesignerCore, TheStatisticsTextGoesToTheDisplayHookWhenAskedFor)
{
    Start([](CPropertyContainer& project, CPropertyContainer& fmod) {
        StandardSection(fmod);
        project.SetInt(Key("show_system_stats"), 1);
    });
    m_core->Update(0.016f);
    const SStatisticsText& shown = GetLastStatisticsText();
    // A backward search from position 0 succeeds at index 0 or not at all, which makes this a test
    // for the prefix.
    EXPECT_EQ(shown.text.rfind("SoundSystem (using: FMOD designer) - Information\n\nSpeaker setup: ", 0), 0u)
        << shown.text;
    EXPECT_EQ(shown.x, 50);
    EXPECT_EQ(shown.y, 50);
    for (const char* part :
         {"CoreSystem state: Initialized\n", "FMOD state: Initialized\n", "Disc access: Allowed\n",
          "Memory usage by codecs: ", "Sound instances: 0 (playing=0; streaming=0;",
          "Mixer-gain master: dry=1.000 wet=1.000\n"})
        EXPECT_NE(shown.text.find(part), std::string::npos) << part;
    EXPECT_EQ(m_core->GetStatisticsText(), shown.text);
}

TEST_F(DesignerCore, AGeometryNeedsTheLayersSystem)
{
    SGeometryDescription square;
    square.polygons = {{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}};
    // Constructed without LoadProject, so the core has no layer system yet.
    m_core = std::make_unique<CFMODdesigner_SoundSystem>(MemoryOutput());
    EXPECT_EQ(m_core->CreateGeometry(square, {}), nullptr) << "before start-up";
    Start();
    EXPECT_NE(m_core->CreateGeometry(square, {}), nullptr);
}

// A streamed event stopped at once waits on its bank's list of events to
// free, whose newest entry is kept a frame. The dying events are finished
// before the banks update: the one dying this frame joins the list first,
// so the older entry is freed in the same update.
TEST_F(DesignerCore, DyingEventsAreFinishedBeforeTheBanksUpdate)
{
    Start();
    const auto streams = Bank(E_STREAMS);
    streams->Load(E_LOAD_ALL, SSoundLoadOptions{0, 0, 0}, {});
    const auto sound = std::dynamic_pointer_cast<CFMODdesigner_Sound>(streams->GetSoundByName("s", {}).lock());
    ASSERT_NE(sound, nullptr);
    // Updates until the event plays, since a stream need not be playing straight after Start. The
    // limit of 200 updates ends a hopeless wait, so the caller has to check the state.
    const auto startPlaying = [&] {
        auto instance = std::dynamic_pointer_cast<CFMODdesigner_SoundInstance>(sound->CreateInstance(nullptr));
        instance->Start();
        for (int frame = 0; frame < 200 && instance->GetPlayState() != CFMODdesigner_SoundInstance::E_PLAYING;
             ++frame)
            m_core->Update(0.02f);
        return instance;
    };
    auto stopped = startPlaying();
    ASSERT_EQ(stopped->GetPlayState(), CFMODdesigner_SoundInstance::E_PLAYING);
    stopped->Stop(true);
    // As the newest entry it also survives the updates made while the second instance starts.
    ASSERT_EQ(streams->GetEventsToFreeCount(), 1u);
    auto dying = startPlaying();
    ASSERT_EQ(dying->GetPlayState(), CFMODdesigner_SoundInstance::E_PLAYING);
    // The last reference is moved in and dropped on another thread, and the event then waits on
    // the core's dying list for the next update.
    std::thread([moved = std::move(dying)]() mutable { moved.reset(); }).join();
    ASSERT_EQ(m_core->GetDyingEventCount(), 1u);
    // The dying event joins the list, making two entries, and the older one is freed. With the
    // banks updated first, both would still be listed.
    m_core->Update(0.02f);
    EXPECT_EQ(m_core->GetDyingEventCount(), 0u);
    EXPECT_EQ(streams->GetEventsToFreeCount(), 1u) << "the older event was freed in the same update";
}

// The layer's streaming thread reads while the stream handler shares the
// disc; releasing the core detaches the read callback before the handler
// goes (the sanitizer builds check the handover).
TEST_F(DesignerCore, StartUpStreamingReadsAndReleaseRepeatCleanly)
{
    NPlatform::SSoundSystemSetup wallClock;
    wallClock.output = NPlatform::ESoundOutput::Null;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        Start(
            [](CPropertyContainer&, CPropertyContainer& fmod) {
                StandardSection(fmod);
                // Overrides the 0 written by StandardSection, so it has to come after that call.
                fmod.SetInt(Key("streamer_thread"), 1);
                fmod.SetInt(Key("stream_scheduler_usage"), 1);
            },
            wallClock);
        ASSERT_EQ(m_core->GetState(), 2) << m_diagnostics.Text();
        {
            // What the game holds goes before the core.
            const auto streams = Bank(E_STREAMS);
            streams->Load(E_LOAD_ALL, SSoundLoadOptions{0, 0, 0}, {});
            const auto sound =
                std::dynamic_pointer_cast<CFMODdesigner_Sound>(streams->GetSoundByName("s", {}).lock());
            ASSERT_NE(sound, nullptr);
            const auto instance =
                std::dynamic_pointer_cast<CFMODdesigner_SoundInstance>(sound->CreateInstance(nullptr));
            instance->Start();
            bool played = false;
            for (int frame = 0; frame < 200 && !played; ++frame)
            {
                m_core->Update(0.02f);
                played = instance->GetPlayState() == CFMODdesigner_SoundInstance::E_PLAYING;
                // Gives the streaming thread real time to read between updates.
                NPlatform::Sleep(2);
            }
            EXPECT_TRUE(played) << "its stream was read and played";
        }
        // Released inside the round, right after playback, so each round covers a full start and
        // release.
        m_core.reset();
    }
}
