/*
 * Unsubscribes a dying handler from its channels, looping over a swapped-out list that removals
 * cannot disturb.
 */
#include "Base/EventHandler.h"

#include "Base/EventChannel.h"

NEvent::CEventHandler::~CEventHandler()
{
    std::vector<CEventChannel*> channels;
    channels.swap(m_channels);
    for (CEventChannel* channel : channels)
        CEventChannel::RemoveHandler(channel, this);
}
