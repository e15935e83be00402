/*
 * Connects scenario objects to the scenario manager and holds small pieces they share.
 * Registration and host lookup go through the manager's instance and do nothing, or answer null,
 * while there is none. The enable switch reads a start flag and two events from properties, then
 * turns the channels its owner forwards into one enabled flag.
 */
#include "Game/World/Scenario/ScenarioObject.h"

#include "Base/PropertyContainer.h"
#include "Game/World/Scenario/ScenarioManager.h"

namespace NScenario
{
void RegisterScenarioObject(const std::weak_ptr<CGameObject>& object, IScenarioObject* scenarioObject)
{
    if (CScenarioManager* scenarios = CScenarioManager::GetInstance())
        scenarios->RegisterObject(object, scenarioObject);
}

IScenarioHost* GetScenarioHost()
{
    CScenarioManager* scenarios = CScenarioManager::GetInstance();
    return scenarios ? &scenarios->GetHost() : nullptr;
}

const CRtti::TClassId& ScnPlayerSpawnClassId()
{
    // Built on the first call rather than at program start, so a static initializer elsewhere can
    // call this without depending on initialization order.
    static const CRtti::TClassId id("CScnPlayerSpawn");
    return id;
}

const CRtti::TClassId& ScnShapeTriggerClassId()
{
    static const CRtti::TClassId id("NScenario::CScnShapeTrigger");
    return id;
}

const CRtti::TClassId& ScnRequiredItemsClassId()
{
    static const CRtti::TClassId id("NScenario::CScnRequiredItems");
    return id;
}

const CRtti::TClassId& ScnWorldSettingsClassId()
{
    static const CRtti::TClassId id("NScenario::CScnWorldSettings");
    return id;
}

const CRtti::TClassId& AnimalCharacterClassId()
{
    static const CRtti::TClassId id("CAnimalCharacter");
    return id;
}

const CRtti::TClassId& AgentAvatarClassId()
{
    static const CRtti::TClassId id("CAgentAvatar");
    return id;
}

void CScnEnableSwitch::Read(const CPropertyContainer& node, NEvent::CEventHandler* handler)
{
    // The flag changes only when GetBool reports success, otherwise the earlier value stays.
    // m_enabled is not touched until Start copies the flag into it.
    bool fromStart = m_enabledFromStart;
    if (node.GetBool(CPropertyContainer::MakeKey("enabled_from_start"), fromStart))
        m_enabledFromStart = fromStart;
    CSendEvent::LoadAndSubscribe(m_enable, kEnableEventKey, handler, "", node);
    CSendEvent::LoadAndSubscribe(m_disable, kDisableEventKey, handler, "", node);
}

void CScnEnableSwitch::Unsubscribe(NEvent::CEventHandler* handler)
{
    m_enable.Unsubscribe(handler);
    m_disable.Unsubscribe(handler);
}

bool CScnEnableSwitch::HandleEvent(const CEventChannel* channel)
{
    // Enable is tested first, so a channel held by both events enables. The answer is true even
    // when the flag already had that value.
    if (m_enable.Contains(channel))
    {
        m_enabled = true;
        return true;
    }
    if (m_disable.Contains(channel))
    {
        m_enabled = false;
        return true;
    }
    return false;
}
} // namespace NScenario
