/*
 * Declares an object whose own transform is the destination of a teleport. It works from events
 * alone and asks for no updates, so its state changes through SetProperties, SetTransform and
 * HandleEvent.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/World/GameObject.h"

// Moves the player to its placement on an event, optionally into an
// animation state, and then reports the arrival.
class CTeleport : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CTeleport", "CTeleport", CGameObject)

    static constexpr uint32_t kEnableKey = 0x7fd59340u;
    static constexpr uint32_t kDisableKey = 0x879640eau;
    static constexpr uint32_t kTeleportKey = 0xe1996f2fu;
    static constexpr uint32_t kArrivalKey = 0xd1c138c2u;

    CTeleport() = default;
    ~CTeleport() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool NeedsUpdate() const override { return false; }
    // Moving the object moves the destination of later teleports, as both are the same matrix.
    void SetTransform(const CMatrix4f& matrix) override { m_target = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Through the character manager; nothing without one.
    void TeleportPlayer();

    bool IsEnabled() const { return m_enabled; }
    bool HasState() const { return m_hasState; }
    const NAnimationSystem::StateIdString& GetStateId() const { return m_stateId; }

private:
    CMatrix4f m_target;
    NAnimationSystem::StateIdString m_stateId;
    // Tells whether m_stateId came from a non-empty string; TeleportPlayer passes the id on only
    // then.
    bool m_hasState = false;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_teleportEvents;
    CSendEvent m_arrivalEvents;
    // Stays false until SetProperties, which turns it on unless the properties say otherwise.
    bool m_enabled = false;
};
