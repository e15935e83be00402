/*
 * Connects a handler to a lower-cased list of event names, and turns an incoming event into a
 * change of a disabled flag.
 */
#include "AI/EnableEvents.h"

#include "Base/SendEvent.h"

#include <algorithm>
#include <cctype>

namespace NVumAI
{
void SubscribeEnableEvents(NEvent::CEventHandler* handler, std::string& names, CSendEvent& handle)
{
    if (names.empty())
        return;
    // std::tolower is undefined for negative values, so each character passes through unsigned
    // char first.
    std::transform(names.begin(), names.end(), names.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    handle.Parse(names.c_str(), "", true);
    handle.Subscribe(handler);
}

void ApplyEnableEvent(const CEventChannel* channel, const CSendEvent& enable, const CSendEvent& disable,
                      bool& disabled)
{
    if (enable.Contains(channel))
        disabled = false;
    else if (disable.Contains(channel))
        disabled = true;
}
} // namespace NVumAI
