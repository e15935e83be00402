/*
 * Passes an input event on to an output event while a flag is set; the enable and disable events
 * and the scenario's start set that flag, and a once relay clears it on forwarding.
 */
#include "Game/WorldObjects/Scenario/ScnEventRelay.h"

#include "Base/PropertyContainer.h"

namespace NScenario
{
CScnEventRelay::~CScnEventRelay()
{
    for (CSendEvent* handle : {&m_enable, &m_disable, &m_input})
        handle->Unsubscribe(this);
}

void CScnEventRelay::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetBool(CPropertyContainer::MakeKey("enabled_from_start"), m_enabledFromStart);
    node.GetBool(kOnceKey, m_once);
    // Its own keys, not those of the other scenario objects' switch.
    CSendEvent::LoadAndSubscribe(m_enable, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disable, "disable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_input, kInputEventKey, this, "", node);
    CSendEvent::Load(m_output, kOutputEventKey, "", node);
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnEventRelay::HandleEvent(CEventChannel* channel, void*)
{
    if (m_enable.Contains(channel))
        m_enabled = true;
    else if (m_disable.Contains(channel))
        m_enabled = false;
    // Not an else branch: a channel that is both enable and input event is forwarded at once.
    if (m_enabled && m_input.Contains(channel))
    {
        // Changed before sending, so a once relay is already off if the output leads back here.
        m_enabled = !m_once;
        m_output.Send(nullptr);
    }
}
} // namespace NScenario
