/*
 * Ties the player to the running scenario. Properties supply the start placement, the outgoing
 * events and the stance checks, and registration follows once they are read. Incoming events only
 * change flags on the checks; Update later compares stances and sends the completion events. The
 * free functions at the end look up the active scenario's spawn, so callers can notify or query it
 * without holding a pointer.
 */
#include "Game/World/Scenario/ScnPlayerSpawn.h"

#include "Base/MainThread.h"
#include "Base/PropertyContainer.h"
#include "Game/World/Scenario/ScenarioManager.h"

namespace NScenario
{
// The checks' events were subscribed with this object as handler, so they must be unsubscribed
// before it goes away.
CScnPlayerSpawn::~CScnPlayerSpawn() { ClearChecks(); }

void CScnPlayerSpawn::ClearChecks()
{
    // These three events are the subscribed ones. The complete event is only loaded for sending
    // and needs no unsubscribing.
    for (const std::unique_ptr<SScnStanceCheck>& check : m_checks)
        for (CSendEvent* handle : {&check->check, &check->enable, &check->disable})
            handle->Unsubscribe(this);
    m_checks.clear();
}

void CScnPlayerSpawn::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_placement);
    node.GetBool(CPropertyContainer::MakeKey("unlimited_ammo"), m_unlimitedAmmo);
    for (size_t i = 0; i < m_sends.size(); ++i)
        CSendEvent::Load(m_sends[i], kSendKeys[i], "", node);
    // Reading properties again replaces the old checks and their subscriptions instead of adding
    // to them. Every child node then becomes one check.
    ClearChecks();
    for (auto child = node.FirstChild(); child != node.End(); child = node.NextChild(child))
    {
        const CPropertyContainer& values = node.ChildAt(child);
        auto check = std::make_unique<SScnStanceCheck>();
        CSendEvent::LoadAndSubscribe(check->check, "check_state_event", "", values, this);
        CSendEvent::LoadAndSubscribe(check->enable, "enable_event", "", values, this);
        CSendEvent::LoadAndSubscribe(check->disable, "disable_event", "", values, this);
        CSendEvent::Load(check->complete, "complete_msg", "", values);
        values.GetBool(CPropertyContainer::MakeKey("test_until_complete"), check->testUntilComplete);
        values.GetBool(CPropertyContainer::MakeKey("enabled_from_start"), check->enabledFromStart);
        values.GetInt(CPropertyContainer::MakeKey("state"), check->wantedStance);
        // The start state is set here and again in OnScenarioStop. OnScenarioStart leaves the
        // checks alone, so a restart relies on the stop before it.
        check->enabled = check->enabledFromStart;
        check->checking = false;
        m_checks.push_back(std::move(check));
    }
    RegisterScenarioObject(GetSelfPointer(), this);
}

bool CScnPlayerSpawn::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

void CScnPlayerSpawn::OnScenarioStart()
{
    if (IScenarioHost* host = GetScenarioHost())
        host->PlacePlayer(m_placement);
}

void CScnPlayerSpawn::OnScenarioStop()
{
    if (IScenarioHost* host = GetScenarioHost())
        host->ResetPlayerEquipment();
    CSendEvent::SendMsg("gui.sniper.off", "", nullptr);
    for (const std::unique_ptr<SScnStanceCheck>& check : m_checks)
    {
        check->checking = false;
        check->enabled = check->enabledFromStart;
    }
}

void CScnPlayerSpawn::HandleEvent(CEventChannel* channel, void*)
{
    // The loop runs through all checks because one channel may belong to several of them.
    for (const std::unique_ptr<SScnStanceCheck>& check : m_checks)
    {
        if (check->enable.Contains(channel))
            check->enabled = true;
        else if (check->disable.Contains(channel))
        {
            check->enabled = false;
            check->checking = false;
            continue;
        }
        else if (!check->enabled)
            continue;
        // Reached only by an enabled check, including one enabled just above. An event that serves
        // as both enable and check event thus starts the check at once, while a disabled check
        // ignores its check event.
        if (check->check.Contains(channel))
            check->checking = true;
    }
}

bool CScnPlayerSpawn::Update(float)
{
    const IScenarioHost* host = GetScenarioHost();
    for (const std::unique_ptr<SScnStanceCheck>& check : m_checks)
    {
        // A check event opens the question and Update answers it. Without testUntilComplete a
        // single comparison settles it; with it the comparison repeats on each Update until the
        // stance is met or the check is disabled.
        if (!check->enabled || !check->checking)
            continue;
        // The wanted stance counts the other way from the character's.
        const int32_t stance = host ? host->GetPlayerStance() : -1;
        // Wanted 0, 1 and 2 match host stances 2, 1 and 0. Without a host the stance is -1, which
        // equals none of these, so the check is not met.
        const bool met = check->wantedStance >= 0 && check->wantedStance <= 2 && stance == 2 - check->wantedStance;
        if (met)
        {
            check->complete.Send(nullptr);
            // The check stays enabled, so a later check event can ask again and complete it once
            // more.
            check->checking = false;
        }
        else if (!check->testUntilComplete)
            check->checking = false;
    }
    return true;
}

void CScnPlayerSpawn::Send(ESend which) const
{
    // The value indexes m_sends directly, so anything outside 0 to 11 is refused. E_SEND_COUNT is
    // the array size, not an event.
    if (which < 0 || which >= E_SEND_COUNT)
        return;
    if (IsMainThread())
        m_sends[size_t(which)].Send(nullptr);
    else
        m_sends[size_t(which)].Post(nullptr);
}

CScnPlayerSpawn* CScnPlayerSpawn::From(CGameObject* object)
{
    // The cast relies on this exact comparison. An object with any other identity, even that of a
    // derived class, answers null.
    if (!object || *object->GetClassId() != StaticClassId())
        return nullptr;
    return static_cast<CScnPlayerSpawn*>(object);
}

CScnPlayerSpawn* GetActivePlayerSpawn()
{
    const CScenarioManager* scenarios = CScenarioManager::GetInstance();
    if (!scenarios || !scenarios->IsScenarioActive())
        return nullptr;
    return CScnPlayerSpawn::From(scenarios->GetPlayerSpawn());
}

void NotifyPlayerSpawn(CScnPlayerSpawn::ESend which)
{
    if (const CScnPlayerSpawn* spawn = GetActivePlayerSpawn())
        spawn->Send(which);
}

bool IsScenarioUnlimitedAmmo()
{
    const CScnPlayerSpawn* spawn = GetActivePlayerSpawn();
    return spawn && spawn->GrantsUnlimitedAmmo();
}
} // namespace NScenario
