#pragma once
#include "GameSystem/Input/InputDevice.h"

namespace Input
{
// The PC's storage device as the device manager lists it: a device without
// inputs. Its file operations belong to the storage devices.
class CPCDisk : public CInputDevice
{
public:
    explicit CPCDisk(uint32_t index) : CInputDevice(E_DEVICE_STORAGE, index, "PC disk") {}

    void Poll() override {}
    bool GetInputValue(const SInputRecord&, float&) const override { return false; }
    void Acquire(const void*) override {}
};
} // namespace Input
