#pragma once
#include "GameSystem/Resources/ResourceHandler.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CStreamQueueItem;
namespace NLibrary
{
class IAsyncFile;
}

namespace NSoundLibrary
{
class CFMODdesigner_SoundSystem;

// One ".fsb" sample bank, read into memory (at once or through the resource
// streamer) and registered as a RAM stream until its groups have taken it.
class CFMODdesigner_SampleBank : public IResourceHandler
{
public:
    enum EState : int32_t
    {
        E_NOT_IN_MEMORY = 0,
        E_LOADING = 1,
        E_IN_MEMORY = 2,
    };
    // Told once the bank is in memory (true) or could not be read (false).
    using Callback = void (*)(void* argument, bool loaded);
    // Largest streamed item.
    static constexpr uint32_t kMaxChunkSize = 3145728;

    CFMODdesigner_SampleBank(CFMODdesigner_SoundSystem& core, std::string name);
    ~CFMODdesigner_SampleBank() override;

    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    void ResourceFailed() override;

    void LoadSyncToRamStream();
    void LoadStreamed(Callback callback, void* argument);
    // A sound bank that goes away stops waiting.
    void RemoveCallbacks(void* argument);
    // The bank's data now lives in the layer: the registration goes.
    void ReleaseRamStream();

    int32_t GetState() const { return m_state; }
    const std::string& GetName() const { return m_name; }
    int32_t useCount = 0;
    const std::deque<std::shared_ptr<CStreamQueueItem>>& GetOutstandingItems() const { return m_outstanding; }

private:
    std::string MediaFile() const;
    void Fail(const char* why);
    void NotifyAll(bool loaded);

    CFMODdesigner_SoundSystem& m_core;
    int32_t m_state = E_NOT_IN_MEMORY;
    std::string m_name;
    std::shared_ptr<NLibrary::IAsyncFile> m_file;
    std::vector<uint8_t> m_buffer;
    uint32_t m_received = 0;
    std::deque<std::shared_ptr<CStreamQueueItem>> m_outstanding;
    std::vector<std::pair<Callback, void*>> m_callbacks;
};
} // namespace NSoundLibrary
