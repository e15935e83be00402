#pragma once
#include "Base/AppSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Input
{
class IStorageDevice;

// Keeps the storage devices the saves go to, in order of registration, and
// makes the names the user sees for save files.
class CStorageDeviceManager : public IAppSystem, public CSingle<CStorageDeviceManager>
{
public:
    const char* GetName() const override { return "CStorageDeviceManager"; }

    void RegisterDevice(IStorageDevice* device);
    void UnregisterDevice(IStorageDevice* device);
    const std::vector<IStorageDevice*>& GetDevices() const { return m_devices; }
    // Null when there are not that many devices.
    IStorageDevice* GetDevice(size_t index) const;

    // (file name, display name): the file's time as local time, then whether
    // it is the automatic save (slot 00) or a user save with its number. The
    // slot is the two digits in front of the name's extension.
    static std::pair<std::string, std::string> FormatSaveName(const std::string& fileName, int64_t fileTime);

private:
    std::vector<IStorageDevice*> m_devices;
};
} // namespace Input
