#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/World/GameObject.h"

class CCameraControlManager;
class CCameraTransitionObject;

// A placed camera that takes the view from the player while it runs: its
// own set-up comes from its properties, its transition children lead in and
// out. Nothing but the enable event reaches it until it is enabled.
class CCameraObject : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CCameraObject", "CCameraObject", CGameObject)

    CCameraObject() = default;
    ~CCameraObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsEnabled() const { return m_enabled; }
    const SCameraSetup& GetSetup() const { return m_setup; }
    // The manager it drives; the global one unless set.
    void SetManager(CCameraControlManager* manager) { m_manager = manager; }

private:
    // The first enabled transition child of the direction; null without one.
    CCameraTransitionObject* FindTransition(bool exit) const;
    CCameraControlManager* Manager() const;

    SCameraSetup m_setup;
    // Kept for the saved state; the events use the children's.
    SCameraTransition m_transitions[2];
    bool m_enabled = false;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_startEvents;
    CSendEvent m_stopEvents;
    CCameraControlManager* m_manager = nullptr;
};
