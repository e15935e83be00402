#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Named events: a name is lower-cased and hashed into a channel key; a sender
// handle holds the channels of its names and delivers at once, in
// subscription order, to the handlers subscribed to them.
class CEventChannel;

namespace NEvent
{
class CEventHandler
{
public:
    CEventHandler() = default;
    CEventHandler(const CEventHandler&) = delete;
    CEventHandler& operator=(const CEventHandler&) = delete;
    virtual ~CEventHandler();
    virtual void HandleEvent(CEventChannel* channel, void* data) = 0;

private:
    friend class ::CEventChannel;
    std::vector<CEventChannel*> m_channels;
};
} // namespace NEvent

class CEventChannel
{
public:
    explicit CEventChannel(uint32_t key) : m_key(key) {}
    uint32_t GetKey() const { return m_key; }

    void AddHandler(NEvent::CEventHandler* handler);
    void RemoveHandler(NEvent::CEventHandler* handler);
    void Dispatch(void* data);

    void AddUse() { ++m_useCount; }
    // Drops one use; the event system destroys the channel at zero.
    void Release();

private:
    uint32_t m_key;
    std::vector<NEvent::CEventHandler*> m_handlers;
    uint16_t m_useCount = 0;
    bool m_dispatching = false;
    bool m_needsCompaction = false;
};

class CSendEvent
{
public:
    CSendEvent() = default;
    CSendEvent(const CSendEvent& other);
    CSendEvent& operator=(const CSendEvent& other);
    ~CSendEvent();

    // Replaces the handle's channels with those of the blank-separated names.
    void Parse(const char* names, const char* label = "", bool recordLabels = false);
    void Subscribe(NEvent::CEventHandler* handler);
    void Unsubscribe(NEvent::CEventHandler* handler);
    bool Contains(const CEventChannel* channel) const;
    void Send(void* data) const;
    static void SendMsg(const char* names, const char* label, void* data);

private:
    void Clear();
    std::vector<CEventChannel*> m_channels;
};

class CEventSystem : public CSingle<CEventSystem>
{
public:
    ~CEventSystem() override;
    // The channel of a name, created on first use, with one more use; null
    // for an empty name.
    CEventChannel* GetChannel(const char* name, const char* label, bool recordLabels);
    void DestroyChannel(CEventChannel* channel);
    // The end-of-frame pass.
    void DispatchQueued();

private:
    std::map<uint32_t, std::unique_ptr<CEventChannel>> m_channels;
};
