#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/World/GameObject.h"

// A camera object's way into its view ("Type" false) or back out of it
// ("Type" true). Disabled until its properties say otherwise; its two events
// switch it on and, while on, off.
class CCameraTransitionObject : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CCameraTransitionObject", "CCameraTransitionObject", CGameObject)

    CCameraTransitionObject() = default;
    ~CCameraTransitionObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsEnabled() const { return m_enabled; }
    // True for the transition back to the player.
    bool IsExit() const { return m_direction; }
    SCameraTransition& GetTransition() { return m_transition; }
    const SCameraTransition& GetTransition() const { return m_transition; }

private:
    bool m_direction = false;
    SCameraTransition m_transition;
    bool m_enabled = false;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
};
