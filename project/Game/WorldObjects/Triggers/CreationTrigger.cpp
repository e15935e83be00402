/*
 * Loads one list of events from its properties and sends it from PostLoad, after the base class
 * has finished its own.
 */
#include "Game/WorldObjects/Triggers/CreationTrigger.h"

#include "Base/PropertyContainer.h"

CCreationTrigger::~CCreationTrigger() = default;

void CCreationTrigger::SetProperties(const CPropertyContainer& node)
{
    CSendEvent::Load(m_events, kEventsKey, "", node);
}

void CCreationTrigger::PostLoad()
{
    CGameObject::PostLoad();
    m_events.Send();
}

bool CCreationTrigger::Update(float dt)
{
    (void)dt;
    return false;
}
