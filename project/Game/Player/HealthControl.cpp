/*
 * Turns a boost request into a "ply.health.boost" message for the player. SetProperties loads the
 * amount and the lists and subscribes to three events; HandleEvent switches the object or calls
 * BoostHealth, which reports the outcome through one of two lists.
 */
#include "Game/Player/HealthControl.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"

CHealthControl::CHealthControl() { m_sendBoost.Parse("ply.health.boost"); }

CHealthControl::~CHealthControl() { UnsubscribeAll(); }

void CHealthControl::UnsubscribeAll()
{
    // The handles that SetProperties subscribes with; one added there must be added here too, or
    // this object stays subscribed after its end.
    for (CSendEvent* handle : {&m_boostEvent, &m_enableEvent, &m_disableEvent})
        handle->Unsubscribe(this);
}

void CHealthControl::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetBool(MakeKeyFromString("enabled"), m_enabled);
    node.GetFloat(MakeKeyFromString("health_boost"), m_healthBoost);
    CSendEvent::Load(m_onBoost, "on_boost_health", "", node);
    CSendEvent::Load(m_onNotBoost, "on_not_boost_health", "", node);
    CSendEvent::LoadAndSubscribe(m_boostEvent, "boost_health", "", node, this);
    CSendEvent::LoadAndSubscribe(m_enableEvent, "enable", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disableEvent, "disable", "", node, this);
}

void CHealthControl::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The tests are independent and run in this order: a channel named for both enabling and
    // boosting switches the object on first and then boosts.
    if (m_enableEvent.Contains(channel))
        m_enabled = true;
    if (m_disableEvent.Contains(channel))
        m_enabled = false;
    if (m_boostEvent.Contains(channel))
        BoostHealth();
}

void CHealthControl::BoostHealth()
{
    if (!m_enabled)
        return;
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    const CPlayer* player = characters ? characters->GetPlayer().get() : nullptr;
    const CCharacter* character = player ? player->GetHumanCharacter() : nullptr;
    // Without a player character neither outcome is sent.
    if (!character)
        return;
    // A negative boost is a drain: it applies at full health too.
    if (character->GetMaxHealth() > character->GetHealth() || m_healthBoost < 0.0f)
    {
        DebugPrintf("CHealthControl: health boost %.1f\n", double(m_healthBoost));
        // The payload is a pointer to the amount, which CPlayer::HandleEvent reads as a float.
        m_sendBoost.Send(&m_healthBoost);
        m_onBoost.Send();
    }
    else
    {
        DebugPrintf("CHealthControl: no boost, the player is at full health\n");
        m_onNotBoost.Send();
    }
}
