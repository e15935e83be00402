/*
 * Plays the sounds of characters in answer to named events. InitEx fills tables of sounds,
 * connection setups and events; the event component matches an event to its sender's controller
 * and queues it, and UpdateEx refreshes the controllers before it plays that queue. A controller
 * holds one character's inputs, slot and running instances, and calls back into the module through
 * plain function pointers to choose sounds and set their parameters. The callbacks take no
 * arguments for uid and slot but read them from the controller, so PlayEvent must set these first.
 */
#include "SoundLibrary/SModCharacters.h"

#include "Base/Debug.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>

namespace NSoundLibrary
{
namespace NCharacterKeys
{
const uint32_t kModuleSettings = CPropertyContainer::MakeKey("sound_module_settings");
const uint32_t kSettings = CPropertyContainer::MakeKey("settings");
const uint32_t kFocusGain = CPropertyContainer::MakeKey("focus_gain");
const uint32_t kFocusMin = CPropertyContainer::MakeKey("focus_min");
const uint32_t kConnectionSetups = CPropertyContainer::MakeKey("connection_setups");
const uint32_t kDescriptions = CPropertyContainer::MakeKey("sound_descriptions");
const uint32_t kSecondarySounds = CPropertyContainer::MakeKey("secondary_sounds");
const uint32_t kPrimarySounds = CPropertyContainer::MakeKey("primary_sounds");
const uint32_t kEventTable = CPropertyContainer::MakeKey("event_lookup_table");
const uint32_t kUid = CPropertyContainer::MakeKey("uid");
const uint32_t kControlId = CPropertyContainer::MakeKey("control_id");
const uint32_t kSoundBankId = CPropertyContainer::MakeKey("sound_bank_id");
const uint32_t kSoundId = CPropertyContainer::MakeKey("sound_id");
const uint32_t kSetupId = CPropertyContainer::MakeKey("connection_setup_id");
const uint32_t kIdSet = CPropertyContainer::MakeKey("id_set");
const uint32_t kIdSetMap = CPropertyContainer::MakeKey("id_set_map");
const uint32_t kDefault = CPropertyContainer::MakeKey("default");
const uint32_t kMap = CPropertyContainer::MakeKey("map");
const uint32_t kMapSlotId = CPropertyContainer::MakeKey("map_slot_id");
const uint32_t kSecondaries = CPropertyContainer::MakeKey("secondaries");
const uint32_t kEventName = CPropertyContainer::MakeKey("event_name");
const uint32_t kSoundSetId = CPropertyContainer::MakeKey("sound_set_id");
const uint32_t kInteractionParam = CPropertyContainer::MakeKey("interaction_param");
const uint32_t kFocusTargetId = CPropertyContainer::MakeKey("focus_target_id");

// Without a root module the answer is the default focus of 0.75 rather than 0, which could never
// pass the focus_min test in CreatePrimary when that minimum is 0 or more.
float RootFocusValue(int32_t target)
{
    return CSMod_Root::HasInstance() ? CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(target)
                                     : CFocusSystem::kDefaultFocus;
}

void PlaceInstance(ISoundInstance& instance, const CVector3f& position)
{
    // A sound without a 3D interface has no position to set and is left as it is.
    if (ISound3DInterface* placement = instance.Get3DInterfacePointer())
        placement->SetPosition(position);
}

// With playingOnly set, instances that have stopped keep their last position; otherwise every
// non-null entry is moved.
void PlaceFifo(TSoundFIFO<ISoundInstance>& fifo, const CVector3f& position, bool playingOnly)
{
    for (size_t i = 0; i < fifo.GetSize(); ++i)
        if (const std::shared_ptr<ISoundInstance>& instance = fifo.GetAt(i);
            instance && (!playingOnly || instance->IsPlaying()))
            PlaceInstance(*instance, position);
}
} // namespace NCharacterKeys

// --- the character's controller -------------------------------------------------

CSMod_CharacterController::CSMod_CharacterController(const void* owner, const SCallbacks& callbacks)
    : m_callbacks(callbacks), m_owner(owner)
{
}

CSMod_CharacterController::~CSMod_CharacterController() = default;

float CSMod_CharacterController::GetInput(int32_t input) const
{
    // An input that was never set reads as 0. Where the difference matters, as for the control of
    // a secondary sound, HasInput is asked first.
    const auto found = m_inputs.find(input);
    return found == m_inputs.end() ? 0.0f : found->second;
}

// Sets how many instances the two queues may hold for a mode. A mode other than 0, 1 or 2 leaves
// the limits as they were.
void CSMod_CharacterController::SetModeLimits(int32_t mode)
{
    if (mode == 0 || mode == 1)
    {
        m_primary.SetLimits(1, 1);
        // Other characters play no secondary sounds.
        m_secondary.SetLimits(0, 0);
    }
    else if (mode == 2)
    {
        m_primary.SetLimits(4, 1);
        m_secondary.SetLimits(2, 1);
    }
}

void CSMod_CharacterController::SetVelocity(const CVector3f& velocity)
{
    // Only the length is kept, so the direction of movement has no effect: a velocity of (3, 0, 4)
    // gives a speed input of 5.
    m_inputs[E_INPUT_SPEED] = velocity.Length();
}

void CSMod_CharacterController::SetPosition(const CVector3f& position)
{
    // In mode 2 the position passed in is ignored, because Update takes it from the listener. The
    // instances are still placed, at the position already stored.
    if (m_mode != 2)
    {
        m_position = position;
        m_inputs[E_INPUT_DISTANCE] = GetDistanceToListener(position);
    }
    NCharacterKeys::PlaceFifo(m_primary, m_position, false);
    NCharacterKeys::PlaceFifo(m_secondary, m_position, false);
}

void CSMod_CharacterController::SetSlot(int32_t slot)
{
    if (slot != m_slot)
        m_slot = slot;
}

bool CSMod_CharacterController::StartInstance(const std::shared_ptr<ISoundInstance>& instance, int32_t setupId)
{
    // Position and parameters go in before Start, so the sound does not begin at another place or
    // with other values. The instance must not be null here; callers check that.
    NCharacterKeys::PlaceInstance(*instance, m_position);
    if (m_callbacks.applyInputs)
        m_callbacks.applyInputs(*this, *instance, setupId, m_callbacks.context);
    return instance->Start();
}

// Plays the primary sound of a description and, in mode 2, its secondaries. The uid, slot and
// focus are left in members for the length of the call because the callbacks read them from there.
void CSMod_CharacterController::PlayEvent(int32_t uid, int32_t focusTargetId, int32_t slot)
{
    m_currentUid = uid;
    // A slot of -1 means the controller's current one. With slot 3 stored and an event asking for
    // 5, the callbacks see 5 and 3 is put back at the end; with -1 they see 3 and nothing needs
    // restoring.
    const int32_t playedSlot = slot == -1 ? m_slot : slot;
    const int32_t savedSlot = m_slot;
    m_slot = playedSlot;
    m_focusTargetId = focusTargetId;
    // Read now and not at the next Update, because CreatePrimary compares this input with the
    // minimum a few lines on. With no target the input keeps the value it last had.
    if (focusTargetId != -1)
        m_inputs[E_INPUT_FOCUS] = NCharacterKeys::RootFocusValue(focusTargetId);
    bool started = false;
    int32_t setupId = -1;
    const std::shared_ptr<ISoundInstance> instance =
        m_callbacks.createPrimary ? m_callbacks.createPrimary(*this, m_callbacks.context, setupId) : nullptr;
    // An instance that fails to start is not added, so it takes no place in the queue and its
    // setup id is not kept.
    if (instance && StartInstance(instance, setupId))
    {
        m_primary.Add(instance);
        m_setupId = setupId;
        started = true;
    }
    // createSecondaries adds to the queue itself and returns nothing, so the size before the call
    // is kept for comparison.
    const size_t secondariesBefore = m_secondary.GetSize();
    if (m_mode == 2 && m_callbacks.createSecondaries)
        m_callbacks.createSecondaries(*this, m_callbacks.context);
    started = started || m_secondary.GetSize() != secondariesBefore;
    // The event's slot plays this event only; the ground material stays.
    if (slot != -1)
        m_slot = savedSlot;
    // A uid of -1 marks that nothing was played; CountPlayedEvent relies on it to leave such an
    // event out of its count.
    if (!started)
    {
        m_currentUid = -1;
        m_setupId = -1;
    }
}

void CSMod_CharacterController::Update()
{
    if (m_mode == 2)
    {
        // Mode 2 follows the listener: its sounds belong 2 units ahead of it, and its distance
        // input is held at 0 whatever that offset is.
        const float ahead = 2.0f;
        GetListenerPointAhead(m_position, &ahead);
        m_inputs[E_INPUT_DISTANCE] = 0.0f;
    }
    // Only a controller with a focus target of its own refreshes the input here. For the others
    // UpdateEx has set the module's value just before this call.
    if (m_focusTargetId != -1)
        m_inputs[E_INPUT_FOCUS] = NCharacterKeys::RootFocusValue(m_focusTargetId);
    for (TSoundFIFO<ISoundInstance>* fifo : {&m_primary, &m_secondary})
    {
        if (!fifo->IsPlaying())
        {
            // Once nothing in the queue plays, it is emptied, which gives up its references to the
            // finished instances.
            fifo->Clear();
            continue;
        }
        // In the other modes SetPosition moves the instances, so only mode 2 has to do it every
        // frame.
        if (m_mode == 2)
            NCharacterKeys::PlaceFifo(*fifo, m_position, true);
    }
}

void CSMod_Characters::CController::SetMode(int32_t mode)
{
    CSMod_CharacterController& controller = *m_controller;
    // Setting the same mode again does nothing, so the limits are only written on a real change.
    if (controller.m_mode == mode)
        return;
    controller.m_mode = mode;
    controller.SetModeLimits(mode);
}

// --- the event component --------------------------------------------------------

CSMod_Characters::CEventHandlerComponent::CEventHandlerComponent(CSMod_Characters& module,
                                                                 EventSenderReader reader)
    : m_module(module), m_reader(reader)
{
}

CSMod_Characters::CEventHandlerComponent::~CEventHandlerComponent()
{
    // Each handle subscribed with a pointer to this component, so it has to be taken back before
    // the component is gone.
    for (const std::unique_ptr<SCharacterEventEntry>& entry : m_entries)
        entry->handle.Unsubscribe(this);
}

bool CSMod_Characters::CEventHandlerComponent::AddEntry(const std::string& names, int32_t soundSetId,
                                                        int32_t interactionParam, int32_t focusTargetId)
{
    // Names that are empty or only spaces could match no channel, and a negative sound set has no
    // description to find. Both are refused before anything is subscribed.
    if (names.find_first_not_of(' ') == std::string::npos || soundSetId < 0)
        return false;
    auto entry = std::make_unique<SCharacterEventEntry>();
    // Track events carry a label of their own; the entry takes whatever the channel has.
    entry->handle.Parse(names.c_str(), "", true);
    entry->soundSetId = soundSetId;
    entry->interactionParam = interactionParam;
    entry->focusTargetId = focusTargetId;
    entry->handle.Subscribe(this);
    // Entries are held by pointer, so their addresses stay the same as the list grows. Queued
    // plays keep such a raw pointer.
    m_entries.push_back(std::move(entry));
    return true;
}

// Only queues the play; the sound itself is created later, from UpdateEx. Without a reader the
// sender cannot be known, and the event is ignored.
void CSMod_Characters::CEventHandlerComponent::HandleEvent(CEventChannel* channel, void* data)
{
    if (!m_reader || !data)
        return;
    const void* sender = m_reader(data);
    for (const std::unique_ptr<SCharacterEventEntry>& entry : m_entries)
    {
        // Every entry is tried, so an event named by two entries is queued twice, once with each
        // entry's sound set.
        if (!entry->handle.Contains(channel))
            continue;
        // FindController takes the module's lock. It is called before the queue lock is taken, so
        // the two are never held together here. A sender without a controller is passed over.
        std::shared_ptr<CSMod_CharacterController> controller = m_module.FindController(sender);
        if (!controller)
            continue;
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Once the queue is full, further events are dropped rather than delayed, until PlayQueued
        // empties it.
        if (m_queue.size() < m_queueLimit)
            m_queue.push_back({controller, entry.get()});
    }
}

size_t CSMod_Characters::CEventHandlerComponent::GetQueuedCount()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

void CSMod_Characters::CEventHandlerComponent::PlayQueued()
{
    std::vector<SPendingPlay> pending;
    {
        // The lock covers only the swap. The sounds are created without it, so an event raised
        // meanwhile can still be queued and waits for the next call.
        std::lock_guard<std::mutex> lock(m_queueLock);
        pending.swap(m_queue);
    }
    // The queue holds controllers weakly, so a character that went away since its event is
    // skipped.
    for (const SPendingPlay& play : pending)
        if (const std::shared_ptr<CSMod_CharacterController> controller = play.controller.lock())
        {
            // The entry's interaction parameter is passed as the slot, which picks the variant
            // from the primary sound's slot map. At -1 the controller's own slot decides.
            controller->PlayEvent(play.entry->soundSetId, play.entry->focusTargetId, play.entry->interactionParam);
            m_module.CountPlayedEvent(*controller);
        }
}

// --- the module -----------------------------------------------------------------

CSMod_Characters::CSMod_Characters(bool enabled, uint32_t pauseCount, EventSenderReader reader)
    : CSMod_Base("Characters", enabled, pauseCount), m_reader(reader)
{
}

CSMod_Characters::~CSMod_Characters()
{
    // Handling an event ends in FindController, which takes m_lock, so the component is released
    // before that lock is taken below.
    m_events.reset();
    // Characters may keep their controllers longer than the module lives.
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::weak_ptr<CController>& weak : m_controllers)
        if (const std::shared_ptr<CController> controller = weak.lock())
            controller->GetController().Detach();
}

// Fails only when the settings cannot be loaded or lack their main section. Descriptions and the
// event table are optional, and a bad entry in them is left out without failing the whole module.
bool CSMod_Characters::InitEx(const std::string& path)
{
    using namespace NCharacterKeys;
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root))
        return false;
    if (!root.HasChild(kModuleSettings))
    {
        DebugPrintf("CSMod_Characters: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(kModuleSettings);
    ReadCommonSettings(settings);
    if (settings.HasChild(kSettings))
    {
        settings.GetChild(kSettings).GetFloat(kFocusGain, m_focusGain);
        settings.GetChild(kSettings).GetFloat(kFocusMin, m_focusMin);
    }
    m_setups.Load(settings.GetChild(kConnectionSetups));
    if (settings.HasChild(kDescriptions))
        ReadDescriptions(settings.GetChild(kDescriptions));
    if (settings.HasChild(kEventTable))
        ReadEventTable(settings.GetChild(kEventTable));
    // The component exists even without a reader, but its HandleEvent then returns at once, so the
    // table has no effect.
    if (m_events && !m_reader)
        DebugPrintf("CSMod_Characters: no reader of event senders; events are not heard\n");
    DebugPrintf("CSMod_Characters: %zu primary and %zu secondary sounds, %zu events, %zu sound banks\n",
                m_primarySounds.size(), m_secondarySounds.size(), m_events ? m_events->GetEntryCount() : 0,
                m_bankIds.size());
    return true;
}

// Reads one bank, sound and setup triple, and tells whether it names a sound. The setup is
// optional: at -1 the sound plays without any inputs mapped to its parameters.
bool CSMod_Characters::ReadRef(const CPropertyContainer& container, SCharacterSoundRef& out)
{
    using namespace NCharacterKeys;
    out = SCharacterSoundRef();
    container.GetInt(kSoundBankId, out.soundBankId);
    container.GetInt(kSoundId, out.soundId);
    container.GetInt(kSetupId, out.connectionSetupId);
    // The bank is noted as soon as its key is present, even if the reference is then refused for
    // want of a sound id. LoadEx and UnloadEx go through this collection.
    if (container.Contains(kSoundBankId))
        m_bankIds.insert(out.soundBankId);
    return out.soundBankId >= 0 && out.soundId >= 0;
}

// Fills the two sound tables. Primaries name their secondaries by uid and these are looked up only
// when played. If a uid occurs twice in a table, the later valid entry replaces the earlier one.
void CSMod_Characters::ReadDescriptions(const CPropertyContainer& descriptions)
{
    using namespace NCharacterKeys;
    const CPropertyContainer& secondaries = descriptions.GetChild(kSecondarySounds);
    for (auto it = secondaries.FirstChild(); it != secondaries.End(); it = secondaries.NextChild(it))
    {
        const CPropertyContainer& entry = secondaries.ChildAt(it);
        int32_t uid = -1;
        if (!entry.GetInt(kUid, uid) || uid < 0)
        {
            DebugPrintf("CSMod_Characters: a secondary sound without a valid \"uid\" is left out\n");
            continue;
        }
        SCharacterSecondarySound sound;
        entry.GetInt(kControlId, sound.controlId);
        // A secondary without a usable bank and sound id is left out without a message; a primary
        // that lists it simply plays without it.
        if (ReadRef(entry, sound.ref))
            m_secondarySounds[uid] = sound;
    }
    const CPropertyContainer& primaries = descriptions.GetChild(kPrimarySounds);
    for (auto it = primaries.FirstChild(); it != primaries.End(); it = primaries.NextChild(it))
    {
        const CPropertyContainer& entry = primaries.ChildAt(it);
        int32_t uid = -1;
        if (!entry.GetInt(kUid, uid) || uid < 0)
        {
            DebugPrintf("CSMod_Characters: a primary sound without a valid \"uid\" is left out\n");
            continue;
        }
        SCharacterPrimarySound sound;
        bool valid = false;
        // An entry has either one sound for all slots, or a default plus a map of sounds for
        // single slots.
        if (entry.HasChild(kIdSet))
            valid = ReadRef(entry.GetChild(kIdSet), sound.defaultRef);
        else
        {
            const CPropertyContainer& idSetMap = entry.GetChild(kIdSetMap);
            valid = ReadRef(idSetMap.GetChild(kDefault), sound.defaultRef);
            const CPropertyContainer& map = idSetMap.GetChild(kMap);
            for (auto m = map.FirstChild(); m != map.End(); m = map.NextChild(m))
            {
                const CPropertyContainer& slotEntry = map.ChildAt(m);
                int32_t slot = -1;
                SCharacterSoundRef ref;
                // The order of the tests matters: ReadRef also records the bank, so it runs only
                // once the slot is known to be valid. A slot entry that fails is skipped and that
                // slot falls back to the default.
                if (slotEntry.GetInt(kMapSlotId, slot) && slot >= 0 && ReadRef(slotEntry, ref))
                    sound.slotMap[slot] = ref;
            }
        }
        const CPropertyContainer& listed = entry.GetChild(kSecondaries);
        for (auto v = listed.FirstValue(); v != listed.End(); v = listed.NextValue(v))
        {
            int32_t secondary = -1;
            // Values of another type are ignored. Whether a uid has a description is not checked
            // here but in CreateSecondaries.
            if (listed.ValueAt(v).GetType() == CPropertyValue::kTypeInt && listed.ValueAt(v).GetInt(secondary))
                sound.secondaries.push_back(secondary);
        }
        // Only the default reference decides. A primary with good slot entries but no default is
        // still refused, since CreatePrimary needs something to play in a slot that has no entry.
        if (!valid)
        {
            DebugPrintf("CSMod_Characters: primary sound %d has no default sound; left out\n", uid);
            continue;
        }
        m_primarySounds[uid] = std::move(sound);
    }
}

void CSMod_Characters::ReadEventTable(const CPropertyContainer& table)
{
    using namespace NCharacterKeys;
    m_events = std::make_unique<CEventHandlerComponent>(*this, m_reader);
    for (auto it = table.FirstChild(); it != table.End(); it = table.NextChild(it))
    {
        const CPropertyContainer& entry = table.ChildAt(it);
        std::string names;
        // Each -1 has its own effect when the key is absent: AddEntry refuses the event without a
        // sound set, no interaction parameter keeps the controller's slot, and no focus target
        // leaves the module's own focus in use.
        int32_t soundSet = -1;
        int32_t interaction = -1;
        int32_t focusTarget = -1;
        entry.GetString(kEventName, names);
        entry.GetInt(kSoundSetId, soundSet);
        entry.GetInt(kInteractionParam, interaction);
        entry.GetInt(kFocusTargetId, focusTarget);
        if (!m_events->AddEntry(names, soundSet, interaction, focusTarget))
            DebugPrintf("CSMod_Characters: event \"%s\" (sound set %d) left out\n", names.c_str(), soundSet);
    }
}

void CSMod_Characters::LoadEx(bool flag)
{
    (void)flag;
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    // Without a sound system core, or for an id it does not know, the bank is null and the id is
    // skipped.
    for (const int32_t id : m_bankIds)
        if (const std::shared_ptr<ISoundBank> bank = core ? core->GetSoundBank(id).lock() : nullptr)
        {
            // This reference is the one UnloadEx gives back, so the two calls have to come in
            // pairs.
            bank->AddRef();
            bank->Load(E_LOAD_SAMPLES, SSoundLoadOptions(), std::string());
            DebugPrintf("CSMod_Characters: sound bank %d \"%s\" loaded, state %d\n", id, bank->GetName().c_str(),
                        bank->GetLoadState());
        }
}

void CSMod_Characters::UnloadEx()
{
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    for (const int32_t id : m_bankIds)
        if (const std::shared_ptr<ISoundBank> bank = core ? core->GetSoundBank(id).lock() : nullptr)
        {
            bank->Release();
            // The bank may be shared with other users. It is unloaded only when the reference just
            // released was the last one.
            if (bank->GetRefCount() == 0)
                bank->Unload(E_LOAD_ALL);
        }
}

// The caller owns the result; the module's list keeps a weak reference only. Letting go of the
// pointer is enough to remove the character, and the next UpdateEx clears the dead entry.
std::shared_ptr<CSMod_Characters::CController> CSMod_Characters::CreateController(const void* owner)
{
    CSMod_CharacterController::SCallbacks callbacks;
    callbacks.createPrimary = &CreatePrimary;
    callbacks.createSecondaries = &CreateSecondaries;
    callbacks.applyInputs = &ApplyInputs;
    // A raw pointer to the module, which is why the destructor detaches the controllers that are
    // still alive.
    callbacks.context = this;
    auto controller = std::make_shared<CController>(std::make_shared<CSMod_CharacterController>(owner, callbacks));
    std::lock_guard<std::mutex> lock(m_lock);
    m_controllers.push_back(controller);
    return controller;
}

// Finds the controller made for an owner by comparing addresses; the owner is never dereferenced.
// The lock is needed because UpdateEx sorts and trims the same list. Gives null when no live
// controller matches.
std::shared_ptr<CSMod_CharacterController> CSMod_Characters::FindController(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::weak_ptr<CController>& weak : m_controllers)
        if (const std::shared_ptr<CController> controller = weak.lock();
            controller && controller->GetController().GetOwner() == owner)
            return controller->GetSharedController();
    return nullptr;
}

float CSMod_Characters::GetFocusValue() const { return NCharacterKeys::RootFocusValue(GetFocusTargetId()); }

// Ranks the characters by distance, hands out focus from the first one down, and then plays the
// events queued since the last frame.
void CSMod_Characters::UpdateEx(float dt)
{
    (void)dt;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Nearer characters weigh more: 4 m gives 0.25 and 10 m gives 0.1. A distance of 0, as in
        // mode 2 or before any position is set, gives 1, and an expired controller gives 0 and so
        // sorts behind the live ones.
        auto weight = [](const std::weak_ptr<CController>& weak) {
            const std::shared_ptr<CController> controller = weak.lock();
            if (!controller)
                return 0.0f;
            const float distance = controller->GetController().GetInput(CSMod_CharacterController::E_INPUT_DISTANCE);
            return distance > 0.0f ? 1.0f / distance : 1.0f;
        };
        // A stable sort keeps characters of equal weight in their order, so their focus does not
        // swap from frame to frame.
        std::stable_sort(m_controllers.begin(), m_controllers.end(),
                         [&weight](const std::weak_ptr<CController>& a, const std::weak_ptr<CController>& b) {
                             return weight(a) > weight(b);
                         });
        float focus = GetFocusValue();
        std::erase_if(m_controllers, [](const std::weak_ptr<CController>& weak) { return weak.expired(); });
        for (const std::weak_ptr<CController>& weak : m_controllers)
        {
            const std::shared_ptr<CController> controller = weak.lock();
            if (!controller)
                continue;
            CSMod_CharacterController& inner = controller->GetController();
            // A controller with its own focus target is not given the module's value; its Update
            // reads the target instead. It still uses up a rank.
            if (inner.GetFocusTargetId() == -1)
                inner.SetInput(CSMod_CharacterController::E_INPUT_FOCUS, focus);
            inner.Update();
            // Each rank gets less when the gain is below 1. Starting at 0.75 with a gain of 0.5,
            // the first three get 0.75, 0.375 and 0.1875, and a focus_min of 0.2 would keep the
            // third from starting primary sounds.
            focus *= m_focusGain;
        }
    }
    // Played after the update, so the new sounds use this frame's focus, and outside m_lock, which
    // the update block has released by now.
    if (m_events)
        m_events->PlayQueued();
}

// Picks the primary sound for the controller's current uid and slot and creates it without
// starting it. Null means there is nothing to play, which PlayEvent accepts.
std::shared_ptr<ISoundInstance> CSMod_Characters::CreatePrimary(CSMod_CharacterController& controller,
                                                                void* context, int32_t& setupId)
{
    if (!context)
        return nullptr;
    const CSMod_Characters& module = *static_cast<const CSMod_Characters*>(context);
    // The focus must be above the minimum, not equal to it. Written as a negated test, it also
    // turns away a value that is not a number.
    if (!(controller.GetInput(CSMod_CharacterController::E_INPUT_FOCUS) > module.m_focusMin))
        return nullptr;
    const auto found = module.m_primarySounds.find(controller.GetCurrentUid());
    if (found == module.m_primarySounds.end())
        return nullptr;
    const SCharacterPrimarySound& description = found->second;
    const int32_t slot = controller.GetSlot();
    // With entries for slots 3 and 5, slot 5 takes its own sound, while slot 4 and slot -1 both
    // take the default.
    const auto mapped = slot >= 0 ? description.slotMap.find(slot) : description.slotMap.end();
    const SCharacterSoundRef& ref = mapped != description.slotMap.end() ? mapped->second : description.defaultRef;
    if (ref.soundId < 0)
        return nullptr;
    std::shared_ptr<ISoundInstance> instance;
    CreateSoundFromBank(instance, ref.soundBankId, ref.soundId, module.GetMixer());
    // Handed back so that StartInstance can pass it to ApplyInputs, which needs the setup of the
    // reference chosen here.
    setupId = ref.connectionSetupId;
    return instance;
}

// Starts the extra sounds listed by the current primary description. It does not depend on the
// primary having started, nor on the focus minimum.
void CSMod_Characters::CreateSecondaries(CSMod_CharacterController& controller, void* context)
{
    if (!context)
        return;
    const CSMod_Characters& module = *static_cast<const CSMod_Characters*>(context);
    const auto found = module.m_primarySounds.find(controller.GetCurrentUid());
    if (found == module.m_primarySounds.end())
        return;
    for (const int32_t uid : found->second.secondaries)
    {
        const auto secondary = module.m_secondarySounds.find(uid);
        if (secondary == module.m_secondarySounds.end())
            continue;
        const SCharacterSecondarySound& sound = secondary->second;
        // The control input works as a switch: at 0 or below the sound is left out. An input the
        // controller never received does not block it, nor does a missing control id.
        if (sound.controlId >= 0 && controller.HasInput(sound.controlId) &&
            controller.GetInput(sound.controlId) <= 0.0f)
            continue;
        if (sound.ref.soundId < 0)
            continue;
        std::shared_ptr<ISoundInstance> instance;
        CreateSoundFromBank(instance, sound.ref.soundBankId, sound.ref.soundId, module.GetMixer());
        // Unlike the primary, which PlayEvent starts, a secondary is started and stored here, and
        // only kept if Start succeeds.
        if (instance && controller.StartInstance(instance, sound.ref.connectionSetupId))
            controller.GetSecondaryInstances().Add(instance);
    }
}

void CSMod_Characters::ApplyInputs(const CSMod_CharacterController& controller, ISoundInstance& instance,
                                   int32_t setupId, void* context)
{
    // A reference without a connection setup leaves the instance's parameters untouched.
    if (setupId < 0 || !context)
        return;
    const CSMod_Characters& module = *static_cast<const CSMod_Characters*>(context);
    for (const auto& [input, value] : controller.GetInputs())
    {
        const int32_t parameter = module.m_setups.Lookup(setupId, input);
        // The setup decides which inputs matter to this sound; a negative answer means the input
        // is not connected to any parameter.
        if (parameter >= 0)
            instance.SetParameterValue(parameter, value);
    }
}

void CSMod_Characters::CountPlayedEvent(const CSMod_CharacterController& controller)
{
    // PlayEvent resets the uid to -1 when nothing started, so only events that were heard are
    // counted.
    if (controller.GetCurrentUid() == -1)
        return;
    // The old count is compared, so the message appears once, for the first sound, and not for
    // every event.
    if (m_playedEvents++ == 0)
        DebugPrintf("CSMod_Characters: first character sound played, description %d in slot %d, %.1f m away\n",
                    controller.GetCurrentUid(), controller.GetSlot(),
                    double(controller.GetInput(CSMod_CharacterController::E_INPUT_DISTANCE)));
}

// Finds this module by way of the root and its effects group. Gives null while the sound system or
// the root does not exist, or when that place holds no module of this type, so callers must check.
CSMod_Characters* GetCharacterSoundModule()
{
    if (!CSoundSystem::GetInstance() || !CSMod_Root::HasInstance())
        return nullptr;
    CSMod_Base* sfx = CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_SFX);
    return sfx ? dynamic_cast<CSMod_Characters*>(sfx->GetChild(CSMod_SFX::E_CHARACTERS)) : nullptr;
}
} // namespace NSoundLibrary
