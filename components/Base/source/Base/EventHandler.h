#pragma once
#include <vector>

class CEventChannel;
class CSendEvent;

namespace NEvent
{
// The base of every receiver. It remembers the channels it is subscribed to,
// so that dying unsubscribes it everywhere.
class CEventHandler
{
public:
    CEventHandler() = default;
    CEventHandler(const CEventHandler&) = delete;
    CEventHandler& operator=(const CEventHandler&) = delete;
    virtual ~CEventHandler();

    // Called on the main thread for each event on a subscribed channel. A
    // receiver tells its events apart with CSendEvent::Contains.
    virtual void HandleEvent(CEventChannel* channel, void* data) = 0;

    const std::vector<CEventChannel*>& GetSubscribedChannels() const { return m_channels; }

private:
    friend class ::CSendEvent;
    std::vector<CEventChannel*> m_channels;
};
} // namespace NEvent
