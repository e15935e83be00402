/*
 * Connects devices to actions through records the map owns. Bind asks a device for a code, stores
 * it as a binding and gives the device raw pointers to that binding and to the action's state
 * record; GetActionState later hands the same state record to readers. Because the device keeps
 * those pointers, a binding has to be detached before it or its state record is freed.
 */
#include "GameSystem/Input/InputActionMap.h"

#include "Base/Debug.h"
#include "GameSystem/Input/InputDevice.h"
#include "GameSystem/Input/InputDeviceManager.h"

#include <algorithm>

namespace Input
{
namespace
{
void MakeIdle(SActionState& state, uint32_t frame)
{
    state = SActionState();
    state.updateFrame = frame;
}
} // namespace

// Every action starts enabled, but the map itself starts disabled, so GetActionState hands out the
// idle record until SetEnabled(true). The state slots start null and are filled on first use.
CInputActionMap::CInputActionMap(CInputDeviceManager* owner, const std::string& name, uint32_t actionCount)
    : m_owner(owner), m_name(name), m_actionCount(actionCount),
      m_actionEnabled(std::make_unique<std::atomic<bool>[]>(actionCount))
{
    EnableAllActions();
    for (auto& slot : m_states)
        slot.resize(actionCount);
}

CInputActionMap::~CInputActionMap() { ClearBindings(); }

// Does no range check: callers must pass an action below m_actionCount and a slot below
// kPlayerSlots. The record stays at its address until Reset, which lets devices hold a pointer to
// it.
SActionState& CInputActionMap::StateOf(uint32_t actionId, int slot)
{
    std::unique_ptr<SActionState>& state = m_states[slot][actionId];
    if (!state)
        state = std::make_unique<SActionState>();
    return *state;
}

SActionState* CInputActionMap::IdleState() const
{
    // Shared by every map; made idle again on every hand-out, so that a
    // caller writing into it changes nothing for the next one.
    static SActionState idle;
    MakeIdle(idle, GetInputFrame());
    return &idle;
}

bool CInputActionMap::Bind(uint32_t deviceIndex, uint32_t deviceKind, uint32_t actionId,
                           uint32_t elementClass, uint32_t element, uint8_t keyId)
{
    // The id must also fit the top byte of the code: 256 shifted left by 24 would be lost and read
    // back as action 0.
    if (actionId >= m_actionCount || actionId > 0xFF)
    {
        DebugPrintf("CInputActionMap: action %u is beyond the %u actions of \"%s\"\n", actionId,
                    m_actionCount, m_name.c_str());
        return false;
    }
    CInputDevice* device = m_owner ? m_owner->FindDevice(deviceKind, deviceIndex, m_findMode) : nullptr;
    if (!device)
    {
        // One missing device switches the whole map off, while bindings made earlier stay
        // attached. An id out of range leaves this flag alone.
        m_enabled = false;
        return false;
    }
    SInputRecord code;
    device->MakeInputCode(code, elementClass, element);
    // Devices beyond the second drive the second player's records.
    const int slot = static_cast<int>(std::min<uint32_t>(device->GetIndex(), kPlayerSlots - 1));
    SActionState& state = StateOf(actionId, slot);
    // The flags are only ever raised here, so an action bound to both a button and an axis counts
    // as analog. Unbinding leaves them set; Reset drops them with the record.
    if (elementClass >= E_CLASS_ANALOG_BUTTON && elementClass <= E_CLASS_AXIS_POSITIVE)
    {
        state.analog = true;
        if (code.Kind() == E_DEVICE_MOUSE)
            state.mouseMovement = true;
    }
    auto binding = std::make_unique<SInputRecord>();
    // Replaces the device's 0xFF top byte with the action id: 0xFF014002 for action 5 becomes
    // 0x05014002.
    binding->code = (code.code & 0x00FFFFFF) | (actionId << 24);
    binding->keyId = keyId;
    // The device keeps the address of the heap record, which does not change when the unique_ptr
    // moves into the vector.
    device->AttachBinding(binding.get(), &state);
    m_bindings.push_back(std::move(binding));
    m_bindingsChanged = true;
    return true;
}

void CInputActionMap::DetachFromDevice(const SInputRecord& binding) const
{
    if (!m_owner)
        return;
    // The code holds the device's own index, not the number given to Bind, so the lookup ignores
    // m_findMode.
    CInputDevice* device = m_owner->FindDevice(binding.Kind(), binding.DeviceIndex(), E_FIND_NTH);
    if (device && device->GetKind() == binding.Kind())
        device->DetachBinding(&binding);
}

void CInputActionMap::UnbindAction(uint32_t actionId)
{
    const auto found = std::find_if(m_bindings.begin(), m_bindings.end(), [actionId](const auto& binding) {
        return binding->ActionId() == actionId;
    });
    if (found == m_bindings.end())
        return;
    // Must come before the erase, which frees the record the device points to.
    DetachFromDevice(**found);
    m_bindings.erase(found);
    m_bindingsChanged = true;
}

void CInputActionMap::ClearBindings()
{
    for (const auto& binding : m_bindings)
        DetachFromDevice(*binding);
    // A change not yet applied stays flagged, and clearing an empty map raises nothing.
    m_bindingsChanged = m_bindingsChanged || !m_bindings.empty();
    m_bindings.clear();
}

void CInputActionMap::Reset()
{
    // Detaching comes first, as devices still point to the state records freed below.
    ClearBindings();
    for (auto& slot : m_states)
        for (auto& state : slot)
            state.reset();
}

SActionState* CInputActionMap::GetActionState(uint32_t actionId, int slot)
{
    // The range test comes first because it guards the index into m_actionEnabled.
    if (actionId >= m_actionCount || !m_enabled || !m_actionEnabled[actionId].load(std::memory_order_relaxed))
        return IdleState();
    if (slot >= 0)
        return &StateOf(actionId, std::min(slot, kPlayerSlots - 1));
    // A negative slot searches only as many slots as there are devices. The lowest slot with a
    // press wins: if slot 0 is idle and slot 1 is pressed, slot 1 is returned.
    const size_t devices = m_owner ? m_owner->GetDeviceCount() : 0;
    const int candidates = static_cast<int>(std::min<size_t>(devices, kPlayerSlots));
    SActionState* firstExisting = nullptr;
    for (int candidate = 0; candidate < candidates; ++candidate)
    {
        SActionState* state = m_states[candidate][actionId].get();
        if (!state)
            continue;
        if (state->pressed || state->firstFrame != 0)
            return state;
        if (!firstExisting)
            firstExisting = state;
    }
    return firstExisting ? firstExisting : &StateOf(actionId, 0);
}

void CInputActionMap::SetActionEnabled(uint32_t actionId, bool enabled)
{
    if (actionId < m_actionCount)
        m_actionEnabled[actionId].store(enabled, std::memory_order_relaxed);
}

void CInputActionMap::EnableAllActions()
{
    for (uint32_t i = 0; i < m_actionCount; ++i)
        m_actionEnabled[i].store(true, std::memory_order_relaxed);
}

void CInputActionMap::ResetStates()
{
    const uint32_t frame = GetInputFrame();
    for (auto& slot : m_states)
        for (auto& state : slot)
            if (state)
            {
                // The flags that describe the binding stay.
                const bool analog = state->analog;
                const bool mouseMovement = state->mouseMovement;
                MakeIdle(*state, frame);
                state->analog = analog;
                state->mouseMovement = mouseMovement;
            }
}

// An action bound without a key id yields 255 (kNoKeyId), which differs from the -1 for no
// binding.
int CInputActionMap::GetKeyOfAction(uint32_t actionId) const
{
    for (const auto& binding : m_bindings)
        if (binding->ActionId() == actionId)
            return binding->keyId;
    return -1;
}

// Entries already in keyMap are kept, and actions without a binding get none.
void CInputActionMap::ForEachBinding(std::map<int32_t, std::vector<int32_t>>& keyMap) const
{
    for (const auto& binding : m_bindings)
        keyMap[static_cast<int32_t>(binding->ActionId())].push_back(binding->keyId);
}

// The callback must not bind or unbind on this map, since that would change the vector being
// walked.
void CInputActionMap::ForEachBinding(
    const std::function<void(uint32_t actionId, uint8_t keyId, uint32_t code)>& visit) const
{
    for (const auto& binding : m_bindings)
        visit(binding->ActionId(), binding->keyId, binding->code);
}

void CInputActionMap::Release()
{
    // The count starts at 0, so each holder needs its own AddRef before it releases.
    if (--m_refCount > 0)
        return;
    // Nothing of this map may be touched after these calls.
    if (m_owner)
        m_owner->DestroyActionMap(this);
    else
        CInputDeviceManager::DestroyOrphanedActionMap(this);
}
} // namespace Input
