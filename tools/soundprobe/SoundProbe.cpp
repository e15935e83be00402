#include "SoundProbe.h"

#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "SampleData.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/System/AsyncIo.h"

#include <cmath>
#include <fstream>
#include <memory>

namespace NSoundProbe
{
namespace
{
std::unique_ptr<NSoundLibrary::CSoundSystemCore> MakeProbeCore()
{
    NPlatform::SSoundSystemSetup setup;
    setup.output = NPlatform::ESoundOutput::Memory;
    return std::make_unique<NSoundLibrary::CFMODdesigner_SoundSystem>(setup);
}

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
    return count ? crossings / (double(count) / result.rate) : 0.0;
}

// The sound system of the run, torn down in the order the game uses.
class CProbeSession
{
public:
    explicit CProbeSession(const std::string& folder)
    {
        CPathManager::SetInstance(&m_paths);
        m_paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder + "/");
        m_system = std::make_unique<NSoundLibrary::CSoundSystem>(&MakeProbeCore);
        NSoundLibrary::CSoundSystem::SetInstance(m_system.get());
    }
    ~CProbeSession()
    {
        m_system.reset();
        CResourceStreamer::GetInstance()->ClearQueues();
    }
    CProbeSession(const CProbeSession&) = delete;
    CProbeSession& operator=(const CProbeSession&) = delete;

    NSoundLibrary::CSoundSystem& System() { return *m_system; }

private:
    CPathManager m_paths;
    std::unique_ptr<NSoundLibrary::CSoundSystem> m_system;
};

bool WaitForBank(const std::shared_ptr<NSoundLibrary::ISoundBank>& bank)
{
    for (int step = 0; step < 5000; ++step)
    {
        const int32_t state = bank->GetLoadState();
        if (state == NSoundLibrary::E_STATE_ALL_LOADED || state == NSoundLibrary::E_STATE_SAMPLES_LOADED)
            return true;
        CResourceStreamer::GetInstance()->Update();
        NSoundLibrary::CSoundSystemCore::GetInstance()->Update(0.0f);
        // The finished reads complete during the alertable sleep.
        NPlatform::SleepEx(1, true);
    }
    return false;
}
} // namespace

bool RunSoundProbe(const SProbeOptions& options, SProbeResult& result, std::string& error)
{
    CProbeSession session(options.dataFolder);
    CPropertyContainer settings;
    settings.SetString(CPropertyContainer::MakeKey("core_initfile"), NSampleData::kSoundProjectFile);
    settings.SetString(CPropertyContainer::MakeKey("smod_initfile"), NSampleData::kSoundModulesFile);
    NSoundLibrary::CSoundSystem& system = session.System();
    system.InitializeSystem(&settings);
    system.Update(0.0f);
    if (system.GetState() != NSoundLibrary::CSoundSystem::E_STATE_RUNNING)
    {
        error = "the sound system did not start on " + options.dataFolder;
        return false;
    }
    // The game's groups, switched on as a running game has them.
    NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance();
    root->ApplyModuleSelection(1, false);
    root->SetEnabled(true);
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
    listener->SetOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    listener->SetVelocity(options.listenerVelocity);
    instance->Get3DInterfacePointer()->SetPosition(options.position);
    instance->Start();

    NPlatform::CSoundEventSystem& events = *core->GetEventSystem();
    events.GetOutputFormat(result.channels, result.rate);
    const uint32_t frameSamples = uint32_t(std::lround(options.frameSeconds * float(result.rate)));
    std::vector<int16_t> part(size_t(frameSamples) * size_t(result.channels));
    result.mix.clear();
    for (int32_t frame = 0; frame < options.frames; ++frame)
    {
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
