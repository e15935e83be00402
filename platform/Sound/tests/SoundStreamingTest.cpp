/*
 * Checks that sound data is decoded and played correctly while its bytes are still arriving. The
 * decoder tests push WAV bytes in pieces and compare the samples with a decode of the whole file.
 * The event tests usually take an event from the generated project, run an update so that its
 * stream opens, start it and render. They then judge it by the rendered samples, the state flags
 * and the callbacks collected in m_calls. A streamed event whose stream is not open yet refuses to
 * start, so the order of these steps matters.
 */
#include "SoundPlaybackFixture.h"

#include "platform/Sound/SoundStreamDecoder.h"
#include "platform/Sound/SoundSystem.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

using namespace NPlatform;

namespace NSoundStreamingTest
{
// Builds a WAV file in memory from a repeating ramp. The frame count is cut to a whole number
// before it is multiplied by the channels, so 0.25 s at 22050 Hz gives 5512 frames and a stereo
// file never ends in half a frame.
std::vector<uint8_t> ToneWav(int32_t channels, double seconds)
{
    SDecodedSound sound;
    sound.channels = channels;
    sound.rate = 22050;
    sound.samples.resize(size_t(seconds * sound.rate) * size_t(channels));
    // The values stay between -1000 and 999 and step by 37, wrapping at the top. Neighbouring
    // samples differ, so lost, repeated or swapped samples show up in a comparison, also between
    // the two channels of a stereo file.
    for (size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = int16_t((i * 37) % 2000 - 1000);
    std::vector<uint8_t> bytes;
    EncodeWav(sound, bytes);
    return bytes;
}

// Feeds the bytes in pieces of `piece`, decoding what each allows.
std::vector<int16_t> DecodeInPieces(const std::vector<uint8_t>& bytes, size_t piece, bool& starvedOnTheWay)
{
    // The decoder is told the full size up front, which lets it tell bytes that are still to come
    // from the end of the data. A piece must be at least 1 byte, or the loop below would never
    // move on.
    CSoundStreamDecoder decoder(uint32_t(bytes.size()));
    std::vector<int16_t> samples;
    // Room for 512 frames of at most two channels. Decode counts in frames, so the number of
    // samples taken over is written times the channel count.
    std::vector<int16_t> out(512 * 2);
    starvedOnTheWay = false;
    for (size_t at = 0; at < bytes.size() || !decoder.IsFinished();)
    {
        if (at < bytes.size())
        {
            const size_t n = std::min(piece, bytes.size() - at);
            decoder.Append(bytes.data() + at, n);
            at += n;
        }
        uint32_t written = 0;
        std::string error;
        // Drain everything the new piece made decodable before the next one is added. A call that
        // writes no frames ends the round: the decoder is either finished or needs more bytes.
        do
        {
            EXPECT_EQ(decoder.Decode(out.data(), 512, written, error), kSoundOk) << error;
            samples.insert(samples.end(), out.begin(), out.begin() + written * decoder.GetChannels());
        } while (written > 0);
        // Only a wait with bytes still to be fed counts. After the last piece at equals the size,
        // so feeding the whole file at once reports no starving.
        starvedOnTheWay |= at < bytes.size() && !decoder.IsFinished();
        // With no bytes left another round could change nothing, and the loop condition would stay
        // true. Leave with a failure instead of looping forever.
        if (at >= bytes.size() && !decoder.IsFinished())
        {
            ADD_FAILURE() << "not finished with every byte there";
            break;
        }
    }
    // Behind the decoder nothing is kept.
    EXPECT_EQ(decoder.GetPendingBytes(), 0u);
    return samples;
}

TEST(SoundStreamDecoder, DecodesAsTheBytesArriveWhatTheWholeFileHolds)
{
    for (const int32_t channels : {1, 2})
    {
        const std::vector<uint8_t> wav = ToneWav(channels, 0.25);
        SDecodedSound whole;
        std::string error;
        ASSERT_EQ(DecodeSound(wav.data(), wav.size(), whole, error), kSoundOk);
        // Single bytes split the header at each possible place, and 333 is odd, so its pieces also
        // end in the middle of a 16-bit sample. The last size hands over the whole file at once.
        for (const size_t piece : {size_t(1), size_t(333), size_t(4096), wav.size()})
        {
            bool starved = false;
            EXPECT_EQ(DecodeInPieces(wav, piece, starved), whole.samples)
                << channels << " channel(s), pieces of " << piece;
            EXPECT_EQ(starved, piece < wav.size()) << piece;
        }
    }
}

TEST(SoundStreamDecoder, DataThatIsNoSoundFailsWithAReason)
{
    // 300 samples make 100 frames of three channels. The file is well formed, so it is the channel
    // count that gets it refused.
    std::vector<uint8_t> threeChannels;
    SDecodedSound sound;
    sound.channels = 3;
    sound.rate = 8000;
    sound.samples.assign(300, 0);
    EncodeWav(sound, threeChannels);
    std::vector<uint8_t> truncated = ToneWav(1, 0.1);
    truncated.resize(30); // inside the header
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"text", std::vector<uint8_t>(5000, 'x')},
        {"three channels", threeChannels},
        {"a cut header", truncated},
    };
    for (const auto& c : cases)
    {
        // The announced size equals the bytes appended, also for the cut header. The decoder
        // therefore has to report a format error at once and may not wait for more data.
        CSoundStreamDecoder decoder(uint32_t(c.bytes.size()));
        decoder.Append(c.bytes.data(), c.bytes.size());
        int16_t out[64];
        uint32_t written = 0;
        std::string error;
        EXPECT_EQ(decoder.Decode(out, 32, written, error), kSoundFormat) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(written, 0u) << c.what;
        EXPECT_TRUE(decoder.HasFailed()) << c.what;
    }
}

class SoundStreamingTest : public SoundPlaybackTest
{
protected:
    // Returns the first matching call in the order they were recorded, or null if there is none.
    // The result points into m_calls, so use it before that list is cleared or grows.
    const SSoundEventCall* Find(CSoundEvent* event, int32_t type) const
    {
        for (const SSoundEventCall& call : m_calls)
            if (call.event == event && call.type == type)
                return &call;
        return nullptr;
    }
    int Count(CSoundEvent* event, int32_t type) const
    {
        return int(std::count_if(m_calls.begin(), m_calls.end(), [&](const SSoundEventCall& c) {
            return c.event == event && c.type == type;
        }));
    }
    // The flags start at 0 and the result of GetState is not looked at, so a call that wrote
    // nothing would read as no flags set.
    static uint32_t State(CSoundEvent* event)
    {
        uint32_t state = 0;
        event->GetState(state);
        return state;
    }
};

// The chirp (200 to 2000 Hz over 1.5 s) from a stream of its own, heard on a
// source or timed virtually.
TEST_F(SoundStreamingTest, AStreamedEventOpensItsStreamThenPlaysItToTheEnd)
{
    // 32 audible channels put the chirp on a source, 0 leaves it virtual. Both passes must reach
    // the end at the same time, though only the first can be heard.
    for (const int32_t audible : {32, 0})
    {
        m_calls.clear();
        // Callback times are compared with the length of the chirp, so each pass has to count from
        // zero.
        m_clock = 0.0;
        Start(audible);
        CSoundEvent* chirp = Take("chirp_stream", "streams");
        EXPECT_EQ(State(chirp), kSoundEventStateLoading) << "its stream opens in the update";
        EXPECT_EQ(chirp->Start(), kSoundNotReady);
        m_events->Update();
        EXPECT_EQ(State(chirp), kSoundEventStateReady);
        ASSERT_EQ(chirp->Start(), kSoundOk);

        const std::vector<int16_t> early = Play(0.3);
        // The two parts cover 0 to 0.3 s and 0.3 to 0.6 s. If the sweep rises evenly, their
        // middles lie near 380 and 740 Hz, a ratio of about 1.9, well above the 1.5 asked for.
        const std::vector<int16_t> later = Play(0.3);
        if (audible > 0)
        {
            EXPECT_GT(ChannelRms(early, 0), 0.05);
            EXPECT_GT(Frequency(later, 0), 1.5 * Frequency(early, 0)) << "the chirp rises";
        }
        else
            EXPECT_LT(ChannelRms(early, 0), 0.001) << "virtual";
        EXPECT_EQ(State(chirp), kSoundEventStateReady | kSoundEventStatePlaying);
        // Brings the total to 1.8 s, past the 1.5 s of the chirp, so the finished callback has to
        // fall within this call.
        Play(1.2);
        const SSoundEventCall* finished = Find(chirp, kSoundEventCallbackFinished);
        ASSERT_NE(finished, nullptr) << audible;
        EXPECT_NEAR(finished->atSeconds, 1.5, 0.1) << audible;
        m_events.reset();
    }
}

// The noise (0.5 s) streamed and looping: heard through three lengths.
TEST_F(SoundStreamingTest, ALoopingStreamedEventPlaysItsStreamAgainAtItsEnd)
{
    Start();
    CSoundEvent* noise = Take("noise_stream", "streams");
    m_events->Update();
    ASSERT_EQ(noise->Start(), kSoundOk);
    // Fifteen steps of 0.1 s cover 1.5 s, three times the length of the noise. Each step is
    // measured alone, so a silent gap where the stream begins again is not averaged away.
    for (int step = 0; step < 15; ++step)
        EXPECT_GT(ChannelRms(Play(0.1), 0), 0.05) << "at " << step * 0.1 << " s";
    EXPECT_FALSE(Called(noise, kSoundEventCallbackFinished));
    EXPECT_TRUE(State(noise) & kSoundEventStatePlaying);
    noise->Stop(true);
    EXPECT_LT(ChannelRmsAfterDeclick(Play(0.02), 0), 0.001);
}

// Reads made off the thread that runs the test.
std::thread::id g_streamingTestThread;
// Atomic because the observer may run on a streaming thread while the test reads the count. The
// observer is a plain function, so what it needs is kept in globals, and the test sets both before
// attaching it.
std::atomic<int> g_readsOffTestThread{0};
int32_t CountReadOffTestThread(void*, void*, uint32_t, uint32_t*, void*)
{
    if (std::this_thread::get_id() != g_streamingTestThread)
        ++g_readsOffTestThread;
    return 0;
}

// The memory output's clock is the sound its caller renders, here far faster
// than the wall clock: a streaming thread would fall behind it and the chirp
// would open late or starve. The update feeds the stream even with the thread
// asked for, so every step of the chirp is heard.
TEST_F(SoundStreamingTest, OnTheMemoryOutputTheUpdateFeedsStreamsEvenWithTheThreadAskedFor)
{
    g_streamingTestThread = std::this_thread::get_id();
    g_readsOffTestThread = 0;
    Start(32, 0);
    // Attached before the event is taken, so the reads that open and feed its stream are all
    // counted.
    ASSERT_EQ(m_events->GetSystemObject().AttachFileSystem(&CountReadOffTestThread), kSoundOk);
    CSoundEvent* chirp = Take("chirp_stream", "streams");
    m_events->Update();
    ASSERT_EQ(chirp->Start(), kSoundOk) << "the update opened its stream";
    // Twelve steps end at 1.2 s, before the chirp does at 1.5 s, so a quiet step means that data
    // was missing.
    for (int step = 0; step < 12; ++step)
    {
        const std::vector<int16_t> part = Play(0.1);
        EXPECT_GT(ChannelRms(part, 0), 0.05) << "at " << step * 0.1 << " s";
    }
    EXPECT_EQ(g_readsOffTestThread.load(), 0);
}

TEST_F(SoundStreamingTest, AStreamWithoutDataStarvesSilentlyAndPlaysOnWhenDataComes)
{
    Start();
    CSoundSystem& system = m_events->GetSystemObject();
    // Set before the event opens its stream. The buffer is small so that it runs dry soon: at two
    // bytes a frame and 48000 frames a second, 4096 bytes last about 43 ms.
    ASSERT_EQ(system.SetStreamBufferSize(4096, kSoundTimeUnitRawBytes), kSoundOk);
    CSoundEvent* chirp = Take("chirp_stream", "streams");
    m_events->Update();
    ASSERT_EQ(chirp->Start(), kSoundOk);
    system.SetDiskBusy(true);
    Play(0.2);
    EXPECT_EQ(State(chirp) & kSoundEventStateStarving, 0u) << "before its first bytes it is late, not starving";
    system.SetDiskBusy(false);
    Play(0.1);
    // The stream has had its first bytes now. Playing 0.3 s with reads held back uses up more than
    // the small buffer holds, and this time the event counts as starving.
    system.SetDiskBusy(true);
    Play(0.3);
    EXPECT_EQ(State(chirp) & kSoundEventStateStarving, kSoundEventStateStarving);
    EXPECT_LT(ChannelRms(Play(0.2), 0), 0.001);
    EXPECT_FALSE(Called(chirp, kSoundEventCallbackFinished)) << "no time passes while it starves";

    system.SetDiskBusy(false);
    Play(0.1);
    EXPECT_EQ(State(chirp) & kSoundEventStateStarving, 0u);
    EXPECT_GT(ChannelRms(Play(0.3), 0), 0.05);
    // Outside the stalls the chirp gets 0.1 s before the second one and 0.1, 0.3 and 1.4 s after
    // it. That is 1.9 s, more than its 1.5 s even though its time stood still while it starved.
    Play(1.4);
    EXPECT_TRUE(Called(chirp, kSoundEventCallbackFinished));
}

// A headless run: the null output mixes the time its updates say passed,
// here a quarter of a second each, while the streaming thread reads. The
// looping noise from its group's loaded stream starts at once (no latency),
// is heard in every second of ten and never starves.
TEST_F(SoundStreamingTest, OnTheNullOutputAStreamPlaysThroughLongUpdatesWithoutStarving)
{
    // Static so that the lambdas below can use it without a capture, and atomic because other
    // threads may read the clock. At a frequency of 1000 one tick is a millisecond.
    static std::atomic<int64_t> now{0};
    now = 1000;
    STimeSource clock;
    clock.counter = [] { return now.load(); };
    clock.timeMs = [] { return uint32_t(now.load()); };
    clock.frequency = 1000;
    SetTimeSource(&clock);
    // Shards of this program run side by side: a file of its own each.
    const std::string wav = testing::TempDir() + "sound-null-stream-" + std::to_string(getpid()) + ".wav";
    ASSERT_EQ(setenv("TERVOK_SOUND_WAV", wav.c_str(), 1), 0);
    {
        SSoundSystemSetup setup;
        setup.output = ESoundOutput::Null;
        ASSERT_EQ(CSoundEventSystem::Create(setup, m_events), kSoundOk);
        CSoundSystem& system = m_events->GetSystemObject();
        system.SetFileSystem(CMemoryFiles::Callbacks(), 2048);
        ASSERT_EQ(system.SetStreamBufferSize(256 * 1024, kSoundTimeUnitRawBytes), kSoundOk);
        ASSERT_EQ(m_events->Init(64, 0, nullptr), kSoundOk);
        // The output has taken the file name by the time Init returns, so the variable can go and
        // later tests do not write a file by accident.
        unsetenv("TERVOK_SOUND_WAV");
        m_events->SetMediaPath("sound");
        CSoundProject* project = nullptr;
        ASSERT_EQ(m_events->Load("generated.sproj", &project), kSoundOk);
        m_project = project;
        CSoundEventGroup* streams = project->GetGroup("streams");
        ASSERT_EQ(streams->LoadEventData(ESoundEventResource::Streams, ESoundLoadMode::Blocking), kSoundOk);
        // Polls for at most 400 times 5 ms, two seconds. Running out of time is no failure here;
        // the ready check below reports it.
        for (int wait = 0; wait < 400 && !streams->IsLoaded(ESoundEventResource::Streams); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CSoundEvent* noise = Take("noise_stream", "streams");
        EXPECT_EQ(State(noise) & kSoundEventStateReady, kSoundEventStateReady) << "its table is known";
        ASSERT_EQ(noise->Start(), kSoundOk);
        // Forty steps of 250 ms make ten seconds of sound, while the sleeps add up to only 1.6 s.
        // The thread thus has about 40 ms of real time to supply each quarter second.
        for (int step = 0; step < 40; ++step)
        {
            // The thread reads in real time; the mix moves on by the clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            now += 250;
            m_events->Update();
            EXPECT_EQ(State(noise) & kSoundEventStateStarving, 0u) << "at " << step * 0.25 << " s";
        }
        EXPECT_TRUE(State(noise) & kSoundEventStatePlaying);
        m_events->Release();
    }
    SetTimeSource(nullptr);
    FILE* file = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // 4 MiB is ample: ten seconds of 16-bit stereo at 48000 Hz take about 1.9 MB. The vector is
    // then cut to the bytes really read.
    std::vector<uint8_t> bytes(4 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    std::remove(wav.c_str());
    SDecodedSound mix;
    std::string error;
    ASSERT_EQ(DecodeSound(bytes.data(), bytes.size(), mix, error), kSoundOk) << error;
    ASSERT_EQ(mix.channels, 2);
    // Samples of both channels lie in one row, so a second spans twice the rate. Nine of the ten
    // seconds are checked, which leaves slack at the end.
    const size_t second = size_t(mix.rate) * 2;
    ASSERT_GE(mix.samples.size(), 9 * second);
    for (size_t at = 0; at < 9; ++at)
    {
        const std::vector<int16_t> part(mix.samples.begin() + ptrdiff_t(at * second),
                                        mix.samples.begin() + ptrdiff_t((at + 1) * second));
        EXPECT_GT(ChannelRms(part, 0), 0.01) << "second " << at;
    }
}

// The lookup template asks for its sound as it starts: the sine, subsound 0
// of a stream the caller opened.
TEST_F(SoundStreamingTest, ALookupCopyPlaysTheSubsoundItIsHanded)
{
    Start();
    CSoundStream* stream = nullptr;
    ASSERT_EQ(m_events->GetSystemObject().CreateStream("sound/generated.fsb", kSoundModeNonBlocking, &stream),
              kSoundOk);
    // Opens the stream, so that GetSubSound can already answer when the callback below asks for
    // the sound.
    m_events->Update();
    m_answer = [&](SSoundDefinitionRequest& request) {
        SSoundSubSoundInfo info;
        ASSERT_EQ(stream->GetSubSound(0, info), kSoundOk);
        request.stream = stream;
        request.subsound = 0;
    };
    CSoundEvent* lookup = Take("lookup", "lookup");
    EXPECT_EQ(State(lookup), kSoundEventStateReady);
    ASSERT_EQ(lookup->Start(), kSoundOk);
    EXPECT_FALSE(Called(lookup, kSoundEventCallbackSoundDefCreate)) << "asked in the update";
    // Lets the event ask for its sound and begin, so that the measured part holds the steady 440
    // Hz sine.
    Play(0.1);
    const std::vector<int16_t> mix = Play(0.3);
    const SSoundEventCall* asked = Find(lookup, kSoundEventCallbackSoundDefCreate);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->name, "lookup");
    EXPECT_NEAR(Frequency(mix, 0), 440.0, 10.0);

    // The stream goes while the copy plays from it: the copy ends.
    stream->Release();
    Play(0.1);
    EXPECT_TRUE(Called(lookup, kSoundEventCallbackFinished));
    EXPECT_EQ(State(lookup) & kSoundEventStatePlaying, 0u);
}

TEST_F(SoundStreamingTest, ALookupCopyWithoutItsSoundWaitsAndAsksAgainOnEachStart)
{
    Start();
    CSoundEvent* unanswered = Take("lookup", "lookup");
    // No answer is set in this test, so the request brings no sound. The event stays silent but
    // keeps its playing flag.
    ASSERT_EQ(unanswered->Start(), kSoundOk);
    EXPECT_LT(ChannelRms(Play(0.2), 0), 0.001);
    EXPECT_EQ(State(unanswered) & kSoundEventStatePlaying, kSoundEventStatePlaying);
    // Starting it while it still waits makes it ask a second time, hence the count of 2.
    ASSERT_EQ(unanswered->Start(), kSoundOk);
    Play(0.05);
    EXPECT_EQ(Count(unanswered, kSoundEventCallbackSoundDefCreate), 2);

    // Nobody to ask: it stops.
    CSoundEvent* deaf = Take("lookup", "lookup");
    deaf->SetCallback(nullptr, nullptr);
    ASSERT_EQ(deaf->Start(), kSoundOk);
    Play(0.05);
    EXPECT_EQ(State(deaf) & kSoundEventStatePlaying, 0u);
}

TEST_F(SoundStreamingTest, AStreamedEventOnADamagedSubsoundEndsInError)
{
    // The chirp's bytes inside the bank turned to text once the samples are
    // in: the table still parses.
    Start();
    std::vector<uint8_t> bank = ReadGenerated("generated.fsb");
    SSampleBankDesc desc;
    std::string error;
    ASSERT_EQ(ParseSampleBank(bank.data(), bank.size(), desc, error), kSoundOk);
    // Subsound 2 is the chirp. Its offset and size come from the parsed table, and only that range
    // is overwritten, so the bank still opens.
    const SSampleBankEntry& chirpEntry = desc.entries[2];
    std::fill_n(bank.begin() + chirpEntry.offset, chirpEntry.size, uint8_t('x'));
    CMemoryFiles::Get().Put("sound/generated.fsb", bank);
    CSoundEvent* chirp = Take("chirp_stream", "streams");
    m_events->Update();
    // Opening read no more than the table, so the damage first shows when the audio is decoded
    // during Play.
    ASSERT_EQ(chirp->Start(), kSoundOk) << "its bytes are still coming";
    Play(0.5);
    EXPECT_TRUE(Called(chirp, kSoundEventCallbackFinished));
    // Compared as a whole, not masked: the ready and playing flags must be gone too. The next
    // start then hands back the format error.
    EXPECT_EQ(State(chirp), kSoundEventStateError);
    EXPECT_EQ(chirp->Start(), kSoundFormat);
}
} // namespace NSoundStreamingTest
