/*
 * Runs the event system on the Memory output, where sound is mixed only when a test asks for it,
 * so levels, pitch and callback times can be measured from the mix. SetUp places the generated
 * project and bank in memory files; a test then calls Start, gets events from Take and moves time
 * on with Play. Record notes the callbacks of those events with the clock that Play advances. The
 * measuring helpers take the interleaved stereo mix and a channel, 0 for left and 1 for right.
 */
#pragma once
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>

using namespace NPlatform;

struct SSoundEventCall
{
    CSoundEvent* event;
    int32_t type;
    std::string name;
    intptr_t position;
    // The value of m_clock when the call came in. It moves in steps of 20 ms, so times are no
    // finer than that.
    double atSeconds;
};

// Outside the anonymous namespace: the generated test classes derive from it.
class SoundPlaybackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The memory files are shared through Get(), so files a previous test put there are
        // cleared first.
        CMemoryFiles::Get().Reset();
        CMemoryFiles::Get().Put("sound/generated.sproj", ReadGenerated("generated.sproj"));
        CMemoryFiles::Get().Put("sound/generated.fsb", ReadGenerated("generated.fsb"));
    }

    // Called by the tests and not by SetUp, because the channel count and flags differ between
    // them. With the default flags Update services the streams, so no streaming thread adds its
    // own timing. File access and channel count are set before Init, and the media path before
    // Load.
    void Start(int32_t audibleChannels = 32, uint32_t flags = kSoundInitStreamFromUpdate)
    {
        SSoundSystemSetup setup;
        setup.output = ESoundOutput::Memory;
        setup.diagnostic = [this](const char* text) {
            std::lock_guard guard(m_diagnosticLock);
            m_diagnostics += text;
        };
        ASSERT_EQ(CSoundEventSystem::Create(setup, m_events), kSoundOk);
        CSoundSystem& system = m_events->GetSystemObject();
        system.SetFileSystem(CMemoryFiles::Callbacks(), 2048);
        ASSERT_EQ(system.SetSoftwareChannels(audibleChannels), kSoundOk);
        ASSERT_EQ(m_events->Init(64, flags, nullptr), kSoundOk);
        m_events->SetMediaPath("sound");
        CSoundProject* project = nullptr;
        ASSERT_EQ(m_events->Load("generated.sproj", &project), kSoundOk);
        m_project = project;
        m_tones = project->GetGroup("tones");
        ASSERT_EQ(m_tones->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking), kSoundOk);
        // The listener faces +z with y up; in the left-handed default +x is then on the right.
        const float forward[3] = {0.0f, 0.0f, 1.0f};
        const float up[3] = {0.0f, 1.0f, 0.0f};
        m_events->Set3DListenerAttributes(nullptr, nullptr, forward, up);
    }

    CSoundEvent* Take(const char* name, const char* group = "tones")
    {
        CSoundEventGroup* events = m_project->GetGroup(group);
        int32_t index = -1;
        // ASSERT macros need a void function, so a failure is only noted here and the caller may
        // get null.
        EXPECT_EQ(events->FindEvent(name, index), kSoundOk);
        CSoundEvent* event = nullptr;
        EXPECT_EQ(events->GetEventByIndex(index, kSoundEventModeNonBlocking, &event), kSoundOk);
        if (event)
            event->SetCallback(&SoundPlaybackTest::Record, this);
        return event;
    }

    // Renders in update-sized steps, as the game's frames would.
    std::vector<int16_t> Play(double seconds)
    {
        constexpr uint32_t kStep = 960; // 20 ms
        std::vector<int16_t> mix;
        // Sums of 0.02 can end a hair below the target, and the small margin prevents an extra
        // step: 0.2 s is 10 steps. Times that are no multiple of 20 ms round up, so 0.15 s renders
        // 0.16 s.
        for (double done = 0.0; done < seconds - 1e-9; done += double(kStep) / 48000)
        {
            // Update comes before Render so that what the test has just changed is applied to this
            // block.
            m_events->Update();
            std::vector<int16_t> part(kStep * 2);
            m_events->Render(part.data(), kStep);
            m_clock += double(kStep) / 48000;
            mix.insert(mix.end(), part.begin(), part.end());
        }
        // One more Update lets the event system act on the last block, so states and callbacks are
        // current when the test looks.
        m_events->Update();
        return mix;
    }

    // Root mean square of one channel, scaled so that full scale is 1; a full-scale sine gives
    // about 0.707. The mix must not be empty, as the sum is divided by its frame count.
    static double ChannelRms(const std::vector<int16_t>& mix, int channel)
    {
        double sum = 0.0;
        for (size_t i = size_t(channel); i < mix.size(); i += 2)
            sum += double(mix[i]) * mix[i];
        return std::sqrt(sum / double(mix.size() / 2)) / 32768.0;
    }

    // A block's level once OpenAL's few milliseconds of de-click after a
    // stop are past.
    static double ChannelRmsAfterDeclick(const std::vector<int16_t>& mix, int channel)
    {
        constexpr size_t kDeclickFrames = 128;
        if (mix.size() <= 2 * kDeclickFrames)
            return 0.0;
        // 128 frames are about 2.7 ms. Skipping two samples per frame keeps left and right in
        // their places.
        return ChannelRms(std::vector<int16_t>(mix.begin() + 2 * kDeclickFrames, mix.end()), channel);
    }

    // Frequency from the rising crossings of one channel, with a margin
    // around zero so that the output's dither adds none.
    static double Frequency(const std::vector<int16_t>& mix, int channel)
    {
        constexpr int16_t kMargin = 50;
        int crossings = 0;
        bool below = false;
        for (size_t i = size_t(channel); i < mix.size(); i += 2)
        {
            if (mix[i] < -kMargin)
                below = true;
            else if (mix[i] > kMargin && below)
            {
                ++crossings;
                below = false;
            }
        }
        // Crossings divided by seconds: 176 of them in 0.4 s make 440 Hz. One crossing more or
        // less shifts that result by 2.5 Hz.
        return crossings / (double(mix.size() / 2) / 48000.0);
    }

    static int32_t Record(CSoundEvent* event, int32_t type, intptr_t param1, intptr_t param2, void* self)
    {
        auto& test = *static_cast<SoundPlaybackTest*>(self);
        // The second argument of this callback points to the request, which m_answer can fill in
        // before the callback returns.
        if (type == kSoundEventCallbackSoundDefCreate && test.m_answer)
            test.m_answer(*reinterpret_cast<SSoundDefinitionRequest*>(param2));
        // The first argument is a text only for these two types; for others it must not be read as
        // a pointer.
        const bool named = type == kSoundEventCallbackSyncPoint || type == kSoundEventCallbackSoundDefCreate;
        const char* name = named ? reinterpret_cast<const char*>(param1) : "";
        test.m_calls.push_back({event, type, name, param2, test.m_clock});
        return 0;
    }

    // Searches all calls kept since m_calls was last cleared, so an earlier playback of the same
    // event counts too.
    bool Called(CSoundEvent* event, int32_t type) const
    {
        for (const SSoundEventCall& call : m_calls)
            if (call.event == event && call.type == type)
                return true;
        return false;
    }

    // Every diagnostic of the layer, one line after the other.
    std::string Diagnostics()
    {
        std::lock_guard guard(m_diagnosticLock);
        return m_diagnostics;
    }

    // This lock and the text below are declared before m_events, and so outlive it: the diagnostic
    // function uses both, and a line may still arrive while the event system is being destroyed.
    std::mutex m_diagnosticLock;
    std::string m_diagnostics;
    std::unique_ptr<CSoundEventSystem> m_events;
    // Got from m_events and not deleted here. Start sets both pointers again, so do not carry them
    // across an m_events.reset().
    CSoundProject* m_project = nullptr;
    CSoundEventGroup* m_tones = nullptr;
    std::vector<SSoundEventCall> m_calls;
    // Answers a lookup copy's request for its sound.
    std::function<void(NPlatform::SSoundDefinitionRequest&)> m_answer;
    double m_clock = 0.0;
};
