/*
 * Sends an event when a tested position, the player's or a fixed one, is on the chosen side of a
 * distance from the trigger's placement. SetProperties reads the settings and subscribes to the
 * enable and disable events; those events and the scenario's start and stop then set the two flags
 * that Update tests first. An Update that gets past the flags takes over the parent's transform
 * and compares squared distances.
 */
#include "Game/WorldObjects/Scenario/ScnDistanceTrigger.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/World/Scenario/ScenarioManager.h"

namespace NScenario
{
CScnDistanceTrigger::~CScnDistanceTrigger()
{
    m_enable.Unsubscribe(this);
    m_disable.Unsubscribe(this);
}

void CScnDistanceTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_placement);
    node.GetVec3(kTestedPositionKey, m_testedPosition);
    node.GetBool(CPropertyContainer::MakeKey("enabled_from_start"), m_enabledFromStart);
    node.GetBool(kUsePlayerKey, m_usePlayer);
    CSendEvent::LoadAndSubscribe(m_enable, CScnEnableSwitch::kEnableEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disable, CScnEnableSwitch::kDisableEventKey, this, "", node);
    node.GetBool(kOnceKey, m_once);
    node.GetBool(kOutsideKey, m_outside);
    float distance = 0.0f;
    // Squared once here so that Update needs no square root: a distance of 50 is stored as 2500,
    // which is also the default that stays when no distance is read.
    if (node.GetFloat(CPropertyContainer::MakeKey("distance"), distance))
        m_distanceSquared = distance * distance;
    CSendEvent::Load(m_triggered, kTriggeredEventKey, "", node);
    RegisterScenarioObject(GetSelfPointer(), this);
}

bool CScnDistanceTrigger::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

void CScnDistanceTrigger::OnScenarioStart()
{
    m_enabled = m_enabledFromStart;
    m_fired = false;
}

void CScnDistanceTrigger::OnScenarioStop()
{
    m_enabled = false;
    m_fired = false;
}

void CScnDistanceTrigger::HandleEvent(CEventChannel* channel, void*)
{
    if (m_enable.Contains(channel))
    {
        m_enabled = true;
        // Rearms a once trigger that has already fired.
        m_fired = false;
    }
    else if (m_disable.Contains(channel))
    {
        m_enabled = false;
        m_fired = false;
    }
}

void CScnDistanceTrigger::FollowParent()
{
    const std::shared_ptr<CGameObject> parent = GetParent();
    if (!parent)
        return;
    // The class id test is what makes the static cast below valid.
    if (*parent->GetClassId() == CScnAnimalSpawn::StaticClassId())
        static_cast<const CScnAnimalSpawn&>(*parent).GetAnimalTransform(m_placement);
    else
        parent->GetTransform(m_placement);
}

bool CScnDistanceTrigger::Update(float)
{
    if (!m_enabled || (m_once && m_fired))
        return true;
    // Has to come before the distance is measured, or the test would use the parent's place from
    // an earlier update.
    FollowParent();
    CVector3f tested = m_testedPosition;
    if (m_usePlayer)
    {
        const IScenarioHost* host = GetScenarioHost();
        // Without a player position nothing is tested; the fixed position does not stand in for
        // it.
        if (!host || !host->GetPlayerPosition(tested))
            return true;
    }
    const float d2 = CVector3f::DistanceSquared(tested, m_placement.GetTranslation());
    // Equality fires neither way.
    if (m_outside ? d2 > m_distanceSquared : d2 < m_distanceSquared)
    {
        // Without the once setting this is sent again on each Update for as long as the condition
        // holds.
        m_triggered.Send(nullptr);
        m_fired = true;
    }
    return true;
}
} // namespace NScenario
