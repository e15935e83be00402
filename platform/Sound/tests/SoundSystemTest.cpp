/*
 * Checks how the event system starts, loads projects and sample banks, opens streams, reports
 * memory and settings, and writes its output. Most tests put the generated files into a shared
 * memory store, start the system on the memory output with callbacks that read that store, and
 * compare results, counters and diagnostics. Settings and file callbacks go in before Init,
 * projects and banks are loaded after it. The tests of the null output use a clock of their own or
 * the mixer's, and look at the WAV file or at the position of a source.
 */
#include "SoundTestSupport.h"

#include "platform/Sound/SoundOutput.h"
#include "platform/System/Time.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

using namespace NPlatform;

namespace
{
// The frames of the three generated subsounds, 144000 together. At 48000 Hz they last 1, 0.5 and
// 1.5 s.
constexpr uint32_t kGeneratedFrames = 48000 + 24000 + 72000;

// Polls until the condition holds or two seconds passed.
template <typename F> bool WaitUntil(F condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the time, so one that already holds returns at once, and one
    // that never holds costs the full two seconds. It runs again on each poll, so it has to bear
    // being repeated.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

// Outside the anonymous namespace: the generated test classes derive from it.
class SoundSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The store is shared by all tests of the process. Without the reset, files and counters
        // of an earlier test would remain, and checks for a fixed number of opens would depend on
        // the order of the tests.
        Files().Reset();
        Files().Put("sound/generated.sproj", ReadGenerated("generated.sproj"));
        Files().Put("sound/generated.fsb", ReadGenerated("generated.fsb"));
    }

    static CMemoryFiles& Files() { return CMemoryFiles::Get(); }

    // Loopback into memory (or rendered on the wall clock with Null), the file
    // callbacks in place, as the sound core starts it.
    void Start(uint32_t flags = kSoundInitStreamFromUpdate, SSoundSystemSetup setup = {},
               ESoundOutput output = ESoundOutput::Memory)
    {
        // The setup is a copy, so the caller's own stays as it was. The output parameter replaces
        // whatever output the setup named, and diagnostics of repeated starts are joined in one
        // string.
        setup.diagnostic = [this](const char* text) { m_diagnostics += text; };
        setup.output = output;
        ASSERT_EQ(CSoundEventSystem::Create(setup, m_events), kSoundOk);
        CSoundSystem& system = m_events->GetSystemObject();
        // The callbacks and the observer are in place before Init, so reads from then on pass
        // through them. A failed ASSERT here only leaves Start, not the test that called it.
        ASSERT_EQ(system.SetFileSystem(CMemoryFiles::Callbacks(), 2048), kSoundOk);
        ASSERT_EQ(system.AttachFileSystem(&CMemoryFiles::Observe), kSoundOk);
        ASSERT_EQ(m_events->Init(64, flags, nullptr), kSoundOk) << m_diagnostics;
        ASSERT_EQ(m_events->SetMediaPath("sound"), kSoundOk);
    }

    CSoundProject* LoadGenerated()
    {
        CSoundProject* project = nullptr;
        // An EXPECT because ASSERT needs a function that returns nothing. The pointer starts as
        // null, so a load that sets no project gives null to the caller.
        EXPECT_EQ(m_events->Load("generated.sproj", &project), kSoundOk) << m_diagnostics;
        return project;
    }

    std::unique_ptr<CSoundEventSystem> m_events;
    std::string m_diagnostics;
};

TEST_F(SoundSystemTest, StartsOnTheLoopbackDeviceAndRendersSilence)
{
    Start();
    int32_t channels = 0;
    int32_t rate = 0;
    ASSERT_EQ(m_events->GetOutputFormat(channels, rate), kSoundOk);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000);
    // Filled with 1234 so that a Render that leaves part of the buffer untouched fails the silence
    // check. 480 frames are 10 ms at 48000 Hz.
    std::vector<int16_t> mix(480 * 2, 1234);
    ASSERT_EQ(m_events->Render(mix.data(), 480), kSoundOk);
    // Silence, give or take the output's dither.
    EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](int16_t s) { return s >= -1 && s <= 1; }));
    int32_t speakerMode = 0;
    m_events->GetSystemObject().GetSpeakerMode(speakerMode);
    EXPECT_EQ(speakerMode, kSoundSpeakerModeStereo);
}

TEST_F(SoundSystemTest, LoadsTheGeneratedProjectByNameThroughTheCallbacks)
{
    Start();
    CSoundProject* project = LoadGenerated();
    ASSERT_NE(project, nullptr);
    // One open and nothing left open: the project is read in one go and its file closed before
    // Load returns.
    EXPECT_EQ(Files().opens.load(), 1);
    EXPECT_EQ(Files().OpenCount(), 0u) << "the project file stays open";

    int32_t groups = 0;
    project->GetNumGroups(groups);
    ASSERT_EQ(groups, 9); // tones, streams, lookup, music, world, interface, range, characters and minigames
    CSoundEventGroup* tones = project->GetGroup("tones");
    ASSERT_EQ(tones, project->GetGroup(0));
    int32_t events = 0;
    tones->GetNumEvents(events);
    EXPECT_EQ(events, 10);
    int32_t chirp = -1;
    ASSERT_EQ(tones->FindEvent("chirp", chirp), kSoundOk);
    // Looked up while chirp still holds the found index; the search for a missing name further
    // down passes the same variable again.
    const SSoundEventDesc* info = tones->GetEventInfo(chirp);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->is3D);
    EXPECT_EQ(info->parameters.at(0).name, "speed");
    // The second sync point lies at 1500 ms, which is the end of the chirp: 72000 frames at 48000
    // Hz.
    EXPECT_EQ(info->syncPoints.at(1).positionMs, 1500u);
    EXPECT_EQ(tones->FindEvent("missing", chirp), kSoundEventNotFound);
    EXPECT_EQ(project->GetGroup("missing"), nullptr);
    // Indices start at 0, so 9 is the first one past the nine groups.
    EXPECT_EQ(project->GetGroup(9), nullptr);

    SSoundReverbProperties reverb;
    int32_t index = -1;
    EXPECT_EQ(m_events->GetReverbPreset("forest", reverb, &index), kSoundOk);
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(reverb.decayTime, 1.0f);
    std::string name;
    EXPECT_EQ(m_events->GetReverbPresetByIndex(0, reverb, &name), kSoundOk);
    EXPECT_EQ(name, "generic");
    EXPECT_EQ(m_events->GetReverbPreset("cave", reverb, nullptr), kSoundEventNotFound);
    EXPECT_GT(m_events->GetSystemObject().GetMemoryUsed(ESoundMemory::Project), 0u);
}

TEST_F(SoundSystemTest, ProjectsThatCannotBeReadAreRefusedWithADiagnostic)
{
    Start();
    std::vector<uint8_t> cut = ReadGenerated("generated.sproj");
    // Keeping a third of the bytes leaves a real beginning with its end missing, so the loader
    // must notice the cut while reading.
    cut.resize(cut.size() / 3);
    Files().Put("sound/cut.sproj", cut);
    CSoundProject* project = nullptr;
    EXPECT_EQ(m_events->Load("cut.sproj", &project), kSoundFormat);
    EXPECT_EQ(project, nullptr);
    EXPECT_NE(m_diagnostics.find("damaged project \"cut.sproj\""), std::string::npos) << m_diagnostics;
    EXPECT_EQ(m_events->Load("none.sproj", &project), kSoundFileNotFound);
    // Starts at -1 so that a call that writes nothing cannot pass for a count of zero. Neither
    // failed load may leave a project or its memory behind.
    int32_t count = -1;
    m_events->GetNumProjects(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_events->GetSystemObject().GetMemoryUsed(ESoundMemory::Project), 0u);
}

TEST_F(SoundSystemTest, WithoutCallbacksFilesComeFromTheFileLayer)
{
    // Built by hand because Start would install the memory callbacks. The count of opens staying
    // at 0 shows that the store was not used.
    SSoundSystemSetup setup;
    setup.output = ESoundOutput::Memory;
    ASSERT_EQ(CSoundEventSystem::Create(setup, m_events), kSoundOk);
    ASSERT_EQ(m_events->Init(32, kSoundInitStreamFromUpdate, nullptr), kSoundOk);
    m_events->SetMediaPath(TERVOK_SOUND_DATA_DIR);
    CSoundProject* project = nullptr;
    ASSERT_EQ(m_events->Load("GENERATED.SPROJ", &project), kSoundOk) << "names match in any case";
    EXPECT_EQ(Files().opens.load(), 0);
}

TEST_F(SoundSystemTest, ReportsTheVersionsItWasGiven)
{
    SSoundSystemSetup setup;
    // With nothing set, the setup's own default version is reported.
    Start(kSoundInitStreamFromUpdate, setup);
    uint32_t version = 0;
    m_events->GetSystemObject().GetVersion(version);
    EXPECT_EQ(version, 0x41618u);

    setup.libraryVersion = 0x41617;
    setup.eventSystemVersion = 0x40000;
    // A second start puts a new system into m_events. The two numbers are kept apart: the sound
    // system reports the library version, the event system its own.
    Start(kSoundInitStreamFromUpdate, setup);
    m_events->GetSystemObject().GetVersion(version);
    EXPECT_EQ(version, 0x41617u);
    m_events->GetVersion(version);
    EXPECT_EQ(version, 0x40000u);
}

TEST_F(SoundSystemTest, SampleDataLoadsDecodedAndFrees)
{
    Start();
    CSoundEventGroup* tones = LoadGenerated()->GetGroup("tones");
    ASSERT_EQ(tones->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking), kSoundOk)
        << m_diagnostics;
    EXPECT_TRUE(tones->IsLoaded(ESoundEventResource::Samples));
    SSoundEventSystemInfo info;
    m_events->GetInfo(info);
    ASSERT_EQ(info.waveBanks.size(), 1u);
    EXPECT_EQ(info.waveBanks[0].name, "generated.fsb");
    // Decoded samples take two bytes a frame, so 144000 frames need 288000 bytes. The total
    // further down is only a lower limit, since other memory may count towards it.
    EXPECT_EQ(info.waveBanks[0].sampleMemory, kGeneratedFrames * 2);
    EXPECT_EQ(info.waveBanks[0].streamMemory, 0u);
    uint32_t current = 0;
    uint32_t peak = 0;
    m_events->GetSystemObject().GetMemoryStats(current, peak);
    EXPECT_GE(current, kGeneratedFrames * 2);

    ASSERT_EQ(tones->FreeEventData(-1, true), kSoundOk);
    EXPECT_FALSE(tones->IsLoaded(ESoundEventResource::Samples));
    // The bank is still listed after its data is freed, now with a size of zero.
    m_events->GetInfo(info);
    EXPECT_EQ(info.waveBanks[0].sampleMemory, 0u);
    EXPECT_EQ(m_events->GetSystemObject().GetMemoryUsed(ESoundMemory::SampleData), 0u);
}

TEST_F(SoundSystemTest, ARegisteredBankIsUsedBeforeTheFiles)
{
    Start();
    const std::vector<uint8_t> bank = ReadGenerated("generated.fsb");
    // The name differs from the one the project uses in letter case and has a folder with a
    // backslash before it. It must match all the same, and the plain name must also unregister it.
    ASSERT_EQ(m_events->RegisterMemoryFSB("Sound\\GENERATED.fsb", bank.data(), uint32_t(bank.size())),
              kSoundOk);
    CSoundEventGroup* tones = LoadGenerated()->GetGroup("tones");
    // Taken after the project is loaded, since that opens a file as well. From here on the count
    // may not move.
    const int opensBefore = Files().opens.load();
    ASSERT_EQ(tones->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking), kSoundOk);
    EXPECT_EQ(Files().opens.load(), opensBefore);
    EXPECT_EQ(m_events->UnregisterMemoryFSB("generated.fsb"), kSoundOk);
    EXPECT_EQ(m_events->UnregisterMemoryFSB("generated.fsb"), kSoundFileNotFound);
}

TEST_F(SoundSystemTest, DamagedSampleBanksLoadNothing)
{
    std::vector<uint8_t> bank = ReadGenerated("generated.fsb");
    SSampleBankDesc desc;
    std::string error;
    // Parsed only to learn where the audio of the last subsound lies. The table stays intact, so
    // the failure comes from decoding.
    ASSERT_EQ(ParseSampleBank(bank.data(), bank.size(), desc, error), kSoundOk);
    // The last subsound's audio is garbage; the first two are fine.
    std::fill_n(bank.begin() + desc.entries[2].offset, 64, uint8_t(0x5a));
    Files().Put("sound/generated.fsb", bank);
    Start();
    CSoundEventGroup* tones = LoadGenerated()->GetGroup("tones");
    EXPECT_EQ(tones->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking), kSoundFormat);
    EXPECT_NE(m_diagnostics.find("cannot load the samples of group \"tones\""), std::string::npos)
        << m_diagnostics;
    // Loading is all or nothing: the two good subsounds are given back as well, and the sample
    // memory returns to zero.
    EXPECT_FALSE(tones->IsLoaded(ESoundEventResource::Samples));
    EXPECT_EQ(m_events->GetSystemObject().GetMemoryUsed(ESoundMemory::SampleData), 0u);
}

TEST_F(SoundSystemTest, APoolTooSmallFailsTheLoadAndCallsBack)
{
    static int32_t failedSize = 0;
    // The variable is static because the callback captures nothing, so its value outlives a run
    // and is cleared each time.
    failedSize = 0;
    // 65536 bytes cannot hold the first sound, which needs 48000 frames times 2 bytes, 96000. The
    // callback receives the size that could not be met.
    std::vector<uint8_t> pool(64 * 1024);
    SSoundSystemSetup setup;
    setup.pool = pool.data();
    setup.poolSize = uint32_t(pool.size());
    Start(kSoundInitStreamFromUpdate, setup);
    m_events->GetSystemObject().SetCallback(
        [](int32_t type, intptr_t size, intptr_t, void*) {
            if (type == kSoundCallbackMemoryAllocationFailed)
                failedSize = int32_t(size);
            return 0;
        },
        nullptr);
    CSoundEventGroup* tones = LoadGenerated()->GetGroup("tones");
    EXPECT_EQ(tones->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking), kSoundMemory);
    EXPECT_EQ(failedSize, 48000 * 2) << "the sine's decoded samples";
    uint32_t current = 0;
    uint32_t peak = 0;
    m_events->GetSystemObject().GetMemoryStats(current, peak);
    // The refused request must not count towards the peak, which would otherwise pass the size of
    // the pool.
    EXPECT_LE(peak, pool.size());
}

// On the wall-clock output: the memory output services streams in the update.
TEST_F(SoundSystemTest, TheStreamingThreadReadsNothingWhileTheDiskIsBusy)
{
    Start(0, {}, ESoundOutput::Null);
    CSoundSystem& system = m_events->GetSystemObject();
    CSoundEventGroup* streams = LoadGenerated()->GetGroup("streams");
    // Set before the load is asked for; otherwise the thread could read before the disk counts as
    // busy.
    system.SetDiskBusy(true);
    const int readsBefore = Files().observedReads.load();
    ASSERT_EQ(streams->LoadEventData(ESoundEventResource::Streams, ESoundLoadMode::NonBlocking), kSoundOk);
    // Gives the thread time to do a read it should not do. The load itself was accepted; it just
    // cannot get any further.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Files().observedReads.load(), readsBefore);
    EXPECT_FALSE(streams->IsLoaded(ESoundEventResource::Streams));
    EXPECT_EQ(streams->FreeEventData(-1, false), kSoundNotReady) << "a stream is still opening";

    system.SetDiskBusy(false);
    // The thread opens the stream in its own time, so the test polls instead of expecting it at
    // once.
    EXPECT_TRUE(WaitUntil([&] { return streams->IsLoaded(ESoundEventResource::Streams); }));
    EXPECT_GT(Files().observedReads.load(), readsBefore);
    SSoundEventSystemInfo info;
    m_events->GetInfo(info);
    // An open stream is charged with its whole buffer, however much of it is filled.
    EXPECT_EQ(info.waveBanks.at(0).streamMemory, system.GetStreamBufferSize());
    EXPECT_EQ(streams->FreeEventData(-1, false), kSoundOk);
    m_events->GetInfo(info);
    EXPECT_EQ(info.waveBanks.at(0).streamMemory, 0u);
}

TEST_F(SoundSystemTest, AStreamFillsItsBufferWithTheChosenSubsound)
{
    Start(kSoundInitStreamFromUpdate);
    CSoundSystem& system = m_events->GetSystemObject();
    // The size has to be set before the stream is created for the stream to get a buffer of 4096
    // bytes.
    ASSERT_EQ(system.SetStreamBufferSize(4096, kSoundTimeUnitRawBytes), kSoundOk);
    EXPECT_EQ(system.SetStreamBufferSize(4096, 1), kSoundInvalidHandle) << "raw bytes only";
    CSoundStream* stream = nullptr;
    ASSERT_EQ(system.CreateStream("sound/generated.fsb", kSoundModeNonBlocking, &stream), kSoundOk);
    EXPECT_EQ(stream->GetOpenState(), ESoundOpenState::Opening) << "opened by the update";
    SSoundSubSoundInfo sub;
    EXPECT_EQ(stream->GetSubSound(2, sub), kSoundNotReady);

    // The first update opens the stream and reads the table, which makes the subsounds known. The
    // second one below fills the buffer.
    m_events->Update();
    ASSERT_EQ(stream->GetOpenState(), ESoundOpenState::Ready);
    int32_t count = 0;
    stream->GetNumSubSounds(count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(stream->GetSubSound(2, sub), kSoundOk);
    EXPECT_EQ(sub.name, "chirp");
    EXPECT_EQ(stream->GetSubSound(3, sub), kSoundInvalidHandle);
    // Asked for again after the failed request for subsound 3, so that subsound 2 is the chosen
    // one when the update fills the buffer.
    ASSERT_EQ(stream->GetSubSound(2, sub), kSoundOk);
    m_events->Update();
    EXPECT_EQ(stream->GetBufferedBytes(), 4096u);
    char head[4] = {};
    EXPECT_EQ(stream->ReadBuffered(head, 4), 4u);
    // The buffer holds the bytes as they are stored in the bank, from the start of the subsound's
    // own WAV file, and not decoded samples.
    EXPECT_EQ(std::string(head, 4), "RIFF");
    stream->Release();
}

TEST_F(SoundSystemTest, AStreamOnADamagedBankEndsInError)
{
    std::vector<uint8_t> bank = ReadGenerated("generated.fsb");
    bank[8] = 0xff; // subsound count past the data
    Files().Put("sound/bad.fsb", bank);
    Start(kSoundInitStreamFromUpdate);
    CSoundStream* stream = nullptr;
    // Without the non-blocking mode the stream is opened within the call, so the error comes back
    // directly and no stream is handed out.
    EXPECT_EQ(m_events->GetSystemObject().CreateStream("sound/bad.fsb", 0, &stream), kSoundFormat);
    EXPECT_EQ(stream, nullptr);
    EXPECT_NE(m_diagnostics.find("damaged sample bank \"sound/bad.fsb\""), std::string::npos)
        << m_diagnostics;
    EXPECT_EQ(m_events->GetSystemObject().CreateStream("sound/none.fsb", 0, &stream), kSoundFileNotFound);
}

TEST_F(SoundSystemTest, SettingsAreCheckedAndReadBack)
{
    SSoundSystemSetup setup;
    // Start is not used because it also runs Init, and the settings below have to be made before
    // that.
    ASSERT_EQ(CSoundEventSystem::Create(setup, m_events), kSoundOk);
    CSoundSystem& system = m_events->GetSystemObject();
    SSoundAdvancedSettings advanced;
    advanced.maxMpegCodecs = 32;
    // The structure goes both ways: the count that was set is kept, and those left unset are
    // filled in.
    ASSERT_EQ(system.SetAdvancedSettings(advanced), kSoundOk);
    EXPECT_EQ(advanced.maxMpegCodecs, 32);
    EXPECT_GT(advanced.maxPcmCodecs, 0) << "unset counts read back as the ones in use";
    // 0 and 8 lie just outside the accepted speaker modes.
    EXPECT_EQ(system.SetSpeakerMode(0), kSoundInvalidHandle);
    EXPECT_EQ(system.SetSpeakerMode(8), kSoundInvalidHandle);
    EXPECT_EQ(system.SetSpeakerMode(1), kSoundOk);
    EXPECT_EQ(system.SetGeometrySettings(0.0f), kSoundInvalidHandle);
    EXPECT_EQ(system.SetGeometrySettings(100.0f), kSoundOk);
    EXPECT_FLOAT_EQ(system.GetGeometryWorldSize(), 100.0f);
    EXPECT_EQ(system.SetSoftwareChannels(32), kSoundOk);
    EXPECT_EQ(system.SetDSPBufferSize(1024, 4), kSoundOk);
    // Only the open callback is set. An incomplete set is refused as a whole.
    SSoundFileCallbacks partial;
    partial.open = CMemoryFiles::Callbacks().open;
    EXPECT_EQ(system.SetFileSystem(partial, 2048), kSoundInvalidHandle);

    ASSERT_EQ(m_events->Init(64, kSoundInitStreamFromUpdate, nullptr), kSoundOk);
    int32_t channels = 0;
    int32_t rate = 0;
    m_events->GetOutputFormat(channels, rate);
    EXPECT_EQ(channels, 1) << "the mono speaker mode picks a mono mix";
    EXPECT_EQ(system.SetSpeakerMode(2), kSoundNotReady) << "fixed once the output runs";
    EXPECT_EQ(m_events->Init(0, 0, nullptr), kSoundInvalidHandle);
}

TEST_F(SoundSystemTest, TheNullOutputWritesExactlyTheTimePassedToTheWavFile)
{
    // Static so that the lambdas below can use it without a capture. The clock starts at 1000, so
    // only the steps added after Init may count, not its absolute value.
    static int64_t now = 0;
    now = 1000;
    STimeSource clock;
    clock.counter = [] { return now; };
    clock.timeMs = [] { return uint32_t(now); };
    clock.frequency = 1000;
    SetTimeSource(&clock);
    const std::string wav = testing::TempDir() + "sound-null-output-" + std::to_string(getpid()) + ".wav";
    setenv("TERVOK_SOUND_WAV", wav.c_str(), 1);

    SSoundSystemSetup setup;
    setup.output = ESoundOutput::Null;
    setup.diagnostic = [this](const char* text) { m_diagnostics += text; };
    ASSERT_EQ(CSoundEventSystem::Create(setup, m_events), kSoundOk);
    ASSERT_EQ(m_events->Init(64, kSoundInitStreamFromUpdate, nullptr), kSoundOk);
    // Two unequal steps, 250 and 260 ms, so that an output mixing a fixed amount for each update
    // would give a wrong length.
    now += 250;
    m_events->Update();
    now += 260;
    m_events->Update();
    // Released before the file is read, so that the WAV file is complete by then.
    m_events->Release();
    unsetenv("TERVOK_SOUND_WAV");
    SetTimeSource(nullptr);

    FILE* file = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(file, nullptr) << m_diagnostics;
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    std::remove(wav.c_str());
    SDecodedSound mix;
    std::string error;
    ASSERT_EQ(DecodeSound(bytes.data(), bytes.size(), mix, error), kSoundOk) << error;
    // 510 ms at 48000 Hz are 24480 frames. The match is exact, so no frame may be lost or added
    // between the two updates.
    EXPECT_EQ(mix.GetFrames(), 48000u * 510 / 1000);
    EXPECT_EQ(mix.channels, 2);
}

// A null output that keeps nothing mixes on its own clock, as a device does:
// a playing source moves on with no update asking; one that writes a WAV
// file mixes only what the updates hand it.
TEST(SoundNullOutputTest, MixesOnItsOwnUnlessItWritesAFile)
{
    const std::string wav = testing::TempDir() + "sound-null-own-mixer-" + std::to_string(getpid()) + ".wav";
    for (const bool writes : {false, true})
    {
        SCOPED_TRACE(writes ? "writing a WAV file" : "keeping nothing");
        // The variable is set only around Open, which picks the file name up. The first pass runs
        // without it and so keeps nothing.
        if (writes)
            setenv("TERVOK_SOUND_WAV", wav.c_str(), 1);
        std::string diagnostics;
        COpenALOutput output;
        ASSERT_EQ(output.Open(ESoundOutput::Null, kSoundSpeakerModeStereo,
                              [&](const char* text) { diagnostics += text; }),
                  kSoundOk)
            << diagnostics;
        unsetenv("TERVOK_SOUND_WAV");
        EXPECT_EQ(output.MixesAlone(), !writes);
        // The al calls below work on the current context, so this output's context has to be made
        // current first.
        output.MakeCurrent();
        // One second of mono at 48000 Hz. A step of 0.05 radians a sample gives a tone of about
        // 382 Hz, though only the playing position is checked here.
        std::vector<int16_t> tone(48000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(8000.0 * std::sin(double(i) * 0.05));
        ALuint buffer = 0;
        ALuint source = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), 48000);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcePlay(source);
        ALint offset = 0;
        // When a file is written the offset should stay at 0, so that pass waits the full two
        // seconds before it can tell.
        const bool moved = WaitUntil([&] {
            alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
            return offset > 0;
        });
        EXPECT_EQ(moved, !writes) << "offset " << offset;
        // The source goes first because OpenAL does not delete a buffer that is still attached to
        // a source.
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        output.Close();
    }
    std::remove(wav.c_str());
}
