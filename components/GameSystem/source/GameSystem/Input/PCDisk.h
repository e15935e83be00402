#pragma once
#include "GameSystem/Input/InputDevice.h"
#include "GameSystem/Input/StorageDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Input
{
// The PC's one storage device: files in "theTervok/Saves" under the user's
// documents folder. Every operation finishes within the call. The device
// manager lists it as a device without inputs.
class CPCDisk : public CInputDevice, public IStorageDevice
{
public:
    static constexpr uint64_t kRequiredSpace = 0x22a000; // 2,269,184 bytes

    // Fixes the root folder (and makes it) from the user's folders as they are now.
    explicit CPCDisk(uint32_t index = 0);
    ~CPCDisk() override;

    void Poll() override {}
    bool GetInputValue(const SInputRecord&, float&) const override { return false; }
    void Acquire(const void*) override {}

    bool Mount() override;
    void Unmount() override;
    bool HasRoom(int kind, uint64_t bytes) const override;
    bool IsAvailable() const override { return true; }
    bool IsRemovable() const override { return false; }
    bool IsWriteProtected() const override { return false; }
    bool CanSave() const override { return true; }
    bool CanLoad() const override { return true; }
    bool IsLowOnSpace() const override;
    uint64_t GetRequiredSpace() const override { return kRequiredSpace; }
    bool NeedsUserSelection() const override { return false; }
    bool TakeChangedFlag() override;
    uint64_t GetSpaceFigure(uint64_t bytes) const override { return bytes; }

    int DeleteFile(const std::string& name) override;
    int FindFirst(const std::string& pattern, std::string& nameOut, uint64_t& sizeOut) override;
    int FindNext(std::string& nameOut, uint64_t& sizeOut) override;
    void FindClose() override;
    int ReadFile(const std::string& name, void* buffer, size_t size, size_t* bytesRead = nullptr) override;
    int WriteFile(const std::string& name, const void* header, size_t headerSize, const void* data,
                  size_t dataSize) override;
    std::string GetStatusText(int code) const override;
    int GetStatus(int a, int b) const override;
    void ListFiles(const std::string& baseName, SaveNameList& list) override;

    // The documents folder + "theTervok/", empty when there is no documents
    // folder (then every file operation fails).
    const std::string& GetRootFolder() const;
    std::string GetSaveFolder() const;
    // The text id behind a status code.
    static const char* GetStatusTextId(int code);

private:
    struct SListedFile
    {
        std::string name;
        uint64_t size = 0;
    };
    // Empty when the name is not a plain file name in the save folder.
    std::string GetSavePath(const std::string& name) const;

    std::string m_root;
    int m_searchHandle = -1;
    std::vector<SListedFile> m_listing;
    size_t m_listingNext = 0;
};
} // namespace Input
