/*
 * Plays voice lines, each optionally framed by a key-on and a key-off effect sound, in groups that
 * have their own sound bank, focus parameter and playing limit. InitEx fills the group and effect
 * tables from the settings, and loading and unloading then walk the banks those tables name.
 * CreateController builds a line, hands it to a controller and queues that controller in its
 * group's FIFO. UpdateEx then pushes the current focus into the queued controllers and steps their
 * state machines. Each controller guards its state with its own mutex, because a line may be
 * handed over from a thread other than the main one.
 */
#include "SoundLibrary/SModVoiceOver.h"

#include "Base/Debug.h"
#include "Base/MainThread.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>

namespace NSoundLibrary
{
namespace
{
uint32_t VoiceKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The named groups' keys, by group index.
constexpr const char* kGroupBankKeys[CSMod_VoiceOver::E_NAMED_GROUP_COUNT] = {
    "dialog_missionspecific", "dialog_exclaimation", "dialog_vocal"};
constexpr const char* kGroupLimitKeys[CSMod_VoiceOver::E_NAMED_GROUP_COUNT] = {
    "max_playing_dialogues", "max_playing_exclaimations", "max_playing_exertions"};

constexpr int32_t kVoiceLoadMode = E_LOAD_SAMPLES;

// A group or effect index that sizes a table; false with a diagnostic.
bool ValidIndex(int32_t index, const char* what)
{
    // A negative index is refused silently; only one above the limit is reported.
    if (index < 0)
        return false;
    if (index <= CSMod_VoiceOver::kMaxGroupId)
        return true;
    DebugPrintf("CSMod_VoiceOver: %s id %d is above %d; left out\n", what, index, CSMod_VoiceOver::kMaxGroupId);
    return false;
}
} // namespace

// --- the controller ------------------------------------------------------------------------

using CController = CSMod_VoiceOver::CVoiceOverControllerInternal;

// Takes the lock and delegates. Code that already holds m_lock has to call EnterState instead,
// since a std::mutex can't be locked twice by the same thread.
void CController::SetState(int32_t state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    EnterState(state);
}

// Switches state and runs the new state's entry action; the caller must hold m_lock. Entering the
// current state again does nothing, so a sound that is already running isn't started a second
// time.
void CController::EnterState(int32_t state)
{
    if (state == m_state)
        return;
    m_state = state;
    switch (state)
    {
    case E_STATE_IDLE:
        m_effectInstance.reset();
        m_line.reset();
        break;
    case E_STATE_KEY_ON:
    case E_STATE_KEY_OFF:
        // With no effect, or when the sound could not be created, the instance is null. The next
        // Update then treats the stage as finished and moves on.
        m_effectInstance = m_effect ? CreateEffectSound(state == E_STATE_KEY_ON ? m_effect->keyOnSoundId
                                                                                 : m_effect->keyOffSoundId)
                                    : nullptr;
        if (m_effectInstance)
            m_effectInstance->Start();
        break;
    case E_STATE_LINE:
        if (!m_line)
            break;
        // SetFocus may have run before there was a line to receive the value, so the stored focus
        // is applied here, ahead of Start.
        if (m_focusParameter != -1)
            m_line->SetParameterValue(m_focusParameter, m_focusValue);
        m_line->Start();
        break;
    default:
        break;
    }
}

// Dereferences m_effect unchecked, so callers must test it first. The focus is set before the
// instance is returned, so the sound starts with the right value.
std::shared_ptr<ISoundInstance> CController::CreateEffectSound(int32_t soundId) const
{
    std::shared_ptr<ISoundInstance> instance;
    CreateSoundFromBank(instance, m_effect->bankId, soundId, m_effect->mixer);
    if (instance && m_effect->focusParameter >= 0)
        instance->SetParameterValue(m_effect->focusParameter, m_focusValue);
    return instance;
}

// On the main thread the first sound starts at once. On any other thread the line is only parked
// in m_pending with the state set to waiting, and the next Update adopts it.
void CController::HandOver(const std::shared_ptr<ISoundInstance>& line)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!IsMainThread())
    {
        m_pending = line;
        EnterState(E_STATE_WAITING);
        return;
    }
    Adopt(line);
}

// m_line has to be set before the state changes, because entering the line state without an effect
// starts it immediately. With an effect, the line is held until the key-on sound has ended.
void CController::Adopt(const std::shared_ptr<ISoundInstance>& line)
{
    m_line = line;
    EnterState(m_effect ? E_STATE_KEY_ON : E_STATE_LINE);
}

// Makes at most one transition per call. A line parked by another thread and framed by an effect
// goes from waiting to key-on, line, key-off and idle, which takes at least four calls. Without an
// effect the key-on and key-off stages are skipped.
void CController::Update()
{
    std::lock_guard<std::mutex> lock(m_lock);
    switch (m_state)
    {
    case E_STATE_WAITING:
    {
        const std::shared_ptr<ISoundInstance> pending = std::move(m_pending);
        m_pending.reset();
        Adopt(pending);
        break;
    }
    case E_STATE_KEY_ON:
        if (!m_effectInstance || !m_effectInstance->IsPlaying())
            EnterState(E_STATE_LINE);
        break;
    case E_STATE_LINE:
        if (!m_line || !m_line->IsPlaying())
            EnterState(m_effect ? E_STATE_KEY_OFF : E_STATE_IDLE);
        break;
    case E_STATE_KEY_OFF:
        if (!m_effectInstance || !m_effectInstance->IsPlaying())
            EnterState(E_STATE_IDLE);
        break;
    default:
        break;
    }
}

// Stores the value first so that sounds created or started later pick it up, then updates those
// that exist. The line uses the parameter passed in, while the effect sound uses the one from its
// own description.
void CController::SetFocus(int32_t parameter, float value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_focusParameter = parameter;
    m_focusValue = value;
    if (m_line)
        m_line->SetParameterValue(parameter, value);
    if (m_effectInstance && m_effect && m_effect->focusParameter >= 0)
        m_effectInstance->SetParameterValue(m_effect->focusParameter, value);
}

bool CController::Stop(bool immediate)
{
    (void)immediate;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_effectInstance)
        m_effectInstance->Stop(false);
    if (m_line)
        m_line->Stop(false);
    return true;
}

// Anything but idle counts as playing, including a line still waiting for adoption and the gaps
// between one stage ending and the next Update.
bool CController::IsPlaying() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state != E_STATE_IDLE;
}

bool CController::SetPaused(bool paused)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_effectInstance)
        m_effectInstance->SetPaused(paused);
    if (m_line)
        m_line->SetPaused(paused);
    return true;
}

int32_t CController::GetState() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state;
}

// --- the module ----------------------------------------------------------------------------

CSMod_VoiceOver::CSMod_VoiceOver(bool enabled, uint32_t pauseCount) : CSMod_Base("VoiceOver", enabled, pauseCount)
{
}

// Rebuilds the tables from scratch, so earlier controllers, groups and effects are gone even when
// it returns false. Named groups are read first, and the voice_over_groups entries may then
// override them by id.
bool CSMod_VoiceOver::InitEx(const std::string& path)
{
    ClearControllers();
    m_groups.clear();
    m_effects.clear();
    CPropertyContainer root;
    if (path.empty() || !LoadModuleSettings(path, root))
        return false;
    if (!root.HasChild(VoiceKey("sound_module_settings")))
    {
        DebugPrintf("CSMod_VoiceOver: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(VoiceKey("sound_module_settings"));
    if (settings.HasChild(VoiceKey("mixer_settings")))
        ReadMixer(settings.GetChild(VoiceKey("mixer_settings")), *this);
    if (settings.HasChild(VoiceKey("preloaded_soundbanks")))
    {
        const CPropertyContainer& banks = settings.GetChild(VoiceKey("preloaded_soundbanks"));
        m_groups.resize(std::max<size_t>(m_groups.size(), E_NAMED_GROUP_COUNT));
        for (int32_t group = 0; group < E_NAMED_GROUP_COUNT; ++group)
            banks.GetInt(VoiceKey(kGroupBankKeys[group]), m_groups[size_t(group)].bankId);
    }
    if (settings.HasChild(VoiceKey("voice_over_settings")))
    {
        const CPropertyContainer& limits = settings.GetChild(VoiceKey("voice_over_settings"));
        // Repeated from the bank block because either block can be absent; the max keeps groups
        // that already exist.
        m_groups.resize(std::max<size_t>(m_groups.size(), E_NAMED_GROUP_COUNT));
        for (int32_t group = 0; group < E_NAMED_GROUP_COUNT; ++group)
        {
            // One playing line is the limit when the key is missing. A limit of zero or less skips
            // SetLimits and leaves the FIFO as it was.
            int32_t limit = 1;
            limits.GetInt(VoiceKey(kGroupLimitKeys[group]), limit);
            if (limit > 0)
                m_groups[size_t(group)].fifo.SetLimits(uint32_t(limit), 1);
        }
        for (SGroup& group : m_groups)
            group.focusParameter = 0;
    }
    if (settings.HasChild(VoiceKey("voice_over_groups")))
        ReadGroups(settings.GetChild(VoiceKey("voice_over_groups")));
    if (settings.HasChild(VoiceKey("voice_over_effects")))
        ReadEffects(settings.GetChild(VoiceKey("voice_over_effects")));
    DebugPrintf("CSMod_VoiceOver: %zu groups, %zu effects\n", m_groups.size(), m_effects.size());
    return true;
}

void CSMod_VoiceOver::ReadGroups(const CPropertyContainer& groups)
{
    // Only grows: shrinking to the entry count would drop the named groups
    // read above.
    m_groups.resize(std::max(m_groups.size(), groups.CountChildren()));
    for (auto it = groups.FirstChild(); it != groups.End(); it = groups.NextChild(it))
    {
        const CPropertyContainer& entry = groups.ChildAt(it);
        int32_t id = -1;
        if (!entry.GetInt(VoiceKey("group_id"), id) || !ValidIndex(id, "group"))
            continue;
        // Ids may be sparse: with 5 groups, id 7 grows the table to 8 and leaves 5 and 6 at their
        // defaults. The reference below is taken only after this, since a resize can move the
        // elements.
        if (size_t(id) >= m_groups.size())
            m_groups.resize(size_t(id) + 1);
        SGroup& group = m_groups[size_t(id)];
        entry.GetInt(VoiceKey("soundbank_id"), group.bankId);
        entry.GetInt(VoiceKey("var_id_focus"), group.focusParameter);
        // Starting from 0 means an entry without max_playing keeps the limit set earlier for a
        // named group.
        int32_t limit = 0;
        if (entry.GetInt(VoiceKey("max_playing"), limit) && limit > 0)
            group.fifo.SetLimits(uint32_t(limit), 1);
    }
}

// Fills a mutable table indexed by id, then freezes each entry as a shared const object that
// controllers can keep after m_effects is cleared. Gaps are pushed too, so position equals id: ids
// 0 and 2 give three effects, with the one at 1 left at its defaults.
void CSMod_VoiceOver::ReadEffects(const CPropertyContainer& effects)
{
    std::vector<SEffect> table;
    for (auto it = effects.FirstChild(); it != effects.End(); it = effects.NextChild(it))
    {
        const CPropertyContainer& entry = effects.ChildAt(it);
        int32_t id = -1;
        if (!entry.GetInt(VoiceKey("group_id"), id) || !ValidIndex(id, "effect"))
            continue;
        if (size_t(id) >= table.size())
            table.resize(size_t(id) + 1);
        SEffect& effect = table[size_t(id)];
        entry.GetInt(VoiceKey("soundbank_id"), effect.bankId);
        entry.GetInt(VoiceKey("sound_id_key_on"), effect.keyOnSoundId);
        entry.GetInt(VoiceKey("sound_id_key_off"), effect.keyOffSoundId);
        // A described effect takes parameter 0 unless the entry names another; a negative one
        // switches focus off for its sounds.
        effect.focusParameter = 0;
        entry.GetInt(VoiceKey("var_id_focus"), effect.focusParameter);
        effect.mixer = m_mixer;
    }
    for (SEffect& effect : table)
        m_effects.push_back(std::make_shared<const SEffect>(std::move(effect)));
}

// Duplicates are kept on purpose of balance: a bank used by two groups is listed twice, so LoadEx
// loads it twice and UnloadEx unloads it twice. That holds only while the tables stay unchanged
// between the two calls.
std::vector<int32_t> CSMod_VoiceOver::BankIds() const
{
    std::vector<int32_t> ids;
    for (const std::shared_ptr<const SEffect>& effect : m_effects)
        if (effect->bankId != -1)
            ids.push_back(effect->bankId);
    for (const SGroup& group : m_groups)
        if (group.bankId != -1)
            ids.push_back(group.bankId);
    return ids;
}

void CSMod_VoiceOver::LoadEx(bool flag)
{
    (void)flag;
    for (const int32_t id : BankIds())
        LoadSoundBank(kVoiceLoadMode, id);
}

void CSMod_VoiceOver::UnloadEx()
{
    // The FIFOs are emptied before the banks their lines were created from are unloaded.
    ClearControllers();
    for (const int32_t id : BankIds())
        UnloadSoundBank(id);
}

void CSMod_VoiceOver::OnEnabled(bool enabled)
{
    if (!enabled)
        ClearControllers();
}

void CSMod_VoiceOver::SetPaused(bool paused)
{
    for (SGroup& group : m_groups)
        group.fifo.SetPaused(paused);
}

void CSMod_VoiceOver::StopAll() { ClearControllers(); }

void CSMod_VoiceOver::ClearControllers()
{
    for (SGroup& group : m_groups)
        group.fifo.Clear();
}

// While the module is disabled or paused no controller is stepped, so each stays in its current
// stage.
void CSMod_VoiceOver::UpdateEx(float dt)
{
    (void)dt;
    if (!IsEnabled() || GetPauseCount() != 0)
        return;
    for (SGroup& group : m_groups)
        for (size_t i = 0; i < group.fifo.GetSize(); ++i)
        {
            const std::shared_ptr<CVoiceOverControllerInternal>& controller = group.fifo.GetAt(i);
            if (!controller)
                continue;
            // Focus goes in before Update, so a sound that this Update starts already has the
            // current value.
            if (group.focusParameter >= 0)
                controller->SetFocus(group.focusParameter, m_focus);
            controller->Update();
        }
}

// Returns null only for a group out of range. If the group has no bank or the line can't be
// created, the caller still gets a controller, but one that holds no line and isn't queued, so
// UpdateEx never steps it.
std::shared_ptr<CSMod_VoiceOver::CVoiceOverControllerInternal>
CSMod_VoiceOver::CreateController(const SRequest& request, const CVector3f* position)
{
    if (request.group < 0 || size_t(request.group) >= m_groups.size())
    {
        DebugPrintf("CSMod_VoiceOver: no group %d\n", request.group);
        return nullptr;
    }
    std::shared_ptr<const SEffect> effect;
    // An effect of -1 asks for none and is silent; any other index outside the table is reported
    // and the line plays bare.
    if (request.effect >= 0 && size_t(request.effect) < m_effects.size())
        effect = m_effects[size_t(request.effect)];
    else if (request.effect != -1)
        DebugPrintf("CSMod_VoiceOver: no effect %d; the line plays without\n", request.effect);
    auto controller = std::make_shared<CVoiceOverControllerInternal>(std::move(effect));
    SGroup& group = m_groups[size_t(request.group)];
    if (group.bankId == -1)
        return controller;
    std::shared_ptr<ISoundInstance> line;
    // The sound id takes precedence, and the name is used only when the id is -1.
    if (request.soundId != -1)
        CreateSoundFromBank(line, group.bankId, request.soundId, m_mixer);
    else if (!request.soundName.empty())
        CreateSoundFromBankByName(line, group.bankId, request.soundName, m_mixer);
    if (!line)
        return controller;
    // Position, focus and mixer flag are set before HandOver, which may start the line right away.
    if (position)
        SetSoundInstancePosition(line, *position);
    if (group.focusParameter >= 0)
        line->SetParameterValue(group.focusParameter, m_focus);
    line->SetIgnoreMixerModulation(request.ignoreMixerModulation);
    controller->HandOver(line);
    group.fifo.Add(controller);
    return controller;
}

CSMod_VoiceOver* GetVoiceOverSoundModule()
{
    // Checked before the module root is dereferenced. The cast below also yields null when the
    // child is absent or of another type.
    if (!CSoundSystem::GetInstance())
        return nullptr;
    return dynamic_cast<CSMod_VoiceOver*>(CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_VOICE_OVER));
}
} // namespace NSoundLibrary
