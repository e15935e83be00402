/*
 * Keeps the list of input devices and turns their raw state into per-action state records once a
 * clock frame. CreateDevices fills the list through CreateDevice and AddDevice, so the window has
 * to be set before it runs, since each device is acquired as it is added. Update and Refresh both
 * lead to PollDevices, which polls a device and then runs UpdateBinding for each of its bindings;
 * bindings of one action share a record, even across devices. Named action maps are owned here but
 * counted by their holders, and those still held at shutdown move to a program-wide orphan list.
 */
#include "GameSystem/Input/InputDeviceManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "GameSystem/Input/GamepadDevice.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/Joystick.h"
#include "GameSystem/Input/Keyboard.h"
#include "GameSystem/Input/Mouse.h"
#include "GameSystem/Input/PCDisk.h"
#include "GameSystem/Input/TrackIR.h"

#include "platform/Input/InputDevices.h"

#include <algorithm>
#include <utility>

namespace Input
{
namespace
{
// The code's device index has four bits.
constexpr uint32_t kMaxDevicesOfKind = 16;

// A function-local static is built on first use, so other static initialisers can already set or
// read the window. The returned reference is what SetInputWindow writes through.
const void*& InputWindow()
{
    static const void* window = nullptr;
    return window;
}

std::vector<std::pair<DeviceAddedCallback, void*>>& DeviceAddedCallbacks()
{
    static std::vector<std::pair<DeviceAddedCallback, void*>> callbacks;
    return callbacks;
}

// Maps whose manager went away while they were still held.
std::vector<std::unique_ptr<CInputActionMap>>& OrphanedActionMaps()
{
    static std::vector<std::unique_ptr<CInputActionMap>> maps;
    return maps;
}

// A map that is not in the list is left alone, so the caller need not check first.
void EraseActionMap(std::vector<std::unique_ptr<CInputActionMap>>& maps, CInputActionMap* map)
{
    const auto found =
        std::find_if(maps.begin(), maps.end(), [map](const auto& owned) { return owned.get() == map; });
    if (found == maps.end())
        return;
    // Destroyed outside the list, so that the list is whole while it runs.
    std::unique_ptr<CInputActionMap> doomed = std::move(*found);
    // The slot is already null here; the map itself dies when the local pointer goes out of scope,
    // after the list has closed the gap.
    maps.erase(found);
}

// Starts a binding's state record on a new frame: a press of the previous
// frame is held over, anything else is released to 0.
void StartBindingFrame(SActionState& state, uint32_t frame)
{
    // The first binding to reach the record in a frame does this work. Later bindings of the same
    // action, and a Refresh in the same frame, must not wipe what was gathered.
    if (state.updateFrame == frame)
        return;
    if (state.pressed)
    {
        // The old value and first frame stay as they are until UpdateBinding knows whether the
        // action is still active.
        state.heldOver = true;
    }
    else
    {
        state.previousValue = state.value;
        state.value = 0.0f;
        state.firstFrame = 0;
        state.heldOver = false;
    }
    state.pressed = false;
    state.lastHeldTime = 0.0f;
    state.updateFrame = frame;
}

// Only the keyboard and the mouse have a switch of their own; other kinds follow the global one
// alone.
bool BindingSwitchedOff(const SInputRecord& binding)
{
    if (!g_inputEnabled)
        return true;
    if (binding.Kind() == E_DEVICE_KEYBOARD && !g_keyboardInputEnabled)
        return true;
    return binding.Kind() == E_DEVICE_MOUSE && !g_mouseInputEnabled;
}

// For an action with one binding, pressed in frame 10, held in 11 and let go in 12: frame 10 sets
// firstFrame to 10, and frame 11 keeps it and adds to heldTime. Frame 12 ends with pressed false
// but value and heldTime still standing, because heldOver is set. Frame 13 clears the value and
// moves heldTime into lastHeldTime.
void UpdateBinding(const CInputDevice& device, const SDeviceBinding& entry, uint32_t frame, float frameTime)
{
    SActionState& state = *entry.state;
    StartBindingFrame(state, frame);
    float value = 0.0f;
    // A switched-off binding is not read at all and takes the same path as a released one, so
    // turning a switch off in mid-press ends the press in the normal way.
    const bool active = !BindingSwitchedOff(*entry.binding) && device.GetInputValue(*entry.binding, value);
    if (active)
    {
        // A second active binding of the action this frame only sets the value.
        if (!state.pressed)
        {
            // 0 stands for "not held", so a press that goes on keeps the frame it began in.
            if (state.firstFrame == 0)
                state.firstFrame = frame;
            state.previousValue = state.value;
            // Guarded by the pressed test above, so two active bindings or a Refresh do not count
            // the frame's time twice.
            state.heldTime += frameTime;
        }
        state.pressed = true;
        // The last active binding wins: if a key gives 1.0 and a joystick later in the device list
        // gives 0.5, the action ends at 0.5.
        state.value = value;
        return;
    }
    // Another binding of the action holds it this frame, or held it last frame.
    if (state.heldOver || state.pressed)
        return;
    // Also runs on every further idle frame. By then heldTime is 0, so lastHeldTime holds the
    // length of a press for one frame only.
    state.firstFrame = 0;
    state.previousValue = state.value;
    state.value = 0.0f;
    state.lastHeldTime = state.heldTime;
    state.heldTime = 0.0f;
}
} // namespace

void SetInputWindow(const void* window) { InputWindow() = window; }
const void* GetInputWindow() { return InputWindow(); }

uint32_t GetInputFrame()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    return clock ? clock->GetFrameCounter() : 0;
}

// The pair is the identity: the same function with another context is a separate entry and is
// called separately. A null function is ignored.
void AddDeviceAddedCallback(DeviceAddedCallback callback, void* context)
{
    auto& callbacks = DeviceAddedCallbacks();
    const std::pair<DeviceAddedCallback, void*> entry(callback, context);
    if (!callback || std::find(callbacks.begin(), callbacks.end(), entry) != callbacks.end())
        return;
    callbacks.push_back(entry);
}

// The last entry fills the gap, so removal does not keep the calling order.
void RemoveDeviceAddedCallback(DeviceAddedCallback callback, void* context)
{
    auto& callbacks = DeviceAddedCallbacks();
    const auto found = std::find(callbacks.begin(), callbacks.end(), std::make_pair(callback, context));
    if (found == callbacks.end())
        return;
    *found = callbacks.back();
    callbacks.pop_back();
}

// Without an input layer the manager still works: CreateDevices then skips the enumeration and
// adds only the devices that need no handle from it.
CInputDeviceManager::CInputDeviceManager()
    : m_inputSystem(NPlatform::CInputSystem::Create(NPlatform::CInputSystem::kVersion))
{
    if (!m_inputSystem)
        DebugPrintf("CInputDeviceManager: the input layer is not available\n");
}

CInputDeviceManager::~CInputDeviceManager()
{
    // Bindings point into the maps' records: drop them with the devices.
    m_devices.clear();
    // Maps still held outlive the manager; lowering their counts here would
    // free them under their holders.
    for (auto& map : m_actionMaps)
    {
        map->Orphan();
        map->ClearBindings();
        OrphanedActionMaps().push_back(std::move(map));
    }
    // The slots were emptied by the moves above, so no map is destroyed here.
    m_actionMaps.clear();
    CTrackIR::Shutdown();
    // Released last, after the devices whose handles it created. The member is declared after
    // m_devices, so leaving both to implicit destruction would release it first.
    m_inputSystem.reset();
}

bool CInputDeviceManager::InitializeSystem(const CPropertyContainer* /*settings*/)
{
    m_enabled = true;
    return true;
}

uint32_t CInputDeviceManager::CountOfKind(uint32_t kind) const
{
    return static_cast<uint32_t>(
        std::count_if(m_devices.begin(), m_devices.end(),
                      [kind](const auto& device) { return device->GetKind() == kind; }));
}

void CInputDeviceManager::AddDevice(std::unique_ptr<CInputDevice> device)
{
    CInputDevice* added = device.get();
    // The device needs its handle by now, because the joystick and mouse versions of Acquire
    // return at once without one.
    added->Acquire(GetInputWindow());
    // Copied: a callback may add or remove callbacks.
    const auto callbacks = DeviceAddedCallbacks();
    // The callbacks run before the device joins the list, so FindDevice does not return it yet and
    // its first-of-kind position is not set.
    for (const auto& [callback, context] : callbacks)
        callback(added, false, context);
    m_devices.push_back(std::move(device));
    // Done after the push so that the first device of a kind finds itself. In a list of keyboard,
    // mouse, mouse, both mice get position 1.
    added->SetFirstOfKind(FindDeviceIndex(added->GetKind()));
    DebugPrintf("CInputDeviceManager: device kind %u index %u \"%s\"\n", added->GetKind(), added->GetIndex(),
                added->GetDeviceName().c_str());
}

void CInputDeviceManager::CreateDevice(const NPlatform::SInputDeviceInstance& instance)
{
    // Only the low byte selects the kind; types not handled below are skipped without a message.
    const uint32_t type = instance.type & 0xFF;
    uint32_t kind = 0;
    NPlatform::EInputDataFormat format = NPlatform::EInputDataFormat::Keyboard;
    switch (type)
    {
    case NPlatform::kInputDeviceTypeMouse:
        kind = E_DEVICE_MOUSE;
        format = NPlatform::EInputDataFormat::Mouse8Buttons;
        break;
    case NPlatform::kInputDeviceTypeKeyboard:
        kind = E_DEVICE_KEYBOARD;
        break;
    case NPlatform::kInputDeviceTypeJoystick:
        kind = E_DEVICE_JOYSTICK;
        format = NPlatform::EInputDataFormat::JoystickExtended;
        break;
    case NPlatform::kInputDeviceTypeGamepad:
        kind = E_DEVICE_GAMEPAD;
        break;
    default:
        return;
    }
    // Counts the devices already in the list, so indices of a kind run from 0 without gaps: a
    // device that failed to open uses none up. The seventeenth of a kind is refused.
    const uint32_t index = CountOfKind(kind);
    if (index >= kMaxDevicesOfKind)
    {
        DebugPrintf("CInputDeviceManager: too many devices of kind %u, \"%s\" left out\n", kind,
                    instance.name.c_str());
        return;
    }
    // Game pads are made from index and name only, without a handle or data format from the input
    // layer.
    if (kind == E_DEVICE_GAMEPAD)
    {
        AddDevice(std::make_unique<CGamepad>(index, instance.name));
        return;
    }
    // A device that cannot be opened or read in its format is left out.
    std::unique_ptr<NPlatform::CInputDeviceHandle> handle = m_inputSystem->CreateDevice(instance.instance);
    if (!handle || handle->SetDataFormat(format) != NPlatform::EInputResult::Ok)
    {
        DebugPrintf("CInputDeviceManager: could not open input device \"%s\"\n", instance.name.c_str());
        return;
    }
    std::unique_ptr<CInputDevice> device;
    if (kind == E_DEVICE_MOUSE)
        device = std::make_unique<CMouse>(index, instance.name);
    else if (kind == E_DEVICE_KEYBOARD)
        device = std::make_unique<CKeyboard>(index, instance.name);
    else
        device = std::make_unique<CJoystick>(index, instance.name);
    device->SetHandle(std::move(handle), instance.instance);
    AddDevice(std::move(device));
}

bool CInputDeviceManager::CreateDevices()
{
    // The disk device below is added on every successful run, so the list is never empty
    // afterwards and a second call returns false.
    if (!m_devices.empty())
        return false;
    if (m_inputSystem)
        for (const NPlatform::SInputDeviceInstance& instance : m_inputSystem->EnumDevices())
            CreateDevice(instance);
    if (CountOfKind(E_DEVICE_GAMEPAD) == 0)
        AddDevice(std::make_unique<CGamepad>(0, std::string()));
    AddDevice(std::make_unique<CPCDisk>(CountOfKind(E_DEVICE_STORAGE)));
    if (CTrackIR::Setup(GetInputWindow()) == CTrackIR::E_TRACKIR_OK)
        AddDevice(std::make_unique<CTrackIR>());
    return true;
}

void CInputDeviceManager::Update()
{
    if (!m_enabled)
        return;
    PROFILE_SCOPE("CInputDeviceManager::Update", "INPUTDEVICEMANAGER");
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (!clock)
        return;
    const uint32_t frame = clock->GetFrameCounter();
    // m_lastFrame starts at 0, so nothing is polled while the clock still stands at frame 0.
    if (frame == m_lastFrame)
        return;
    m_lastFrame = frame;
    PollDevices(frame, clock->GetFrameTime());
}

void CInputDeviceManager::Refresh()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (!m_enabled || !clock)
        return;
    // Recording the frame makes a later Update in the same frame return early.
    m_lastFrame = clock->GetFrameCounter();
    PollDevices(m_lastFrame, clock->GetFrameTime());
}

void CInputDeviceManager::PollDevices(uint32_t frame, float frameTime)
{
    for (const auto& device : m_devices)
    {
        device->Poll();
        for (const SDeviceBinding& entry : device->GetBindings())
            UpdateBinding(*device, entry, frame, frameTime);
    }
}

// True means only that there is a device; the record may still hold no element when nothing on it
// is active.
bool CInputDeviceManager::GetFirstDeviceInput(CInputDevice*& device, SInputRecord& input) const
{
    if (m_devices.empty())
        return false;
    device = m_devices.front().get();
    input = device->GetActiveInput();
    return true;
}

// Appends at most one input per device and does not clear the caller's list.
void CInputDeviceManager::GetActiveInputs(std::vector<SInputRecord>& inputs) const
{
    for (const auto& device : m_devices)
    {
        const SInputRecord input = device->GetActiveInput();
        if (input.HasElement())
            inputs.push_back(input);
    }
}

CInputDevice* CInputDeviceManager::FindDevice(uint32_t kind, uint32_t number, int findMode) const
{
    // Here the number is a plain list position and the find mode has no effect.
    if (kind == E_DEVICE_ANY)
        return number < m_devices.size() ? m_devices[number].get() : nullptr;
    uint32_t seen = 0;
    for (const auto& device : m_devices)
    {
        if (device->GetKind() != kind)
            continue;
        // Devices of one kind share the position AddDevice gave them, so a match returns the first
        // of them in list order.
        if (findMode == CInputActionMap::E_FIND_FIRST_OF_KIND)
        {
            if (device->GetFirstOfKind() == static_cast<int>(number))
                return device.get();
        }
        else if (seen++ == number)
        {
            return device.get();
        }
    }
    return nullptr;
}

int CInputDeviceManager::FindDeviceIndex(uint32_t kind) const
{
    for (size_t position = 0; position < m_devices.size(); ++position)
        if (m_devices[position]->GetKind() == kind)
            return static_cast<int>(position);
    return -1;
}

void CInputDeviceManager::ForEachDevice(const std::function<void(CInputDevice&)>& operation) const
{
    for (const auto& device : m_devices)
        operation(*device);
}

// The count given applies only to a new map; an existing one keeps its own. Enabling acts on the
// shared map, so acquiring it again also switches it back on for its other holders.
CInputActionMap* CInputDeviceManager::AcquireActionMap(const std::string& name, uint32_t actionCount)
{
    CInputActionMap* map = FindActionMap(name);
    if (!map)
    {
        m_actionMaps.push_back(std::make_unique<CInputActionMap>(this, name, actionCount));
        map = m_actionMaps.back().get();
    }
    map->AddRef();
    map->SetEnabled(true);
    return map;
}

CInputActionMap* CInputDeviceManager::FindActionMap(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    const auto found = std::find_if(m_actionMaps.begin(), m_actionMaps.end(),
                                    [&name](const auto& owned) { return owned->GetName() == name; });
    return found != m_actionMaps.end() ? found->get() : nullptr;
}

// A press in progress becomes held over instead of new. Records already on this frame are skipped,
// so one shared by several bindings is moved on once.
void CInputDeviceManager::ResetAllDeviceFrames(uint32_t frame)
{
    for (const auto& device : m_devices)
        for (const SDeviceBinding& entry : device->GetBindings())
            StartBindingFrame(*entry.state, frame);
}

void CInputDeviceManager::DestroyActionMap(CInputActionMap* map) { EraseActionMap(m_actionMaps, map); }

void CInputDeviceManager::DestroyOrphanedActionMap(CInputActionMap* map)
{
    EraseActionMap(OrphanedActionMaps(), map);
}
} // namespace Input
