#pragma once

#include <string>

class CEventChannel;
class CSendEvent;
namespace NEvent
{
class CEventHandler;
}

namespace NVumAI
{
// Goals and planning actions name the events that enable and disable them.
// Names are matched lower-cased, so the list is lower-cased in place.
void SubscribeEnableEvents(NEvent::CEventHandler* handler, std::string& names, CSendEvent& handle);

// An event in both lists enables; one in neither leaves the state alone.
void ApplyEnableEvent(const CEventChannel* channel, const CSendEvent& enable, const CSendEvent& disable,
                      bool& disabled);
} // namespace NVumAI
