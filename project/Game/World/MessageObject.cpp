/*
 * Takes events but does nothing with the channel or the data.
 */
#include "Game/World/MessageObject.h"

CMessageObject::~CMessageObject() = default;

void CMessageObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)channel;
    (void)data;
}
