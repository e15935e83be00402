/*
 * Plays the layered sounds of weapons. The module reads sound sets, gain settings and ground
 * hardness from a settings file, then builds one controller per weapon, whose track sequences
 * cover events such as firing, release and tail. Trigger and Stop move a controller's state
 * machine, and Update advances it in milliseconds while the module's UpdateEx pushes gains into
 * it. Controllers share the connection setups and hardness table with the module, which keeps only
 * weak references to them. A static count of firing primary controllers links them all: it lowers
 * other weapons' gain and drives the sustain decay. InitEx has to run before LoadEx and
 * CreateController, which rely on the banks and sets it collects.
 */
#include "SoundLibrary/SModWeapon.h"

#include "Base/Debug.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace NSoundLibrary
{
namespace NWeaponKeys
{
const uint32_t kModuleSettings = CPropertyContainer::MakeKey("sound_module_settings");
const uint32_t kSettings = CPropertyContainer::MakeKey("settings");
const uint32_t kFocusCondition = CPropertyContainer::MakeKey("focus_condition");
const uint32_t kConditionGain = CPropertyContainer::MakeKey("focus_condition_gain");
// A second spelling of focus_condition_gain, read only when the first is absent.
const uint32_t kConditionGainOld = CPropertyContainer::MakeKey("focus_gain_condition");
const uint32_t kSustainDecay = CPropertyContainer::MakeKey("focus_primary_sustain_decay");
const uint32_t kSustainHold = CPropertyContainer::MakeKey("focus_primary_sustain_hold_dt");
const uint32_t kSustainRelease = CPropertyContainer::MakeKey("focus_primary_sustain_release_dt");
const uint32_t kSecondaryGain = CPropertyContainer::MakeKey("focus_secondary_gain");
const uint32_t kSecondaryGainOld = CPropertyContainer::MakeKey("focus_gain_listener_relation");
const uint32_t kActiveSounds = CPropertyContainer::MakeKey("active_sounds_per_weapon");
const uint32_t kInactiveSounds = CPropertyContainer::MakeKey("inactive_sounds_per_weapon");
const uint32_t kConnectionSetups = CPropertyContainer::MakeKey("connection_setups");
const uint32_t kHardnessMaps = CPropertyContainer::MakeKey("ground_hardness_maps");
const uint32_t kDefault = CPropertyContainer::MakeKey("default");
const uint32_t kMaterialId = CPropertyContainer::MakeKey("material_id");
const uint32_t kGroundHardness = CPropertyContainer::MakeKey("ground_hardness");
const uint32_t kSoundSets = CPropertyContainer::MakeKey("sound_sets");
const uint32_t kSoundSetId = CPropertyContainer::MakeKey("sound_set_id");
const uint32_t kHoldMs = CPropertyContainer::MakeKey("hold_ms");
const uint32_t kSoundbankId = CPropertyContainer::MakeKey("soundbank_id");
const uint32_t kSoundId = CPropertyContainer::MakeKey("sound_id");
const uint32_t kSetupId = CPropertyContainer::MakeKey("setup_id");
const uint32_t kEventType = CPropertyContainer::MakeKey("event_type");
const uint32_t kMaxPlaybacks = CPropertyContainer::MakeKey("max_playbacks");
const uint32_t kOffsetTime = CPropertyContainer::MakeKey("offset_time_ms");
const uint32_t kOffsetTrigger = CPropertyContainer::MakeKey("offset_trigger");
const uint32_t kRetriggerCount = CPropertyContainer::MakeKey("retrigger_count");
const uint32_t kLooping = CPropertyContainer::MakeKey("looping");
const uint32_t kDetailLevel = CPropertyContainer::MakeKey("detail_level");

// The value of the first key present.
template <class T>
void ReadWithFallback(const CPropertyContainer& settings, uint32_t key, uint32_t fallback, T& out)
{
    // When both spellings are present the first key wins and the fallback is not looked at.
    const uint32_t chosen = settings.Contains(key) ? key : fallback;
    if constexpr (std::is_same_v<T, float>)
        settings.GetFloat(chosen, out);
    else
        settings.GetInt(chosen, out);
}

// Every playing instance of every track.
template <class TEach>
void ForPlayingInstances(const std::vector<std::unique_ptr<CMultiCursorSequence>>& sequences, TEach each)
{
    // The walk takes no lock itself, so the controller methods that use it must already hold the
    // controller's lock. Empty sequence slots and tracks without a ring buffer are skipped, and
    // sounds that have ended are left alone.
    for (const std::unique_ptr<CMultiCursorSequence>& sequence : sequences)
    {
        if (!sequence)
            continue;
        for (size_t t = 0; t < sequence->GetTrackCount(); ++t)
        {
            CMultiCursorSequence::CTrack& track = sequence->GetTrack(t);
            const CSoundInstanceRingBuffer* ring = track.GetRingBuffer();
            if (!ring)
                continue;
            for (size_t i = 0; i < ring->GetSize(); ++i)
                if (const std::shared_ptr<ISoundInstance>& instance = ring->GetAt(i);
                    instance && instance->IsPlaying())
                    each(*instance, track);
        }
    }
}
} // namespace NWeaponKeys

// The number of controllers that are both primary and in E_FIRING, across all weapons. Relaxed
// ordering is enough because no other data is published through it.
std::atomic<int32_t> CSMod_Weapon::s_primaryFiringCount{0};

// --- the controller -------------------------------------------------------------

CSMod_Weapon::CController::CController(std::shared_ptr<const CConnectionSetups> setups,
                                       std::shared_ptr<const SGroundHardness> hardness, float holdMs)
    : m_setups(std::move(setups)), m_hardness(std::move(hardness)), m_holdMs(holdMs),
      m_distance(std::numeric_limits<float>::max()), m_variation(float(NPlatform::Rand()) / 32767.0f)
{
    // Sized once so that each sequence index is valid from the start. A slot that stays null means
    // the sound set has nothing for that event.
    m_sequences.resize(E_SEQUENCE_COUNT);
}

CSMod_Weapon::CController::~CController()
{
    // A player's weapon dropped while it fires must not leave the count up.
    if (m_primary && m_state == E_FIRING)
        s_primaryFiringCount.fetch_sub(1, std::memory_order_relaxed);
}

// Takes ownership of the sequence and registers this controller as the raw user pointer of its
// tracks' callbacks. The pointer holds because the sequences belong to the controller, so the
// controller must stay at its address. No lock is taken: CreateController calls this before anyone
// else can see the controller.
void CSMod_Weapon::CController::SetSequence(size_t index, std::unique_ptr<CMultiCursorSequence> sequence)
{
    m_sequences[index] = std::move(sequence);
    if (!m_sequences[index])
        return;
    for (size_t t = 0; t < m_sequences[index]->GetTrackCount(); ++t)
        m_sequences[index]->GetTrack(t).SetInstanceCallback(&OnInstanceCreated, this);
}

// Function and module are replaced together under the lock, so a gain computed under the same lock
// cannot pair a function with the wrong module.
void CSMod_Weapon::CController::SetGainFunction(GainFunction function, const CSMod_Weapon* module)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_gainFunction = function;
    m_module = module;
}

// Clears the raw module pointer, after which ComputeGain falls back to the default focus. The
// module's destructor needs this because a controller can outlive it.
void CSMod_Weapon::CController::Detach() { SetGainFunction(nullptr, nullptr); }

// The gain function is set only in the ranked and conditional focus modes; in other modes, or
// after Detach, the default focus is used.
float CSMod_Weapon::CController::ComputeGain() const
{
    if (m_gainFunction && m_module)
        return m_gainFunction(*m_module, m_primary);
    if (CSMod_Root::HasInstance())
        return CSMod_Root::GetInstance()->GetFocusSystem().GetDefaultFocus();
    return CFocusSystem::kDefaultFocus;
}

// Tracks become exclusive through the sound's looping setting. The answer decides whether a
// repeated shot retriggers the sequence and whether E_FIRING lasts longer than one update.
bool CSMod_Weapon::CController::HasLoopingFiringTrack() const
{
    const CMultiCursorSequence* firing = m_sequences[E_SEQUENCE_FIRING].get();
    return firing && firing->HasExclusiveTrack();
}

bool CSMod_Weapon::CController::IsSequenceBusy(size_t index) const
{
    const CMultiCursorSequence* sequence = m_sequences[index].get();
    if (!sequence)
        return false;
    // A stopped sequence still counts as busy, so the releasing state waits until the sequence has
    // left E_STOPPED as well. A missing sequence is never busy.
    const int32_t state = sequence->GetState();
    return state == CMultiCursorSequence::E_TRIGGER || state == CMultiCursorSequence::E_RUNNING ||
           state == CMultiCursorSequence::E_RESUME || state == CMultiCursorSequence::E_STOPPED;
}

void CSMod_Weapon::CController::TriggerSequence(size_t index)
{
    // This refreshes the gain of sounds still playing from earlier shots. The instances the
    // trigger creates get theirs in OnInstanceCreated.
    SetInput(E_INPUT_GAIN, ComputeGain());
    CMultiCursorSequence* sequence = m_sequences[index].get();
    if (!sequence || sequence->GetState() == CMultiCursorSequence::E_PAUSED)
        return;
    // The level is 0 for a primary controller and 1 for the others; the tracks carry their own
    // limit, maxLevel, taken from the detail_level setting.
    sequence->SetState(CMultiCursorSequence::E_TRIGGER, m_primary ? 0u : 1u);
}

// Keeps the shared count equal to the number of primary controllers in E_FIRING, so state changes
// must go through here instead of writing m_state. Entering adds one, leaving takes one away, and
// firing again while already in E_FIRING changes nothing.
void CSMod_Weapon::CController::ChangeState(int32_t state)
{
    if (m_primary && m_state == E_FIRING && state != E_FIRING)
        s_primaryFiringCount.fetch_sub(1, std::memory_order_relaxed);
    if (m_primary && m_state != E_FIRING && state == E_FIRING)
        s_primaryFiringCount.fetch_add(1, std::memory_order_relaxed);
    m_state = state;
}

void CSMod_Weapon::CController::GoIdle()
{
    if (m_state == E_IDLE)
        return;
    ChangeState(E_IDLE);
    // The firing sequence is used without a null check because CreateController refuses a set
    // without one. The tail is optional and is checked.
    m_sequences[E_SEQUENCE_FIRING]->SetState(CMultiCursorSequence::E_IDLE);
    if (m_sequences[E_SEQUENCE_TAIL])
        m_sequences[E_SEQUENCE_TAIL]->SetState(CMultiCursorSequence::E_IDLE);
}

// Restarts the hold time with each shot. From E_FIRING or E_HOLDING a looping weapon just keeps
// its running loop, while a weapon without a loop triggers its sequence again per shot. From any
// other state the tail of the previous burst is stopped first, so it does not run under the new
// one.
void CSMod_Weapon::CController::GoFiring()
{
    const int32_t before = m_state;
    m_timeInState = 0.0f;
    ChangeState(E_FIRING);
    if (before != E_FIRING && before != E_HOLDING)
    {
        if (m_sequences[E_SEQUENCE_TAIL])
            m_sequences[E_SEQUENCE_TAIL]->Stop();
        TriggerSequence(E_SEQUENCE_FIRING);
    }
    else if (!HasLoopingFiringTrack())
        TriggerSequence(E_SEQUENCE_FIRING);
}

// Stops the firing sequence and, for a primary controller only, starts the tail. The early return
// keeps a second release from starting the tail twice.
void CSMod_Weapon::CController::GoReleasing()
{
    if (m_state == E_RELEASING)
        return;
    ChangeState(E_RELEASING);
    m_sequences[E_SEQUENCE_FIRING]->Stop();
    if (m_primary && m_sequences[E_SEQUENCE_TAIL])
        TriggerSequence(E_SEQUENCE_TAIL);
}

// Holding bridges the gap between shots: the firing sequence is not stopped, and m_timeInState
// runs on from the last shot. An idle controller stays idle.
void CSMod_Weapon::CController::GoHolding()
{
    if (m_state != E_IDLE)
        ChangeState(E_HOLDING);
}

// Kind 0 is a shot and kind 1 the release of the trigger; other kinds only update the primary
// flag. The flag is stored even while the controller is inactive, but no sound starts then.
void CSMod_Weapon::CController::Trigger(int32_t kind, bool primary)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The count follows the flag of the controller that fires.
    if (m_state == E_FIRING && m_primary != primary)
        s_primaryFiringCount.fetch_add(primary ? 1 : -1, std::memory_order_relaxed);
    // The flag may change only after the count has been corrected above. If a controller turns
    // primary in the middle of firing, one is added here, so the later exit from E_FIRING can
    // subtract it again.
    m_primary = primary;
    if (!m_active)
        return;
    const float variation = primary ? 0.0f : m_variation;
    if (kind == 0)
    {
        SetInput(E_INPUT_VARIATION, variation);
        // A new shot cuts off a release sound still running from the previous pull.
        if (m_sequences[E_SEQUENCE_RELEASE])
            m_sequences[E_SEQUENCE_RELEASE]->SetState(CMultiCursorSequence::E_IDLE);
        GoFiring();
    }
    else if (kind == 1)
    {
        SetInput(E_INPUT_VARIATION, variation);
        if (m_sequences[E_SEQUENCE_RELEASE])
            TriggerSequence(E_SEQUENCE_RELEASE);
        if (m_state == E_FIRING || m_state == E_HOLDING)
            GoReleasing();
    }
}

// An immediate stop only marks the state, and the next Update silences the sequences. A soft stop
// moves a firing weapon to holding, so its sound ends once the hold time has run out.
void CSMod_Weapon::CController::Stop(bool immediate)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (immediate)
        ChangeState(E_STOP_REQUESTED);
    else if (m_state == E_FIRING)
        GoHolding();
}

void CSMod_Weapon::CController::SetActive(bool active)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_active == active)
        return;
    m_active = active;
    // Deactivation also only marks the state and leaves the silencing to Update. A reactivated
    // controller does not resume its old burst; it needs a new Trigger.
    if (!active)
        ChangeState(E_DEACTIVATED);
}

void CSMod_Weapon::CController::SetPosition(const CVector3f& position)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The player's own shot sounds just ahead of the ears.
    const float ahead = 1.0f;
    // m_position is what OnInstanceCreated gives to later sounds. If no point ahead of the
    // listener can be had, the primary weapon uses the given position like the others.
    if (!m_primary || !GetListenerPointAhead(m_position, &ahead))
        m_position = position;
    if (!m_active)
        return;
    NWeaponKeys::ForPlayingInstances(m_sequences, [&position](ISoundInstance& instance,
                                                              CMultiCursorSequence::CTrack&) {
        if (ISound3DInterface* placement = instance.Get3DInterfacePointer())
            placement->SetPosition(position);
    });
}

void CSMod_Weapon::CController::SetDistance(float distance)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only stored here. Update passes it on while the weapon fires or holds, new instances read it
    // when they are created, and the ranked mode sorts by it.
    m_distance = distance;
}

void CSMod_Weapon::CController::SetGroundMaterial(int32_t material)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Without a hardness table the input is 0.
    if (m_active)
        SetInput(E_INPUT_HARDNESS, m_hardness ? m_hardness->Of(material) : 0.0f);
}

void CSMod_Weapon::CController::SetExtraInput(float value)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Stored for instances created later; sounds already playing keep the value they started with.
    m_extraInput = value;
}

// Reaches only sounds that are playing now. Each track's extra value is its setup id, which tells
// the shared setups how the input acts on that instance. An inactive controller ignores the call.
void CSMod_Weapon::CController::SetInput(int32_t input, float value)
{
    if (!m_active || !m_setups)
        return;
    const CConnectionSetups& setups = *m_setups;
    NWeaponKeys::ForPlayingInstances(m_sequences, [&](ISoundInstance& instance,
                                                      CMultiCursorSequence::CTrack& track) {
        setups.Set(instance, track.GetExtra(), input, value);
    });
}

// SetInput cannot have reached an instance that did not exist yet, so position, distance, gain,
// variation and the extra input are given to it here. The user pointer is the controller
// registered in SetSequence.
void CSMod_Weapon::CController::OnInstanceCreated(const std::shared_ptr<ISoundInstance>& instance,
                                                  CMultiCursorSequence::CTrack& track, void* user)
{
    const CController& controller = *static_cast<const CController*>(user);
    if (ISound3DInterface* placement = instance->Get3DInterfacePointer())
        placement->SetPosition(controller.m_position);
    if (!controller.m_setups)
        return;
    const CConnectionSetups& setups = *controller.m_setups;
    const int32_t setup = track.GetExtra();
    setups.Set(*instance, setup, E_INPUT_DISTANCE, controller.m_distance);
    setups.Set(*instance, setup, E_INPUT_GAIN, controller.ComputeGain());
    setups.Set(*instance, setup, E_INPUT_VARIATION, controller.m_variation);
    setups.Set(*instance, setup, E_INPUT_EXTRA, controller.m_extraInput);
}

void CSMod_Weapon::CController::Update(float ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Handled before the active check, because a deactivated controller is inactive and would
    // otherwise return below without its sequences being set to idle.
    if (m_state == E_DEACTIVATED)
    {
        if (m_sequences[E_SEQUENCE_RELEASE])
            m_sequences[E_SEQUENCE_RELEASE]->SetState(CMultiCursorSequence::E_IDLE);
        GoIdle();
        return;
    }
    if (!m_active)
        return;
    if (m_state == E_FIRING || m_state == E_HOLDING)
        SetInput(E_INPUT_DISTANCE, m_distance);
    // The sequences advance before the state is examined, so the E_RELEASING check below sees
    // their state as of this update.
    for (const std::unique_ptr<CMultiCursorSequence>& sequence : m_sequences)
        if (sequence)
            sequence->Update(ms);
    switch (m_state)
    {
    case E_FIRING:
        m_timeInState += ms;
        // Without a loop, firing lasts until the first update after the shot, and that is also
        // when a primary weapon leaves the firing count. A looping weapon stays here until it is
        // released or stopped.
        if (!HasLoopingFiringTrack())
            GoHolding();
        break;
    case E_HOLDING:
        m_timeInState += ms;
        // The time counts from the last shot, not from the start of holding. With a hold of 100 ms
        // and updates of 40 ms, a single shot reaches 40 and starts holding, then 80, then 120,
        // and is released on the third update.
        if (m_timeInState > m_holdMs)
            GoReleasing();
        break;
    case E_RELEASING:
        if (!IsSequenceBusy(E_SEQUENCE_FIRING) && !IsSequenceBusy(E_SEQUENCE_TAIL))
            GoIdle();
        break;
    case E_STOP_REQUESTED:
        GoIdle();
        break;
    default:
        break;
    }
}

// --- the module -----------------------------------------------------------------

CSMod_Weapon::CSMod_Weapon(bool enabled, uint32_t pauseCount)
    : CSMod_Base("Weapon", enabled, pauseCount), m_setups(std::make_shared<CConnectionSetups>()),
      m_hardness(std::make_shared<SGroundHardness>())
{
}

CSMod_Weapon::~CSMod_Weapon()
{
    // Stop first, detach second: UnloadEx still goes through the live controllers, and detaching
    // then removes their pointers to this module before it is gone.
    UnloadEx();
    // Weapons may keep their controllers longer than the module lives.
    ForLiveControllers([](CController& controller) { controller.Detach(); });
}

template <class TEach> void CSMod_Weapon::ForLiveControllers(TEach each)
{
    // Strong references are collected under the module's lock and used after it is released. The
    // controllers stay alive during the calls, and the module's lock is not held while each one
    // takes its own.
    std::vector<std::shared_ptr<CController>> live;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::weak_ptr<CController>& weak : m_controllers)
            if (std::shared_ptr<CController> controller = weak.lock())
                live.push_back(std::move(controller));
    }
    for (const std::shared_ptr<CController>& controller : live)
        each(*controller);
}

// Settings are read before the sound sets because active_sounds_per_weapon is the default playback
// limit of each sound. Returns false unless at least one sound set and one live sound bank were
// found.
bool CSMod_Weapon::InitEx(const std::string& path)
{
    using namespace NWeaponKeys;
    if (path.empty())
        return false;
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root))
        return false;
    if (!root.HasChild(kModuleSettings))
    {
        DebugPrintf("CSMod_Weapon: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(kModuleSettings);
    ReadCommonSettings(settings);
    if (settings.HasChild(kSettings))
        ReadSettings(settings.GetChild(kSettings));
    // A new object is filled and then swapped in, so controllers made earlier keep the setups they
    // hold.
    auto setups = std::make_shared<CConnectionSetups>();
    setups->Load(settings.GetChild(kConnectionSetups));
    m_setups = std::move(setups);
    if (settings.HasChild(kHardnessMaps))
        ReadHardness(settings.GetChild(kHardnessMaps));
    if (!settings.HasChild(kSoundSets))
    {
        DebugPrintf("CSMod_Weapon: \"%s\" holds no \"sound_sets\"\n", path.c_str());
        return false;
    }
    ReadSoundSets(settings.GetChild(kSoundSets));
    std::string banks;
    for (const auto& [id, bank] : m_soundBanks)
        banks += (banks.empty() ? "" : ", ") + std::to_string(id);
    DebugPrintf("CSMod_Weapon: %zu sound sets, sound banks [%s], focus mode %d\n", m_soundSets.size(),
                banks.c_str(), m_focusMode);
    return !m_soundBanks.empty() && !m_soundSets.empty();
}

void CSMod_Weapon::ReadSettings(const CPropertyContainer& settings)
{
    using namespace NWeaponKeys;
    settings.GetInt(kFocusCondition, m_focusMode);
    ReadWithFallback(settings, kConditionGain, kConditionGainOld, m_conditionGain);
    settings.GetFloat(kSustainDecay, m_sustainDecay);
    settings.GetFloat(kSustainHold, m_sustainHoldTime);
    settings.GetFloat(kSustainRelease, m_sustainReleaseTime);
    ReadWithFallback(settings, kSecondaryGain, kSecondaryGainOld, m_secondaryGain);
    settings.GetInt(kActiveSounds, m_defaultMaxPlaybacks);
    settings.GetInt(kInactiveSounds, m_inactiveSoundsPerWeapon);
}

// Builds a table indexed by material id. Entries are listed first because the size depends on the
// largest id: ids 2 and 5 give six slots, with 0, 1, 3 and 4 at the default hardness. A repeated
// id takes the last value, and negative ids are skipped.
void CSMod_Weapon::ReadHardness(const CPropertyContainer& maps)
{
    using namespace NWeaponKeys;
    auto table = std::make_shared<SGroundHardness>();
    maps.GetFloat(kDefault, table->defaultHardness);
    std::vector<std::pair<int32_t, float>> listed;
    int32_t largest = -1;
    for (auto it = maps.FirstChild(); it != maps.End(); it = maps.NextChild(it))
    {
        const CPropertyContainer& entry = maps.ChildAt(it);
        int32_t material = -1;
        float hardness = 0.0f;
        entry.GetInt(kMaterialId, material);
        entry.GetFloat(kGroundHardness, hardness);
        if (material < 0)
            continue;
        // The limit bounds the table, since one huge id would otherwise set its size.
        if (material > kMaxMaterialId)
        {
            DebugPrintf("CSMod_Weapon: material id %d is above %d; left out\n", material, kMaxMaterialId);
            continue;
        }
        listed.emplace_back(material, hardness);
        largest = std::max(largest, material);
    }
    // With no valid entry, largest is still -1 and the table is empty.
    table->hardness.assign(size_t(largest + 1), table->defaultHardness);
    for (const auto& [material, hardness] : listed)
        table->hardness[size_t(material)] = hardness;
    m_hardness = std::move(table);
}

void CSMod_Weapon::ReadSoundSets(const CPropertyContainer& sets)
{
    using namespace NWeaponKeys;
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    for (auto it = sets.FirstChild(); it != sets.End(); it = sets.NextChild(it))
    {
        const CPropertyContainer& entry = sets.ChildAt(it);
        SWeaponSoundSet set;
        // A missing or negative id drops the whole set. When two sets share an id, the later one
        // replaces the earlier in the map.
        if (!entry.GetInt(kSoundSetId, set.id) || set.id < 0)
        {
            DebugPrintf("CSMod_Weapon: a sound set without a valid \"sound_set_id\" is left out\n");
            continue;
        }
        entry.GetFloat(kHoldMs, set.holdMs);
        for (auto s = entry.FirstChild(); s != entry.End(); s = entry.NextChild(s))
        {
            const CPropertyContainer& item = entry.ChildAt(s);
            SWeaponSoundDescription sound;
            // Set before the reads so that max_playbacks, where given, overrides the module's
            // default.
            sound.maxPlaybacks = m_defaultMaxPlaybacks;
            item.GetInt(kSoundbankId, sound.soundBankId);
            item.GetInt(kSoundId, sound.soundId);
            item.GetInt(kSetupId, sound.setupId);
            item.GetInt(kEventType, sound.eventType);
            item.GetInt(kMaxPlaybacks, sound.maxPlaybacks);
            item.GetFloat(kOffsetTime, sound.startOffsetMs);
            item.GetInt(kOffsetTrigger, sound.offsetTrigger);
            item.GetInt(kRetriggerCount, sound.retriggerCount);
            int32_t looping = 0;
            item.GetInt(kLooping, looping);
            sound.looping = looping != 0;
            item.GetInt(kDetailLevel, sound.detailLevel);
            if (sound.soundBankId < 0 || sound.soundId < 0)
            {
                DebugPrintf("CSMod_Weapon: set %d: a sound without a bank or sound id is left out\n", set.id);
                continue;
            }
            // Banks are collected by id, so LoadEx and UnloadEx handle each one once however many
            // sounds use it. A sound whose bank is not available is still kept in the set, but
            // without any bank InitEx fails.
            if (core)
                if (std::weak_ptr<ISoundBank> bank = core->GetSoundBank(sound.soundBankId); !bank.expired())
                    m_soundBanks[sound.soundBankId] = bank;
            set.sounds.push_back(sound);
        }
        if (set.sounds.empty())
        {
            DebugPrintf("CSMod_Weapon: sound set %d has no sound; left out\n", set.id);
            continue;
        }
        m_soundSets[set.id] = std::move(set);
    }
}

// Takes one reference on each live bank, which UnloadEx gives back.
void CSMod_Weapon::LoadEx(bool flag)
{
    (void)flag;
    for (const auto& [id, weak] : m_soundBanks)
        if (const std::shared_ptr<ISoundBank> bank = weak.lock())
        {
            bank->AddRef();
            bank->Load(E_LOAD_SAMPLES, SSoundLoadOptions(), std::string());
            DebugPrintf("CSMod_Weapon: sound bank %d \"%s\" loaded, state %d\n", id, bank->GetName().c_str(),
                        bank->GetLoadState());
        }
}

void CSMod_Weapon::UnloadEx()
{
    ForLiveControllers([](CController& controller) { controller.Stop(true); });
    for (const auto& [id, weak] : m_soundBanks)
        if (const std::shared_ptr<ISoundBank> bank = weak.lock())
        {
            bank->Release();
            // A bank is unloaded only when no reference is left, as other users may still hold it.
            if (bank->GetRefCount() == 0)
                bank->Unload(E_LOAD_ALL);
        }
}

void CSMod_Weapon::OnEnabled(bool enabled)
{
    ForLiveControllers([enabled](CController& controller) { controller.SetActive(enabled); });
}

void CSMod_Weapon::SetPaused(bool paused)
{
    // Pausing deactivates the controllers instead of freezing them, so a burst cut off by a pause
    // does not continue afterwards.
    ForLiveControllers([paused](CController& controller) { controller.SetActive(!paused); });
}

// Returns null for an unknown set or one without a firing sound. The caller owns the controller;
// the module keeps a weak reference, so dropping the controller is enough to end it.
std::shared_ptr<CSMod_Weapon::IController> CSMod_Weapon::CreateController(int32_t soundSetId)
{
    const auto found = m_soundSets.find(soundSetId);
    if (found == m_soundSets.end())
        return nullptr;
    const SWeaponSoundSet& set = found->second;
    std::vector<std::unique_ptr<CMultiCursorSequence>> sequences(CController::E_SEQUENCE_COUNT);
    for (const SWeaponSoundDescription& sound : set.sounds)
    {
        // The event type is used directly as the sequence index, so a sound outside the range is
        // skipped.
        if (sound.eventType < 0 || sound.eventType >= CController::E_SEQUENCE_COUNT)
            continue;
        std::unique_ptr<CMultiCursorSequence>& sequence = sequences[size_t(sound.eventType)];
        if (!sequence)
            sequence = std::make_unique<CMultiCursorSequence>();
        SSequenceSound description{sound.soundBankId, sound.soundId, -1, m_mixer};
        SSequenceTiming timing;
        timing.delay = sound.startOffsetMs;
        timing.firstTrigger = sound.offsetTrigger;
        timing.repeats = sound.retriggerCount;
        timing.exclusive = sound.looping;
        // Clamped before the cast, because a level of -1 would turn into 4294967295.
        timing.maxLevel = uint32_t(std::max(sound.detailLevel, 0));
        sequence->AddTrack(CMultiCursorSequence::CTrack(description, timing, sound.maxPlaybacks, sound.setupId));
    }
    if (!sequences[CController::E_SEQUENCE_FIRING])
        return nullptr;
    auto controller = std::make_shared<CController>(m_setups, m_hardness, set.holdMs);
    for (size_t i = 0; i < sequences.size(); ++i)
        controller->SetSequence(i, std::move(sequences[i]));
    // Both functions receive this module as a raw pointer, which the destructor clears through
    // Detach.
    if (m_focusMode == E_FOCUS_RANKED)
        controller->SetGainFunction(&RankedGain, this);
    else if (m_focusMode == E_FOCUS_CONDITIONAL)
        controller->SetGainFunction(&ConditionalGain, this);
    std::lock_guard<std::mutex> lock(m_lock);
    m_controllers.push_back(controller);
    return controller;
}

float CSMod_Weapon::GetFocusValue() const
{
    return CSMod_Root::HasInstance() ? CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(GetFocusTargetId())
                                     : CFocusSystem::kDefaultFocus;
}

// The primary weapon follows the sustain gain alone; the others take the secondary gain scaled by
// the module's focus. The step by rank is not included here and comes with the next UpdateEx.
float CSMod_Weapon::RankedGain(const CSMod_Weapon& module, bool primary)
{
    return primary ? module.m_primarySustainGain : module.m_secondaryGain * module.GetFocusValue();
}

// Lowers the other weapons while any primary one fires. With a secondary gain of 0.8, a focus of 1
// and a condition gain of 0.5, they drop from 0.8 to 0.4.
float CSMod_Weapon::ConditionalGain(const CSMod_Weapon& module, bool primary)
{
    const float gain = RankedGain(module, primary);
    return !primary && GetPrimaryFiringCount() > 0 ? gain * module.m_conditionGain : gain;
}

// Fades a long primary burst in three states: 0 waits for fire, 1 holds full gain, and the last
// lowers it. The gain goes back to 1 when the next burst begins, not when the old one ends. While
// the module is disabled or paused the timer stands still, and without a positive decay nothing
// changes.
void CSMod_Weapon::UpdateSustain(float dt)
{
    if (!IsEnabled() || IsPaused() || !(m_sustainDecay > 0.0f))
        return;
    m_sustainTimer += dt;
    const int32_t firing = GetPrimaryFiringCount();
    switch (m_sustainState)
    {
    case 0:
        if (firing > 0)
        {
            m_sustainTimer = 0.0f;
            m_sustainState = 1;
            m_primarySustainGain = 1.0f;
        }
        break;
    case 1:
        if (firing == 0)
        {
            m_sustainState = 0;
            m_sustainTimer = 0.0f;
        }
        else if (m_sustainTimer > m_sustainHoldTime)
        {
            m_sustainTimer = 0.0f;
            m_sustainState = 2;
        }
        break;
    default:
        if (firing == 0)
        {
            m_sustainState = 0;
            m_sustainTimer = 0.0f;
        }
        else if (m_sustainTimer <= m_sustainReleaseTime && m_sustainReleaseTime > 0.0f)
            m_primarySustainGain = 1.0f - (m_sustainTimer / m_sustainReleaseTime) * m_sustainDecay;
        break;
    }
}

void CSMod_Weapon::UpdateEx(float dt)
{
    // Runs before the controllers, because a shot without a loop leaves the firing count during
    // their update and would otherwise be missed.
    UpdateSustain(dt);
    if (m_focusMode != E_FOCUS_RANKED && m_focusMode != E_FOCUS_CONDITIONAL)
        return;
    const float ms = dt * 1000.0f;
    float gain = m_secondaryGain * GetFocusValue();
    if (m_focusMode == E_FOCUS_CONDITIONAL && GetPrimaryFiringCount() > 0)
        gain *= m_conditionGain;
    std::vector<std::shared_ptr<CController>> live;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_focusMode == E_FOCUS_RANKED)
        {
            // Nearer weapons weigh more: 0.1 at distance 10 against 0.02 at 50. Idle and expired
            // controllers weigh 0 and go to the end, so they do not push audible weapons down the
            // ranking.
            auto weight = [](const std::shared_ptr<CController>& controller) {
                if (!controller || controller->GetState() == CController::E_IDLE)
                    return 0.0f;
                const float distance = controller->GetDistance();
                return distance > 0.0f ? 1.0f / distance : 1.0f;
            };
            std::stable_sort(m_controllers.begin(), m_controllers.end(),
                             [&weight](const std::weak_ptr<CController>& a, const std::weak_ptr<CController>& b) {
                                 const std::shared_ptr<CController> left = a.lock();
                                 const std::shared_ptr<CController> right = b.lock();
                                 const float wa = weight(left);
                                 const float wb = weight(right);
                                 if (wa != wb)
                                     return wa > wb;
                                 // Equal weights are ordered by state, lower first; the stable
                                 // sort leaves full ties in their previous order.
                                 const int32_t sa = left ? left->GetState() : 0;
                                 const int32_t sb = right ? right->GetState() : 0;
                                 return sa < sb;
                             });
        }
        std::erase_if(m_controllers, [](const std::weak_ptr<CController>& weak) { return weak.expired(); });
        for (const std::weak_ptr<CController>& weak : m_controllers)
            if (std::shared_ptr<CController> controller = weak.lock())
                live.push_back(std::move(controller));
    }
    for (const std::shared_ptr<CController>& controller : live)
    {
        {
            // Held so that the primary flag cannot change between the test and the input. Update
            // takes the lock again by itself.
            std::lock_guard<std::recursive_mutex> lock(controller->m_lock);
            if (controller->IsPrimary())
            {
                if (m_focusMode == E_FOCUS_CONDITIONAL)
                    controller->SetInput(E_INPUT_GAIN, m_primarySustainGain);
            }
            else
            {
                controller->SetInput(E_INPUT_GAIN, gain);
                // Each further secondary weapon gets a smaller share. Starting at 0.8 with a
                // condition gain of 0.5, the nearest gets 0.8, the next 0.4 and the third 0.2.
                // Primary weapons do not use up a step.
                if (m_focusMode == E_FOCUS_RANKED)
                    gain *= m_conditionGain;
            }
        }
        controller->Update(ms);
    }
}

// Null without a sound system, a root module or an effects group, and also when the child in the
// weapon slot is of another type.
CSMod_Weapon* GetWeaponSoundModule()
{
    if (!CSoundSystem::GetInstance() || !CSMod_Root::HasInstance())
        return nullptr;
    CSMod_Base* sfx = CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_SFX);
    return sfx ? dynamic_cast<CSMod_Weapon*>(sfx->GetChild(CSMod_SFX::E_WEAPON)) : nullptr;
}
} // namespace NSoundLibrary
