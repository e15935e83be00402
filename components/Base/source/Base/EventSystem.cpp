#include "Base/EventSystem.h"

#include "Base/Debug.h"
#include "Base/Hash.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace NEvent
{
CEventHandler::~CEventHandler()
{
    // RemoveHandler edits the list and may destroy channels: walk a copy.
    const std::vector<CEventChannel*> channels = m_channels;
    for (CEventChannel* channel : channels)
        channel->RemoveHandler(this);
}
} // namespace NEvent

void CEventChannel::AddHandler(NEvent::CEventHandler* handler)
{
    m_handlers.push_back(handler);
    handler->m_channels.push_back(this);
    AddUse();
}

void CEventChannel::RemoveHandler(NEvent::CEventHandler* handler)
{
    auto& channels = handler->m_channels;
    const auto uses = std::count(channels.begin(), channels.end(), this);
    if (uses == 0)
        return;
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
    if (m_dispatching)
    {
        std::replace(m_handlers.begin(), m_handlers.end(), handler, static_cast<NEvent::CEventHandler*>(nullptr));
        m_needsCompaction = true;
    }
    else
    {
        m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());
    }
    for (auto i = uses; i > 0; --i)
        Release();
}

void CEventChannel::Dispatch(void* data)
{
    if (m_dispatching)
    {
        DebugPrintf("AAAAAAAAAAAAAARGGGGHH... INFINITE LOOPS ARE NOT ALLOWED... (%08x)\n", m_key);
        return;
    }
    m_dispatching = true;
    const size_t count = m_handlers.size();
    for (size_t i = 0; i < count; ++i)
        if (NEvent::CEventHandler* handler = m_handlers[i])
            handler->HandleEvent(this, data);
    m_dispatching = false;
    if (m_needsCompaction)
    {
        m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), nullptr), m_handlers.end());
        m_needsCompaction = false;
    }
}

void CEventChannel::Release()
{
    if (m_useCount > 0)
        --m_useCount;
    if (m_useCount == 0 && !m_dispatching)
        if (CEventSystem* system = CEventSystem::GetInstance())
            system->DestroyChannel(this);
}

CSendEvent::CSendEvent(const CSendEvent& other) : m_channels(other.m_channels)
{
    for (CEventChannel* channel : m_channels)
        channel->AddUse();
}

CSendEvent& CSendEvent::operator=(const CSendEvent& other)
{
    if (this != &other)
    {
        CSendEvent copy(other);
        std::swap(m_channels, copy.m_channels);
    }
    return *this;
}

CSendEvent::~CSendEvent() { Clear(); }

void CSendEvent::Clear()
{
    std::vector<CEventChannel*> channels;
    channels.swap(m_channels);
    for (CEventChannel* channel : channels)
        channel->Release();
}

void CSendEvent::Parse(const char* names, const char* label, bool recordLabels)
{
    Clear();
    CEventSystem* system = CEventSystem::GetInstance();
    if (!names || !system)
        return;
    std::string name;
    for (const char* p = names;; ++p)
    {
        if (*p && *p != ' ')
        {
            name += char(std::tolower(static_cast<unsigned char>(*p)));
            continue;
        }
        if (!name.empty())
            if (CEventChannel* channel = system->GetChannel(name.c_str(), label, recordLabels))
                m_channels.push_back(channel);
        name.clear();
        if (!*p)
            break;
    }
}

void CSendEvent::Subscribe(NEvent::CEventHandler* handler)
{
    Unsubscribe(handler);
    for (CEventChannel* channel : m_channels)
        channel->AddHandler(handler);
}

void CSendEvent::Unsubscribe(NEvent::CEventHandler* handler)
{
    // The handle's own use keeps each channel alive through the removal.
    for (CEventChannel* channel : m_channels)
        channel->RemoveHandler(handler);
}

bool CSendEvent::Contains(const CEventChannel* channel) const
{
    return channel && std::find(m_channels.begin(), m_channels.end(), channel) != m_channels.end();
}

void CSendEvent::Send(void* data) const
{
    for (CEventChannel* channel : m_channels)
        channel->Dispatch(data);
}

void CSendEvent::SendMsg(const char* names, const char* label, void* data)
{
    CSendEvent handle;
    handle.Parse(names, label, false);
    handle.Send(data);
}

CEventSystem::~CEventSystem() { m_channels.clear(); }

CEventChannel* CEventSystem::GetChannel(const char* name, const char*, bool)
{
    if (!name || !*name)
        return nullptr;
    const std::string text(name);
    const uint32_t key = HashLittle(text.data(), text.size(), 0);
    auto& slot = m_channels[key];
    if (!slot)
        slot = std::make_unique<CEventChannel>(key);
    slot->AddUse();
    return slot.get();
}

void CEventSystem::DestroyChannel(CEventChannel* channel)
{
    auto it = m_channels.find(channel->GetKey());
    if (it != m_channels.end() && it->second.get() == channel)
        m_channels.erase(it);
}

void CEventSystem::DispatchQueued() {}
