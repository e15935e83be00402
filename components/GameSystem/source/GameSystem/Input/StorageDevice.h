#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Input
{
// A place the saves go to. Operations answer with result codes that the
// caller polls, so that a slow device may finish later: any code other than
// the ones below means "not finished, ask again". Registers itself with the
// storage device manager for its lifetime. Main thread only.
class IStorageDevice
{
public:
    enum EResult
    {
        E_RESULT_DONE = 0,
        E_RESULT_FAILED = 1,
        E_RESULT_NO_SPACE = 5,
        E_RESULT_FILE_NOT_FOUND = 8,
    };
    // (file name, display name)
    using SaveNameList = std::vector<std::pair<std::string, std::string>>;

    IStorageDevice();
    virtual ~IStorageDevice();
    IStorageDevice(const IStorageDevice&) = delete;
    IStorageDevice& operator=(const IStorageDevice&) = delete;

    virtual bool IsMounted() const { return m_mounted; }
    virtual bool Mount() = 0;
    virtual void Unmount() = 0;
    virtual bool HasRoom(int kind, uint64_t bytes) const = 0;
    virtual bool IsAvailable() const = 0;
    virtual bool IsRemovable() const = 0;
    virtual bool IsWriteProtected() const = 0;
    virtual bool CanSave() const = 0;
    virtual bool CanLoad() const = 0;
    virtual bool IsLowOnSpace() const = 0;
    virtual uint64_t GetRequiredSpace() const = 0;
    virtual bool NeedsUserSelection() const = 0;
    // The changed flag (set at start, when the device's files may have
    // changed), cleared by the call.
    virtual bool TakeChangedFlag() = 0;
    // The figure shown to the user for a number of bytes.
    virtual uint64_t GetSpaceFigure(uint64_t bytes) const = 0;

    virtual int DeleteFile(const std::string& name) = 0;
    virtual int FindFirst(const std::string& pattern, std::string& nameOut, uint64_t& sizeOut) = 0;
    virtual int FindNext(std::string& nameOut, uint64_t& sizeOut) = 0;
    virtual void FindClose() = 0;
    // Reads up to `size` bytes; `bytesRead` (when given) tells how many came,
    // so that a caller can refuse a short file.
    virtual int ReadFile(const std::string& name, void* buffer, size_t size, size_t* bytesRead = nullptr) = 0;
    // Writes the header, then the data, from the file's start. Bytes behind
    // them in an existing longer file are kept.
    virtual int WriteFile(const std::string& name, const void* header, size_t headerSize, const void* data,
                          size_t dataSize) = 0;
    virtual std::string GetStatusText(int code) const = 0;
    virtual int GetStatus(int a, int b) const = 0;
    // Appends every save whose name is baseName + ".*".
    virtual void ListFiles(const std::string& baseName, SaveNameList& list) = 0;

protected:
    bool m_mounted = false;
    bool m_changed = true;
};
} // namespace Input
