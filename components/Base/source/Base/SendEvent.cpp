/*
 * Turns a blank-separated text of event names into a list of channels, then dispatches to them,
 * posts their keys or subscribes handlers to them. Parse fills the list that Send, Post and
 * Subscribe work from, so it has to run first. A copied handle adds a use to each listed channel,
 * and a dropped list gives its uses back at once or through the event system's deferred release.
 */
#include "Base/SendEvent.h"

#include "Base/Debug.h"
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Profiler.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace
{
// Calls visit for each name of a blank-separated text. Every blank ends a
// name, so two blanks in a row give an empty name, as do a leading and a
// trailing blank.
template <class Visit> void ForEachEventName(const char* names, Visit visit)
{
    const char* start = names;
    for (const char* c = names;; ++c)
    {
        if (*c != ' ' && *c != '\0')
            continue;
        // The visit comes before the end test, so the last name is reported too: "a  b" gives "a",
        // "" and "b". The view points into the caller's text and has no terminator of its own. An
        // empty text would give one empty name, so callers rule it out first.
        visit(std::string_view(start, static_cast<size_t>(c - start)));
        if (*c == '\0')
            return;
        start = c + 1;
    }
}
} // namespace

CSendEvent::CSendEvent(const CSendEvent& other) : m_releaseMode(other.m_releaseMode)
{
    if (!other.m_list)
        return;
    m_list = std::make_unique<EventChannelList>(*other.m_list);
    // Both lists will be released separately, so each entry needs a use of its own.
    for (CEventChannel* channel : *m_list)
        channel->AddUse();
}

CSendEvent::CSendEvent(CSendEvent&& other) noexcept
    : m_list(std::move(other.m_list)), m_releaseMode(other.m_releaseMode)
{
}

CSendEvent& CSendEvent::operator=(const CSendEvent& other)
{
    if (this == &other)
        return *this;
    // The copy takes its uses before the old list gives up its own, so a channel in both lists
    // keeps a use throughout. After the swap, the copy's destructor releases the old list.
    CSendEvent copy(other);
    std::swap(m_list, copy.m_list);
    copy.m_releaseMode = m_releaseMode; // the old list leaves the way this handle releases
    return *this;
}

CSendEvent& CSendEvent::operator=(CSendEvent&& other) noexcept
{
    if (this == &other)
        return *this;
    std::unique_ptr<EventChannelList> old = std::move(m_list);
    m_list = std::move(other.m_list);
    // The old list goes last, when this handle already holds the new one. The release mode is not
    // taken over from other.
    ReleaseList(std::move(old));
    return *this;
}

CSendEvent::~CSendEvent() { ReleaseList(std::move(m_list)); }

void CSendEvent::ReleaseList(std::unique_ptr<EventChannelList> list) const
{
    if (!list)
        return;
    CEventSystem* system = CEventSystem::GetInstance();
    // Without an event system there is nobody to hold the list, so even a deferred handle releases
    // at once.
    if (m_releaseMode == RELEASE_DEFERRED && system)
        return system->DeferRelease(std::move(list));
    CEventChannel::ReleaseAll(*list);
}

void CSendEvent::Parse(const char* names, const char* label, bool recordLabels)
{
    if (!names || !*names)
    {
        if (m_list)
            CEventChannel::ReleaseAll(*m_list);
        m_list.reset();
        return;
    }
    if (m_list)
    {
        CEventChannel::ReleaseAll(*m_list);
        m_list->clear();
    }
    else
    {
        m_list = std::make_unique<EventChannelList>();
    }
    CEventSystem* system = CEventSystem::GetInstance();
    // The list exists but stays empty in this case, so a later Send does nothing.
    if (!system)
    {
        DebugPrintf("CSendEvent: no event system, \"%s\" has no channels\n", names);
        return;
    }
    ForEachEventName(names, [&](std::string_view name) {
        // Names that yield no channel are skipped, so the list may be shorter than the text.
        if (CEventChannel* channel = system->GetChannel(name, label, recordLabels))
            m_list->push_back(channel);
    });
}

// Works from the names alone and needs neither an event system nor channels.
std::vector<uint32_t> CSendEvent::KeysOfNames(const char* names)
{
    std::vector<uint32_t> keys;
    if (!names || !*names)
        return keys;
    ForEachEventName(names, [&](std::string_view name) { keys.push_back(CEventChannel::MakeKey(name)); });
    return keys;
}

void CSendEvent::Send(void* data) const
{
    PROFILE_SCOPE("CSendEvent::Send", "GAME");
    // The list, not the handle: a handle in deferred mode may die during the
    // send while its list lives on to the end of the frame.
    const EventChannelList* list = m_list.get();
    if (!list)
        return;
    // Indexing with size() read anew each round copes with a handler that changes the list's
    // length during the send, which could invalidate an iterator.
    for (size_t i = 0; i < list->size(); ++i)
        CEventChannel::Dispatch((*list)[i], data);
}

void CSendEvent::SendMsg(const char* names, const char* label, void* data)
{
    PROFILE_SCOPE("CSendEvent::SendMsg", "GAME");
    // The temporary handle's destructor gives the channel uses back after the send.
    CSendEvent handle;
    handle.Parse(names, label, false);
    handle.Send(data);
}

bool CSendEvent::Post(void* data) const
{
    CEventSystem* system = CEventSystem::GetInstance();
    if (!system || IsEmpty())
        return false;
    // Keys are posted instead of channel pointers, so the posted event doesn't depend on this
    // handle or its list.
    std::vector<uint32_t> keys;
    keys.reserve(m_list->size());
    for (const CEventChannel* channel : *m_list)
        keys.push_back(channel->GetKey());
    return system->Post(std::move(keys), data);
}

bool CSendEvent::PostMsg(const char* names, void* data)
{
    CEventSystem* system = CEventSystem::GetInstance();
    if (!system)
        return false;
    return system->Post(KeysOfNames(names), data);
}

void CSendEvent::Subscribe(NEvent::CEventHandler* handler)
{
    if (!handler)
        return;
    // Dropping earlier subscriptions first lets the same handler subscribe again. The check below
    // then catches a channel that is listed twice, which is logged and added only once.
    Unsubscribe(handler);
    if (!m_list)
        return;
    // The handler's channel list and each channel's handler list mirror each other, so every
    // change has to update both.
    std::vector<CEventChannel*>& subscribed = handler->m_channels;
    for (CEventChannel* channel : *m_list)
    {
        if (std::find(subscribed.begin(), subscribed.end(), channel) != subscribed.end())
        {
            DebugPrintf("BAD!!! something fishy in event::Subscribe\n");
            continue;
        }
        subscribed.push_back(channel);
        channel->AddHandler(handler);
    }
}

void CSendEvent::Unsubscribe(NEvent::CEventHandler* handler)
{
    if (!handler || !m_list)
        return;
    std::vector<CEventChannel*>& subscribed = handler->m_channels;
    for (CEventChannel* channel : *m_list)
    {
        const auto found = std::find(subscribed.begin(), subscribed.end(), channel);
        // Only channels that this handle lists and the handler has are removed; subscriptions made
        // through other handles to other channels stay.
        if (found == subscribed.end())
            continue;
        subscribed.erase(found);
        CEventChannel::RemoveHandler(channel, handler);
    }
}

void CSendEvent::Resubscribe(NEvent::CEventHandler* handler, const char* names, const char* label)
{
    // Has to come before Parse, which replaces the list that tells which channels to leave.
    Unsubscribe(handler);
    Parse(names, label, true);
    Subscribe(handler);
}

bool CSendEvent::Contains(const CEventChannel* channel) const
{
    if (!m_list || !channel)
        return false;
    return std::find(m_list->begin(), m_list->end(), channel) != m_list->end();
}

std::string CSendEvent::ToString() const
{
    std::string text;
    if (!m_list)
        return text;
    for (const CEventChannel* channel : *m_list)
    {
        char key[16];
        // Eight hex digits and a blank, so key 0x1a gives "0000001a " and the text ends in a
        // blank.
        std::snprintf(key, sizeof key, "%08x ", channel->GetKey());
        text += key;
    }
    return text;
}
