#pragma once
#include "GameSystem/Input/InputCode.h"

#include "platform/Input/InputDevices.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Input
{
class IInputDevice
{
public:
    virtual ~IInputDevice() = default;
    // Reads the hardware; once per frame.
    virtual void Poll() = 0;
    // The device's code for an element class and an element (keyboard, head
    // tracker) or the n-th element of the group the class needs.
    virtual void MakeInputCode(SInputRecord& record, uint32_t elementClass, uint32_t element) const = 0;
    virtual std::wstring GetInputName(uint32_t code) const = 0;
    // Whether the input is active this frame; value is left at its value
    // otherwise.
    virtual bool GetInputValue(const SInputRecord& input, float& value) const = 0;
    // The first active element, element kNoElement when none.
    virtual SInputRecord GetActiveInput() const = 0;
};

struct SDeviceBinding
{
    const SInputRecord* binding = nullptr;
    SActionState* state = nullptr;
};

// An object the device enumerated: its element (state offset), group (0
// button, 1 axis, 2 point of view), instance number, type bits and name.
struct SDeviceObject
{
    uint32_t element = 0;
    uint32_t group = 0;
    uint32_t instance = 0;
    uint32_t typeBits = 0;
    std::string name;
};

// The base of every device: its place among the devices, its bindings with
// the state records they drive, and for devices read through the platform's
// input layer the handle and what it enumerated.
class CInputDevice : public IInputDevice
{
public:
    CInputDevice(uint32_t kind, uint32_t index, const std::string& name);
    ~CInputDevice() override;

    void MakeInputCode(SInputRecord& record, uint32_t elementClass, uint32_t element) const override;
    std::wstring GetInputName(uint32_t code) const override;
    SInputRecord GetActiveInput() const override;
    // Takes the device for the game window.
    virtual void Acquire(const void* window);

    uint32_t GetKind() const { return m_kind; }
    uint32_t GetIndex() const { return m_index; }
    int GetFirstOfKind() const { return m_firstOfKind; }
    void SetFirstOfKind(int position) { m_firstOfKind = position; }
    const std::string& GetDeviceName() const { return m_name; }
    bool IsLost() const { return m_lost; }
    float GetRangeMinimum() const { return m_rangeMinimum; }
    float GetRangeMaximum() const { return m_rangeMaximum; }
    const std::vector<SDeviceObject>& GetObjects() const { return m_objects; }
    const std::vector<NPlatform::SInputEffect>& GetEffects() const { return m_effects; }

    void SetHandle(std::unique_ptr<NPlatform::CInputDeviceHandle> handle,
                   const NPlatform::SInputGuid& instance);
    NPlatform::CInputDeviceHandle* GetHandle() const { return m_handle.get(); }

    void AttachBinding(const SInputRecord* binding, SActionState* state);
    void DetachBinding(const SInputRecord* binding);
    const std::vector<SDeviceBinding>& GetBindings() const { return m_bindings; }
    void ClearBindings() { m_bindings.clear(); }

protected:
    // The input record of an element of this device (class, element).
    SInputRecord MakeRecord(uint32_t elementClass, uint32_t element) const;
    // Reads the enumerated objects and effects afresh.
    void EnumerateObjects(uint32_t flags);
    // Reads the state, retrying once after taking the device again when the
    // input was lost; marks the device lost (and acquires) when that fails.
    bool ReadState(void* state, size_t size);
    void MarkLostAndAcquire();

    std::unique_ptr<NPlatform::CInputDeviceHandle> m_handle;
    NPlatform::SInputGuid m_instance;
    bool m_lost = false;
    float m_rangeMinimum = 0.0f;
    float m_rangeMaximum = 65535.0f;
    std::vector<SDeviceObject> m_objects;
    std::vector<NPlatform::SInputEffect> m_effects;

private:
    uint32_t m_kind;
    uint32_t m_index;
    int m_firstOfKind = -1;
    std::string m_name;
    std::vector<SDeviceBinding> m_bindings;
};
} // namespace Input
