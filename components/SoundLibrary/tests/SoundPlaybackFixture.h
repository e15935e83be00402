/*
 * Gives tests a whole sound system whose output lands in memory, so they can measure its samples
 * without a sound device. The constructor writes a sample bank and a sound project into a
 * temporary folder; Start then writes a project file that points at them, makes the system the
 * process-wide one, loads the bank and faces the listener along +z. Start has to come before
 * Sound, Instance or Play, which use the core or the bank it sets. Play moves time on, and the RMS
 * helpers turn the interleaved stereo it returns into levels.
 */
#pragma once
// A designer core on the memory output over a small project of its own, and
// what tests need to hear its mix.
#include "SoundProjectFixture.h"

#include "Designer/FMODdesigner_Sound.h"
#include "Designer/FMODdesigner_SoundBank.h"
#include "Designer/FMODdesigner_SoundInstance.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundSystem.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundEventSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace NSoundTest
{
constexpr int32_t kPlaybackRate = 48000;

inline std::string BytesAsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A 440 Hz sine of the given length, as a whole WAV file.
inline NPlatform::SSampleBankSource SineSource(const char* name, double seconds)
{
    NPlatform::SDecodedSound tone;
    // One channel, because OpenAL places only mono buffers in space. At 1 s the sine holds 440
    // whole cycles, so it can loop without a jump at the seam.
    tone.channels = 1;
    tone.rate = kPlaybackRate;
    tone.samples.resize(size_t(seconds * kPlaybackRate));
    for (size_t i = 0; i < tone.samples.size(); ++i)
        tone.samples[i] = int16_t(16000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / kPlaybackRate));
    NPlatform::SSampleBankSource source;
    source.name = name;
    NPlatform::EncodeWav(tone, source.encoded);
    return source;
}

// Group "play": "tone" (3D, looping, six parameters; the last one's curve
// takes the level from 1 at 0 to silence at 1), "blip" (2D, 0.3 s, a sync point
// "mark" at 100 ms) and "fading" (the tone, fading out over 500 ms). Reverb
// preset 0 "hall" rings long.
inline NPlatform::SSoundProjectDesc PlaybackProject()
{
    NPlatform::SSoundProjectDesc project;
    project.name = "play";
    project.sampleBanks = {"play.fsb"};
    NPlatform::SSoundEventDesc tone;
    tone.name = "tone";
    tone.is3D = true;
    tone.looping = true;
    tone.maxPlaybacks = 8;
    tone.memoryBytes = 1024;
    tone.minDistance = 1.0f;
    tone.maxDistance = 200.0f;
    // The bank index, then the sample index within it: 0 is the 1 s sine and 1 the 0.3 s one, in
    // the order the constructor passes them to WriteSampleBank.
    tone.samples.push_back({0, 0});
    for (int i = 0; i < 6; ++i)
    {
        NPlatform::SSoundParameterDesc parameter;
        parameter.name = "p" + std::to_string(i);
        parameter.maximum = 1.0f;
        if (i == 5)
            parameter.volumeCurve = {{0.0f, 1.0f}, {1.0f, 0.0f}};
        tone.parameters.push_back(parameter);
    }
    NPlatform::SSoundEventDesc blip;
    blip.name = "blip";
    blip.samples.push_back({0, 1});
    blip.syncPoints = {{"mark", 100}};
    blip.maxPlaybacks = 4;
    // Copied after the parameter loop, so that it has all six parameters as well.
    NPlatform::SSoundEventDesc fading = tone;
    fading.name = "fading";
    fading.fadeOutMs = 500;
    project.groups.push_back({"play", {tone, blip, fading}});
    NPlatform::SSoundReverbPresetDesc hall;
    hall.name = "hall";
    hall.properties.decayTime = 3.0f;
    hall.properties.lateReverbGain = 3.0f;
    project.reverbs = {hall};
    return project;
}

inline std::unique_ptr<NSoundLibrary::CSoundSystemCore> MakeMemoryDesignerCore()
{
    NPlatform::SSoundSystemSetup setup;
    setup.output = NPlatform::ESoundOutput::Memory;
    return std::make_unique<NSoundLibrary::CFMODdesigner_SoundSystem>(setup);
}
} // namespace NSoundTest

// The process-wide core is the designer core, so that the helpers reaching
// it (the listener's distance, banks by id) find this one.
class SoundPlayback : public ::testing::Test
{
protected:
    static constexpr int32_t kPlayBank = 0;

    SoundPlayback()
    {
        using namespace NSoundTest;
        m_folder.Write("sound/play.fsb", BytesAsText(NPlatform::WriteSampleBank(
                                             {SineSource("sine", 1.0), SineSource("short", 0.3)})));
        m_folder.Write("sound/play.sproj", BytesAsText(NPlatform::WriteSoundProject(PlaybackProject())));
    }
    ~SoundPlayback() override
    {
        // The bank is let go before the system it came from. The log mask is static state, so it
        // is put back for the tests that follow.
        m_bank.reset();
        m_system.reset();
        NSoundLibrary::CSoundSystemCore::ResetLogMask();
    }

    // Returns void because GoogleTest's ASSERT macros need a function that does.
    void Start()
    {
        using namespace NSoundTest;
        CPropertyContainer root;
        CPropertyContainer& project = root.CreateChild(Key("kolvenard_sound_project"));
        project.SetString(Key("type"), "FMOD");
        project.SetString(Key("media_path"), "sound");
        // Tests count exact warning and info lines in the diagnostics, so those levels have to be
        // on.
        for (const char* level : {"print_errors", "print_warnings", "print_info"})
            project.SetInt(Key(level), 1);
        AddMixers(project, {{0, -2, "master"}});
        CPropertyContainer& fmod = project.CreateChild(Key("FMOD"));
        fmod.SetInt(Key("streamer_thread"), 0);
        fmod.SetString(Key("axis"), "LHS");
        CPropertyContainer& entry = fmod.CreateChild(Key("projects")).CreateChild(Key("play"));
        entry.SetInt(Key("id"), 0);
        entry.SetString(Key("name"), "play.sproj");
        fmod.CreateChild(Key("fsb_files")).CreateChild(Key("bank")).SetString(Key("name"), "play.fsb");
        CPropertyContainer& bank = fmod.CreateChild(Key("soundbanks")).CreateChild(Key("play"));
        // These ids tie the pieces together: project_id 0 is the entry above, group 0 is "play" in
        // PlaybackProject, and kPlayBank is what GetSoundBank is asked for below.
        bank.SetInt(Key("uid"), kPlayBank);
        bank.SetInt(Key("project_id"), 0);
        bank.SetInt(Key("eventgroup_id"), 0);
        bank.SetString(Key("eventgroup_name"), "play");
        bank.CreateChild(Key("samplebanks")).SetString(Key("first"), "play.fsb");
        const std::string path = m_folder / "project.bin";
        ASSERT_TRUE(WriteProject(path, root));
        m_system = std::make_unique<NSoundLibrary::CSoundSystem>(&MakeMemoryDesignerCore);
        NSoundLibrary::CSoundSystem::SetInstance(m_system.get());
        // The cast is unchecked and holds because MakeMemoryDesignerCore makes a core of this
        // type. SetInstance has to come first, so that the core found here is the one made for
        // this system.
        m_core = static_cast<NSoundLibrary::CFMODdesigner_SoundSystem*>(
            NSoundLibrary::CSoundSystemCore::GetInstance());
        m_core->LoadProject(path);
        ASSERT_EQ(m_core->GetState(), 2) << m_diagnostics.Text();
        m_bank = std::dynamic_pointer_cast<NSoundLibrary::CFMODdesigner_SoundBank>(
            m_core->GetSoundBank(kPlayBank).lock());
        ASSERT_NE(m_bank, nullptr);
        m_bank->Load(NSoundLibrary::E_LOAD_ALL, {}, {});
        ASSERT_EQ(m_bank->GetLoadState(), NSoundLibrary::E_STATE_ALL_LOADED) << m_diagnostics.Text();
        NSoundLibrary::IListener* listener = m_core->GetListenerPointer();
        ASSERT_NE(listener, nullptr);
        listener->SetOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    }

    std::shared_ptr<NSoundLibrary::CFMODdesigner_Sound> Sound(const char* name)
    {
        return std::dynamic_pointer_cast<NSoundLibrary::CFMODdesigner_Sound>(
            m_bank->GetSoundByName(name, {}).lock());
    }

    std::shared_ptr<NSoundLibrary::CFMODdesigner_SoundInstance>
    Instance(const char* name, const std::shared_ptr<NSoundLibrary::IMixer>& mixer = nullptr)
    {
        const auto sound = Sound(name);
        return sound ? std::dynamic_pointer_cast<NSoundLibrary::CFMODdesigner_SoundInstance>(
                           sound->CreateInstance(mixer))
                     : nullptr;
    }

    // Core updates and mixes in 20 ms frames, as the game's frames would.
    std::vector<int16_t> Play(double seconds)
    {
        constexpr uint32_t kStep = 960;
        std::vector<int16_t> mix;
        // Rounds up to whole steps: Play(0.05) runs three and returns 60 ms, or 5760 values. The
        // 1e-9 keeps rounding in the summed time from causing an extra step.
        for (double done = 0.0; done < seconds - 1e-9; done += double(kStep) / NSoundTest::kPlaybackRate)
        {
            // Updating before rendering lets what a test has just asked for take effect in the
            // block rendered next.
            m_core->Update(float(kStep) / NSoundTest::kPlaybackRate);
            std::vector<int16_t> part(kStep * 2);
            m_core->GetEventSystem()->Render(part.data(), kStep);
            // Advanced last, so a callback made during the update or the render sees the time at
            // which the step began.
            m_clock += double(kStep) / NSoundTest::kPlaybackRate;
            mix.insert(mix.end(), part.begin(), part.end());
        }
        return mix;
    }

    static double ChannelRms(const std::vector<int16_t>& mix, int channel)
    {
        double sum = 0.0;
        for (size_t i = size_t(channel); i < mix.size(); i += 2)
            sum += double(mix[i]) * mix[i];
        // Divides by the frames of one channel and scales full range to 1. A sine with a peak of
        // 16000 gives 16000 / 1.414 / 32768, about 0.35.
        return mix.empty() ? 0.0 : std::sqrt(sum / double(mix.size() / 2)) / 32768.0;
    }
    static double Rms(const std::vector<int16_t>& mix)
    {
        return (ChannelRms(mix, 0) + ChannelRms(mix, 1)) / 2;
    }
    // A block's level once OpenAL's few milliseconds of de-click after a
    // stop are past.
    static double RmsAfterDeclick(const std::vector<int16_t>& mix)
    {
        constexpr size_t kDeclickFrames = 128;
        // 128 frames are about 2.7 ms and, with two channels, 256 values. One step of 960 frames
        // leaves 832 to measure. A mix of 128 frames or fewer gives 0, which a check for silence
        // would pass, so callers need to hand in more.
        return mix.size() <= 2 * kDeclickFrames
                   ? 0.0
                   : Rms(std::vector<int16_t>(mix.begin() + 2 * kDeclickFrames, mix.end()));
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    std::unique_ptr<NSoundLibrary::CSoundSystem> m_system;
    // Null until Start sets it; a plain pointer, so it does not keep the core alive.
    NSoundLibrary::CFMODdesigner_SoundSystem* m_core = nullptr;
    std::shared_ptr<NSoundLibrary::CFMODdesigner_SoundBank> m_bank;
    double m_clock = 0.0;
};
