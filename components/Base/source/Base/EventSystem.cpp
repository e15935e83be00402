#include "Base/EventSystem.h"

#include "Base/Debug.h"

#include <utility>

namespace
{
uint32_t NextRingSlot(uint32_t index) { return (index + 1) % CEventSystem::kRingCapacity; }
} // namespace

CEventSystem::CEventSystem()
    : m_defaultNameId("N/A"), m_posted(std::make_unique<SPostedEvent[]>(kRingCapacity)),
      m_released(std::make_unique<std::unique_ptr<EventChannelList>[]>(kRingCapacity))
{
}

CEventSystem::~CEventSystem()
{
    // Posted events are dropped; deferred lists are released as at a frame's end.
    uint32_t lastIndex = 0;
    std::vector<std::unique_ptr<EventChannelList>> overflow;
    TakeReleaseWork(lastIndex, overflow);
    ReleaseDeferred(lastIndex);
    for (const std::unique_ptr<EventChannelList>& list : overflow)
        CEventChannel::ReleaseAll(*list);
    // Handles and handlers may outlive the system (static objects): their
    // channels stay valid and delete themselves at their last release.
    for (auto& [key, channel] : m_channels)
    {
        channel->m_owner = nullptr;
        (void)channel.release();
    }
    m_channels.clear();
}

CEventChannel* CEventSystem::GetChannel(const char* name, const char* label, bool recordLabels)
{
    return GetChannel(std::string_view(name ? name : ""), label, recordLabels);
}

CEventChannel* CEventSystem::GetChannel(std::string_view name, const char* label, bool recordLabels)
{
    const uint32_t key = CEventChannel::MakeKey(name);
    const EventNameId labelId(label ? label : "");
    auto [found, inserted] = m_channels.try_emplace(key);
    if (inserted)
    {
        const EventNameId& nameId = recordLabels && labelId.GetId() == 0 ? m_defaultNameId : labelId;
        found->second = std::make_unique<CEventChannel>(this, key, nameId);
    }
    CEventChannel* channel = found->second.get();
    if (!inserted && channel->m_nameId != labelId && !(recordLabels && labelId.GetId() == 0))
    {
        // A channel takes the first label given to it; another label gets no channel.
        if (channel->m_nameId != m_defaultNameId)
            return nullptr;
        channel->m_nameId = labelId;
    }
    channel->AddUse();
    return channel;
}

CEventChannel* CEventSystem::FindChannel(uint32_t key) const
{
    const auto found = m_channels.find(key);
    return found == m_channels.end() ? nullptr : found->second.get();
}

void CEventSystem::DestroyChannel(CEventChannel* channel)
{
    const auto found = m_channels.find(channel->GetKey());
    if (found != m_channels.end() && found->second.get() == channel)
        m_channels.erase(found);
}

bool CEventSystem::Post(std::vector<uint32_t> keys, void* data)
{
    if (keys.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_queueLock);
    const uint32_t write = m_postWrite.load(std::memory_order_relaxed);
    const uint32_t next = NextRingSlot(write);
    if (next == m_postRead.load(std::memory_order_acquire))
    {
        DebugPrintf("CEventSystem: the posted-event queue is full, event %08x dropped\n", keys.front());
        return false;
    }
    m_posted[write] = SPostedEvent{std::move(keys), data};
    m_postWrite.store(next, std::memory_order_release);
    return true;
}

uint32_t CEventSystem::GetPendingPostCount() const
{
    const uint32_t write = m_postWrite.load(std::memory_order_acquire);
    const uint32_t read = m_postRead.load(std::memory_order_acquire);
    return (write + kRingCapacity - read) % kRingCapacity;
}

void CEventSystem::DeferRelease(std::unique_ptr<EventChannelList> list)
{
    if (!list)
        return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    const uint32_t next = NextRingSlot(m_releaseWrite.load(std::memory_order_relaxed));
    // Filling the slot the read index names would make the ring look empty.
    if (next == m_releaseRead.load(std::memory_order_acquire))
        return m_releaseOverflow.push_back(std::move(list));
    m_released[next] = std::move(list);
    m_releaseWrite.store(next, std::memory_order_release);
}

void CEventSystem::TakeReleaseWork(uint32_t& lastIndex,
                                   std::vector<std::unique_ptr<EventChannelList>>& overflow)
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    lastIndex = m_releaseWrite.load(std::memory_order_relaxed);
    overflow.swap(m_releaseOverflow);
}

void CEventSystem::DispatchQueued()
{
    uint32_t lastIndex = 0;
    std::vector<std::unique_ptr<EventChannelList>> overflow;
    TakeReleaseWork(lastIndex, overflow);
    // Events posted by this pass's own handlers wait for the next frame, so
    // that a handler that posts again cannot hold the frame forever.
    DeliverPosted(m_postWrite.load(std::memory_order_acquire));
    ReleaseDeferred(lastIndex);
    for (const std::unique_ptr<EventChannelList>& list : overflow)
        CEventChannel::ReleaseAll(*list);
}

void CEventSystem::DeliverPosted(uint32_t end)
{
    uint32_t read = m_postRead.load(std::memory_order_relaxed);
    while (read != end)
    {
        // Take the entry before freeing its slot for the producers.
        SPostedEvent event = std::move(m_posted[read]);
        m_posted[read] = SPostedEvent{};
        read = NextRingSlot(read);
        m_postRead.store(read, std::memory_order_release);
        for (const uint32_t key : event.keys)
        {
            // No channel: nobody listens to the name any more.
            if (CEventChannel* channel = FindChannel(key))
                CEventChannel::Dispatch(channel, event.data);
        }
    }
}

void CEventSystem::ReleaseDeferred(uint32_t lastIndex)
{
    uint32_t read = m_releaseRead.load(std::memory_order_relaxed);
    // Never past the last slot filled: the read index would overtake the writers.
    const uint32_t write = m_releaseWrite.load(std::memory_order_acquire);
    const uint32_t pending = (write + kRingCapacity - read) % kRingCapacity;
    lastIndex %= kRingCapacity;
    if ((lastIndex + kRingCapacity - read) % kRingCapacity > pending)
        lastIndex = write;
    while (read != lastIndex)
    {
        read = NextRingSlot(read);
        std::unique_ptr<EventChannelList> list = std::move(m_released[read]);
        m_releaseRead.store(read, std::memory_order_release);
        if (list)
            CEventChannel::ReleaseAll(*list);
    }
}
