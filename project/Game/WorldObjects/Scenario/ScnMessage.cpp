/*
 * Shows or hides a scenario text through the scenario manager or its host. HandleEvent first
 * updates the enabled flag and then acts on the show, hide and objective events only while it is
 * set. A show event calls Show at once or, with a positive delay, starts a countdown that Update
 * runs down before calling Show. A negative remaining delay means that no countdown is running.
 */
#include "Game/WorldObjects/Scenario/ScnMessage.h"

#include "Base/PropertyContainer.h"
#include "Game/World/Scenario/ScenarioManager.h"

#include <atomic>
#include <cstdio>

namespace NScenario
{
namespace
{
// Numbers the messages of the process in the order they are made.
std::atomic<int32_t> g_scnMessageCount{0};
} // namespace

CScnMessage::CScnMessage()
{
    char identifier[64];
    // The atomic counter gives messages made on different threads different numbers; the first is
    // CScnMessage0.
    std::snprintf(identifier, sizeof(identifier), "CScnMessage%d", int(g_scnMessageCount.fetch_add(1)));
    m_identifier = identifier;
}

CScnMessage::~CScnMessage()
{
    for (CSendEvent* handle : {&m_show, &m_hide, &m_objectiveComplete, &m_enable, &m_disable})
        handle->Unsubscribe(this);
}

void CScnMessage::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetInt(kKindKey, m_kind);
    node.GetString(CPropertyContainer::MakeKey("text"), m_text);
    node.GetString(CPropertyContainer::MakeKey("title"), m_title);
    node.GetString(kThirdTextKey, m_third);
    node.GetFloat(kDelayKey, m_delay);
    node.GetBool(CPropertyContainer::MakeKey("enabled_from_start"), m_enabledFromStart);
    m_remainingDelay = -1.0f;
    CSendEvent::LoadAndSubscribe(m_show, kShowEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_hide, kHideEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_objectiveComplete, kObjectiveCompleteEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_enable, CScnEnableSwitch::kEnableEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disable, CScnEnableSwitch::kDisableEventKey, this, "", node);
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnMessage::OnScenarioStop()
{
    // Ends a running countdown, or a later Update would still show the text after the stop.
    m_remainingDelay = -1.0f;
    Hide();
}

void CScnMessage::Show()
{
    CScenarioManager* scenarios = CScenarioManager::GetInstance();
    if (!scenarios)
        return;
    // Only the modal message uses the title and the third text; a kind outside 0 to 2 shows
    // nothing.
    switch (m_kind)
    {
    case 0:
        scenarios->SetPersistentNotification(m_text, m_identifier, kIcon);
        break;
    case 1:
        scenarios->SetObjective(m_text);
        break;
    case 2:
        scenarios->GetHost().ShowModalMessage(m_title, m_text, m_third);
        break;
    default:
        break;
    }
}

// Kind 2 has no branch here: a modal message is not withdrawn.
void CScnMessage::Hide()
{
    CScenarioManager* scenarios = CScenarioManager::GetInstance();
    if (!scenarios)
        return;
    // Whichever message set the notification, it goes.
    if (m_kind == 0)
        scenarios->SetPersistentNotification(std::string(), m_identifier, kIcon);
    else if (m_kind == 1)
        scenarios->SetObjective(std::string());
}

void CScnMessage::HandleEvent(CEventChannel* channel, void*)
{
    if (m_enable.Contains(channel))
        m_enabled = true;
    else if (m_disable.Contains(channel))
        m_enabled = false;
    // Comes after the switch, so a channel that both enables and shows takes effect in one event.
    if (!m_enabled)
        return;
    if (m_show.Contains(channel))
    {
        // A further show event during the countdown starts it again at the full delay.
        if (m_delay > 0.0f)
            m_remainingDelay = m_delay;
        else
            Show();
    }
    else if (m_hide.Contains(channel))
        Hide();
    else if (m_objectiveComplete.Contains(channel))
    {
        if (CScenarioManager* scenarios = CScenarioManager::GetInstance())
            scenarios->GetHost().SendPresentationEvent(1, "gui_scenario_complete_objective");
    }
}

bool CScnMessage::Update(float dt)
{
    // A disabled message keeps its remaining delay, and the countdown goes on from there once it
    // is enabled again.
    if (!m_enabled)
        return true;
    // Without a delay there is nothing to count down.
    if (m_delay == 0.0f)
        return false;
    if (m_remainingDelay > 0.0f)
    {
        m_remainingDelay -= dt;
        // With a delay of 1.0 and steps of 0.4 the rest goes 0.6, 0.2, -0.2, so the text appears
        // in the third Update.
        if (m_remainingDelay <= 0.0f)
        {
            m_remainingDelay = -1.0f;
            Show();
        }
    }
    return true;
}
} // namespace NScenario
