/*
 * Serves two kinds of sound: instances handed out on request, and one loop that its module drives
 * itself. The first module fills m_banks in InitEx, loads those banks in LoadEx and lets
 * CreateSound use just the ids in that table; it holds the instances weakly, so the caller's
 * pointer decides how long one lives. The traffic module owns its instance, creates it in UpdateEx
 * and feeds it the figures that SetVehicles stored. InitEx or Load has to run first, because the
 * bank ids are still unset before that.
 */
#include "SoundLibrary/SModUser.h"

#include "Base/Debug.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>
#include <limits>

namespace NSoundLibrary
{
namespace
{
const uint32_t kUserKeyModuleSettings = CPropertyContainer::MakeKey("sound_module_settings");
const uint32_t kUserKeySoundbanks = CPropertyContainer::MakeKey("soundbanks");
const uint32_t kTrafficKeySoundbankId = CPropertyContainer::MakeKey("soundbank_id");
const uint32_t kTrafficKeySoundId = CPropertyContainer::MakeKey("sound_id");
const uint32_t kTrafficKeyConnectionSetup = CPropertyContainer::MakeKey("connection_setup");

// User banks load everything; traffic and weapons take samples only.
constexpr int32_t kUserLoadMode = E_LOAD_ALL;
constexpr int32_t kTrafficLoadMode = E_LOAD_SAMPLES;

template <class TEach>
void ForLiveInstances(const std::vector<std::weak_ptr<ISoundInstance>>& list, TEach each)
{
    // Locking gives a temporary owner, so the instance cannot die during the call; expired entries
    // are passed over.
    for (const auto& weak : list)
        if (const std::shared_ptr<ISoundInstance> instance = weak.lock())
            each(*instance);
}
} // namespace

// --- user --------------------------------------------------------------------------------

CSMod_User::CSMod_User(bool enabled, uint32_t pauseCount) : CSMod_Base("User", enabled, pauseCount) {}

bool CSMod_User::InitEx(const std::string& path)
{
    // Cleared ahead of the early returns, so a failed init leaves no banks of an earlier one
    // behind.
    m_banks.clear();
    if (path.empty())
        return false;
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root) || !root.HasChild(kUserKeyModuleSettings))
        return false;
    const CPropertyContainer& settings = root.GetChild(kUserKeyModuleSettings);
    ReadCommonSettings(settings);
    if (!settings.HasChild(kUserKeySoundbanks))
        return false;
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    const CPropertyContainer& banks = settings.GetChild(kUserKeySoundbanks);
    for (auto v = banks.FirstValue(); v != banks.End(); v = banks.NextValue(v))
    {
        const CPropertyValue& item = banks.ValueAt(v);
        int32_t id = -1;
        if (item.GetType() != CPropertyValue::kTypeInt || !item.GetInt(id))
        {
            DebugPrintf("CSMod_User: a \"soundbanks\" item that is no integer is left out\n");
            continue;
        }
        // An id the core cannot resolve is stored all the same: HasSoundBank then accepts it and
        // InitEx counts it, while LoadEx and UnloadEx skip it because the lock fails. Negative ids
        // are dropped, and a repeated id shares one entry.
        if (id >= 0)
            m_banks[id] = core ? core->GetSoundBank(id) : std::weak_ptr<ISoundBank>();
    }
    std::string listed;
    for (const auto& [id, bank] : m_banks)
        listed += (listed.empty() ? "" : ", ") + std::to_string(id) + (bank.expired() ? " (unknown)" : "");
    DebugPrintf("CSMod_User: sound banks [%s]\n", listed.c_str());
    return !m_banks.empty();
}

void CSMod_User::LoadEx(bool flag)
{
    (void)flag;
    for (const auto& [id, weak] : m_banks)
        if (const std::shared_ptr<ISoundBank> bank = weak.lock())
            LoadSoundBank(bank, kUserLoadMode);
}

void CSMod_User::UnloadEx()
{
    m_instances.clear();
    for (const auto& [id, weak] : m_banks)
        if (const std::shared_ptr<ISoundBank> bank = weak.lock())
        {
            // Other modules may use the same bank, so its data goes only when this release was the
            // last one.
            bank->Release();
            if (bank->GetRefCount() == 0)
                bank->Unload(kUserLoadMode);
        }
}

void CSMod_User::OnEnabled(bool enabled)
{
    if (!enabled)
        ForLiveInstances(m_instances, [](ISoundInstance& instance) { instance.Stop(true); });
}

void CSMod_User::SetPaused(bool paused)
{
    ForLiveInstances(m_instances, [paused](ISoundInstance& instance) { instance.SetPaused(paused); });
}

void CSMod_User::StopAll() { m_instances.clear(); }

void CSMod_User::UpdateEx(float dt)
{
    (void)dt;
    std::erase_if(m_instances, [](const auto& weak) { return weak.expired(); });
}

std::shared_ptr<ISoundInstance> CSMod_User::CreateSound(int32_t bankId, int32_t soundId)
{
    if (!IsEnabled() || !HasSoundBank(bankId))
        return nullptr;
    std::shared_ptr<ISoundInstance> instance;
    CreateSoundFromBank(instance, bankId, soundId, m_mixer);
    if (instance)
        m_instances.push_back(instance);
    return instance;
}

CSMod_User* GetUserSoundModule()
{
    if (!CSMod_Root::HasInstance())
        return nullptr;
    CSMod_Base* sfx = CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_SFX);
    // The child count is tested before E_USER is used as an index, since the group may not have
    // its sub-modules yet.
    if (!sfx || sfx->GetChildCount() < size_t(CSMod_SFX::E_SUB_MODULE_COUNT))
        return nullptr;
    return dynamic_cast<CSMod_User*>(sfx->GetChild(CSMod_SFX::E_USER));
}

std::shared_ptr<ISoundInstance> CreateUserSound(int32_t bankId, int32_t soundId)
{
    CSMod_User* user = GetUserSoundModule();
    return user ? user->CreateSound(bankId, soundId) : nullptr;
}

// --- traffic -----------------------------------------------------------------------------

CSMod_Traffic::CSMod_Traffic(bool enabled, uint32_t pauseCount)
    : CSMod_Base("Traffic", enabled, pauseCount), m_meanVehicleDistance(std::numeric_limits<float>::max())
{
}

// Ids missing from the settings keep their start value of -1, which LoadEx, UnloadEx and UpdateEx
// take as nothing to do.
void CSMod_Traffic::Load(const CPropertyContainer& settings)
{
    ReadCommonSettings(settings);
    settings.GetInt(kTrafficKeySoundbankId, m_soundBankId);
    settings.GetInt(kTrafficKeySoundId, m_soundId);
    if (settings.HasChild(kTrafficKeyConnectionSetup))
        ReadConnectionList(settings.GetChild(kTrafficKeyConnectionSetup), m_connections, "CSMod_Traffic");
}

bool CSMod_Traffic::InitEx(const std::string& path)
{
    if (path.empty())
        return false;
    CPropertyContainer root;
    if (LoadModuleSettings(path, root) && root.HasChild(kUserKeyModuleSettings))
        Load(root.GetChild(kUserKeyModuleSettings));
    return true;
}

void CSMod_Traffic::LoadEx(bool flag)
{
    (void)flag;
    if (m_soundBankId >= 0)
        LoadSoundBank(kTrafficLoadMode, m_soundBankId);
}

void CSMod_Traffic::UnloadEx()
{
    if (m_soundBankId >= 0)
        UnloadSoundBank(m_soundBankId);
}

void CSMod_Traffic::OnEnabled(bool enabled)
{
    if (!enabled && m_instance)
        m_instance->Stop(true);
}

void CSMod_Traffic::SetPaused(bool paused)
{
    if (m_instance)
        m_instance->SetPaused(paused);
}

void CSMod_Traffic::SetVehicles(uint32_t count, float meanDistance)
{
    // Only stored; the next UpdateEx that runs with an instance passes them on. Until the first
    // call the distance is the largest float, so no traffic counts as very far away.
    m_vehicleCount = count;
    m_meanVehicleDistance = meanDistance;
}

void CSMod_Traffic::SetInput(int32_t input, float value)
{
    // The cast turns a negative input into a huge index, so one comparison rejects both ends. With
    // connections {4, -1, 2}, input 0 sets parameter 4, input 2 sets parameter 2 and input 1 is
    // dropped.
    if (size_t(input) >= m_connections.size() || m_connections[size_t(input)] < 0)
        return;
    m_instance->SetParameterValue(m_connections[size_t(input)], value);
}

void CSMod_Traffic::UpdateEx(float dt)
{
    (void)dt;
    if (!IsEnabled() || IsPaused())
        return;
    // Created on the first update that is neither disabled nor paused; while creation fails it is
    // tried again on each later one.
    if (!m_instance && m_soundBankId >= 0 && m_soundId >= 0)
        CreateSoundFromBank(m_instance, m_soundBankId, m_soundId, m_mixer);
    if (!m_instance)
        return;
    SetInput(E_INPUT_VEHICLE_COUNT, float(m_vehicleCount));
    SetInput(E_INPUT_MEAN_DISTANCE, m_meanVehicleDistance);
    const float focus = CSMod_Root::HasInstance()
                            ? CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(GetFocusTargetId())
                            : CFocusSystem::kDefaultFocus;
    SetInput(E_INPUT_FOCUS, focus);
    PlaceSoundInstanceAtListener(m_instance);
    // Parameters and place are set ahead of Start, so the loop begins with current values. The
    // IsPlaying test also restarts it after OnEnabled stopped it.
    if (!m_instance->IsPlaying())
        m_instance->Start();
}
} // namespace NSoundLibrary
