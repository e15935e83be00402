/*
 * Gives the sound layer four file callbacks that serve registered memory images as well as files
 * of the file layer. Registering counts references per name key, and OpenCallback looks in that
 * table only while RAM access is switched on. Each open gets its own SCallbackFile, whose address
 * is the handle for the later read, seek and close. One lock guards both tables, and an open file
 * shares its entry, so unregistering a name does not pull the entry from under an open handle.
 */
#include "Designer/RamStreamRegistry.h"

#include "Base/File.h"
#include "Base/Stream.h"
#include "platform/Sound/SoundResult.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace NSoundLibrary
{
namespace
{
// An open file handed to the layer: a registered image or a file of the
// file layer, whichever served the open.
struct SCallbackFile
{
    std::shared_ptr<CRamStreamEx> entry;
    std::shared_ptr<NLibrary::CRamStream> ram;
    NLibrary::CFile file;
    int64_t size = 0;
};

// The layer calls back from its streaming thread too.
std::mutex g_registryLock;
std::map<std::string, std::shared_ptr<CRamStreamEx>> g_registry;
// Keyed by the address given out as the handle, so an unknown or already closed handle is found
// missing without being dereferenced.
std::map<void*, std::unique_ptr<SCallbackFile>> g_openFiles;
// Atomic because SetRamAccessActive writes it without taking the lock.
std::atomic<bool> g_ramAccessActive{false};

int32_t OpenRegistered(const std::shared_ptr<CRamStreamEx>& entry, SCallbackFile& open)
{
    open.entry = entry;
    // A new stream for each open gives every handle its own read position over the same image.
    open.ram = std::make_shared<NLibrary::CRamStream>(static_cast<const void*>(entry->GetData()),
                                                      size_t(entry->GetSize()));
    open.size = entry->GetSize();
    return NPlatform::kSoundOk;
}

int32_t OpenFromFileLayer(const char* name, SCallbackFile& open)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    // OpenCallback reports the size in 32 bits, so a larger file is refused here instead of being
    // cut short.
    if (!open.file.Open(path) || open.file.GetSize() < 0 || open.file.GetSize() > int64_t(UINT32_MAX))
        return NPlatform::kSoundFileNotFound;
    open.size = open.file.GetSize();
    return NPlatform::kSoundOk;
}

int32_t OpenCallback(const char* name, uint32_t* fileSize, void** handle, void** userData)
{
    if (!name || !fileSize || !handle)
        return NPlatform::kSoundInvalidHandle;
    auto open = std::make_unique<SCallbackFile>();
    std::lock_guard guard(g_registryLock);
    const std::string key = RamStreamKey(name);
    const auto entry = g_ramAccessActive ? g_registry.find(key) : g_registry.end();
    // A name the registry lacks falls back to the files: a stream of the
    // layer may open on its own thread while a scope is alive.
    const int32_t result =
        entry != g_registry.end() ? OpenRegistered(entry->second, *open) : OpenFromFileLayer(name, *open);
    if (result != NPlatform::kSoundOk)
        return result;
    *fileSize = uint32_t(open->size);
    // The address is taken before the move empties open. It stays valid because the map owns the
    // object through a unique_ptr.
    void* opened = open.get();
    if (open->entry)
        open->entry->openStreams[opened] = open->ram;
    g_openFiles[opened] = std::move(open);
    *handle = opened;
    if (userData)
        *userData = nullptr;
    return NPlatform::kSoundOk;
}

int32_t CloseCallback(void* handle, void*)
{
    if (!handle)
        return NPlatform::kSoundInvalidHandle;
    // Declared outside the locked block, so the file is closed and the image possibly freed after
    // the lock is released.
    std::unique_ptr<SCallbackFile> closed;
    {
        std::lock_guard guard(g_registryLock);
        const auto found = g_openFiles.find(handle);
        if (found == g_openFiles.end())
            return NPlatform::kSoundInvalidHandle;
        closed = std::move(found->second);
        g_openFiles.erase(found);
        if (closed->entry)
            closed->entry->openStreams.erase(handle);
    }
    return NPlatform::kSoundOk;
}

// The caller must hold g_registryLock for as long as it uses the result, or a close on another
// thread could free it.
SCallbackFile* FindOpen(void* handle)
{
    const auto found = g_openFiles.find(handle);
    return found == g_openFiles.end() ? nullptr : found->second.get();
}

int32_t ReadCallback(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    std::lock_guard guard(g_registryLock);
    SCallbackFile* open = FindOpen(handle);
    if (!open || !bytesRead)
        return NPlatform::kSoundInvalidHandle;
    size_t got = 0;
    if (open->ram)
        open->ram->Read(buffer, 1, size, &got);
    else
        open->file.Read(buffer, 1, size, &got);
    *bytesRead = uint32_t(got);
    // A short read still delivers its bytes: asking for 4096 with 1000 left sets bytesRead to 1000
    // and returns kSoundFileEof.
    return got == size ? NPlatform::kSoundOk : NPlatform::kSoundFileEof;
}

int32_t SeekCallback(void* handle, uint32_t position, void*)
{
    std::lock_guard guard(g_registryLock);
    SCallbackFile* open = FindOpen(handle);
    if (!open)
        return NPlatform::kSoundInvalidHandle;
    // The end itself is a valid position: in a file of 1000 bytes, 1000 passes and 1001 is
    // refused.
    if (int64_t(position) > open->size)
        return NPlatform::kSoundFileCouldNotSeek;
    if (open->ram)
        open->ram->Seek(position);
    else
        open->file.Seek(position);
    return NPlatform::kSoundOk;
}
} // namespace

CRamStreamEx::CRamStreamEx(const uint8_t* data, int32_t size, std::vector<uint8_t> owned)
    : m_data(data), m_size(size), m_owned(std::move(owned))
{
    // Owned bytes win over the data argument. Without them the entry only points at the caller's
    // memory, which must then outlive both the registration and any open handles.
    if (!m_owned.empty())
        m_data = m_owned.data();
}

CRamStreamEx::~CRamStreamEx() = default;

// Keeps the part after the last slash of either kind, in lower case: "Sounds/Music.FSB" becomes
// "music.fsb". Files of the same name in different folders therefore share one entry.
std::string RamStreamKey(const std::string& name)
{
    const size_t separator = name.find_last_of("\\/");
    std::string key = separator == std::string::npos ? name : name.substr(separator + 1);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

void RegisterRamStream(const std::string& name, const uint8_t* data, int32_t size, std::vector<uint8_t> owned)
{
    std::lock_guard guard(g_registryLock);
    std::shared_ptr<CRamStreamEx>& entry = g_registry[RamStreamKey(name)];
    // Only the first registration of a name supplies the image. Later ones just raise the count,
    // and their data is not used.
    if (!entry)
        entry = std::make_shared<CRamStreamEx>(data, size, std::move(owned));
    ++entry->referenceCount;
}

void UnregisterRamStream(const std::string& name)
{
    std::lock_guard guard(g_registryLock);
    const auto found = g_registry.find(RamStreamKey(name));
    if (found == g_registry.end())
        return;
    // After two registrations the first unregister leaves the entry in place and the second
    // removes it. An unknown name is ignored.
    if (--found->second->referenceCount <= 0)
        g_registry.erase(found);
}

bool IsRamStreamRegistered(const std::string& name)
{
    std::lock_guard guard(g_registryLock);
    return g_registry.count(RamStreamKey(name)) != 0;
}

size_t GetRamStreamCount()
{
    std::lock_guard guard(g_registryLock);
    return g_registry.size();
}

// A flag, not a count: a single false ends the access however many times it was set. Handles
// already open keep working, since only OpenCallback looks at it.
void SetRamAccessActive(bool active) { g_ramAccessActive = active; }

bool IsRamAccessActive() { return g_ramAccessActive; }

NPlatform::SSoundFileCallbacks RamStreamFileCallbacks()
{
    // The order has to match the fields of SSoundFileCallbacks, as they are filled by position.
    return {&OpenCallback, &CloseCallback, &ReadCallback, &SeekCallback};
}
} // namespace NSoundLibrary
