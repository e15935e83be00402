/*
 * Ranks the registered vehicles for the listener and runs a small state machine that takes
 * components through their key-on, sustain and key-off sounds. InitEx turns the settings into
 * descriptions indexed by uid and collects the banks those sounds name. On an update RankEntries
 * orders the focus entries and calls their callbacks, then UpdateComponent moves the components
 * along, with the Enter methods creating and starting the sounds. Components and entries are held
 * weakly, so dropping one unregisters it. Key-on and key-off sounds go to the component's
 * one-shots, while the sustained one is its primary.
 */
#include "SoundLibrary/SModVehicle.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace NSoundLibrary
{
namespace
{
uint32_t VehicleKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr size_t kTrafficSlot = 0;

// A uid that sizes a table; false with a diagnostic.
bool ValidUid(int32_t uid, const char* what)
{
    if (uid < 0)
    {
        DebugPrintf("CSMod_Vehicle: a %s without a uid is left out\n", what);
        return false;
    }
    // Tables are resized to uid + 1, so without this limit one stray uid in the settings could
    // claim a huge amount of memory.
    if (uid <= CSMod_Vehicle::kMaxUid)
        return true;
    DebugPrintf("CSMod_Vehicle: %s uid %d is above %d; left out\n", what, uid, CSMod_Vehicle::kMaxUid);
    return false;
}

void PresetKey(size_t index, char (&out)[16])
{
    // Index 7 gives preset_07 and index 12 gives preset_12; the settings use these zero-padded
    // names as keys.
    std::snprintf(out, sizeof out, index < 10 ? "preset_0%d" : "preset_%d", int(index));
}

float PresetMinDuration(const CVehicleSoundComponent& component, const std::shared_ptr<const SVehicleSoundDesc>& sound)
{
    return sound && component.presetIndex < sound->presets.size() ? sound->presets[component.presetIndex].minDurationMs
                                                                  : 0.0f;
}

void WriteOutput(const SVehicleSound& sound, int32_t output, float value)
{
    if (!sound.instance || !sound.description)
        return;
    const int32_t parameter = sound.description->outputs[size_t(output)];
    if (parameter != -1)
        sound.instance->SetParameterValue(parameter, value);
}

bool StartIf(const std::shared_ptr<ISoundInstance>& instance, bool mayPlay)
{
    return instance && mayPlay && instance->Start();
}

float FocusOf(int32_t targetId)
{
    return CSMod_Root::HasInstance() ? CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(targetId)
                                     : CFocusSystem::kDefaultFocus;
}
} // namespace

// The order has to match the output indexes, as ReadSound stores the value found under name i in
// outputs[i] and WriteOutput reads it back by index.
const char* const SVehicleSoundDesc::kOutputNames[E_OUTPUT_COUNT] = {"focus",  "intensity", "duration", "distance",
                                                                     "damage", "speed",     "rpm",      "load"};

CSMod_Vehicle::CSMod_Vehicle(bool enabled, uint32_t pauseCount)
    : CSMod_Base("Vehicle", enabled, pauseCount), m_meanDistance(std::numeric_limits<float>::max())
{
    // Makes the one slot that CreateChildModule fills with traffic; it stays empty when the
    // settings hold no traffic_module.
    m_children.resize(1);
}

bool CSMod_Vehicle::InitEx(const std::string& path)
{
    PROFILE_SCOPE("CSMod_Vehicle::InitEx", "SOUND");
    m_banks.clear();
    m_descriptions.clear();
    CPropertyContainer root;
    if (path.empty() || !LoadModuleSettings(path, root))
        return false;
    if (!root.HasChild(VehicleKey("sound_module_settings")))
    {
        DebugPrintf("CSMod_Vehicle: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(VehicleKey("sound_module_settings"));
    ReadCommonSettings(settings);
    if (settings.HasChild(VehicleKey("focus_settings")))
    {
        const CPropertyContainer& focus = settings.GetChild(VehicleKey("focus_settings"));
        focus.GetInt(VehicleKey("focus_target_id_player"), m_focusTargetIdPlayer);
        focus.GetFloat(VehicleKey("focus_falloff"), m_focusFalloff);
    }
    if (settings.HasChild(VehicleKey("traffic_module")))
        if (CSMod_Traffic* traffic = CreateChildModule<CSMod_Traffic>(*this, kTrafficSlot))
            traffic->Load(settings.GetChild(VehicleKey("traffic_module")));
    if (settings.HasChild(VehicleKey("component_list")))
    {
        const CPropertyContainer& list = settings.GetChild(VehicleKey("component_list"));
        for (auto it = list.FirstChild(); it != list.End(); it = list.NextChild(it))
            ReadComponent(list.ChildAt(it));
    }
    DebugPrintf("CSMod_Vehicle: %zu component descriptions, %zu sound banks, traffic %s\n", m_descriptions.size(),
                m_banks.size(), GetTraffic() ? "on" : "off");
    return !m_banks.empty() && !m_descriptions.empty();
}

void CSMod_Vehicle::ReadComponent(const CPropertyContainer& entry)
{
    int32_t uid = -1;
    entry.GetInt(VehicleKey("uid"), uid);
    if (!ValidUid(uid, "component"))
        return;
    auto description = std::make_shared<SVehicleComponentDesc>();
    // Presence is recorded separately, because a trigger speed of 0 is a usable value and could
    // not stand for none.
    if (entry.Contains(VehicleKey("trigger_on_speed")) &&
        entry.GetFloat(VehicleKey("trigger_on_speed"), description->triggerSpeed))
        description->hasTriggerSpeed = true;
    float threshold = 0.0f;
    // The rank key wins over the focus key. Its spelling is what gets looked up, so the settings
    // must write it exactly this way.
    if (entry.Contains(VehicleKey("min_audibilliy_rank_play")))
        entry.GetInt(VehicleKey("min_audibilliy_rank_play"), description->rankThreshold);
    else if (entry.GetFloat(VehicleKey("focus_threshold_play"), threshold))
    {
        // A focus share: outside 0..1 (or not a number) it would not convert to a rank.
        threshold = threshold >= 0.0f ? std::min(threshold, 1.0f) : 0.0f;
        // A higher demanded focus allows fewer ranks: 0.75 gives 2.5, cut to 2, so ranks 1 and 2
        // may play; 0 gives 10, and 1 gives 0, which shuts out the ranks that RankEntries hands
        // out from 1.
        description->rankThreshold = int32_t((1.0f - threshold) * 10.0f);
    }
    size_t presetCount = 0;
    if (entry.HasChild(VehicleKey("presets")))
        presetCount = entry.GetChild(VehicleKey("presets")).GetEntryCount();
    if (entry.HasChild(VehicleKey("primary_sound")))
    {
        const CPropertyContainer& primary = entry.GetChild(VehicleKey("primary_sound"));
        // Must follow the order of E_KEY_ON, E_SUSTAIN and E_KEY_OFF, by which the Enter methods
        // read primary.
        const char* const keys[3] = {"key_on", "sustain", "key_off"};
        for (size_t i = 0; i < 3; ++i)
            if (primary.HasChild(VehicleKey(keys[i])))
                description->primary[i] = ReadSound(primary.GetChild(VehicleKey(keys[i])), presetCount);
    }
    if (entry.HasChild(VehicleKey("secondary_sounds")))
    {
        const CPropertyContainer& secondary = entry.GetChild(VehicleKey("secondary_sounds"));
        for (auto it = secondary.FirstChild(); it != secondary.End(); it = secondary.NextChild(it))
        {
            const CPropertyContainer& sound = secondary.ChildAt(it);
            int32_t soundUid = -1;
            sound.GetInt(VehicleKey("uid"), soundUid);
            if (!ValidUid(soundUid, "secondary sound"))
                continue;
            // A gap in the uids leaves null entries: uid 5 as the first one makes six slots, five
            // of them empty. A repeated uid replaces the earlier sound.
            if (size_t(soundUid) >= description->secondary.size())
                description->secondary.resize(size_t(soundUid) + 1);
            description->secondary[size_t(soundUid)] = ReadSound(sound, presetCount);
        }
    }
    if (size_t(uid) >= m_descriptions.size())
        m_descriptions.resize(size_t(uid) + 1);
    m_descriptions[size_t(uid)] = std::move(description);
}

std::shared_ptr<const SVehicleSoundDesc> CSMod_Vehicle::ReadSound(const CPropertyContainer& entry,
                                                                   size_t presetCount)
{
    auto sound = std::make_shared<SVehicleSoundDesc>();
    if (!entry.GetInt(VehicleKey("soundbank_id"), sound->bankId) || sound->bankId < 0)
    {
        DebugPrintf("CSMod_Vehicle: a sound without a \"soundbank_id\" is left out\n");
        return nullptr;
    }
    // Keyed by id, so a bank named by many sounds gets one load and one release. A bank the core
    // does not know is not added, yet the sound description is still returned.
    if (CSoundSystemCore* core = CSoundSystemCore::GetInstance())
        if (const std::shared_ptr<ISoundBank> bank = core->GetSoundBank(sound->bankId).lock())
            m_banks[sound->bankId] = bank;
    sound->presets.resize(std::min(presetCount, kMaxPresets));
    if (entry.HasChild(VehicleKey("presets")))
    {
        const CPropertyContainer& presets = entry.GetChild(VehicleKey("presets"));
        for (size_t i = 0; i < sound->presets.size(); ++i)
        {
            char name[16];
            PresetKey(i, name);
            const uint32_t key = VehicleKey(name);
            SVehicleSoundDesc::SPreset& preset = sound->presets[i];
            // A preset is either an object with sound_id and min_duration_ms or a bare sound id;
            // the bare form leaves the minimum duration at its default.
            if (presets.HasChild(key))
            {
                const CPropertyContainer& object = presets.GetChild(key);
                object.GetInt(VehicleKey("sound_id"), preset.soundId);
                object.GetFloat(VehicleKey("min_duration_ms"), preset.minDurationMs);
            }
            else
                presets.GetInt(key, preset.soundId);
        }
    }
    if (entry.HasChild(VehicleKey("outputs")))
    {
        const CPropertyContainer& outputs = entry.GetChild(VehicleKey("outputs"));
        for (size_t i = 0; i < SVehicleSoundDesc::E_OUTPUT_COUNT; ++i)
            outputs.GetInt(VehicleKey(SVehicleSoundDesc::kOutputNames[i]), sound->outputs[i]);
    }
    return sound;
}

std::shared_ptr<const SVehicleComponentDesc> CSMod_Vehicle::GetComponentDesc(int32_t uid) const
{
    return uid >= 0 && size_t(uid) < m_descriptions.size() ? m_descriptions[size_t(uid)] : nullptr;
}

CSMod_Traffic* CSMod_Vehicle::GetTraffic() const
{
    return dynamic_cast<CSMod_Traffic*>(GetChild(kTrafficSlot));
}

void CSMod_Vehicle::LoadEx(bool flag)
{
    (void)flag;
    for (const auto& [id, bank] : m_banks)
        LoadSoundBank(bank, E_LOAD_SAMPLES);
}

void CSMod_Vehicle::UnloadEx()
{
    for (const auto& [id, bank] : m_banks)
    {
        bank->Release();
        if (bank->GetRefCount() == 0)
            bank->Unload(E_LOAD_ALL);
    }
}

void CSMod_Vehicle::AddComponent(const std::shared_ptr<CVehicleSoundComponent>& component)
{
    if (component)
        m_components.push_back(component);
}

void CSMod_Vehicle::AddFocusEntry(const std::shared_ptr<CVehicleFocusEntry>& entry)
{
    if (entry)
        m_focusEntries.push_back(entry);
}

template <class TEach> void CSMod_Vehicle::ForEachComponent(TEach each)
{
    // Each locked pointer keeps its component alive during the call. The callback must not add
    // components, since growing m_components would invalidate this loop.
    std::erase_if(m_components, [](const auto& weak) { return weak.expired(); });
    for (const std::weak_ptr<CVehicleSoundComponent>& weak : m_components)
        if (const std::shared_ptr<CVehicleSoundComponent> component = weak.lock())
            each(*component);
}

void CSMod_Vehicle::OnEnabled(bool enabled)
{
    // Disabling drops the primary and secondary sounds but leaves the state alone, so enabling can
    // enter the same state again with fresh sounds and a timer at zero.
    ForEachComponent([this, enabled](CVehicleSoundComponent& component) {
        if (!enabled)
        {
            component.primary = {};
            component.secondaries.clear();
            return;
        }
        component.timer = 0.0f;
        component.minDuration = 0.0f;
        const bool mayPlay = component.description && int64_t(component.rank) <= component.description->rankThreshold;
        switch (component.state)
        {
        case CVehicleSoundComponent::E_STATE_OFF:
            component.primary = {};
            break;
        case CVehicleSoundComponent::E_STATE_KEY_ON:
            EnterKeyOn(component, mayPlay);
            break;
        case CVehicleSoundComponent::E_STATE_SUSTAIN:
            EnterSustain(component, mayPlay);
            break;
        case CVehicleSoundComponent::E_STATE_KEY_OFF:
            EnterKeyOff(component, mayPlay);
            break;
        // E_STATE_STARTING needs no work here, because the next UpdateComponent goes on to key-on
        // by itself.
        default:
            break;
        }
    });
}

void CSMod_Vehicle::SetPaused(bool paused)
{
    ForEachComponent([paused](CVehicleSoundComponent& component) {
        if (component.primary.instance)
            component.primary.instance->SetPaused(paused);
        if (!paused)
            return;
        // One-shots are ended by a pause rather than held, and resuming does not bring them back;
        // the primary gets the pause flag both ways.
        for (size_t i = 0; i < component.oneShots.GetSize(); ++i)
            if (const std::shared_ptr<ISoundInstance>& shot = component.oneShots.GetAt(i))
                shot->Stop(false);
    });
}

void CSMod_Vehicle::UpdateEx(float dt)
{
    PROFILE_SCOPE("CSMod_Vehicle::UpdateEx", "SOUND");
    if (!IsEnabled())
        return;
    std::erase_if(m_components, [](const auto& weak) { return weak.expired(); });
    if (m_components.empty())
        return;
    RankEntries();
    // Runs after the ranking, so whatever the focus callbacks changed is already seen here.
    // Seconds become milliseconds, the unit of the preset durations.
    ForEachComponent([this, dt](CVehicleSoundComponent& component) { UpdateComponent(component, dt * 1000.0f); });
}

void CSMod_Vehicle::RankEntries()
{
    const float moduleFocus = FocusOf(GetFocusTargetId());
    const float playerFocus = FocusOf(m_focusTargetIdPlayer);
    // The loop below works on this locked copy: the entries stay alive through the callbacks, and
    // a callback that registers another entry does not disturb the iteration.
    std::vector<std::shared_ptr<CVehicleFocusEntry>> entries;
    for (const std::weak_ptr<CVehicleFocusEntry>& weak : m_focusEntries)
        if (std::shared_ptr<CVehicleFocusEntry> entry = weak.lock())
            entries.push_back(std::move(entry));
    std::erase_if(m_focusEntries, [](const auto& weak) { return weak.expired(); });
    // Active entries come first, then those of a player, then the nearer ones; ties keep their
    // registration order. Inactive entries still get a rank and a value, after the active ones.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a->active != b->active)
            return a->active;
        if ((a->player != 0) != (b->player != 0))
            return a->player != 0;
        return a->distance < b->distance;
    });
    float running = moduleFocus;
    float distanceSum = 0.0f;
    uint32_t activeCount = 0;
    uint32_t rank = 0;
    for (const std::shared_ptr<CVehicleFocusEntry>& entry : entries)
    {
        entry->rank = ++rank;
        if (entry->active)
        {
            distanceSum += entry->distance;
            ++activeCount;
        }
        // Player entries do not use up the falloff. With a module focus of 0.8 and a falloff of
        // 0.5, a player followed by three others gives playerFocus, 0.8, 0.4 and 0.2.
        if (entry->player != 0)
            entry->value = playerFocus;
        else
        {
            entry->value = running;
            running *= m_focusFalloff;
        }
        for (const CVehicleFocusEntry::ChangeCallback& callback : entry->callbacks)
            if (callback)
                callback(*entry);
    }
    // Guards the division; with no active entry the last mean is kept. Active entries at 10 and 30
    // give 20.
    if (activeCount != 0)
        m_meanDistance = distanceSum / float(activeCount);
    if (CSMod_Traffic* traffic = GetTraffic())
        traffic->SetVehicles(activeCount, m_meanDistance);
}

SVehicleSound CSMod_Vehicle::CreateSound(const CVehicleSoundComponent& component,
                                         const std::shared_ptr<const SVehicleSoundDesc>& description)
{
    // An empty result covers a missing description, a preset out of range, a negative sound id and
    // a failed creation, so callers test just the instance.
    if (!description || component.presetIndex >= description->presets.size())
        return {};
    const int32_t soundId = description->presets[component.presetIndex].soundId;
    if (soundId < 0)
        return {};
    SVehicleSound sound{nullptr, description};
    if (component.create)
        sound.instance = component.create(description->bankId, soundId);
    else
        CreateSoundFromBank(sound.instance, description->bankId, soundId, m_mixer);
    if (!sound.instance)
        return {};
    // The values and position are written before the caller starts the instance, so it does not
    // begin with stale ones.
    WriteOutput(sound, SVehicleSoundDesc::E_OUTPUT_FOCUS, component.focus);
    WriteOutput(sound, SVehicleSoundDesc::E_OUTPUT_DISTANCE,
                component.atListener == 1 ? 0.0f : GetDistanceToListener(component.position));
    WriteOutput(sound, SVehicleSoundDesc::E_OUTPUT_SPEED, component.speed);
    SetSoundInstancePosition(sound.instance, component.position);
    return sound;
}

void CSMod_Vehicle::EnterKeyOn(CVehicleSoundComponent& component, bool mayPlay)
{
    const SVehicleComponentDesc& description = *component.description;
    if (component.pendingSecondary >= 0)
    {
        // An index past the table, or a gap in it, gives a null description; CreateSound then
        // returns an empty sound and primary stays as it was.
        const size_t index = size_t(component.pendingSecondary);
        SVehicleSound secondary =
            CreateSound(component, index < description.secondary.size() ? description.secondary[index] : nullptr);
        if (StartIf(secondary.instance, mayPlay))
            component.primary = std::move(secondary);
        return;
    }
    const std::shared_ptr<const SVehicleSoundDesc>& keyOn = description.primary[SVehicleComponentDesc::E_KEY_ON];
    const SVehicleSound sound = CreateSound(component, keyOn);
    if (!StartIf(sound.instance, mayPlay))
        return;
    // Kept apart from primary, which EnterSustain overwrites, so the key-on sound can ring out
    // under the sustained one. The minimum duration is set just for a sound that started;
    // otherwise it stays 0 and the state ends soon.
    component.oneShots.Add(sound.instance);
    component.minDuration = PresetMinDuration(component, keyOn);
}

void CSMod_Vehicle::EnterSustain(CVehicleSoundComponent& component, bool mayPlay)
{
    const std::shared_ptr<const SVehicleSoundDesc>& sustain =
        component.description->primary[SVehicleComponentDesc::E_SUSTAIN];
    // Stored even when it may not play: UpdateComponent starts it later, once the rank allows it.
    component.primary = CreateSound(component, sustain);
    StartIf(component.primary.instance, mayPlay);
    component.minDuration = PresetMinDuration(component, sustain);
}

void CSMod_Vehicle::EnterKeyOff(CVehicleSoundComponent& component, bool mayPlay)
{
    // The instance stays in primary, because E_STATE_KEY_OFF lasts until it no longer plays.
    if (component.primary.instance)
        component.primary.instance->Stop(false);
    if (component.pendingSecondary >= 0)
    {
        // A pending secondary gets no key-off sound; clearing it lets the next cycle use the
        // normal key-on.
        component.pendingSecondary = -1;
        return;
    }
    const std::shared_ptr<const SVehicleSoundDesc>& keyOff =
        component.description->primary[SVehicleComponentDesc::E_KEY_OFF];
    const SVehicleSound sound = CreateSound(component, keyOff);
    if (!StartIf(sound.instance, mayPlay))
        return;
    component.oneShots.Add(sound.instance);
    component.minDuration = PresetMinDuration(component, keyOff);
}

void CSMod_Vehicle::UpdateComponent(CVehicleSoundComponent& component, float dtMs)
{
    if (!component.description)
        return;
    const SVehicleComponentDesc& description = *component.description;
    // Compared in 64 bits, so a negative threshold is not turned into a large unsigned number and
    // blocks the ranks from 1 up.
    const bool mayPlay = int64_t(component.rank) <= description.rankThreshold;
    auto reset = [&component] {
        component.timer = 0.0f;
        component.minDuration = 0.0f;
    };
    // A speed equal to the trigger counts as on, and sustain ends once the speed is below it.
    // Without a trigger speed this method moves nothing out of E_STATE_OFF or from sustain to
    // key-off.
    const bool triggered = description.hasTriggerSpeed && description.triggerSpeed <= component.speed;
    switch (component.state)
    {
    case CVehicleSoundComponent::E_STATE_OFF:
        if (triggered)
        {
            reset();
            component.state = CVehicleSoundComponent::E_STATE_STARTING;
        }
        break;
    case CVehicleSoundComponent::E_STATE_STARTING:
        reset();
        component.state = CVehicleSoundComponent::E_STATE_KEY_ON;
        EnterKeyOn(component, mayPlay);
        break;
    case CVehicleSoundComponent::E_STATE_KEY_ON:
        // Tested before the timer grows. With a minimum of 30 ms and 16 ms steps the timer reads
        // 0, 16 and 32 on successive updates, so the third one enters sustain. A minimum of 0
        // still takes a second update, as 0 is not below 0.
        if (component.minDuration < component.timer)
        {
            reset();
            component.state = CVehicleSoundComponent::E_STATE_SUSTAIN;
            EnterSustain(component, mayPlay);
        }
        component.timer += dtMs;
        break;
    case CVehicleSoundComponent::E_STATE_SUSTAIN:
    {
        ISoundInstance* primary = component.primary.instance.get();
        if (description.hasTriggerSpeed && description.triggerSpeed > component.speed)
        {
            reset();
            component.state = CVehicleSoundComponent::E_STATE_KEY_OFF;
            EnterKeyOff(component, mayPlay);
        }
        else if (primary && primary->IsPlaying())
        {
            // Losing its rank does not cut the sound short before its minimum duration; after the
            // stop, the branch below starts it again when the rank returns.
            if (component.minDuration < component.timer && !mayPlay)
                primary->Stop(false);
        }
        else if (primary && mayPlay)
            primary->Start();
        component.timer += dtMs;
        break;
    }
    case CVehicleSoundComponent::E_STATE_KEY_OFF:
        // Both must hold: the key-off sound has had its minimum time, and the old primary has
        // stopped playing or is gone.
        if (component.minDuration < component.timer &&
            (!component.primary.instance || !component.primary.instance->IsPlaying()))
        {
            reset();
            component.state = CVehicleSoundComponent::E_STATE_OFF;
            component.primary = {};
        }
        component.timer += dtMs;
        break;
    default:
        break;
    }
    if (component.atListener == 1)
    {
        CVector3f listener;
        if (GetListenerPosition(listener))
            component.position = listener;
        SetSoundInstancePosition(component.primary.instance, component.position);
        for (const SVehicleSound& secondary : component.secondaries)
            SetSoundInstancePosition(secondary.instance, component.position);
        for (size_t i = 0; i < component.oneShots.GetSize(); ++i)
            SetSoundInstancePosition(component.oneShots.GetAt(i), component.position);
        WriteOutput(component.primary, SVehicleSoundDesc::E_OUTPUT_DISTANCE, 0.0f);
        for (const SVehicleSound& secondary : component.secondaries)
            WriteOutput(secondary, SVehicleSoundDesc::E_OUTPUT_DISTANCE, 0.0f);
    }
    // The one-shots are released together once the list reports that nothing plays.
    if (!component.oneShots.IsPlaying())
        component.oneShots.Clear();
}

CSMod_Vehicle* GetVehicleSoundModule()
{
    if (!CSMod_Root::HasInstance())
        return nullptr;
    CSMod_Base* sfx = CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_SFX);
    // The cast gives null for an empty slot or a module of another type, so callers have to check
    // the result.
    return sfx ? dynamic_cast<CSMod_Vehicle*>(sfx->GetChild(CSMod_SFX::E_VEHICLE)) : nullptr;
}
} // namespace NSoundLibrary
