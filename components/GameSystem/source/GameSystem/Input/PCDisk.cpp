/*
 * Stores save files as plain files in one folder under the user's documents. The root is made once
 * in the constructor, and an empty root makes the file operations fail. Reading, writing and
 * deleting turn a bare name into a path through GetSavePath, while a search takes a snapshot of
 * the folder in FindFirst that FindNext walks and FindClose drops. One search can be open at a
 * time, and ListFiles uses that same search. Status codes map to text ids that the locator
 * resolves.
 */
#include "GameSystem/Input/PCDisk.h"

#include "GameSystem/Input/StorageDeviceManager.h"
#include "GameSystem/Text/Locator.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "platform/System/FileSystem.h"
#include "platform/System/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Input
{
namespace
{
const char kPCDiskSaveFolder[] = "Saves";

// A file name of the save folder: no separators, not "." or "..".
bool IsPlainSaveName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The documents folder + "theTervok/", made; empty when that fails.
std::string MakePCDiskRoot()
{
    std::string documents;
    if (!NPlatform::GetUserFolder(NPlatform::EUserFolder::Documents, documents, false))
    {
        DebugPrintf("CPCDisk: No documents folder; saving is not possible\n");
        return {};
    }
    const std::string root = NPlatform::PathAppend(documents, "theTervok");
    if (!NPlatform::CreateDirectories(root))
    {
        DebugPrintf("CPCDisk: Cannot create the folder %s\n", root.c_str());
        return {};
    }
    // The closing slash lets GetSaveFolder append its folder name directly.
    return root + "/";
}

// Writes everything or reports false; the file is closed either way.
bool WritePCDiskFile(FILE* file, const std::vector<uint8_t>& bytes)
{
    // An empty vector may have a null data pointer, so nothing is written for it.
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The call stands first in each condition so that flush and close run even after a failed
    // write. Buffered data can fail as late as here, so both results count.
    written = std::fflush(file) == 0 && written;
    return std::fclose(file) == 0 && written;
}

// The whole file, or false when it cannot be read.
bool ReadPCDiskFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // A read of 0 bytes means either the end or an error; only the error flag tells them apart.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}
} // namespace

CPCDisk::CPCDisk(uint32_t index) : CInputDevice(E_DEVICE_STORAGE, index, "PC disk"), m_root(MakePCDiskRoot())
{
}

CPCDisk::~CPCDisk() { FindClose(); }

const std::string& CPCDisk::GetRootFolder() const { return m_root; }

std::string CPCDisk::GetSaveFolder() const
{
    return m_root.empty() ? std::string() : m_root + kPCDiskSaveFolder;
}

// An empty result is the failure signal the file operations test for. Names with a separator are
// refused, so the path stays directly inside the save folder.
std::string CPCDisk::GetSavePath(const std::string& name) const
{
    if (m_root.empty())
        return {};
    if (!IsPlainSaveName(name))
    {
        DebugPrintf("CPCDisk: \"%s\" is not a file name of the save folder\n", name.c_str());
        return {};
    }
    return GetSaveFolder() + "/" + name;
}

// Only sets the flag; the file operations below do not look at it.
bool CPCDisk::Mount()
{
    m_mounted = true;
    return true;
}

void CPCDisk::Unmount() { m_mounted = false; }

bool CPCDisk::HasRoom(int kind, uint64_t bytes) const
{
    (void)kind;
    (void)bytes;
    return true;
}

bool CPCDisk::IsLowOnSpace() const
{
    // No folder, or a free-space query that fails, counts as low on space.
    if (m_root.empty())
        return true;
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(m_root, error);
    if (error)
        return true;
    return space.available < GetRequiredSpace();
}

// Reading clears the flag, so a change is reported once. FindFirst and FindNext clear it too, so
// it has to be taken before a search starts.
bool CPCDisk::TakeChangedFlag()
{
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

int CPCDisk::DeleteFile(const std::string& name)
{
    const std::string path = GetSavePath(name);
    if (path.empty())
        return E_RESULT_FAILED;
    // A file that does not exist also ends here as a failure.
    if (std::remove(path.c_str()) != 0)
    {
        DebugPrintf("strerror says open failed: %s\n", std::strerror(errno));
        return E_RESULT_FAILED;
    }
    return E_RESULT_DONE;
}

int CPCDisk::FindFirst(const std::string& pattern, std::string& nameOut, uint64_t& sizeOut)
{
    m_changed = false;
    // Closing first means that a search that fails below leaves no old listing, and FindNext then
    // fails as well.
    FindClose();
    if (m_root.empty() || pattern.find_first_of("/\\") != std::string::npos)
        return E_RESULT_FAILED;
    std::vector<NPlatform::SDirectoryEntry> entries;
    if (!NPlatform::ListDirectory(GetSaveFolder(), entries))
        return E_RESULT_FAILED;
    for (const NPlatform::SDirectoryEntry& entry : entries)
        if (!entry.isDirectory && NPlatform::MatchesWildcard(pattern, entry.name))
            m_listing.push_back({entry.name, entry.size});
    if (m_listing.empty())
        return E_RESULT_FAILED;
    // Any value from 0 up marks the search as open; the position itself is in m_listingNext.
    m_searchHandle = 0;
    return FindNext(nameOut, sizeOut);
}

int CPCDisk::FindNext(std::string& nameOut, uint64_t& sizeOut)
{
    m_changed = false;
    // At the end the outputs keep their last values, so callers must go by the result.
    if (m_searchHandle < 0 || m_listingNext >= m_listing.size())
        return E_RESULT_FAILED;
    nameOut = m_listing[m_listingNext].name;
    sizeOut = m_listing[m_listingNext].size;
    ++m_listingNext;
    return E_RESULT_DONE;
}

void CPCDisk::FindClose()
{
    m_searchHandle = -1;
    m_listing.clear();
    m_listingNext = 0;
}

int CPCDisk::ReadFile(const std::string& name, void* buffer, size_t size, size_t* bytesRead)
{
    // Cleared before anything can fail, so each failure path reports 0 bytes.
    if (bytesRead)
        *bytesRead = 0;
    const std::string path = GetSavePath(name);
    if (path.empty())
        return E_RESULT_FAILED;
    FILE* file = std::fopen(path.c_str(), "rb");
    // A file that is not there is not a failing device: a first run has no
    // settings file yet, and the save manager takes its no-file path.
    if (!file)
        return errno == ENOENT ? E_RESULT_FILE_NOT_FOUND : E_RESULT_FAILED;
    // With a 100-byte buffer and a 60-byte file, bytes 60 to 99 become zero, bytesRead is 60 and
    // the result is still done. Of a longer file only the first 100 bytes are read.
    const size_t got = size ? std::fread(buffer, 1, size, file) : 0;
    std::fclose(file);
    // A short file leaves no stale bytes behind what it held.
    if (got < size)
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, size - got);
    if (bytesRead)
        *bytesRead = got;
    return E_RESULT_DONE;
}

// The new bytes go to a temporary file that replaces the old one only once
// it is complete, so a failed write never costs the save that was there.
// Bytes of the old file behind the new ones are carried over: a write never
// shortens a file.
int CPCDisk::WriteFile(const std::string& name, const void* header, size_t headerSize, const void* data,
                       size_t dataSize)
{
    const std::string path = GetSavePath(name);
    if (path.empty())
        return E_RESULT_FAILED;
    if (!NPlatform::CreateDirectories(GetSaveFolder()))
        return E_RESULT_FAILED;

    std::vector<uint8_t> bytes;
    std::error_code error;
    // The write stops if the old file cannot be read, because its tail would otherwise be lost in
    // the replacement.
    if (std::filesystem::exists(path, error) && !ReadPCDiskFile(path, bytes))
    {
        DebugPrintf("CPCDisk: Cannot read %s before writing it\n", path.c_str());
        return E_RESULT_FAILED;
    }
    const size_t newSize = headerSize + dataSize;
    // Grows but never shrinks: a 16-byte header and 100 bytes of data over a 200-byte file replace
    // bytes 0 to 115 and keep 116 to 199. Over a 50-byte file the result is 116 bytes.
    if (bytes.size() < newSize)
        bytes.resize(newSize);
    if (headerSize)
        std::memcpy(bytes.data(), header, headerSize);
    if (dataSize)
        std::memcpy(bytes.data() + headerSize, data, dataSize);

    // Hidden, so that listings of the save folder never show it.
    const std::string temporary = GetSaveFolder() + "/." + name + ".tmp";
    // Starts true, so a failure outside the callback's own open is reported as a failed write.
    bool created = true;
    const bool saved = NPlatform::SaveFileReplacing(path, temporary, [&](const std::string& target) {
        FILE* file = std::fopen(target.c_str(), "wb");
        created = file != nullptr;
        return created && WritePCDiskFile(file, bytes);
    });
    if (saved)
        return E_RESULT_DONE;
    if (!created)
        DebugPrintf("CPCDisk: Cannot create %s: %s\n", temporary.c_str(), std::strerror(errno));
    else
        DebugPrintf("CPCDisk: Writing %s failed: %s\n", path.c_str(), std::strerror(errno));
    return E_RESULT_FAILED;
}

// Most results are text ids, but some are finished texts. Codes without a case, such as 2 or 16,
// get the default text, so the result is never null.
const char* CPCDisk::GetStatusTextId(int code)
{
    switch (code)
    {
    case 0:
    case 1:
        return "pc_loadsave_15_a";
    case 3:
        return "If you see this some coder have done a terrible job (format question)";
    case 4:
        return "If you see this some coder have done a terrible job (formatting)";
    case 5:
        return "If you see this some coder have done a terrible job (unformatting)";
    case 6:
        return "pc_loadsave_4_a";
    case 7:
        return "pc_loadsave_7_a";
    case 8:
    case 24:
        return "pc_loadsave_9_a";
    case 9:
        return "pc_loadsave_13_a";
    case 10:
    case 13:
        return "pc_loadsave_17_a";
    case 11:
    case 14:
    case 18:
        return "pc_loadsave_10_a";
    case 12:
    case 15:
        return "pc_loadsave_5_a";
    case 20:
        return "Harddrive";
    case 21:
        return "pc_loadsave_12_a";
    case 22:
        return "pc_loadsave_14_a";
    case 25:
        return "pc_loadsave_11_a";
    default:
        return "The GetText function has been called with a unknown state";
    }
}

std::string CPCDisk::GetStatusText(int code) const
{
    const char* id = GetStatusTextId(code);
    // Without a locator the id itself is returned.
    if (const CLocator* locator = CLocator::GetInstance())
        return locator->GetText(id);
    return id;
}

int CPCDisk::GetStatus(int a, int b) const
{
    (void)a;
    (void)b;
    return E_RESULT_DONE;
}

// "slot1" searches for "slot1.*". Results are added to whatever the list holds, and a search
// already open on this device is dropped.
void CPCDisk::ListFiles(const std::string& baseName, SaveNameList& list)
{
    std::string name;
    uint64_t size = 0;
    for (int result = FindFirst(baseName + ".*", name, size); result == E_RESULT_DONE;
         result = FindNext(name, size))
        list.push_back(
            CStorageDeviceManager::FormatSaveName(name, NLibrary::GetFileTime(GetSaveFolder() + "/" + name)));
    FindClose();
}
} // namespace Input
