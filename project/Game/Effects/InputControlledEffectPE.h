#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CEffect;

// Plays an effect while an input value that arrives by event stays above a
// threshold, with a minimum time in each state. The input may come from any
// thread; the rest runs on the main thread.
class CInputControlledEffectPE : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CInputControlledEffectPE", "CInputControlledEffectPE", CGameObject)

    enum EState : int32_t
    {
        STATE_IDLE = 0,
        STATE_PENDING_HOLD = 1,
        STATE_STARTING = 2,
        STATE_HOLD_RESTART = 3,
        STATE_HOLDING = 4,
        STATE_RELEASING = 5,
    };
    // The input falls toward 0 by this much a second.
    static constexpr float kInputDecay = 4.0f;
    static constexpr float kSmoothing = 0.75f;

    CInputControlledEffectPE();
    ~CInputControlledEffectPE() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Any thread.
    void SetInput(float value);
    float GetInput() const;
    float GetSmoothedInput() const;
    int32_t GetState() const { return m_state; }
    float GetTimeInState() const { return m_time; }
    bool IsEnabled() const { return m_enabled != 0; }
    int32_t GetEffectId() const { return m_effectId; }
    const std::shared_ptr<CEffect>& GetHeldEffect() const { return m_effect; }

private:
    void EnterState(int32_t state);
    void Reset();
    bool EffectActive() const;

    mutable std::mutex m_lock;
    uint8_t m_enabled = 0;
    CMatrix4f m_transform;
    float m_input = 0.0f;
    float m_smoothed = 0.0f;
    int32_t m_effectId = -1;
    std::shared_ptr<CEffect> m_effect;
    int32_t m_state = STATE_IDLE;
    float m_thresholdEnter = 0.0f;
    float m_thresholdExit = 0.0f;
    float m_time = 0.0f;
    float m_idleMin = 0.0f;
    float m_pendingHoldMin = 0.0f;
    float m_holdMin = 0.0f;
    float m_pendingReleaseMin = 0.0f;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_inputEvents;
};
