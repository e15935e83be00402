#include "Base/EventChannel.h"

#include "Base/Debug.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"

#include <algorithm>
#include <memory>
#include <string>

CEventChannel::CEventChannel(CEventSystem* owner, uint32_t key, const EventNameId& nameId)
    : m_owner(owner), m_key(key), m_nameId(nameId)
{
}

uint32_t CEventChannel::MakeKey(std::string_view name)
{
    std::string lower(name);
    // ASCII only, whatever the locale: keys are stored in data files.
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return MakeKeyFromString(lower);
}

void CEventChannel::Dispatch(CEventChannel* channel, void* data)
{
    if (channel->m_dispatching)
    {
        DebugPrintf("AAAAAAAAAAAAAARGGGGHH... INFINITE LOOPS ARE NOT ALLOWED... (%08x)\n", channel->m_key);
        return;
    }
    // The dispatch holds a use of its own: a handler may drop the last handle
    // or subscription of the channel it is called from.
    channel->AddUse();
    channel->m_dispatching = true;
    // Handlers subscribed during the dispatch sit behind this count and wait
    // for the next one; removed ones are only nulled, so indices stay put.
    const size_t count = channel->m_handlers.size();
    for (size_t i = 0; i < count; ++i)
    {
        NEvent::CEventHandler* handler = channel->m_handlers[i];
        if (handler)
            handler->HandleEvent(channel, data);
    }
    channel->m_dispatching = false;
    if (channel->m_needsCompaction)
        channel->Compact();
    Release(channel);
}

void CEventChannel::Compact()
{
    std::erase(m_handlers, nullptr);
    m_handlers.shrink_to_fit();
    m_needsCompaction = false;
}

void CEventChannel::AddHandler(NEvent::CEventHandler* handler)
{
    AddUse();
    m_handlers.push_back(handler);
}

void CEventChannel::RemoveHandler(CEventChannel* channel, NEvent::CEventHandler* handler)
{
    std::vector<NEvent::CEventHandler*>& handlers = channel->m_handlers;
    if (channel->m_dispatching)
    {
        std::replace(handlers.begin(), handlers.end(), handler, static_cast<NEvent::CEventHandler*>(nullptr));
        channel->m_needsCompaction = true;
    }
    else
    {
        std::erase(handlers, handler);
        handlers.shrink_to_fit();
    }
    Release(channel);
}

void CEventChannel::AddUse() { ++m_useCount; }

void CEventChannel::Release(CEventChannel* channel)
{
    if (channel->m_useCount == 0)
    {
        DebugPrintf("CEventChannel: released more often than used (%08x)\n", channel->m_key);
        return;
    }
    if (--channel->m_useCount != 0)
        return;
    if (channel->m_owner)
        channel->m_owner->DestroyChannel(channel);
    else
        std::unique_ptr<CEventChannel> orphan(channel); // its event system let go of it
}

void CEventChannel::ReleaseAll(const std::vector<CEventChannel*>& channels)
{
    for (CEventChannel* channel : channels)
        Release(channel);
}
