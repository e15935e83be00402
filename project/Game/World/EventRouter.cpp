/*
 * Passes input events on to one of two event lists, chosen by a stored on/off state. SetProperties
 * reads the state and subscribes to the three incoming lists, HandleEvent then routes or switches,
 * and the save methods carry the state across a reload.
 */
#include "Game/World/EventRouter.h"

#include "Base/PropertyContainer.h"

namespace
{
constexpr uint16_t kRouterStateField = 0;
} // namespace

CEventRouter::~CEventRouter() = default;

void CEventRouter::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetBool(kStateKey, m_state);
    CSendEvent::Load(m_onEvents, kOnEventsKey, "", node);
    CSendEvent::Load(m_offEvents, kOffEventsKey, "", node);
    CSendEvent::LoadAndSubscribe(m_inputEvents, kInputEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_setOnEvents, kSetOnEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_setOffEvents, kSetOffEventsKey, this, "", node);
    m_saveInfo.ReadProperties(node);
}

void CEventRouter::SaveState(CSaveContainer& container)
{
    const uint64_t id = GetObjectId();
    // The 64-bit id is written as its low half, then its high half; LoadState has to use the same
    // order to find the object.
    container.BeginObject(uint32_t(id), uint32_t(id >> 32));
    const uint8_t state = m_state ? 1 : 0;
    container.WriteField(kRouterStateField, &state, 1);
    container.EndObject();
}

void CEventRouter::LoadState(CSaveContainer& container)
{
    const uint64_t id = GetObjectId();
    if (!container.OpenObject(uint32_t(id), uint32_t(id >> 32)))
        return;
    container.ReadBool(kRouterStateField, m_state);
}

void CEventRouter::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // Routing comes before switching, so a channel in both the input and the set-on list is still
    // routed by the old state: from off, it sends the off events and then turns the state on. A
    // channel in both set lists ends up off, as that test runs last.
    if (m_inputEvents.Contains(channel))
        (m_state ? m_onEvents : m_offEvents).Send();
    if (m_setOnEvents.Contains(channel))
        m_state = true;
    if (m_setOffEvents.Contains(channel))
        m_state = false;
}
