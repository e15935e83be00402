/*
 * Plays music tracks out of a queue, with an optional adaptive part that picks tracks from game
 * inputs. A request goes through PlayInternal to StartTrack, which starts an instance or leaves
 * the request waiting for a marker in the playing track; UpdateEx and HandleMarker later retire
 * the front entry and start the next. The adaptive part packs input values into condition codes,
 * finds a track group and slot by them, and plays and stops tracks through the callbacks set in
 * InitEx. The queue holds requests weakly, so whoever asks for a track must keep its request
 * alive.
 */
#include "SoundLibrary/SModMusic.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace NSoundLibrary
{
namespace
{
uint32_t MusicKey(const char* name) { return CPropertyContainer::MakeKey(name); }

const uint32_t kMusicKeySettings = MusicKey("sound_module_settings");
const uint32_t kMusicKeyMixerSettings = MusicKey("mixer_settings");
const uint32_t kMusicKeyAdaptiveMusic = MusicKey("adaptive_music");

constexpr int32_t kMusicLoadMode = E_LOAD_STREAMS;
constexpr int32_t kMusicUnloadMode = E_LOAD_ALL;
// A 4-bit field holds 0..15; 16 would spill into the next field.
constexpr int32_t kMaxMusicConditionValue = 15;
// Eight fields of 4 bits fill the 32 bits of a condition code: field 7 starts at bit 28, and a
// field 8 would shift by 32, which is undefined.
constexpr size_t kMusicConditionFields = 8;

// Absent keeps the value quietly; present with another type says so.
template <class T>
bool ReadMusicSetting(const CPropertyContainer& container, const char* name, T& out, const char* owner)
{
    const uint32_t key = MusicKey(name);
    if (container.GetEntryKind(key) == CPropertyContainer::kEntryNone)
        return false;
    bool read = false;
    if constexpr (std::is_same_v<T, int32_t>)
        read = container.GetInt(key, out);
    else if constexpr (std::is_same_v<T, float>)
        read = container.GetFloat(key, out);
    else
        read = container.GetString(key, out);
    if (!read)
        DebugPrintf("%s: \"%s\" has the wrong type; it keeps its default\n", owner, name);
    return read;
}

constexpr const char* kAdaptiveMusicOwner = "CSMod_AdaptiveMusic";

// The integers of an array: an integer list value, or a child of integer values.
std::vector<int32_t> ReadMusicIntArray(const CPropertyContainer& container, uint32_t key)
{
    std::vector<int32_t> values;
    // A child under the key wins over a list value, and its entries that are not integers are
    // skipped without a message.
    if (container.HasChild(key))
    {
        const CPropertyContainer& list = container.GetChild(key);
        for (auto it = list.FirstValue(); it != list.End(); it = list.NextValue(it))
        {
            int32_t value = 0;
            if (list.ValueAt(it).GetInt(value))
                values.push_back(value);
        }
        return values;
    }
    if (const CPropertyValue::IntList* list = container.GetValue(key).GetIntList())
        values = *list;
    return values;
}

bool MusicInstancePlays(const std::shared_ptr<ISoundInstance>& instance) { return instance && instance->IsPlaying(); }
} // namespace

// The flags of the left side decide what is compared: position and duration count only if it
// carries the matching flag, and then the right side must carry it too. PlayInternal puts the
// queued request on the left.
bool SMusicRequest::operator==(const SMusicRequest& other) const
{
    if (trackId != other.trackId || priority != other.priority)
        return false;
    if ((flags & E_POSITIONED) &&
        (!(other.flags & E_POSITIONED) || position.x != other.position.x || position.y != other.position.y ||
         position.z != other.position.z))
        return false;
    if ((flags & E_TRIMMED) && (!(other.flags & E_TRIMMED) || duration != other.duration))
        return false;
    return true;
}

// Replaces one 4-bit field and leaves the others alone; a field past the last returns the code
// unchanged. Code 0x21 with field 1 and value 20 limits the value to 15, clears bits 4 to 7 and
// gives 0xf1.
uint32_t PackConditionValue(uint32_t code, size_t field, int32_t value)
{
    if (field >= kMusicConditionFields)
        return code;
    const uint32_t limited = uint32_t(std::clamp(value, 0, kMaxMusicConditionValue));
    const uint32_t shift = uint32_t(field * 4);
    return (code & ~(0xfu << shift)) | (limited << shift);
}

// The first number lands in the lowest field, so "2:1:3" with a count of 3 gives 0x312. A part
// that is empty or no number counts as 0, and an empty text gives code 0.
uint32_t ParseConditionCode(const std::string& text, size_t count)
{
    uint32_t code = 0;
    size_t field = 0;
    size_t start = 0;
    while (start <= text.size())
    {
        // Once count fields are read no further colon is looked for, so the rest of the text is
        // the last part and the loop ends.
        const size_t colon = field < count ? text.find(':', start) : std::string::npos;
        const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        code = PackConditionValue(code, field, std::atoi(part.c_str()));
        ++field;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return code;
}

// --- adaptive music -------------------------------------------------------------

bool CSMod_AdaptiveMusic::Load(const CPropertyContainer& settings)
{
    ReadMusicSetting(settings, "system_hold", m_systemHold, kAdaptiveMusicOwner);
    float stateHold = 0.0f;
    ReadMusicSetting(settings, "state_hold", stateHold, kAdaptiveMusicOwner);
    ReadMusicSetting(settings, "priority", m_priority, kAdaptiveMusicOwner);
    ReadMusicSetting(settings, "var_id_mix", m_varIdMix, kAdaptiveMusicOwner);
    ReadMusicSetting(settings, "mix_value_delta", m_mixValueDelta, kAdaptiveMusicOwner);
    ReadMusicSetting(settings, "update_mix_delta", m_updateMixDelta, kAdaptiveMusicOwner);
    int32_t align = 0;
    ReadMusicSetting(settings, "align_mixer_update_to_marker", align, kAdaptiveMusicOwner);
    m_alignMixerUpdateToMarker = align != 0;

    m_inputs.clear();
    if (settings.HasChild(MusicKey("inputs")))
    {
        const CPropertyContainer& inputs = settings.GetChild(MusicKey("inputs"));
        for (auto it = inputs.FirstChild(); it != inputs.End(); it = inputs.NextChild(it))
        {
            const CPropertyContainer& entry = inputs.ChildAt(it);
            int32_t uid = -1;
            if (!ReadMusicSetting(entry, "uid", uid, kAdaptiveMusicOwner) || uid < 0 || uid >= int32_t(kMusicConditionFields))
            {
                DebugPrintf("%s: an input without a \"uid\" of 0 to %zu is left out\n", kAdaptiveMusicOwner,
                            kMusicConditionFields - 1);
                continue;
            }
            // The uid is the index, so inputs may be listed in any order. Gaps are filled with
            // default inputs, and a uid given twice writes to the same entry.
            if (size_t(uid) >= m_inputs.size())
                m_inputs.resize(size_t(uid) + 1);
            SAdaptiveInput& input = m_inputs[size_t(uid)];
            ReadMusicSetting(entry, "size", input.size, kAdaptiveMusicOwner);
            input.size = std::max(input.size, 0);
            int32_t condition = -1;
            ReadMusicSetting(entry, "default_condition", condition, kAdaptiveMusicOwner);
            // Limits the default to the last condition: size 4 and a default of 9 give 3. With
            // size 0 the limit is -1, so no default is taken, and SetInput ignores such an input
            // as well.
            condition = std::min(condition, input.size - 1);
            if (condition >= 0)
                input.defaultCondition = condition;
            int32_t flag = 0;
            if (ReadMusicSetting(entry, "target_track", flag, kAdaptiveMusicOwner) && flag != 0)
                input.flags |= E_TARGET_TRACK;
            flag = 0;
            if (ReadMusicSetting(entry, "target_track_group_selection", flag, kAdaptiveMusicOwner) && flag != 0)
                input.flags |= E_TARGET_TRACK_GROUP_SELECTION;
            if (!entry.HasChild(MusicKey("translation_rules")))
                continue;
            const CPropertyContainer& rules = entry.GetChild(MusicKey("translation_rules"));
            for (auto r = rules.FirstChild(); r != rules.End(); r = rules.NextChild(r))
            {
                float threshold = 0.0f;
                int32_t result = -1;
                ReadMusicSetting(rules.ChildAt(r), "lower_threshold", threshold, kAdaptiveMusicOwner);
                ReadMusicSetting(rules.ChildAt(r), "resulting_condition", result, kAdaptiveMusicOwner);
                if (result < 0)
                    continue;
                // The list stays sorted by threshold, which lower_bound relies on. A repeated
                // threshold replaces the earlier result: 0.5, 0.2 and 0.5 leave two rules, 0.2 and
                // the later 0.5.
                auto& list = input.translationRules;
                auto at = std::lower_bound(list.begin(), list.end(), threshold,
                                           [](const auto& rule, float value) { return rule.first < value; });
                if (at != list.end() && at->first == threshold)
                    at->second = result;
                else
                    list.insert(at, {threshold, result});
            }
        }
    }

    m_groups.clear();
    if (settings.HasChild(MusicKey("track_groups")))
    {
        const CPropertyContainer& groups = settings.GetChild(MusicKey("track_groups"));
        for (auto it = groups.FirstChild(); it != groups.End(); it = groups.NextChild(it))
        {
            STrackGroup& group = m_groups.emplace_back();
            group.owner = this;
            group.stateHold = stateHold;
            const CPropertyContainer& slots = groups.ChildAt(it);
            for (auto s = slots.FirstChild(); s != slots.End(); s = slots.NextChild(s))
            {
                std::string slotId;
                int32_t soundId = -1;
                ReadMusicSetting(slots.ChildAt(s), "slot_id", slotId, kAdaptiveMusicOwner);
                ReadMusicSetting(slots.ChildAt(s), "sound_id", soundId, kAdaptiveMusicOwner);
                if (soundId < 0)
                    continue;
                // The slot map holds the owning pointer. The music queue keeps only a weak one, so
                // a request that left the map would drop out of the queue too.
                auto request = std::make_shared<SMusicRequest>();
                request->trackId = soundId;
                request->flags = SMusicRequest::E_HAS_MARKERS | SMusicRequest::E_WAIT_FOR_MARKER;
                request->priority = m_priority;
                // The key must equal what GetConditionCode packs for E_TARGET_TRACK, so a slot id
                // lists the values of just those inputs in uid order. The inputs have to be read
                // first, since their number bounds the split. A repeated slot id replaces the
                // earlier request.
                group.slots[int32_t(ParseConditionCode(slotId, m_inputs.size()))] = request;
            }
        }
    }
    ReadMusicSetting(settings, "default_group", m_currentGroup, kAdaptiveMusicOwner);

    m_groupConditions.assign(m_groups.size(), {});
    bool anySelection = false;
    if (settings.HasChild(MusicKey("track_groups_selections")))
    {
        const CPropertyContainer& selections = settings.GetChild(MusicKey("track_groups_selections"));
        for (auto it = selections.FirstChild(); it != selections.End(); it = selections.NextChild(it))
        {
            const CPropertyContainer& entry = selections.ChildAt(it);
            std::string conditions;
            ReadMusicSetting(entry, "conditions", conditions, kAdaptiveMusicOwner);
            const uint32_t code = ParseConditionCode(conditions, m_inputs.size());
            for (const int32_t group : ReadMusicIntArray(entry, MusicKey("track_groups")))
                if (group >= 0 && size_t(group) < m_groups.size())
                {
                    // A group collects one code from each selection that names it and can be
                    // chosen under any of them. A group without a code is never a candidate in
                    // ChooseTrackGroup.
                    m_groupConditions[size_t(group)].push_back(code);
                    anySelection = true;
                }
        }
    }
    if (m_groups.empty() || !anySelection)
    {
        DebugPrintf("%s: no track group%s; the adaptive music is not loaded\n", kAdaptiveMusicOwner,
                    m_groups.empty() ? "" : " selection");
        return false;
    }
    m_useCounts.assign(m_groups.size(), 0);
    m_maxUse = 0;
    // All counts are 0 here, so the draw is among all groups listing the present condition. If
    // there are none, the "default_group" read above stays.
    m_currentGroup = ChooseTrackGroup();
    m_nextGroup = m_currentGroup;
    DebugPrintf("%s: %zu inputs, %zu track groups, starting with group %d\n", kAdaptiveMusicOwner, m_inputs.size(),
                m_groups.size(), m_currentGroup);
    return true;
}

// Packs only the inputs that carry the flag and closes the gaps, because field counts matching
// inputs and not uids. Values 3, 7 and 1 with the flag on the first and last give 0x13, the same
// as the text "3:1".
uint32_t CSMod_AdaptiveMusic::GetConditionCode(uint32_t mask) const
{
    uint32_t code = 0;
    size_t field = 0;
    for (const SAdaptiveInput& input : m_inputs)
        if (input.flags & mask)
            code = PackConditionValue(code, field++, input.value);
    return code;
}

int32_t CSMod_AdaptiveMusic::ChooseTrackGroup() const
{
    // The least used groups of the condition, in group order.
    std::vector<int32_t> candidates;
    // Starting from the highest count lets every matching group in until a less used one appears.
    // With counts 2, 1, 1 and all three matching, group 0 enters first, group 1 clears the list
    // and lowers the limit to 1, group 2 joins it, and the random draw is between 1 and 2. This
    // needs m_maxUse never to be below a count, which Start sees to.
    uint32_t least = m_maxUse;
    for (size_t group = 0; group < m_groupConditions.size(); ++group)
    {
        const auto& conditions = m_groupConditions[group];
        if (std::find(conditions.begin(), conditions.end(), m_currentCondition) == conditions.end())
            continue;
        const uint32_t uses = group < m_useCounts.size() ? m_useCounts[group] : 0;
        if (uses < least)
        {
            candidates.clear();
            least = uses;
        }
        if (uses == least)
            candidates.push_back(int32_t(group));
    }
    // No group for the condition: stay with the one we have.
    if (candidates.empty())
        return m_currentGroup;
    return candidates[size_t(NPlatform::Rand()) % candidates.size()];
}

// Null when the index is outside the groups, which a "default_group" from the settings can be;
// callers have to test for it.
CSMod_AdaptiveMusic::STrackGroup* CSMod_AdaptiveMusic::CurrentGroup()
{
    if (m_currentGroup < 0 || size_t(m_currentGroup) >= m_groups.size())
        return nullptr;
    return &m_groups[size_t(m_currentGroup)];
}

// Only changes the state and stops no track, so the music module can use it after emptying its
// FIFO itself. Going off zeroes the timer, which makes the system hold count anew from the next
// start.
void CSMod_AdaptiveMusic::SetState(int32_t state)
{
    m_state = state;
    if (state == E_OFF)
        m_stateTimer = 0.0f;
}

void CSMod_AdaptiveMusic::EnterStopping()
{
    m_state = E_STOPPING;
    if (STrackGroup* group = CurrentGroup())
        group->StopSlot();
    SetState(E_OFF);
}

// A differing m_nextGroup is taken as it is; otherwise ChooseTrackGroup draws again, so repeated
// starts under one condition spread over its groups.
void CSMod_AdaptiveMusic::Start()
{
    const int32_t group = m_nextGroup == m_currentGroup ? ChooseTrackGroup() : m_nextGroup;
    m_currentGroup = group;
    DebugPrintf("(MUSIC) Playing adaptive music using group=%d.\n", group);
    STrackGroup* current = CurrentGroup();
    if (!current)
        return;
    uint32_t& uses = m_useCounts[size_t(group)];
    ++uses;
    // Raised together with the count, since ChooseTrackGroup uses it as the upper limit of all
    // counts.
    m_maxUse = std::max(m_maxUse, uses);
    if (m_state == E_STARTED)
        return;
    // Set before PlaySlot, because a track that starts at once comes back through OnTrackStarted
    // and moves the state to E_PLAYING. Set afterwards, it would overwrite that.
    m_state = E_STARTED;
    current->PlaySlot();
}

// Stops at once if the music has been on for the system hold, else leaves the stop to Update. With
// a hold of 5 and a timer at 3, it goes off when another 2 have passed.
void CSMod_AdaptiveMusic::Stop()
{
    if (m_state == E_OFF)
        return;
    if (m_systemHold <= m_stateTimer)
        EnterStopping();
    else
        m_state = E_STOP_REQUESTED;
}

// Unknown indices, inputs of size 0 and unchanged values do nothing. A change may switch the slot
// at once, but a new group is only noted for the next Start.
void CSMod_AdaptiveMusic::SetInput(int32_t index, int32_t value)
{
    if (index < 0 || size_t(index) >= m_inputs.size())
        return;
    SAdaptiveInput& input = m_inputs[size_t(index)];
    if (input.size == 0)
        return;
    // Unsigned, so that a negative value clamps too.
    if (uint32_t(value) > uint32_t(input.size - 1))
        value = input.size - 1;
    if (input.value == value)
        return;
    input.value = value;
    if (input.flags & E_TARGET_TRACK)
    {
        const int32_t slot = int32_t(GetConditionCode(E_TARGET_TRACK));
        // Every group gets the slot, not just the current one, so that a group chosen later begins
        // with the track for the present inputs.
        for (STrackGroup& group : m_groups)
            group.wantedSlot = slot;
        STrackGroup* current = CurrentGroup();
        // When the switch is not due yet, the group's Update makes it once the state hold has
        // passed.
        if (m_state == E_PLAYING && current && current->IsSwitchDue())
        {
            current->StopSlot();
            current->PlaySlot();
        }
    }
    if (input.flags & E_TARGET_TRACK_GROUP_SELECTION)
    {
        const uint32_t condition = GetConditionCode(E_TARGET_TRACK_GROUP_SELECTION);
        if (condition != m_currentCondition)
        {
            m_currentCondition = condition;
            // The playing group goes on; Start takes this one over.
            m_nextGroup = ChooseTrackGroup();
        }
    }
}

// Sends the mix value at most once per interval, and not at all with a negative variable id. With
// an interval of 0.1 and steps of 0.04 the timer reaches 0.12 on the third call, which sends and
// starts again from 0.
void CSMod_AdaptiveMusic::SendMixValue(float dt)
{
    if (m_varIdMix < 0)
        return;
    m_mixTimer += dt;
    if (!(m_mixTimer > m_updateMixDelta))
        return;
    m_mixTimer = 0.0f;
    if (m_alignMixerUpdateToMarker)
    {
        if (m_callbacks.setMixerValueAtMarker)
            m_callbacks.setMixerValueAtMarker(m_varIdMix, m_mixValue);
        return;
    }
    // Without a playing instance this value is dropped, and the next attempt comes an interval
    // later.
    if (m_callbacks.getPlayingInstance)
        if (const std::shared_ptr<ISoundInstance> playing = m_callbacks.getPlayingInstance())
            playing->SetParameterValue(m_varIdMix, m_mixValue);
}

void CSMod_AdaptiveMusic::Update(float dt)
{
    if (m_state == E_OFF)
        return;
    // The timer need not run past the hold, since it is only compared with it. It runs in every
    // state but E_OFF, so a requested stop still comes due.
    if (m_stateTimer < m_systemHold)
        m_stateTimer += dt;
    switch (m_state)
    {
    case E_PLAYING:
        if (STrackGroup* group = CurrentGroup())
            group->Update(dt);
        SendMixValue(dt);
        break;
    // The track was asked for but has not started, for instance because it waits in the queue. The
    // group may still change slots meanwhile; OnTrackStarted leads on to E_PLAYING.
    case E_STARTED:
        if (STrackGroup* group = CurrentGroup())
            group->Update(dt);
        break;
    case E_STOP_REQUESTED:
        if (m_systemHold <= m_stateTimer)
            EnterStopping();
        break;
    default:
        break;
    }
}

// Without a track for the wanted slot, or when the module rejects it, currentSlot stays as it was.
// It then still differs from wantedSlot, so Update tries again after the next state hold. A queued
// request counts as accepted.
void CSMod_AdaptiveMusic::STrackGroup::PlaySlot()
{
    const auto found = slots.find(wantedSlot);
    if (found == slots.end() || !owner->m_callbacks.playAdaptive)
        return;
    if (owner->m_callbacks.playAdaptive(found->second) == CSMod_Music::E_PLAY_REJECTED)
        return;
    timer = 0.0f;
    currentSlot = wantedSlot;
}

// Stops by currentSlot, so it has to run before PlaySlot, which overwrites that. The timer
// restarts even if nothing was found to stop.
void CSMod_AdaptiveMusic::STrackGroup::StopSlot()
{
    const auto found = slots.find(currentSlot);
    if (found != slots.end() && owner->m_callbacks.stopTrack)
        owner->m_callbacks.stopTrack(found->second);
    timer = 0.0f;
}

void CSMod_AdaptiveMusic::STrackGroup::Update(float dt)
{
    timer += dt;
    if (wantedSlot != currentSlot && timer > stateHold)
    {
        StopSlot();
        PlaySlot();
    }
}

// --- the music module -------------------------------------------------------------

CSMod_Music::CSMod_Music(bool enabled, uint32_t pauseCount)
    : CSMod_Base("Music", enabled, pauseCount), m_fifo(std::make_unique<TSoundFIFO<ISoundInstance>>(0))
{
}

// The marker callbacks carry a raw pointer to this module, and an instance held elsewhere may
// outlive it.
CSMod_Music::~CSMod_Music() { ClearMarkerCallbacks(); }

bool CSMod_Music::InitEx(const std::string& path)
{
    PROFILE_SCOPE("CSMod_Music::InitEx", "SOUND");
    if (path.empty())
        return false;
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root))
        return false;
    if (!root.HasChild(kMusicKeySettings))
    {
        DebugPrintf("CSMod_Music: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(kMusicKeySettings);
    if (settings.HasChild(kMusicKeyMixerSettings))
        ReadMixer(settings.GetChild(kMusicKeyMixerSettings), *this);
    int32_t fifoSize = 0;
    ReadMusicSetting(settings, "fifo_size", fifoSize, "CSMod_Music");
    // Replaces the empty FIFO of the constructor now that its size is known; a negative size
    // becomes 0.
    m_fifo = std::make_unique<TSoundFIFO<ISoundInstance>>(uint32_t(std::max(fifoSize, 0)));
    int32_t bankId = 0;
    ReadMusicSetting(settings, "soundbank_id", bankId, "CSMod_Music");
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    m_bank = core ? core->GetSoundBank(bankId).lock() : nullptr;
    if (!m_bank)
    {
        DebugPrintf("CSMod_Music: the sound project has no music bank %d\n", bankId);
        return false;
    }
    DebugPrintf("CSMod_Music: bank %d, %d track instances kept\n", bankId, fifoSize);
    if (!settings.HasChild(kMusicKeyAdaptiveMusic))
        return true;
    m_adaptive = std::make_unique<CSMod_AdaptiveMusic>(this);
    // Adaptive settings that are present but do not load fail the whole module, whereas absent
    // ones leave plain music playback.
    if (!m_adaptive->Load(settings.GetChild(kMusicKeyAdaptiveMusic)))
    {
        m_adaptive.reset();
        return false;
    }
    CSMod_AdaptiveMusic::SCallbacks callbacks;
    callbacks.setMixerValueAtMarker = [this](int32_t index, float value) { SetMixerValueAtMarker(index, value); };
    callbacks.playAdaptive = [this](const std::shared_ptr<SMusicRequest>& request) {
        // The 1 marks the entry as adaptive, so that OnTrackStarted keeps the adaptive music on
        // instead of stopping it.
        return PlayInternal(request, 1);
    };
    callbacks.getPlayingInstance = [this]() { return GetPlayingInstance(); };
    callbacks.stopTrack = [this](const std::shared_ptr<SMusicRequest>& request) { StopTrack(request); };
    m_adaptive->SetCallbacks(std::move(callbacks));
    return true;
}

void CSMod_Music::LoadEx(bool flag)
{
    (void)flag;
    if (!m_bank)
        return;
    m_bank->AddRef();
    SSoundLoadOptions options;
    options.kind = 0;
    m_bank->Load(kMusicLoadMode, options, "");
}

void CSMod_Music::UnloadEx()
{
    if (m_bank)
        m_bank->Unload(kMusicUnloadMode);
}

// Disabling stops the sound but keeps the queue, unlike StopAll. Enabling does nothing here, as
// UpdateEx picks the queue up again.
void CSMod_Music::OnEnabled(bool enabled)
{
    if (enabled)
        return;
    // Emptied, not only dropped: the queue may still hold the playing one.
    StopFifo();
    m_fifo->Clear();
    if (m_adaptive)
        m_adaptive->SetState(CSMod_AdaptiveMusic::E_OFF);
}

void CSMod_Music::SetPaused(bool paused) { m_fifo->SetPaused(paused); }

void CSMod_Music::StopAll()
{
    StopFifo();
    if (m_adaptive)
        m_adaptive->SetState(CSMod_AdaptiveMusic::E_OFF);
    m_queue.clear();
}

// The callbacks go first, so that no marker of a track being stopped can call HandleMarker.
void CSMod_Music::StopFifo()
{
    ClearMarkerCallbacks();
    m_fifo->StopAll();
}

// The list is weak, so instances that are gone are skipped. One instance may be listed several
// times, which only clears its callback again.
void CSMod_Music::ClearMarkerCallbacks()
{
    for (const std::weak_ptr<ISoundInstance>& weak : m_markedInstances)
        if (const std::shared_ptr<ISoundInstance> instance = weak.lock())
            instance->SetSyncPointCallback(nullptr, nullptr);
    m_markedInstances.clear();
}

// Index 0 is the instance added last; older ones still in the FIFO do not count, even if they
// play.
std::shared_ptr<ISoundInstance> CSMod_Music::GetPlayingInstance() const
{
    if (m_fifo->GetSize() == 0)
        return nullptr;
    const std::shared_ptr<ISoundInstance>& newest = m_fifo->GetAt(0);
    return MusicInstancePlays(newest) ? newest : nullptr;
}

// Decides between rejecting, queueing and starting. A request equal to the front one is rejected,
// and one equal to a later entry takes that entry's place in the queue anew. Its elapsed time
// starts again from 0.
int32_t CSMod_Music::PlayInternal(const std::shared_ptr<SMusicRequest>& request, int32_t adaptive)
{
    if (!request || request->trackId < 0 || !IsEnabled())
        return E_PLAY_REJECTED;
    // Also drops entries whose request is gone. The front one is checked in any case, which is why
    // the priority test below can use its lock() without testing for null.
    for (size_t i = 0; i < m_queue.size();)
    {
        const std::shared_ptr<SMusicRequest> queued = m_queue[i].request.lock();
        if (!queued)
        {
            m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (*queued == *request)
        {
            if (i == 0)
                return E_PLAY_REJECTED;
            m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
            break;
        }
        ++i;
    }
    request->elapsed = 0.0f;
    SMusicQueueEntry entry;
    entry.request = request;
    entry.adaptive = adaptive;
    // Only a lower priority waits: against a front of 5, a request of 3 is queued, while one of 5
    // goes on to StartTrack. While paused everything is queued.
    if (GetPauseCount() != 0 || (!m_queue.empty() && request->priority < m_queue.front().request.lock()->priority))
    {
        m_queue.push_back(std::move(entry));
        return E_PLAY_QUEUED;
    }
    const int32_t result = StartTrack(entry);
    if (result == E_PLAY_STARTED)
    {
        // The entry must be in front before OnTrackStarted, which may stop the adaptive music.
        // StopTrack would empty the FIFO, new track included, if the adaptive request were still
        // in front. The interrupted entry stays behind and can resume later.
        m_queue.push_front(std::move(entry));
        OnTrackStarted(adaptive);
    }
    else if (result == E_PLAY_QUEUED)
        m_queue.push_back(std::move(entry));
    return result;
}

// Flags add up until the next marker, so one marker can both switch the track and apply mixer
// values. Without an instance no flag is set either.
void CSMod_Music::InstallMarkerCallback(const std::shared_ptr<ISoundInstance>& instance, uint32_t flag)
{
    if (!instance)
        return;
    instance->SetSyncPointCallback(&CSMod_Music::OnMarker, this);
    m_markerFlags |= flag;
    m_markedInstances.push_back(instance);
}

int32_t CSMod_Music::StartTrack(SMusicQueueEntry& entry)
{
    const std::shared_ptr<SMusicRequest> request = entry.request.lock();
    // A trimmed request also ages while it waits, so its time may be up before its turn comes.
    if (!request || ((request->flags & SMusicRequest::E_TRIMMED) && !(request->duration > request->elapsed)))
        return E_PLAY_REJECTED;
    // Waits only if the front track has markers and is playing; otherwise no marker would come to
    // end the wait. The caller keeps the entry in the queue, and HandleMarker makes the switch.
    if ((request->flags & SMusicRequest::E_WAIT_FOR_MARKER) && !m_queue.empty())
    {
        SMusicQueueEntry& front = m_queue.front();
        const std::shared_ptr<SMusicRequest> playing = front.request.lock();
        if (playing && (playing->flags & SMusicRequest::E_HAS_MARKERS) && MusicInstancePlays(front.instance))
        {
            InstallMarkerCallback(front.instance, E_MARKER_SWITCH_TRACK);
            entry.started = 0;
            return E_PLAY_QUEUED;
        }
    }
    if (!m_bank)
        return E_PLAY_REJECTED;
    ISound* sound = m_bank->GetSoundPointer(request->trackId, std::weak_ptr<IMixer>());
    std::shared_ptr<ISoundInstance> instance = sound ? sound->CreateInstance(m_mixer) : nullptr;
    if (!instance)
        return E_PLAY_REJECTED;
    // The parameter is optional: a negative index means the sound has none.
    const int32_t focus = instance->GetParameterIndex("focus");
    if (focus >= 0)
        instance->SetParameterValue(focus, 1.0f);
    if (!instance->Start())
        return E_PLAY_REJECTED;
    m_fifo->Add(instance);
    entry.instance = instance;
    entry.started = 1;
    DebugPrintf("(MUSIC) Playing track=%d.\n", request->trackId);
    return E_PLAY_STARTED;
}

// Other music displaces the adaptive one, subject to its system hold. An adaptive track moves the
// state on to E_PLAYING.
void CSMod_Music::OnTrackStarted(int32_t adaptive)
{
    if (!m_adaptive)
        return;
    if (adaptive == 0)
        m_adaptive->Stop();
    else if (m_adaptive->GetState() != CSMod_AdaptiveMusic::E_PLAYING)
        m_adaptive->SetState(CSMod_AdaptiveMusic::E_PLAYING);
}

// Compares the pointers, not the contents, so an equal request of another owner stays. Only the
// front entry has sound to stop; the others just leave the queue.
void CSMod_Music::StopTrack(const std::shared_ptr<SMusicRequest>& request)
{
    if (!request)
        return;
    if (!m_queue.empty() && m_queue.front().request.lock() == request)
        StopFifo();
    std::erase_if(m_queue, [&request](const SMusicQueueEntry& entry) { return entry.request.lock() == request; });
}

bool CSMod_Music::IsTrackPlaying(const std::shared_ptr<SMusicRequest>& request) const
{
    for (const SMusicQueueEntry& entry : m_queue)
        if (request && entry.request.lock() == request)
            return MusicInstancePlays(entry.instance);
    return false;
}

bool CSMod_Music::IsTrackQueued(const std::shared_ptr<SMusicRequest>& request) const
{
    return request && std::any_of(m_queue.begin(), m_queue.end(), [&request](const SMusicQueueEntry& entry) {
               return entry.request.lock() == request;
           });
}

// Keeps one value per parameter index, so a second one before the marker replaces the first. If
// the front track has no instance yet, the value stays pending until a later call installs the
// callback.
void CSMod_Music::SetMixerValueAtMarker(int32_t index, float value)
{
    if (index < 0)
        return;
    if (size_t(index) >= m_pendingMixer.size())
        m_pendingMixer.resize(size_t(index) + 1);
    m_pendingMixer[size_t(index)] = {value, true};
    if (!m_queue.empty())
        InstallMarkerCallback(m_queue.front().instance, E_MARKER_APPLY_MIXER);
}

void CSMod_Music::UpdateEx(float dt)
{
    if (!IsEnabled() || GetPauseCount() != 0)
        return;
    PROFILE_SCOPE("CSMod_Music::UpdateEx", "SOUND");
    // Comes before the walk, because it may stop tracks or add them to the queue.
    if (m_adaptive)
        m_adaptive->Update(dt);
    if (m_queue.empty())
        return;
    // Taken before the walk, so after a trimmed track is cut off below its successor starts in the
    // next update, while a track that ended by itself is followed in this one.
    const bool nonePlaying = !m_fifo->IsPlaying();
    // Only the entry in front when the walk began may end here, so that the
    // track it interrupted resumes below from its start.
    bool frontSeen = false;
    for (size_t i = 0; i < m_queue.size();)
    {
        SMusicQueueEntry& entry = m_queue[i];
        const std::shared_ptr<SMusicRequest> request = entry.request.lock();
        if (!request)
        {
            m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
            continue;
        }
        const bool front = i == 0 && !frontSeen;
        frontSeen = true;
        if (request->flags & SMusicRequest::E_TRIMMED)
        {
            // Runs for waiting entries too, but not while the module is paused or disabled, as
            // UpdateEx has returned by then.
            request->elapsed += dt;
            if (front && request->duration < request->elapsed)
            {
                if (!(request->flags & SMusicRequest::E_WAIT_FOR_MARKER))
                {
                    StopFifo();
                    m_queue.pop_front();
                    continue;
                }
                // The track may end only at a marker, so it plays past its duration until
                // HandleMarker switches.
                InstallMarkerCallback(GetPlayingInstance(), E_MARKER_SWITCH_TRACK);
            }
        }
        else if (front && entry.started && !MusicInstancePlays(entry.instance))
        {
            m_queue.pop_front();
            continue;
        }
        ++i;
    }
    if (nonePlaying && !m_queue.empty())
        if (StartTrack(m_queue.front()) == E_PLAY_STARTED)
            OnTrackStarted(m_queue.front().adaptive);
}

// The context is the module that InstallMarkerCallback passed along with this function.
void CSMod_Music::OnMarker(const char* name, int32_t position, void* context)
{
    (void)name;
    (void)position;
    if (context)
        static_cast<CSMod_Music*>(context)->HandleMarker();
}

// The switch comes first, so pending mixer values go to the newly started track and not to the one
// just stopped.
void CSMod_Music::HandleMarker()
{
    if (m_markerFlags & E_MARKER_SWITCH_TRACK)
    {
        StopFifo();
        if (!m_queue.empty())
            m_queue.pop_front();
        if (!m_queue.empty() && StartTrack(m_queue.front()) == E_PLAY_STARTED)
            OnTrackStarted(m_queue.front().adaptive);
    }
    if (m_markerFlags & E_MARKER_APPLY_MIXER)
        if (m_fifo->GetSize() > 0 && m_fifo->GetAt(0))
            for (size_t index = 0; index < m_pendingMixer.size(); ++index)
                if (m_pendingMixer[index].dirty)
                {
                    m_fifo->GetAt(0)->SetParameterValue(int32_t(index), m_pendingMixer[index].value);
                    m_pendingMixer[index].dirty = false;
                }
    m_markerFlags = 0;
}

// The cast gives null if the music slot holds a module of another type, so callers must expect
// null even when the root exists.
CSMod_Music* GetMusicModule()
{
    if (!CSMod_Root::HasInstance())
        return nullptr;
    return dynamic_cast<CSMod_Music*>(CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_MUSIC));
}
} // namespace NSoundLibrary
