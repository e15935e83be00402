#pragma once
#include "Base/AppSystem.h"
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

// Owns the channels by key. Sends are immediate; once per frame the main
// thread drains the events posted to it (from any thread) and releases the
// sender lists whose release was deferred.
class CEventSystem : public CSingle<CEventSystem>
{
public:
    static constexpr uint32_t kRingCapacity = 2048;

    CEventSystem();
    ~CEventSystem() override;
    CEventSystem(const CEventSystem&) = delete;
    CEventSystem& operator=(const CEventSystem&) = delete;

    // The channel of a name (lower-cased here), created on first use, with one
    // more use; null when the channel carries a label other than this one.
    CEventChannel* GetChannel(const char* name, const char* label, bool recordLabels);
    CEventChannel* GetChannel(std::string_view name, const char* label, bool recordLabels);
    CEventChannel* FindChannel(uint32_t key) const;
    size_t GetChannelCount() const { return m_channels.size(); }
    const EventNameId& GetDefaultNameId() const { return m_defaultNameId; }

    // The end-of-frame pass: delivers what was posted before it began, then
    // releases the lists deferred before it began.
    void DispatchQueued();
    // Releases the deferred lists up to and including the ring slot lastIndex.
    void ReleaseDeferred(uint32_t lastIndex);

    // Any thread. Queues an event for the next end-of-frame pass; false when
    // the queue is full or there is nothing to post.
    bool Post(std::vector<uint32_t> keys, void* data);
    // Any thread. Keeps the list, and its channels, until the next pass.
    void DeferRelease(std::unique_ptr<EventChannelList> list);

    uint32_t GetPendingPostCount() const;

private:
    friend class CEventChannel;

    // Channels are named by key rather than pointer: a worker's event may
    // outlive every handle of its channel before the main thread delivers it.
    struct SPostedEvent
    {
        std::vector<uint32_t> keys;
        void* data = nullptr;
    };

    void DestroyChannel(CEventChannel* channel);
    void DeliverPosted(uint32_t end);
    void TakeReleaseWork(uint32_t& lastIndex, std::vector<std::unique_ptr<EventChannelList>>& overflow);

    std::map<uint32_t, std::unique_ptr<CEventChannel>> m_channels;
    EventNameId m_defaultNameId;

    // Producers on any thread serialise on the lock; the main thread consumes
    // without it, reading the write index with acquire.
    std::mutex m_queueLock;
    std::unique_ptr<SPostedEvent[]> m_posted;
    std::atomic<uint32_t> m_postRead{0};  // the next slot to deliver
    std::atomic<uint32_t> m_postWrite{0}; // the next slot to fill
    std::unique_ptr<std::unique_ptr<EventChannelList>[]> m_released;
    std::atomic<uint32_t> m_releaseRead{0};  // the last slot released
    std::atomic<uint32_t> m_releaseWrite{0}; // the last slot filled
    // Lists deferred while the ring is full wait here for the same pass.
    std::vector<std::unique_ptr<EventChannelList>> m_releaseOverflow;
};
