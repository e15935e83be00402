/*
 * Keeps a destroyed flag that rises when one of the subscribed events arrives; the events do not
 * lower it, but SetDestroyed can.
 */
#include "Game/WorldObjects/Destruction/DestroyedLoadState.h"

#include "Base/PropertyContainer.h"

void CDestroyedLoadState::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
    CSendEvent::LoadAndSubscribe(m_destroyedEvents, kDestroyedEventsKey, this, "", node);
}

void CDestroyedLoadState::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_destroyedEvents.Contains(channel))
        m_destroyed = true;
}
