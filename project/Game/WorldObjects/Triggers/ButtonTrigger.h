#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <vector>

namespace Input
{
class CInputActionMap;
}

// Fires when the player presses a sequence of input actions in order, each
// within a time limit of the one before.
class CButtonTrigger : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CButtonTrigger", "CButtonTrigger", CGameObject)

    static constexpr size_t kMaxActions = 10;
    static constexpr uint32_t kIntervalKey = 0xc05552d9u;
    static constexpr uint32_t kEnableKey = 0x1523c5bfu;
    static constexpr uint32_t kDisableKey = 0xaf2c988fu;
    static constexpr uint32_t kCompletedKey = 0xbed72630u;
    // The keys of the sequence's actions, in order.
    static constexpr uint32_t kActionKeys[kMaxActions] = {0x72868d54u, 0xc7240535u, 0xe2f89605u, 0x8770563au,
                                                          0x2187c829u, 0x332582d4u, 0x9b61a3a9u, 0x477a0803u,
                                                          0xbd6162a6u, 0xb3583766u};

    CButtonTrigger() = default;
    ~CButtonTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    const std::vector<uint32_t>& GetSequence() const { return m_sequence; }
    int32_t GetPosition() const { return m_position; }

protected:
    // The player's input action map; null while the player has no character
    // or controller, and the sequence then waits.
    virtual Input::CInputActionMap* GetActionMap() const;

private:
    std::vector<uint32_t> m_sequence;
    int32_t m_position = 0;
    float m_timer = 0.0f;
    float m_interval = 1.0f;
    bool m_enabled = true;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_completedEvents;
};
