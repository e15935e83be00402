/*
 * Teleports the player in answer to an event and then sends the arrival events. SetProperties
 * reads the destination, an optional animation state and the event lists; HandleEvent keeps the
 * enabled flag and calls TeleportPlayer.
 */
#include "Game/WorldObjects/Teleport.h"

#include "Base/PropertyContainer.h"
#include "Game/Character/CharacterManager.h"

#include <string>

CTeleport::~CTeleport() = default;

void CTeleport::SetProperties(const CPropertyContainer& node)
{
    // Objects of this class carry no object id.
    m_enabled = true;
    node.GetBool(CPropertyContainer::MakeKey("enabled"), m_enabled);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_target);
    std::string state;
    node.GetString(CPropertyContainer::MakeKey("state"), state);
    m_hasState = !state.empty();
    m_stateId = m_hasState ? NAnimationSystem::StateIdString(state) : NAnimationSystem::StateIdString();
    CSendEvent::LoadAndSubscribe(m_enableEvents, kEnableKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, kDisableKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_teleportEvents, kTeleportKey, this, "", node);
    CSendEvent::Load(m_arrivalEvents, kArrivalKey, "", node);
}

bool CTeleport::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_target;
    return true;
}

void CTeleport::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
        m_enabled = true;
    // The enable check above comes first so that a disabled teleport can be woken. The disable
    // check below does not return, so a channel in both the disable and teleport lists still
    // teleports once.
    if (!m_enabled)
        return;
    if (m_disableEvents.Contains(channel))
        m_enabled = false;
    if (m_teleportEvents.Contains(channel))
        TeleportPlayer();
}

void CTeleport::TeleportPlayer()
{
    // A receiver of the arrival may drop the last other owner of this object.
    const std::shared_ptr<CGameObject> keepAlive = GetSelfPointer();
    // A null state pointer stands for no configured state.
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->TeleportPlayer(m_target, 1, m_hasState ? &m_stateId : nullptr);
    m_arrivalEvents.Send();
}
