/*
 * Runs the game's sound system with output to memory and measures what comes out. Each probe
 * builds a session, starts the game's module groups, waits for the banks it needs and then
 * alternates an update of fixed length with a render of the same length, so time follows the frame
 * count and not the wall clock. One probe records a single sound, one walks a listener past zones
 * and water, and one times the first audible sample of a thunder. The session registers global
 * instances, so sessions must not overlap.
 */
#include "SoundProbe.h"

#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "SampleData.h"
#include "SoundLibrary/EnvironmentWaterSounds.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/System/AsyncIo.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <memory>

namespace NSoundProbe
{
namespace
{
// Handed to the sound system as its core factory. With memory output the probes pull the mix
// themselves through Render.
std::unique_ptr<NSoundLibrary::CSoundSystemCore> MakeProbeCore()
{
    NPlatform::SSoundSystemSetup setup;
    setup.output = NPlatform::ESoundOutput::Memory;
    return std::make_unique<NSoundLibrary::CFMODdesigner_SoundSystem>(setup);
}

// RMS of one channel relative to full scale. The mix is interleaved, so the loop starts at the
// channel's number and steps by the channel count; in stereo, channel 1 reads values 1, 3, 5. An
// empty mix gives 0.
double ChannelLevel(const SProbeResult& result, int32_t channel)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = size_t(channel); i < result.mix.size(); i += size_t(result.channels), ++count)
        sum += double(result.mix[i]) * result.mix[i];
    return count ? std::sqrt(sum / double(count)) / 32768.0 : 0.0;
}

// With a margin around zero so that dither adds no crossings.
double ChannelFrequency(const SProbeResult& result, int32_t channel)
{
    // A cycle counts when the signal has been below -20 and then rises above 20; values in between
    // change nothing. A signal that stays within the margin therefore reads 0 Hz.
    constexpr int16_t kMargin = 20;
    int crossings = 0;
    bool below = false;
    size_t count = 0;
    for (size_t i = size_t(channel); i < result.mix.size(); i += size_t(result.channels), ++count)
    {
        if (result.mix[i] < -kMargin)
            below = true;
        else if (result.mix[i] > kMargin && below)
        {
            ++crossings;
            below = false;
        }
    }
    // Crossings per second of mix. The first rise has no dip before it and is not counted, so 1 s
    // of a 440 Hz sine starting at zero gives 439.
    return count ? crossings / (double(count) / result.rate) : 0.0;
}

// The sound system of the run, torn down in the order the game uses.
class CProbeSession
{
public:
    // The path manager is registered with its root directory before the sound system is created,
    // so that paths can be resolved from the start.
    explicit CProbeSession(const std::string& folder)
    {
        CPathManager::SetInstance(&m_paths);
        m_paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder + "/");
        m_system = std::make_unique<NSoundLibrary::CSoundSystem>(&MakeProbeCore);
        NSoundLibrary::CSoundSystem::SetInstance(m_system.get());
    }
    ~CProbeSession()
    {
        // The system goes first, while the path manager and the streamer still exist. Only then
        // are the queues cleared, which also removes requests made during its teardown, so none
        // stay in the shared streamer for a later session.
        m_system.reset();
        CResourceStreamer::GetInstance()->ClearQueues();
    }
    // The global instances point at this object's members, so a copy could not stand in for it.
    CProbeSession(const CProbeSession&) = delete;
    CProbeSession& operator=(const CProbeSession&) = delete;

    NSoundLibrary::CSoundSystem& System() { return *m_system; }

private:
    // Declared before the system so that it is destroyed after it.
    CPathManager m_paths;
    std::unique_ptr<NSoundLibrary::CSoundSystem> m_system;
};

// Polls until the bank's samples or the whole bank are loaded, driving the streamer and the core
// by hand because no game loop runs here. It gives up after 5000 rounds of about 1 ms, roughly 5
// s. The caller must have checked that bank is not null.
bool WaitForBank(const std::shared_ptr<NSoundLibrary::ISoundBank>& bank)
{
    for (int step = 0; step < 5000; ++step)
    {
        const int32_t state = bank->GetLoadState();
        if (state == NSoundLibrary::E_STATE_ALL_LOADED || state == NSoundLibrary::E_STATE_SAMPLES_LOADED)
            return true;
        CResourceStreamer::GetInstance()->Update();
        // A zero time step handles finished loads without moving the sound clock on.
        NSoundLibrary::CSoundSystemCore::GetInstance()->Update(0.0f);
        // The finished reads complete during the alertable sleep.
        NPlatform::SleepEx(1, true);
    }
    return false;
}
// The walk's landscape: forest west of x = 0, shore east of it, the ground
// falling from 210 to 190 between x = 100 and 150; deeper into a zone's
// border the count rises.
bool WalkZone(const CVector3f& point, int32_t& climateZone, int32_t& gameZone, uint32_t& count)
{
    climateZone = 0;
    // x = 0 itself belongs to the eastern zone.
    gameZone = point.x < 0.0f ? 2 : 3;
    // The count falls by one for every 10 units away from the border: 3 below 10 units, 2 at 15, 0
    // from 30 on. Capping the quotient at 3 keeps the unsigned subtraction from wrapping round.
    count = 3u - uint32_t(std::min(3.0f, std::fabs(point.x) / 10.0f));
    return true;
}

// Flat on both sides of a slope that drops 0.4 per unit: 0.4 * 50 = 20, which joins 210 to 190
// without a step.
float WalkHeight(const CVector3f& point)
{
    if (point.x <= 100.0f)
        return 210.0f;
    if (point.x >= 150.0f)
        return 190.0f;
    return 210.0f - 0.4f * (point.x - 100.0f);
}

// The ground reaches this height at x = 125 (210 - 0.4 * 25), so that is where the water begins.
constexpr float kWalkWaterLevel = 200.0f;
constexpr float kWalkEyeHeight = 1.8f;

// Brings the sound system of an existing session to its running state and enables the modules. The
// probes call it before they ask for the environment or user module.
bool StartGameGroups(NSoundLibrary::CSoundSystem& system, const std::string& folder, std::string& error)
{
    CPropertyContainer settings;
    settings.SetString(CPropertyContainer::MakeKey("core_initfile"), NSampleData::kSoundProjectFile);
    settings.SetString(CPropertyContainer::MakeKey("smod_initfile"), NSampleData::kSoundModulesFile);
    system.InitializeSystem(&settings);
    // The state is read after one update of zero length, so the system has to be running by then.
    system.Update(0.0f);
    if (system.GetState() != NSoundLibrary::CSoundSystem::E_STATE_RUNNING)
    {
        error = "the sound system did not start on " + folder;
        return false;
    }
    // The game's groups, switched on as a running game has them.
    NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance();
    root->ApplyModuleSelection(1, false);
    root->SetEnabled(true);
    return true;
}

void PrintWalkSample(std::ostream& out, const SWalkSample& sample)
{
    // The line is put together in pieces, so the buffer limits a single set's text and not the
    // number of sets.
    char line[160];
    std::snprintf(line, sizeof line, "frame %4d x %7.1f  sets (share/focus)", sample.frame, double(sample.x));
    out << line;
    if (sample.ranked.empty())
        out << " -";
    for (const SWalkSample::SRanked& set : sample.ranked)
    {
        std::snprintf(line, sizeof line, " %s %.2f/%.2f", set.name.c_str(), double(set.share), double(set.focus));
        out << line;
    }
    std::snprintf(line, sizeof line, "  water %.2f focus %.2f loop %s  reverb %d\n", double(sample.waterFraction),
                  double(sample.waterFocus), sample.waterLoopPlaying ? "on" : "off", sample.reverbId);
    out << line;
}
} // namespace

// Moves the listener in a straight line along x and reports reverb changes, the first start of the
// water loop and a regular sample of the ambience. Progress goes to out while the same facts are
// collected in result.
bool RunEnvironmentWalk(const SWalkOptions& options, SWalkResult& result, std::ostream& out, std::string& error)
{
    CProbeSession session(options.dataFolder);
    NSoundLibrary::CSoundSystem& system = session.System();
    if (!StartGameGroups(system, options.dataFolder, error))
        return false;
    NSoundLibrary::CSMod_Environment* environment = NSoundLibrary::GetEnvironmentSoundModule();
    if (!environment)
    {
        error = "the SFX group has no environment module";
        return false;
    }
    // All banks are loaded before the first frame; otherwise the moment a sound starts would
    // depend on how fast the files are read.
    for (const auto& [id, bank] : environment->GetSoundBanks())
        if (!bank || !WaitForBank(bank))
        {
            error = "sound bank " + std::to_string(id) + " did not load";
            return false;
        }
    environment->SetWaterLevel(kWalkWaterLevel);
    environment->SetQueries(&WalkZone, &WalkHeight);
    // The cast holds because MakeProbeCore creates exactly this type.
    auto* core = static_cast<NSoundLibrary::CFMODdesigner_SoundSystem*>(
        NSoundLibrary::CSoundSystemCore::GetInstance());
    NSoundLibrary::IListener* listener = core->GetListenerPointer();
    // Equal ends count as walking towards positive x. The sign turns the listener, its velocity
    // and the steps the same way.
    const float direction = options.to >= options.from ? 1.0f : -1.0f;
    listener->SetOrientation({direction, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    listener->SetVelocity({direction * options.speed, 0.0f, 0.0f});
    const NSoundLibrary::CEnvironmentWaterSounds* water = environment->GetWaterSounds();
    // Clears what an earlier run left, as the first start of the water loop is recognised by a
    // negative start frame.
    result = SWalkResult();
    result.triggerRadius = water ? water->GetTriggerRadius() : 0.0f;

    NPlatform::CSoundEventSystem& events = *core->GetEventSystem();
    int32_t channels = 0;
    int32_t rate = 0;
    events.GetOutputFormat(channels, rate);
    // Frames per channel for one update: 0.02 s at 48000 Hz would give 960. The buffer then holds
    // that many values for each channel.
    const uint32_t frameSamples = uint32_t(std::lround(options.frameSeconds * float(rate)));
    std::vector<int16_t> part(size_t(frameSamples) * size_t(channels));
    const float step = options.speed * options.frameSeconds;
    // The extra frame covers the starting point: 10 units in steps of 0.5 give 21 frames, from 0
    // to 10. If the step does not divide the distance, the walk stops short of the end. A step of
    // zero gives a single frame.
    const int32_t frames = step > 0.0f ? int32_t(std::fabs(options.to - options.from) / step) + 1 : 1;
    int32_t leadingSet = -1;
    int32_t passesLed = 0;
    // Read before the first frame, so the reverb already set at the start is not reported as a
    // change.
    int32_t reverb = environment->GetCurrentReverbId();
    bool loopPlaying = false;
    for (int32_t frame = 1; frame <= frames; ++frame)
    {
        // Computed from the frame number and not by adding steps, so rounding errors do not build
        // up; frame 1 stands exactly at the start.
        const float x = options.from + direction * step * float(frame - 1);
        const CVector3f ground(x, 0.0f, 0.0f);
        // Over water the eye stays above the surface, not the bed: at x = 150 it is max(190, 200)
        // + 1.8 = 201.8, on the western ground 211.8.
        listener->SetPosition({x, std::max(WalkHeight(ground), kWalkWaterLevel) + kWalkEyeHeight, 0.0f});
        system.Update(options.frameSeconds);
        // The samples are not used in the walk; rendering moves the mixer on by the same span as
        // the update.
        events.Render(part.data(), frameSamples);

        const NSoundLibrary::CZoneAmbiencePlayer* zones = environment->GetZonePlayer();
        const int32_t set = zones ? zones->GetCurrentSet() : -1;
        if (environment->GetPassPhase() == 4) // a scan pass ran this frame
        {
            // Counts scan passes in a row led by the same set: leaders 2, 2, 5, 5 give 1, 2, 1, 2.
            // The comparison has to come before leadingSet is overwritten.
            passesLed = set == leadingSet ? passesLed + 1 : 1;
            leadingSet = set;
        }
        // Placed after the pass count, so that a reverb change in this frame is reported with this
        // frame's pass included.
        if (environment->GetCurrentReverbId() != reverb)
        {
            reverb = environment->GetCurrentReverbId();
            result.reverbChanges.emplace_back(frame, passesLed);
            out << "frame " << frame << ": reverb " << reverb << " after " << passesLed << " scan passes in \""
                << environment->GetSoundSetName(set) << "\"\n";
        }
        const bool playing = water && water->GetInstance() && water->GetInstance()->IsPlaying();
        // Only the first start is recorded; if the loop stops and starts again, the frame and
        // distance stay as they were.
        if (playing && !loopPlaying && result.waterLoopStartFrame < 0)
        {
            result.waterLoopStartFrame = frame;
            result.waterLoopStartDistance = water->GetDistance();
            char line[120];
            std::snprintf(line, sizeof line, "frame %d: water loop starts %.1f from the listener (trigger radius %.1f)\n",
                          frame, double(water->GetDistance()), double(result.triggerRadius));
            out << line;
        }
        // Updated before the skip below, because starts are tracked on every frame and not just on
        // the printed ones.
        loopPlaying = playing;
        // printEvery must not be zero. With 50, samples are taken at frames 50, 100, 150 and so
        // on, so frame 1 is not among them.
        if (frame % options.printEvery != 0)
            continue;
        SWalkSample sample;
        sample.frame = frame;
        sample.x = x;
        // Without a zone player the ranked list stays empty and prints as a dash.
        if (zones)
            for (const NSoundLibrary::SZoneAmbienceEntry& entry : zones->GetEntries())
                sample.ranked.push_back({environment->GetSoundSetName(entry.setIndex), entry.share, entry.focus});
        sample.waterFraction = water ? water->GetWaterFraction() : 0.0f;
        sample.waterFocus = water ? water->GetFocus() : 0.0f;
        sample.waterLoopPlaying = playing;
        sample.reverbId = reverb;
        PrintWalkSample(out, sample);
        result.samples.push_back(std::move(sample));
    }
    return true;
}

// Plays one thunder at the given distance along x and returns the time until the mix first becomes
// audible, counted from the first frame rendered after the call. On failure heardAfter is left as
// it was.
bool RunThunderProbe(const std::string& dataFolder, float distance, double& heardAfter, std::string& error)
{
    CProbeSession session(dataFolder);
    NSoundLibrary::CSoundSystem& system = session.System();
    if (!StartGameGroups(system, dataFolder, error))
        return false;
    NSoundLibrary::CSMod_Environment* environment = NSoundLibrary::GetEnvironmentSoundModule();
    if (!environment)
    {
        error = "the SFX group has no environment module";
        return false;
    }
    for (const auto& [id, bank] : environment->GetSoundBanks())
        if (!bank || !WaitForBank(bank))
        {
            error = "sound bank " + std::to_string(id) + " did not load";
            return false;
        }
    auto* core = static_cast<NSoundLibrary::CFMODdesigner_SoundSystem*>(
        NSoundLibrary::CSoundSystemCore::GetInstance());
    NSoundLibrary::IListener* listener = core->GetListenerPointer();
    listener->SetPosition({0.0f, 0.0f, 0.0f});
    listener->SetOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    environment->PlayThunder(CVector3f(distance, 0.0f, 0.0f));

    NPlatform::CSoundEventSystem& events = *core->GetEventSystem();
    int32_t channels = 0;
    int32_t rate = 0;
    events.GetOutputFormat(channels, rate);
    constexpr float kFrameSeconds = 0.02f;
    const uint32_t frameSamples = uint32_t(std::lround(kFrameSeconds * float(rate)));
    std::vector<int16_t> part(size_t(frameSamples) * size_t(channels));
    // 10 s in frames of 0.02 s, so 500 frames.
    const int32_t frames = int32_t(10.0f / kFrameSeconds);
    for (int32_t frame = 0; frame < frames; ++frame)
    {
        system.Update(kFrameSeconds);
        events.Render(part.data(), frameSamples);
        // Above the output's dither of a step or two.
        constexpr int kHeard = 4;
        for (size_t i = 0; i < part.size(); ++i)
            if (std::abs(int(part[i])) > kHeard)
            {
                // Whole frames before this one plus the position inside it. The index is divided
                // by the channel count because the values are interleaved: frame 100 and index 960
                // in stereo at 48000 Hz give 2.0 + 480 / 48000 = 2.01 s.
                heardAfter = double(frame) * kFrameSeconds + double(i / size_t(channels)) / rate;
                return true;
            }
    }
    error = "no thunder within 10 s";
    return false;
}

// Records one sound of a user bank for a fixed number of frames, then measures each channel of the
// finished mix. The checks go from bank to sound to instance, so the error names the first thing
// that is missing.
bool RunSoundProbe(const SProbeOptions& options, SProbeResult& result, std::string& error)
{
    CProbeSession session(options.dataFolder);
    NSoundLibrary::CSoundSystem& system = session.System();
    if (!StartGameGroups(system, options.dataFolder, error))
        return false;
    auto* core = static_cast<NSoundLibrary::CFMODdesigner_SoundSystem*>(
        NSoundLibrary::CSoundSystemCore::GetInstance());
    const NSoundLibrary::CSMod_User* user = NSoundLibrary::GetUserSoundModule();
    if (!user || !user->HasSoundBank(options.bankId))
    {
        error = "the user module does not list sound bank " + std::to_string(options.bankId);
        return false;
    }
    const std::shared_ptr<NSoundLibrary::ISoundBank> bank = core->GetSoundBank(options.bankId).lock();
    if (!bank || !WaitForBank(bank))
    {
        error = "sound bank " + std::to_string(options.bankId) + " did not load";
        return false;
    }
    // A cue name takes precedence over the numeric id. It is looked up only now because the bank
    // has to be loaded first.
    int32_t soundId = options.soundId;
    if (!options.cue.empty())
    {
        // The bank keeps the sound it finds by name, lookup subsound included.
        const std::shared_ptr<NSoundLibrary::ISound> named = bank->GetSoundByName(options.cue, {}).lock();
        if (!named)
        {
            error = "sound bank " + std::to_string(options.bankId) + " has no sound \"" + options.cue + "\"";
            return false;
        }
        soundId = named->GetId();
    }
    const std::shared_ptr<NSoundLibrary::ISoundInstance> instance =
        NSoundLibrary::CreateUserSound(options.bankId, soundId);
    if (!instance)
    {
        error = "the user module has no sound " + std::to_string(soundId) + " in bank " +
                std::to_string(options.bankId);
        return false;
    }
    NSoundLibrary::IListener* listener = core->GetListenerPointer();
    // Facing along z with y up, so a sound placed along x lies to one side. The listener gets a
    // velocity, but its position is not changed during the run.
    listener->SetOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    listener->SetVelocity(options.listenerVelocity);
    // Set before Start so that the first rendered frame already has the sound in its place.
    instance->Get3DInterfacePointer()->SetPosition(options.position);
    instance->Start();

    NPlatform::CSoundEventSystem& events = *core->GetEventSystem();
    events.GetOutputFormat(result.channels, result.rate);
    const uint32_t frameSamples = uint32_t(std::lround(options.frameSeconds * float(result.rate)));
    std::vector<int16_t> part(size_t(frameSamples) * size_t(result.channels));
    result.mix.clear();
    for (int32_t frame = 0; frame < options.frames; ++frame)
    {
        // The update comes before the render, so the Start above is processed before the first
        // samples are taken. The mix ends up with frames * frameSamples * channels values.
        system.Update(options.frameSeconds);
        events.Render(part.data(), frameSamples);
        result.mix.insert(result.mix.end(), part.begin(), part.end());
    }
    result.levels.clear();
    result.frequencies.clear();
    for (int32_t channel = 0; channel < result.channels; ++channel)
    {
        result.levels.push_back(ChannelLevel(result, channel));
        result.frequencies.push_back(ChannelFrequency(result, channel));
    }
    return true;
}

bool WriteProbeWav(const std::string& path, const SProbeResult& result, std::string& error)
{
    NPlatform::SDecodedSound sound;
    sound.channels = result.channels;
    sound.rate = result.rate;
    sound.samples = result.mix;
    std::vector<uint8_t> bytes;
    if (!NPlatform::EncodeWav(sound, bytes))
    {
        error = "cannot encode the mix";
        return false;
    }
    // A failed open leaves the stream in a failed state and makes the write do nothing, so the
    // single test below covers both.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
} // namespace NSoundProbe
