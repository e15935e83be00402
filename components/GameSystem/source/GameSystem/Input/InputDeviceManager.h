#pragma once
#include "Base/AppSystem.h"
#include "GameSystem/Input/InputCode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NPlatform
{
class CInputSystem;
struct SInputDeviceInstance;
} // namespace NPlatform

namespace Input
{
class CInputDevice;
class CInputActionMap;

// Program-wide input switches, all on at start: a binding reads as inactive
// while the global switch, or its device kind's switch, is off.
inline bool g_inputEnabled = true;
inline bool g_keyboardInputEnabled = true;
inline bool g_mouseInputEnabled = true;

// The game window the devices are taken for (set by the shell).
void SetInputWindow(const void* window);
const void* GetInputWindow();

// Called with every device the manager creates; the flag is false for a
// device that was just created.
using DeviceAddedCallback = void (*)(CInputDevice* device, bool flag, void* context);
// Adding a pair that is already there does nothing.
void AddDeviceAddedCallback(DeviceAddedCallback callback, void* context);
void RemoveDeviceAddedCallback(DeviceAddedCallback callback, void* context);

class IInputDeviceManager
{
public:
    virtual ~IInputDeviceManager() = default;
    virtual bool CreateDevices() = 0;
    virtual void Update() = 0;
    virtual bool GetFirstDeviceInput(CInputDevice*& device, SInputRecord& input) const = 0;
    virtual void GetActiveInputs(std::vector<SInputRecord>& inputs) const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
};

// Owns the input devices, reads them once per frame and keeps the named
// action maps whose state records the devices drive.
class CInputDeviceManager : public IAppSystem, public CSingle<CInputDeviceManager>, public IInputDeviceManager
{
public:
    CInputDeviceManager();
    ~CInputDeviceManager() override;

    const char* GetName() const override { return "CInputDeviceManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // Creates every device once: the installed keyboards, mice, joysticks and
    // game pads (one game pad even when none is attached), the storage device
    // and, when its client is usable, the head tracker.
    bool CreateDevices() override;
    // Once per frame (a second call in the same clock frame does nothing):
    // polls every device and updates the state records of its bindings.
    void Update() override;
    // Polls every device again within the clock's current frame and updates
    // the state records of its bindings: what a frame's late changes (a
    // screen closed by a key) need, so that a key going down now reads as
    // held, not newly pressed, next frame.
    void Refresh();
    bool GetFirstDeviceInput(CInputDevice*& device, SInputRecord& input) const override;
    void GetActiveInputs(std::vector<SInputRecord>& inputs) const override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() const override { return m_enabled; }

    // Kind 0: the number-th device of the list. Otherwise, by find mode, the
    // number-th device of the kind or the device of the kind whose
    // first-of-kind position is the number.
    CInputDevice* FindDevice(uint32_t kind, uint32_t number, int findMode) const;
    // The list position of the first device of the kind, or -1.
    int FindDeviceIndex(uint32_t kind) const;
    size_t GetDeviceCount() const { return m_devices.size(); }
    void ForEachDevice(const std::function<void(CInputDevice&)>& operation) const;

    // The map of that name (an empty name always makes a new one) or a new
    // map for that many actions; counted and enabled.
    CInputActionMap* AcquireActionMap(const std::string& name, uint32_t actionCount);
    // The map of that name while someone holds it, else null; the count is
    // left alone.
    CInputActionMap* FindActionMap(const std::string& name) const;
    // Every binding's state starts a new frame (play starts or resumes).
    void ResetAllDeviceFrames(uint32_t frame);

    uint32_t GetLastUpdateFrame() const { return m_lastFrame; }
    NPlatform::CInputSystem* GetInputSystem() const { return m_inputSystem.get(); }

    // Used by CInputActionMap::Release.
    void DestroyActionMap(CInputActionMap* map);
    static void DestroyOrphanedActionMap(CInputActionMap* map);

private:
    void AddDevice(std::unique_ptr<CInputDevice> device);
    void CreateDevice(const NPlatform::SInputDeviceInstance& instance);
    uint32_t CountOfKind(uint32_t kind) const;
    void PollDevices(uint32_t frame, float frameTime);

    bool m_enabled = false;
    uint32_t m_lastFrame = 0;
    std::vector<std::unique_ptr<CInputDevice>> m_devices;
    std::vector<std::unique_ptr<CInputActionMap>> m_actionMaps;
    std::unique_ptr<NPlatform::CInputSystem> m_inputSystem;
};

// The clock's frame number, 0 without a clock.
uint32_t GetInputFrame();
} // namespace Input
