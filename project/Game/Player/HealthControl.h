#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

// A world object that grants the player health when the scenario or the
// world asks: a boost while the player is hurt (or always, for a negative
// boost), with events for either outcome, and events that switch it.
class CHealthControl : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CHealthControl", "CHealthControl", CGameObject)

public:
    CHealthControl();
    ~CHealthControl() override;
    CHealthControl(const CHealthControl&) = delete;
    CHealthControl& operator=(const CHealthControl&) = delete;

    // `enabled`, `health_boost`, the two send lists and the events named by
    // `boost_health`, `enable` and `disable`.
    void SetProperties(const CPropertyContainer& node) override;
    bool NeedsUpdate() const override { return false; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsEnabled() const { return m_enabled; }
    float GetHealthBoost() const { return m_healthBoost; }

private:
    void BoostHealth();
    void UnsubscribeAll();

    bool m_enabled = true;
    float m_healthBoost = 0.0f;
    CSendEvent m_onBoost{CSendEvent::RELEASE_DEFERRED};
    CSendEvent m_onNotBoost{CSendEvent::RELEASE_DEFERRED};
    CSendEvent m_boostEvent{CSendEvent::RELEASE_DEFERRED};
    CSendEvent m_enableEvent{CSendEvent::RELEASE_DEFERRED};
    CSendEvent m_disableEvent{CSendEvent::RELEASE_DEFERRED};
    CSendEvent m_sendBoost;
};
