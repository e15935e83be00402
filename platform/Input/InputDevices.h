#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NPlatform
{
// Keyboards, mice and joysticks as the desktop's input layer reports them:
// an enumeration of the installed devices, and for each a handle that is
// acquired on a window, polled and read in one of three fixed state formats.
// No hardware here: the devices are simulated and their state is set by
// tests (the "hardware" functions at the end). Main thread only.

enum class EInputResult
{
    Ok,
    Failed,
    // The handle is not acquired (never, or acquisition was taken away).
    NotAcquired,
    // Acquisition was lost (focus, device unplugged): reads report this
    // until the handle is acquired again or unacquired.
    InputLost,
};

struct SInputGuid
{
    uint64_t high = 0;
    uint64_t low = 0;
    bool operator==(const SInputGuid&) const = default;
};

// Device types; the low byte is the class that the game tells apart.
constexpr uint32_t kInputDeviceTypeMouse = 0x12;
constexpr uint32_t kInputDeviceTypeKeyboard = 0x13;
constexpr uint32_t kInputDeviceTypeJoystick = 0x14;
constexpr uint32_t kInputDeviceTypeGamepad = 0x15;

struct SInputDeviceInstance
{
    SInputGuid instance;
    uint32_t type = 0;
    std::string name;
};

// The three state layouts. Keyboard: 256 key bytes indexed by scan code.
// Mouse: X, Y and wheel (int32 each), then 8 button bytes. Extended
// joystick: X, Y, Z, rotation X, Y, Z (int32 at 0 to 20), two sliders (24,
// 28), four point-of-view hats (uint32 at 32 to 44, hundredths of a degree,
// 0xFFFFFFFF centred), then 128 button bytes from 48. A key or button is
// down when its byte has the high bit set.
enum class EInputDataFormat
{
    Keyboard,
    Mouse8Buttons,
    JoystickExtended,
};
constexpr size_t kKeyboardStateSize = 256;
constexpr size_t kMouseStateSize = 20;
constexpr size_t kJoystickStateSize = 272;
size_t GetInputStateSize(EInputDataFormat format);

constexpr uint32_t kCooperativeNonExclusive = 0x2;
constexpr uint32_t kCooperativeBackground = 0x8;

enum class EInputObjectGroup
{
    Button,
    Axis,
    PointOfView,
};

struct SInputObject
{
    // Byte offset in the state of the handle's data format.
    uint32_t offset = 0;
    EInputObjectGroup group = EInputObjectGroup::Button;
    uint32_t instance = 0;
    uint32_t typeBits = 0;
    std::string name;
};

constexpr uint32_t kEnumButtons = 0x1;
constexpr uint32_t kEnumAxes = 0x2;
constexpr uint32_t kEnumPointsOfView = 0x4;
constexpr uint32_t kEnumAllObjects = kEnumButtons | kEnumAxes | kEnumPointsOfView;

// A force-feedback effect the device can play.
struct SInputEffect
{
    SInputGuid id;
    uint32_t typeBits = 0;
    std::string name;
};

// One buffered change: the state offset it concerns and its data (a
// relative movement for mouse axes).
struct SInputEvent
{
    uint32_t offset = 0;
    int32_t data = 0;
    uint32_t sequence = 0;
};

struct SSimulatedInputDevice;

// A created device: what the game reads a keyboard, mouse or joystick
// through. Reads need a data format and acquisition.
class CInputDeviceHandle
{
public:
    explicit CInputDeviceHandle(const SInputGuid& instance);
    ~CInputDeviceHandle();
    CInputDeviceHandle(const CInputDeviceHandle&) = delete;
    CInputDeviceHandle& operator=(const CInputDeviceHandle&) = delete;

    EInputResult SetDataFormat(EInputDataFormat format);
    EInputResult SetCooperativeLevel(const void* window, uint32_t flags);
    EInputResult Acquire();
    EInputResult Unacquire();
    EInputResult Poll();
    // Copies the current state; size must be the size of the data format.
    EInputResult GetDeviceState(void* state, size_t size);
    // Takes up to count buffered events (count becomes the number taken).
    EInputResult GetDeviceData(SInputEvent* events, uint32_t& count);
    std::vector<SInputObject> EnumObjects(uint32_t flags) const;
    std::vector<SInputEffect> EnumEffects() const;

    EInputResult SetRelativeAxisMode(bool relative);
    EInputResult SetBufferSize(uint32_t events);
    // Range and dead zone of the axis at a state offset.
    EInputResult SetRange(uint32_t offset, int32_t minimum, int32_t maximum);
    EInputResult GetRange(uint32_t offset, int32_t& minimum, int32_t& maximum) const;
    EInputResult SetDeadZone(uint32_t offset, uint32_t deadZone);
    EInputResult GetKeyName(uint32_t offset, std::wstring& name) const;
    EInputResult GetGranularity(uint32_t offset, uint32_t& granularity) const;

private:
    SSimulatedInputDevice* Device() const;
    EInputResult CheckReadable(SSimulatedInputDevice*& device);

    enum class EAcquisition
    {
        Unacquired,
        Acquired,
        Lost,
    };

    SInputGuid m_instance;
    EInputDataFormat m_format = EInputDataFormat::Keyboard;
    bool m_hasFormat = false;
    EAcquisition m_acquisition = EAcquisition::Unacquired;
    uint32_t m_lossSeen = 0;
};

// The input layer itself; created for one interface version.
class CInputSystem
{
public:
    static constexpr uint32_t kVersion = 0x0800;
    // Null when the version is not supported.
    static std::unique_ptr<CInputSystem> Create(uint32_t version);

    // Every attached device, in the order they were installed.
    std::vector<SInputDeviceInstance> EnumDevices() const;
    // Null when the device is gone or refuses to open.
    std::unique_ptr<CInputDeviceHandle> CreateDevice(const SInputGuid& instance) const;
};

// --- Simulated hardware, set by tests -------------------------------------

struct SInputDeviceDescription
{
    uint32_t type = kInputDeviceTypeKeyboard;
    std::string name;
    // Joysticks: up to 8 axes (6 axes, then 2 sliders), 4 hats, 128 buttons.
    // Mice always have X, Y, wheel and 8 buttons.
    uint32_t axes = 0;
    uint32_t buttons = 0;
    uint32_t hats = 0;
    std::vector<SInputEffect> effects;
    // Axis range the device reports until a range is set.
    int32_t rangeMinimum = 0;
    int32_t rangeMaximum = 65535;
    // The device keeps its own range and refuses SetRange.
    bool fixedRange = false;
    // Enumerated, but opening it fails.
    bool failsToOpen = false;
};

SInputGuid AddInputDevice(const SInputDeviceDescription& description);
// Unplugs the device: open handles lose it; it is no longer enumerated.
void RemoveInputDevice(const SInputGuid& instance);
// Plugs an unplugged device back in under its old identity: it is enumerated
// again and its open handles can be taken again (their reads report the loss
// first).
void ReattachInputDevice(const SInputGuid& instance);
// Takes acquisition away from every handle of the device (another program
// took it, or the window lost it); reads report InputLost until acquired.
void LoseInputDevice(const SInputGuid& instance);
// While blocked, acquiring the device fails (exclusive use elsewhere).
void BlockInputDevice(const SInputGuid& instance, bool blocked);
// The hardware starts as a desktop with one keyboard and one mouse; this
// takes every device away.
void ResetInputHardware();

void SetKeyDown(const SInputGuid& keyboard, uint8_t scanCode, bool down);
void SetMouseButton(const SInputGuid& mouse, uint32_t button, bool down);
// Relative movement: buffered as events (as many as the buffer holds) and
// summed into the next state read.
void MoveMouse(const SInputGuid& mouse, int32_t dx, int32_t dy, int32_t wheel);
void SetJoystickAxis(const SInputGuid& joystick, uint32_t axis, int32_t value);
void SetJoystickHat(const SInputGuid& joystick, uint32_t hat, uint32_t value);
void SetJoystickButton(const SInputGuid& joystick, uint32_t button, uint8_t value);

// What the game set on the device, for tests.
struct SInputDeviceSettings
{
    bool relativeAxes = false;
    uint32_t bufferSize = 0;
    uint32_t cooperativeFlags = 0;
    const void* cooperativeWindow = nullptr;
    std::vector<uint32_t> deadZones; // by axis instance
    std::vector<int32_t> rangeMinimum;
    std::vector<int32_t> rangeMaximum;
    uint32_t acquireCount = 0;
    uint32_t openHandles = 0;
};
SInputDeviceSettings GetInputDeviceSettings(const SInputGuid& instance);
} // namespace NPlatform
