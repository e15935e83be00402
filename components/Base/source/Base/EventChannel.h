#pragma once
#include "Base/SymbolTableTags.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CEventSystem;
namespace NEvent
{
class CEventHandler;
}

using EventNameId = zvk::idstring<NEvent::EventTypeTag>;

// The handlers of one lower-cased event name. A channel lives while a sender
// list, a subscription or a dispatch in progress references it.
class CEventChannel
{
public:
    CEventChannel(CEventSystem* owner, uint32_t key, const EventNameId& nameId);
    CEventChannel(const CEventChannel&) = delete;
    CEventChannel& operator=(const CEventChannel&) = delete;

    // The key of an event name: lookup3 of the name lower-cased.
    static uint32_t MakeKey(std::string_view name);

    uint32_t GetKey() const { return m_key; }
    const EventNameId& GetNameId() const { return m_nameId; }
    uint32_t GetUseCount() const { return m_useCount; }
    // Entries, including those emptied while the channel dispatches.
    size_t GetHandlerCount() const { return m_handlers.size(); }
    bool IsDispatching() const { return m_dispatching; }

    // Calls every handler subscribed before the call, in subscription order.
    // A send on a channel from inside its own dispatch is dropped.
    static void Dispatch(CEventChannel* channel, void* data);

    // Appends the handler and takes a use for the subscription.
    void AddHandler(NEvent::CEventHandler* handler);
    // Drops the handler and the use of its subscription; may destroy the channel.
    static void RemoveHandler(CEventChannel* channel, NEvent::CEventHandler* handler);

    void AddUse();
    // Drops one use; at none the channel is destroyed.
    static void Release(CEventChannel* channel);
    static void ReleaseAll(const std::vector<CEventChannel*>& channels);

private:
    friend class CEventSystem;

    void Compact();

    CEventSystem* m_owner; // null once the event system has gone: the channel then deletes itself
    uint32_t m_key;
    EventNameId m_nameId;
    std::vector<NEvent::CEventHandler*> m_handlers;
    // 32 bits: a popular event can have more than 65,535 subscribers.
    uint32_t m_useCount = 0;
    bool m_dispatching = false;
    bool m_needsCompaction = false;
};
