/*
 * Keeps an ordered list of raw device pointers, which devices enter and leave through their own
 * base constructor and destructor, and builds the display text for save files. The list does not
 * own the devices. The text is worked out from a file name and a time alone, without touching the
 * list.
 */
#include "GameSystem/Input/StorageDeviceManager.h"

#include "GameSystem/Input/StorageDevice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace Input
{
IStorageDevice::IStorageDevice()
{
    // Only the base part of the device exists here, so the manager may store the pointer but must
    // not call virtual methods through it. A device made before the manager stays unregistered.
    if (CStorageDeviceManager* manager = CStorageDeviceManager::GetInstance())
        manager->RegisterDevice(this);
}

IStorageDevice::~IStorageDevice()
{
    if (CStorageDeviceManager* manager = CStorageDeviceManager::GetInstance())
        manager->UnregisterDevice(this);
}

void CStorageDeviceManager::RegisterDevice(IStorageDevice* device)
{
    if (device && std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
        m_devices.push_back(device);
}

void CStorageDeviceManager::UnregisterDevice(IStorageDevice* device)
{
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

// Unregistering a device closes its gap, so the devices behind it move down one index.
IStorageDevice* CStorageDeviceManager::GetDevice(size_t index) const
{
    return index < m_devices.size() ? m_devices[index] : nullptr;
}

namespace
{
// The two characters in front of the extension, read as a number the way
// atoi would: leading digits only, 0 when there are none.
int SaveSlotOfName(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    const size_t end = dot == std::string::npos ? fileName.size() : dot;
    // Keeps the unsigned end - 2 below from wrapping. For "game07.sav" end is 6, the loop reads
    // '0' and '7', and the slot is 7.
    if (end < 2)
        return 0;
    int slot = 0;
    for (size_t i = end - 2; i < end && std::isdigit(static_cast<unsigned char>(fileName[i])); ++i)
        slot = slot * 10 + (fileName[i] - '0');
    return slot;
}
} // namespace

std::pair<std::string, std::string> CStorageDeviceManager::FormatSaveName(const std::string& fileName,
                                                                          int64_t fileTime)
{
    const std::time_t seconds = static_cast<std::time_t>(fileTime);
    std::tm local{};
    char timeText[64] = "";
    if (localtime_r(&seconds, &local))
        std::strftime(timeText, sizeof(timeText), "%Y-%m-%d %H:%M", &local);

    const int slot = SaveSlotOfName(fileName);
    char display[128];
    if (slot == 0)
        std::snprintf(display, sizeof(display), "%s Automatic save", timeText);
    else
        std::snprintf(display, sizeof(display), "%s User save #%i", timeText, slot);
    return {fileName, display};
}
} // namespace Input
