/*
 * Simulates input devices behind handles that programs open, set up, acquire and read. A static
 * list owns the devices, and the free functions at the end change them as hardware would. A handle
 * stores the GUID and looks its device up when needed, so it may outlive the device. Settings,
 * pending movement and events belong to the device and are shared by its handles, while data
 * format and acquisition belong to the handle. Reading needs a format and then Acquire; after a
 * loss, the handle must be acquired again.
 */
#include "platform/Input/InputDevices.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>

namespace NPlatform
{
// These limits fix the joystick state layout: 8 axes of 4 bytes, 4 hats of 4 bytes from offset 32
// and 128 buttons from offset 48, 176 bytes in all. Changing one means changing the offsets in
// ObjectsOf and FillState.
constexpr size_t kMaxJoystickAxes = 8;
constexpr size_t kMaxJoystickHats = 4;
constexpr size_t kMaxJoystickButtons = 128;
constexpr size_t kMouseButtons = 8;

// A removed device stays in the list with `attached` false, so its GUID and settings remain
// available and it can be attached again.
struct SSimulatedInputDevice
{
    SInputGuid guid;
    SInputDeviceDescription description;
    bool attached = true;
    bool blocked = false;
    // Goes up at each loss. A handle compares it with the value it saw at Acquire, so it notices
    // even a loss that was over before the next read.
    uint32_t lossCount = 0;
    std::array<uint8_t, kKeyboardStateSize> keys{};
    std::array<uint8_t, kMouseButtons> mouseButtons{};
    // X, Y and wheel movement. In relative mode a read sets it back to 0, otherwise it is a
    // running total.
    int32_t pendingMove[3] = {};
    std::deque<SInputEvent> events;
    // Counts stored events only; an event dropped by a full buffer uses no number.
    uint32_t eventSequence = 0;
    std::array<int32_t, kMaxJoystickAxes> axes{};
    std::array<uint32_t, kMaxJoystickHats> hats{};
    std::array<uint8_t, kMaxJoystickButtons> joystickButtons{};
    SInputDeviceSettings settings;
};

namespace
{
// Not set back by ResetInputHardware, so a GUID kept from before cannot match a device added
// later.
uint64_t& NextGuidSerial()
{
    static uint64_t serial = 1;
    return serial;
}

// Declared here because DesktopDevices needs it; the body is in the second unnamed namespace
// below.
std::unique_ptr<SSimulatedInputDevice> MakeSimulatedDevice(const SInputDeviceDescription& description);

// The desktop comes with one keyboard and one mouse, as every PC the game
// runs on; tests start from ResetInputHardware instead.
std::vector<std::unique_ptr<SSimulatedInputDevice>> DesktopDevices()
{
    std::vector<std::unique_ptr<SSimulatedInputDevice>> devices;
    SInputDeviceDescription keyboard;
    keyboard.type = kInputDeviceTypeKeyboard;
    keyboard.name = "Keyboard";
    devices.push_back(MakeSimulatedDevice(keyboard));
    SInputDeviceDescription mouse;
    mouse.type = kInputDeviceTypeMouse;
    mouse.name = "Mouse";
    devices.push_back(MakeSimulatedDevice(mouse));
    return devices;
}

std::vector<std::unique_ptr<SSimulatedInputDevice>>& SimulatedDevices()
{
    // Filled once, on first use. After ResetInputHardware the desktop devices do not come back.
    // The pointers keep device addresses stable while the list grows.
    static std::vector<std::unique_ptr<SSimulatedInputDevice>> devices = DesktopDevices();
    return devices;
}

// Finds detached devices too; callers that need an attached one go through
// CInputDeviceHandle::Device or check the flag.
SSimulatedInputDevice* FindSimulatedDevice(const SInputGuid& guid)
{
    for (const auto& device : SimulatedDevices())
        if (device->guid == guid)
            return device.get();
    return nullptr;
}

// The class is the low byte of the type; the higher bits are ignored here but still reported by
// EnumDevices.
uint32_t ClassOf(const SSimulatedInputDevice& device) { return device.description.type & 0xFF; }

// A mouse has 3 axes whatever its description says. Others are cut to the array size, so a
// description with 12 axes yields 8.
uint32_t AxisCount(const SSimulatedInputDevice& device)
{
    if (ClassOf(device) == kInputDeviceTypeMouse)
        return 3;
    return std::min<uint32_t>(device.description.axes, kMaxJoystickAxes);
}

uint32_t ButtonCount(const SSimulatedInputDevice& device)
{
    if (ClassOf(device) == kInputDeviceTypeMouse)
        return kMouseButtons;
    return std::min<uint32_t>(device.description.buttons, kMaxJoystickButtons);
}

// Only the joystick class has hats; a count in another device's description is ignored.
uint32_t HatCount(const SSimulatedInputDevice& device)
{
    if (ClassOf(device) != kInputDeviceTypeJoystick)
        return 0;
    return std::min<uint32_t>(device.description.hats, kMaxJoystickHats);
}

const char* const kAxisNames[kMaxJoystickAxes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                  "Y Rotation", "Z Rotation", "Slider", "Slider 2"};
const char* const kMouseAxisNames[3] = {"X Axis", "Y Axis", "Wheel"};

// Names of the scan codes that have one; others are named by number.
struct SKeyName
{
    uint8_t scanCode;
    const char* name;
};
// Searched from the start, so the order is free. Some right-hand keys are their left twin plus
// 0x80: Ctrl is 0x1D and Right Ctrl 0x9D.
const SKeyName kKeyNames[] = {
    {0x01, "Esc"},       {0x02, "1"},          {0x03, "2"},         {0x04, "3"},           {0x05, "4"},
    {0x06, "5"},         {0x07, "6"},          {0x08, "7"},         {0x09, "8"},           {0x0A, "9"},
    {0x0B, "0"},         {0x0C, "-"},          {0x0D, "="},         {0x0E, "Backspace"},   {0x0F, "Tab"},
    {0x10, "Q"},         {0x11, "W"},          {0x12, "E"},         {0x13, "R"},           {0x14, "T"},
    {0x15, "Y"},         {0x16, "U"},          {0x17, "I"},         {0x18, "O"},           {0x19, "P"},
    {0x1A, "["},         {0x1B, "]"},          {0x1C, "Enter"},     {0x1D, "Ctrl"},        {0x1E, "A"},
    {0x1F, "S"},         {0x20, "D"},          {0x21, "F"},         {0x22, "G"},           {0x23, "H"},
    {0x24, "J"},         {0x25, "K"},          {0x26, "L"},         {0x27, ";"},           {0x28, "'"},
    {0x29, "`"},         {0x2A, "Shift"},      {0x2B, "\\"},        {0x2C, "Z"},           {0x2D, "X"},
    {0x2E, "C"},         {0x2F, "V"},          {0x30, "B"},         {0x31, "N"},           {0x32, "M"},
    {0x33, ","},         {0x34, "."},          {0x35, "/"},         {0x36, "Right Shift"}, {0x37, "Num *"},
    {0x38, "Alt"},       {0x39, "Space"},      {0x3A, "Caps Lock"}, {0x3B, "F1"},          {0x3C, "F2"},
    {0x3D, "F3"},        {0x3E, "F4"},         {0x3F, "F5"},        {0x40, "F6"},          {0x41, "F7"},
    {0x42, "F8"},        {0x43, "F9"},         {0x44, "F10"},       {0x57, "F11"},         {0x58, "F12"},
    {0x9C, "Num Enter"}, {0x9D, "Right Ctrl"}, {0xB8, "Right Alt"}, {0xC8, "Up"},          {0xCB, "Left"},
    {0xCD, "Right"},     {0xD0, "Down"},       {0xC7, "Home"},      {0xCF, "End"},         {0xC9, "Page Up"},
    {0xD1, "Page Down"}, {0xD2, "Insert"},     {0xD3, "Delete"},
};

// A code without an entry gets its decimal number: 0x54 becomes "Key 84".
std::string ScanCodeName(uint32_t scanCode)
{
    for (const SKeyName& key : kKeyNames)
        if (key.scanCode == scanCode)
            return key.name;
    char text[16];
    std::snprintf(text, sizeof(text), "Key %u", scanCode);
    return text;
}

// Widens byte by byte, which is right for ASCII names such as those in the tables above.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Offsets follow the state layouts of InputDevices.h.
std::vector<SInputObject> ObjectsOf(const SSimulatedInputDevice& device)
{
    std::vector<SInputObject> objects;
    const uint32_t kind = ClassOf(device);
    if (kind == kInputDeviceTypeKeyboard)
    {
        // For a keyboard the offset, the instance and the scan code are the same number.
        for (uint32_t code = 0; code < kKeyboardStateSize; ++code)
            objects.push_back({code, EInputObjectGroup::Button, code, 0x0C, ScanCodeName(code)});
        return objects;
    }
    // Mouse buttons follow three 4-byte axes, so button 2 is at 12 + 2 = 14. On a joystick hat 1
    // is at 32 + 4 = 36 and button 0 at 48. PushEvent gets the same mouse offsets, so events can
    // be matched to objects.
    const bool mouse = kind == kInputDeviceTypeMouse;
    for (uint32_t axis = 0; axis < AxisCount(device); ++axis)
        objects.push_back({axis * 4, EInputObjectGroup::Axis, axis, mouse ? 0x01u : 0x02u,
                           mouse ? kMouseAxisNames[axis] : kAxisNames[axis]});
    for (uint32_t hat = 0; hat < HatCount(device); ++hat)
        objects.push_back(
            {32 + hat * 4, EInputObjectGroup::PointOfView, hat, 0x10, "Hat " + std::to_string(hat)});
    for (uint32_t button = 0; button < ButtonCount(device); ++button)
        objects.push_back({(mouse ? 12u : 48u) + button, EInputObjectGroup::Button, button, 0x0C,
                           "Button " + std::to_string(button)});
    return objects;
}

// The result points into the list passed in, so callers must keep that list alive while they use
// it. Only exact offsets match: 5, inside the second axis, finds nothing.
const SInputObject* FindObjectAt(const std::vector<SInputObject>& objects, uint32_t offset)
{
    for (const SInputObject& object : objects)
        if (object.offset == offset)
            return &object;
    return nullptr;
}

void WriteInt32(uint8_t* state, size_t offset, int32_t value)
{
    // Copied as bytes because the caller's buffer need not be aligned for an int32_t.
    std::memcpy(state + offset, &value, sizeof(value));
}

void FillState(SSimulatedInputDevice& device, EInputDataFormat format, uint8_t* state)
{
    std::memset(state, 0, GetInputStateSize(format));
    switch (format)
    {
    case EInputDataFormat::Keyboard:
        std::memcpy(state, device.keys.data(), kKeyboardStateSize);
        break;
    case EInputDataFormat::Mouse8Buttons:
        // After moves of 3 and 4, a read gives 7. The next read gives 0 in relative mode and 7
        // again otherwise.
        for (int axis = 0; axis < 3; ++axis)
            WriteInt32(state, axis * 4, device.pendingMove[axis]);
        // Relative mode: each read reports the movement since the last one.
        if (device.settings.relativeAxes)
            std::fill(std::begin(device.pendingMove), std::end(device.pendingMove), 0);
        std::memcpy(state + 12, device.mouseButtons.data(), kMouseButtons);
        break;
    case EInputDataFormat::JoystickExtended:
        for (size_t axis = 0; axis < kMaxJoystickAxes; ++axis)
            WriteInt32(state, axis * 4, device.axes[axis]);
        // The whole arrays are copied, including axes, hats and buttons the description does not
        // claim.
        for (size_t hat = 0; hat < kMaxJoystickHats; ++hat)
            std::memcpy(state + 32 + hat * 4, &device.hats[hat], sizeof(uint32_t));
        std::memcpy(state + 48, device.joystickButtons.data(), kMaxJoystickButtons);
        break;
    }
}

// The oldest events survive, not the newest. With a buffer size of 0 nothing is stored.
void PushEvent(SSimulatedInputDevice& device, uint32_t offset, int32_t data)
{
    // A full buffer drops what comes after, as the real layer does.
    if (device.events.size() >= device.settings.bufferSize)
        return;
    device.events.push_back({offset, data, device.eventSequence++});
}

int32_t CenterOf(const SInputDeviceDescription& description)
{
    // Added in 64 bits, since two large limits could overflow 32. A range of 0 to 65535 gives
    // 32767.
    return static_cast<int32_t>((static_cast<int64_t>(description.rangeMinimum) + description.rangeMaximum) /
                                2);
}
} // namespace

// GetDeviceState accepts a buffer of exactly this size. A value outside the enum gives 0.
size_t GetInputStateSize(EInputDataFormat format)
{
    switch (format)
    {
    case EInputDataFormat::Keyboard:
        return kKeyboardStateSize;
    case EInputDataFormat::Mouse8Buttons:
        return kMouseStateSize;
    case EInputDataFormat::JoystickExtended:
        return kJoystickStateSize;
    }
    return 0;
}

// --- CInputDeviceHandle ---------------------------------------------------

CInputDeviceHandle::CInputDeviceHandle(const SInputGuid& instance) : m_instance(instance)
{
    // A handle to an unknown or detached device can be built, but it is not counted and its device
    // calls fail.
    if (SSimulatedInputDevice* device = Device())
    {
        ++device->settings.openHandles;
        m_lossSeen = device->lossCount;
    }
}

CInputDeviceHandle::~CInputDeviceHandle()
{
    // Searches the list directly, not through Device(), so that a handle closed after its device
    // was detached still gives back its count.
    if (SSimulatedInputDevice* device = FindSimulatedDevice(m_instance))
        --device->settings.openHandles;
}

// Null for an unknown and for a detached device alike; callers treat both as a failure.
SSimulatedInputDevice* CInputDeviceHandle::Device() const
{
    SSimulatedInputDevice* device = FindSimulatedDevice(m_instance);
    return device && device->attached ? device : nullptr;
}

EInputResult CInputDeviceHandle::SetDataFormat(EInputDataFormat format)
{
    // A lost handle is refused as well, until Unacquire is called. This keeps the expected state
    // size fixed while reading.
    if (m_acquisition != EAcquisition::Unacquired)
        return EInputResult::Failed;
    m_format = format;
    m_hasFormat = true;
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::SetCooperativeLevel(const void* window, uint32_t flags)
{
    SSimulatedInputDevice* device = Device();
    if (!device)
        return EInputResult::Failed;
    // Kept for the device, so with several handles the last call wins. Nothing here acts on the
    // window or the flags.
    device->settings.cooperativeWindow = window;
    device->settings.cooperativeFlags = flags;
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::Acquire()
{
    SSimulatedInputDevice* device = Device();
    // The format must be set first, because reads use it to choose the layout.
    if (!device || !m_hasFormat || device->blocked)
        return EInputResult::Failed;
    // Counts changes into the acquired state: acquiring twice in a row adds 1, acquiring after a
    // noticed loss adds another.
    if (m_acquisition != EAcquisition::Acquired)
        ++device->settings.acquireCount;
    m_acquisition = EAcquisition::Acquired;
    // Taking over the current loss count is what ends an earlier loss for this handle.
    m_lossSeen = device->lossCount;
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::Unacquire()
{
    // Also clears a lost state, after which format, buffer size and axis mode can be changed
    // again.
    m_acquisition = EAcquisition::Unacquired;
    return EInputResult::Ok;
}

// The gate for the reading calls. A loss is noticed here, not when it happens. If Acquire saw
// count 2 and a removal makes it 3, the next read returns InputLost, and goes on doing so after
// reattachment until Acquire or Unacquire. On Ok the device pointer is not null, because an
// acquired handle without a device has just become lost.
EInputResult CInputDeviceHandle::CheckReadable(SSimulatedInputDevice*& device)
{
    SSimulatedInputDevice* known = FindSimulatedDevice(m_instance);
    device = known && known->attached ? known : nullptr;
    if (m_acquisition == EAcquisition::Acquired && (!device || device->lossCount != m_lossSeen))
        m_acquisition = EAcquisition::Lost;
    if (m_acquisition == EAcquisition::Lost)
        return EInputResult::InputLost;
    if (m_acquisition == EAcquisition::Unacquired)
        return EInputResult::NotAcquired;
    return EInputResult::Ok;
}

// Fetches nothing, as device state is changed directly; it just brings the acquisition state up to
// date.
EInputResult CInputDeviceHandle::Poll()
{
    SSimulatedInputDevice* device = nullptr;
    return CheckReadable(device);
}

EInputResult CInputDeviceHandle::GetDeviceState(void* state, size_t size)
{
    SSimulatedInputDevice* device = nullptr;
    const EInputResult result = CheckReadable(device);
    if (result != EInputResult::Ok)
        return result;
    // Checked after the acquisition, so a lost device reports InputLost even with a wrong size. A
    // refused read leaves the pending mouse movement in place.
    if (!state || size != GetInputStateSize(m_format))
        return EInputResult::Failed;
    FillState(*device, m_format, static_cast<uint8_t*>(state));
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::GetDeviceData(SInputEvent* events, uint32_t& count)
{
    SSimulatedInputDevice* device = nullptr;
    const EInputResult result = CheckReadable(device);
    if (result != EInputResult::Ok)
    {
        count = 0;
        return result;
    }
    // Buffered reading must be switched on with SetBufferSize first.
    if (device->settings.bufferSize == 0)
    {
        count = 0;
        return EInputResult::Failed;
    }
    uint32_t taken = 0;
    // `count` is the room in the array on entry and the number written on return. With 5 events
    // waiting and room for 3, three are handed over and two stay. Events taken by one handle are
    // gone for the others.
    while (taken < count && !device->events.empty())
    {
        events[taken++] = device->events.front();
        device->events.pop_front();
    }
    count = taken;
    return EInputResult::Ok;
}

std::vector<SInputObject> CInputDeviceHandle::EnumObjects(uint32_t flags) const
{
    std::vector<SInputObject> objects;
    const SSimulatedInputDevice* device = Device();
    if (!device)
        return objects;
    for (const SInputObject& object : ObjectsOf(*device))
    {
        // The flags can be combined, and the result keeps the order of ObjectsOf: axes, hats,
        // buttons.
        const uint32_t bit = object.group == EInputObjectGroup::Button ? kEnumButtons
                             : object.group == EInputObjectGroup::Axis ? kEnumAxes
                                                                       : kEnumPointsOfView;
        if (flags & bit)
            objects.push_back(object);
    }
    return objects;
}

std::vector<SInputEffect> CInputDeviceHandle::EnumEffects() const
{
    const SSimulatedInputDevice* device = Device();
    return device ? device->description.effects : std::vector<SInputEffect>();
}

EInputResult CInputDeviceHandle::SetRelativeAxisMode(bool relative)
{
    SSimulatedInputDevice* device = Device();
    // Only this handle's own acquisition is checked, yet the mode applies to every handle of the
    // device.
    if (!device || m_acquisition != EAcquisition::Unacquired)
        return EInputResult::Failed;
    device->settings.relativeAxes = relative;
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::SetBufferSize(uint32_t events)
{
    SSimulatedInputDevice* device = Device();
    if (!device || m_acquisition != EAcquisition::Unacquired)
        return EInputResult::Failed;
    device->settings.bufferSize = events;
    // Drops the newest events, in line with PushEvent: cutting 5 events to 3 keeps the first
    // three.
    while (device->events.size() > events)
        device->events.pop_back();
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::SetRange(uint32_t offset, int32_t minimum, int32_t maximum)
{
    SSimulatedInputDevice* device = Device();
    // An empty or reversed range is refused, and so is any change on a device with a fixed range.
    if (!device || device->description.fixedRange || minimum >= maximum)
        return EInputResult::Failed;
    const std::vector<SInputObject> objects = ObjectsOf(*device);
    const SInputObject* object = FindObjectAt(objects, offset);
    if (!object || object->group != EInputObjectGroup::Axis)
        return EInputResult::Failed;
    // The range is only recorded. Axis values are neither scaled nor clamped to it.
    device->settings.rangeMinimum[object->instance] = minimum;
    device->settings.rangeMaximum[object->instance] = maximum;
    return EInputResult::Ok;
}

// Also works for a device with a fixed range. On failure the two outputs are left as they were.
EInputResult CInputDeviceHandle::GetRange(uint32_t offset, int32_t& minimum, int32_t& maximum) const
{
    const SSimulatedInputDevice* device = Device();
    if (!device)
        return EInputResult::Failed;
    const std::vector<SInputObject> objects = ObjectsOf(*device);
    const SInputObject* object = FindObjectAt(objects, offset);
    if (!object || object->group != EInputObjectGroup::Axis)
        return EInputResult::Failed;
    minimum = device->settings.rangeMinimum[object->instance];
    maximum = device->settings.rangeMaximum[object->instance];
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::SetDeadZone(uint32_t offset, uint32_t deadZone)
{
    SSimulatedInputDevice* device = Device();
    // 10000 is the largest dead zone accepted. It is stored for the settings but not applied to
    // the values read.
    if (!device || deadZone > 10000)
        return EInputResult::Failed;
    const std::vector<SInputObject> objects = ObjectsOf(*device);
    const SInputObject* object = FindObjectAt(objects, offset);
    if (!object || object->group != EInputObjectGroup::Axis)
        return EInputResult::Failed;
    device->settings.deadZones[object->instance] = deadZone;
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::GetKeyName(uint32_t offset, std::wstring& name) const
{
    const SSimulatedInputDevice* device = Device();
    if (!device)
        return EInputResult::Failed;
    const std::vector<SInputObject> objects = ObjectsOf(*device);
    const SInputObject* object = FindObjectAt(objects, offset);
    // Any object kind will do, not just keys: offset 0x1C names "Enter" on a keyboard, and offset
    // 8 names "Wheel" on a mouse.
    if (!object)
        return EInputResult::Failed;
    name = Widen(object->name);
    return EInputResult::Ok;
}

EInputResult CInputDeviceHandle::GetGranularity(uint32_t offset, uint32_t& granularity) const
{
    const SSimulatedInputDevice* device = Device();
    if (!device)
        return EInputResult::Failed;
    const std::vector<SInputObject> objects = ObjectsOf(*device);
    const SInputObject* object = FindObjectAt(objects, offset);
    if (!object)
        return EInputResult::Failed;
    // The wheel moves in notches of 120; everything else by 1.
    const bool wheel = ClassOf(*device) == kInputDeviceTypeMouse && offset == 8;
    granularity = wheel ? 120 : 1;
    return EInputResult::Ok;
}

// --- CInputSystem ---------------------------------------------------------

std::unique_ptr<CInputSystem> CInputSystem::Create(uint32_t version)
{
    // Versions must match exactly; a newer or older one gives null.
    if (version != kVersion)
        return nullptr;
    return std::make_unique<CInputSystem>();
}

// Game pads are listed here too, though CreateDevice refuses to open them.
std::vector<SInputDeviceInstance> CInputSystem::EnumDevices() const
{
    std::vector<SInputDeviceInstance> instances;
    for (const auto& device : SimulatedDevices())
        if (device->attached)
            instances.push_back({device->guid, device->description.type, device->description.name});
    return instances;
}

std::unique_ptr<CInputDeviceHandle> CInputSystem::CreateDevice(const SInputGuid& instance) const
{
    // Null covers an unknown GUID, a detached device and one described as failing to open. A
    // blocked device does open; it fails at Acquire.
    const SSimulatedInputDevice* device = FindSimulatedDevice(instance);
    if (!device || !device->attached || device->description.failsToOpen)
        return nullptr;
    // Game pads are read through the game-pad layer, not opened here.
    if (ClassOf(*device) == kInputDeviceTypeGamepad)
        return nullptr;
    return std::make_unique<CInputDeviceHandle>(instance);
}

// --- Simulated hardware ---------------------------------------------------

namespace
{
std::unique_ptr<SSimulatedInputDevice> MakeSimulatedDevice(const SInputDeviceDescription& description)
{
    auto device = std::make_unique<SSimulatedInputDevice>();
    device->guid = {0x7e570000u, NextGuidSerial()++};
    device->description = description;
    // Sized for the most axes a device can have, so an axis instance from ObjectsOf is a valid
    // index for each class.
    device->settings.deadZones.assign(kMaxJoystickAxes, 0);
    device->settings.rangeMinimum.assign(kMaxJoystickAxes, description.rangeMinimum);
    device->settings.rangeMaximum.assign(kMaxJoystickAxes, description.rangeMaximum);
    // A joystick at rest reports its centre and centred hats.
    device->axes.fill(CenterOf(description));
    device->hats.fill(0xFFFFFFFFu);
    return device;
}
} // namespace

SInputGuid AddInputDevice(const SInputDeviceDescription& description)
{
    auto device = MakeSimulatedDevice(description);
    // Copied first, because the pointer is empty after the move into the list.
    const SInputGuid guid = device->guid;
    SimulatedDevices().push_back(std::move(device));
    return guid;
}

void RemoveInputDevice(const SInputGuid& instance)
{
    if (SSimulatedInputDevice* device = FindSimulatedDevice(instance))
    {
        device->attached = false;
        // Without this step, a device removed and attached again between two reads would look
        // untouched to its handles.
        ++device->lossCount;
    }
}

void ReattachInputDevice(const SInputGuid& instance)
{
    SSimulatedInputDevice* device = FindSimulatedDevice(instance);
    // Attaching an attached device must not count as a loss, or its handles would have to acquire
    // again for nothing.
    if (!device || device->attached)
        return;
    device->attached = true;
    ++device->lossCount;
}

// A loss without removal: the device stays attached, so a handle can acquire it again at once.
void LoseInputDevice(const SInputGuid& instance)
{
    if (SSimulatedInputDevice* device = FindSimulatedDevice(instance))
        ++device->lossCount;
}

// Affects Acquire only; a handle that is already acquired goes on reading.
void BlockInputDevice(const SInputGuid& instance, bool blocked)
{
    if (SSimulatedInputDevice* device = FindSimulatedDevice(instance))
        device->blocked = blocked;
}

// Handles still open find no device from then on, and their destructors skip the count.
void ResetInputHardware() { SimulatedDevices().clear(); }

void SetKeyDown(const SInputGuid& keyboard, uint8_t scanCode, bool down)
{
    if (SSimulatedInputDevice* device = FindSimulatedDevice(keyboard))
        device->keys[scanCode] = down ? 0x80 : 0;
}

void SetMouseButton(const SInputGuid& mouse, uint32_t button, bool down)
{
    SSimulatedInputDevice* device = FindSimulatedDevice(mouse);
    if (!device || button >= kMouseButtons)
        return;
    device->mouseButtons[button] = down ? 0x80 : 0;
    // Sent even when the button was already in that state, so two calls with `down` give two
    // events.
    PushEvent(*device, 12 + button, down ? 0x80 : 0);
}

void MoveMouse(const SInputGuid& mouse, int32_t dx, int32_t dy, int32_t wheel)
{
    SSimulatedInputDevice* device = FindSimulatedDevice(mouse);
    if (!device)
        return;
    const int32_t moves[3] = {dx, dy, wheel};
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        // Adds up, so several moves between two reads are reported as one sum.
        device->pendingMove[axis] += moves[axis];
        // An axis that did not move adds no event: a move of (5, 0, 120) stores two, at offsets 0
        // and 8.
        if (moves[axis] != 0)
            PushEvent(*device, axis * 4, moves[axis]);
    }
}

void SetJoystickAxis(const SInputGuid& joystick, uint32_t axis, int32_t value)
{
    SSimulatedInputDevice* device = FindSimulatedDevice(joystick);
    // Checked against the array size, not the described axis count. The value is stored as given,
    // even outside the range.
    if (device && axis < kMaxJoystickAxes)
        device->axes[axis] = value;
}

void SetJoystickHat(const SInputGuid& joystick, uint32_t hat, uint32_t value)
{
    SSimulatedInputDevice* device = FindSimulatedDevice(joystick);
    if (device && hat < kMaxJoystickHats)
        device->hats[hat] = value;
}

void SetJoystickButton(const SInputGuid& joystick, uint32_t button, uint8_t value)
{
    SSimulatedInputDevice* device = FindSimulatedDevice(joystick);
    // Takes the raw byte instead of a down flag, so the caller chooses the value a read returns.
    if (device && button < kMaxJoystickButtons)
        device->joystickButtons[button] = value;
}

// Returns a copy, also for a detached device; an unknown GUID gives default settings.
SInputDeviceSettings GetInputDeviceSettings(const SInputGuid& instance)
{
    const SSimulatedInputDevice* device = FindSimulatedDevice(instance);
    return device ? device->settings : SInputDeviceSettings();
}
} // namespace NPlatform
