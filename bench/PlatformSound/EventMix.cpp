// 64 playing events mixed through the loopback device for one second of sound,
// against OpenAL Soft alone playing the same sound on 64 sources.
#include "platform/Sound/SoundEventSystem.h"
#include "platform/Sound/SoundOutput.h"
#include "platform/Sound/SoundResult.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace NPlatform;

namespace
{
constexpr int kEvents = 64;
constexpr uint32_t kStep = 960; // 20 ms frames
// One timed iteration is 48000 / 960 = 50 rendered blocks. The step must divide the second
// exactly, or the loops would render more than one second.
constexpr uint32_t kSecond = 48000;

SDecodedSound MixBenchTone()
{
    SDecodedSound tone;
    tone.channels = 1;
    tone.rate = 48000;
    tone.samples.resize(48000);
    // 330 whole periods fit into the 48000 samples, so the end meets the start and the looped tone
    // has no jump. The peak of 8000 is about a quarter of the 16-bit range.
    for (size_t i = 0; i < tone.samples.size(); ++i)
        tone.samples[i] = int16_t(8000.0 * std::sin(2.0 * std::numbers::pi * 330.0 * double(i) / 48000.0));
    return tone;
}

std::vector<uint8_t> MixBenchBank()
{
    SSampleBankSource source;
    source.name = "tone";
    EncodeWav(MixBenchTone(), source.encoded);
    return WriteSampleBank({source});
}

std::vector<uint8_t> MixBenchProject()
{
    SSoundProjectDesc project;
    project.name = "bench";
    // This is the name under which BM_LayerEvents registers the bank in memory; the two must
    // agree.
    project.sampleBanks = {"bench.fsb"};
    SSoundEventDesc event;
    event.name = "tone";
    event.is3D = true;
    event.looping = true;
    // All 64 playing instances come from this one event, so its playback limit has to be at least
    // kEvents. The distance limit of 200 lies far beyond the farthest instance, about 9 away.
    event.maxPlaybacks = kEvents;
    event.maxDistance = 200.0f;
    event.samples = {{0, 0}};
    project.groups = {{"bench", {event}}};
    return WriteSoundProject(project);
}

// The project comes through the file callbacks from memory.
std::vector<uint8_t>& MixBenchProjectBytes()
{
    static std::vector<uint8_t> bytes = MixBenchProject();
    return bytes;
}

// One file is open at a time here: its handle is its read position.
size_t g_mixBenchPosition = 0;

int32_t MixBenchOpen(const char*, uint32_t* size, void** handle, void** userData)
{
    *size = uint32_t(MixBenchProjectBytes().size());
    // Each open starts from the beginning. The benchmark runs once per argument and loads the
    // project each time, so a position left by the previous run would spoil the next load.
    g_mixBenchPosition = 0;
    *handle = &g_mixBenchPosition;
    *userData = nullptr;
    return kSoundOk;
}
int32_t MixBenchClose(void*, void*) { return kSoundOk; }
int32_t MixBenchRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    size_t& pos = *static_cast<size_t*>(handle);
    const auto& bytes = MixBenchProjectBytes();
    // A request past the end is cut to what is left and reported as end of file. With 3000 bytes,
    // two reads of 2048 give 2048 with kSoundOk, then 952 with kSoundFileEof.
    const size_t n = std::min<size_t>(size, bytes.size() - pos);
    std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    *bytesRead = uint32_t(n);
    return n == size ? kSoundOk : kSoundFileEof;
}
int32_t MixBenchSeek(void* handle, uint32_t position, void*)
{
    *static_cast<size_t*>(handle) = position;
    return kSoundOk;
}

void BM_LayerEvents(benchmark::State& state)
{
    // Registration passes just a pointer to these bytes. Declared before events, the bank is
    // destroyed after it and outlives the system using it.
    const std::vector<uint8_t> bank = MixBenchBank();
    SSoundSystemSetup setup;
    setup.output = ESoundOutput::Memory;
    std::unique_ptr<CSoundEventSystem> events;
    CSoundEventSystem::Create(setup, events);
    events->GetSystemObject().SetFileSystem({&MixBenchOpen, &MixBenchClose, &MixBenchRead, &MixBenchSeek},
                                            2048);
    // The argument sets the number of software channels before Init. At 32 there are half as many
    // channels as started events; at 64 there is one for each.
    events->GetSystemObject().SetSoftwareChannels(int32_t(state.range(0)));
    events->Init(kEvents, kSoundInitStreamFromUpdate, nullptr);
    events->RegisterMemoryFSB("bench.fsb", bank.data(), uint32_t(bank.size()));
    CSoundProject* project = nullptr;
    if (events->Load("bench.sproj", &project) != kSoundOk)
    {
        state.SkipWithError("project did not load");
        return;
    }
    CSoundEventGroup* group = project->GetGroup(0);
    // The samples are loaded with a blocking call before the events are fetched and started, so
    // loading stays out of the timed loop.
    group->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking);
    for (int i = 0; i < kEvents; ++i)
    {
        CSoundEvent* event = nullptr;
        group->GetEventByIndex(0, kSoundEventModeNonBlocking, &event);
        // Events stand on an 8 by 8 grid, x from -4 to 3 and z from 1 to 8: event 10 is at (-2, 0,
        // 2).
        const float position[3] = {float(i % 8) - 4.0f, 0.0f, float(i / 8) + 1.0f};
        event->Set3DAttributes(position, nullptr);
        event->Start();
    }
    // Room for 960 stereo frames, two samples each.
    std::vector<int16_t> mix(kStep * 2);
    for (auto _ : state)
    {
        for (uint32_t done = 0; done < kSecond; done += kStep)
        {
            events->Update();
            events->Render(mix.data(), kStep);
        }
        benchmark::DoNotOptimize(mix.data());
    }
}
BENCHMARK(BM_LayerEvents)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_OpenALAlone(benchmark::State& state)
{
    COpenALOutput output;
    // Opening comes first because the al calls below need a current context.
    output.Open(ESoundOutput::Memory, 2, [](const char*) {});
    const SDecodedSound tone = MixBenchTone();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.samples.data(), ALsizei(tone.samples.size() * 2), tone.rate);
    ALuint sources[kEvents];
    alGenSources(kEvents, sources);
    for (int i = 0; i < kEvents; ++i)
    {
        alSourcei(sources[i], AL_BUFFER, ALint(buffer));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        // The same grid with z negated, since OpenAL's default listener looks along negative z.
        // Source 10 is at (-2, 0, -2), in front of the listener.
        alSource3f(sources[i], AL_POSITION, float(i % 8) - 4.0f, 0.0f, -(float(i / 8) + 1.0f));
        alSourcePlay(sources[i]);
    }
    std::vector<int16_t> mix(kStep * 2);
    for (auto _ : state)
    {
        for (uint32_t done = 0; done < kSecond; done += kStep)
            output.Render(mix.data(), kStep);
        benchmark::DoNotOptimize(mix.data());
    }
    // Sources go first: OpenAL refuses to delete a buffer that is still attached to a source.
    alDeleteSources(kEvents, sources);
    alDeleteBuffers(1, &buffer);
}
BENCHMARK(BM_OpenALAlone)->Unit(benchmark::kMillisecond);
} // namespace
