/*
 * Reads a camera object's transition and its two event lists from one property node, then lets
 * those events switch the object on and off.
 */
#include "Game/Camera/CameraTransitionObject.h"

#include "Base/PropertyContainer.h"

CCameraTransitionObject::~CCameraTransitionObject()
{
    // Both lists were subscribed with this object as handler, so they must let go of it first.
    m_enableEvents.Unsubscribe(this);
    m_disableEvents.Unsubscribe(this);
}

void CCameraTransitionObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    // A node without "enabled" leaves the object off, even on a second read.
    m_enabled = false;
    node.GetBool(CPropertyContainer::MakeKey("enabled"), m_enabled);
    node.GetBool(CPropertyContainer::MakeKey("Type"), m_direction);
    CSendEvent::LoadAndSubscribe(m_enableEvents, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disableEvents, "disable_event", "", node, this);
    m_transition.Read(node);
}

void CCameraTransitionObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
        m_enabled = true;
    else if (m_enabled && m_disableEvents.Contains(channel))
        m_enabled = false;
}
