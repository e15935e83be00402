#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <cstdint>

// The common part of the movers: a position from 0 to 1 along a movement,
// advanced with speed, ramps, easing, loop modes and an optional shake,
// driven by events and saved with the game. The kinds turn the position
// into the matrix their children ride on.
class CAnimBase : public CGameObject, public NEvent::CEventHandler
{
    RTTI_CLASS_IDENTITY("CAnimBase", CGameObject)

public:
    // Mover flag bits.
    static constexpr uint8_t kStartAtLoad = 1u << 0;
    static constexpr uint8_t kUpdateOnce = 1u << 1;
    static constexpr uint8_t kShake = 1u << 2;

    enum EState : uint8_t
    {
        STATE_ACCELERATING = 0,
        STATE_DECELERATING = 1,
        STATE_RUNNING = 2,
        STATE_STOPPED = 3,
    };
    enum ELoopMode : int32_t
    {
        LOOP = 0,
        ONE_WAY = 1,
        PING_PONG = 2,
    };

    static constexpr uint32_t kLoopModeKey = 0x342b3f51u;
    static constexpr uint32_t kLoopCountKey = 0xae36969cu;
    static constexpr uint32_t kEaseKey = 0x94814562u;
    static constexpr uint32_t kSpeedKey = 0x28807252u;
    static constexpr uint32_t kSpeedStepKey = 0x3d4e3a8eu;
    static constexpr uint32_t kAccelerationKey = 0x144a1337u;
    static constexpr uint32_t kDecelerationKey = 0x64f43265u;
    static constexpr uint32_t kShakeKey = 0x43b0bfd9u;
    static constexpr uint32_t kShakeFrequencyKey = 0x24b4a49bu;
    static constexpr uint32_t kShakeAmplitudeKey = 0xf7e25633u;
    static constexpr uint32_t kShakeRoughnessKey = 0xff051b5fu;
    static constexpr uint32_t kStopEventKey = 0xbb228c8cu;
    static constexpr uint32_t kSpeedUpEventKey = 0x0fa2b3c1u;
    static constexpr uint32_t kSlowDownEventKey = 0xd7fd92cbu;
    static constexpr uint32_t kAtStartEventKey = 0xcaf6e94fu;
    static constexpr uint32_t kAtEndEventKey = 0x952f0bc0u;
    static constexpr uint32_t kOnStopEventKey = 0x4eea8e36u;

    CAnimBase();
    ~CAnimBase() override;

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Steps the movement and answers the eased position.
    float Advance(float dt);
    void StopNow();
    void StopSmoothly();
    // Only from stopped; reverse matters in loop mode only.
    void Start(bool reverse);

    // Quadratic in and out over the ease fraction, linear between.
    float Ease(float x) const;
    float EaseVelocity(float x) const;
    float EaseAcceleration(float x) const;

    uint8_t GetMoverFlags() const { return m_moverFlags; }
    void SetMoverFlags(uint8_t flags) { m_moverFlags = flags; }
    uint8_t GetState() const { return m_state; }
    float GetPosition() const { return m_position; }
    void SetPosition(float position) { m_position = position; }
    float GetSpeed() const { return m_speed; }
    bool IsBackward() const { return m_backward != 0; }
    int32_t GetLoopCounter() const { return m_loopCounter; }
    float GetShake() const { return m_shake; }
    float GetRampTimer() const { return m_rampTimer; }
    float GetTotal() const { return m_total; }

protected:
    // Clears the update-once bit; true when it was set.
    bool ConsumeUpdateOnce();
    bool IsStopped() const { return m_state == STATE_STOPPED; }
    void LoadSavedState();

    float m_speed = 0.0f;
    float m_startPosition = 0.0f;
    float m_position = 0.0f;
    int32_t m_loopCounter = 0;

private:
    void HandleEnds();
    void UpdateShake();

    uint8_t m_moverFlags = 0;
    uint8_t m_state = STATE_STOPPED;
    float m_accelerationTime = 0.0f;
    float m_decelerationTime = 0.0f;
    float m_rampTimer = 0.0f;
    float m_ease = 0.0f;
    float m_total = 0.0f;
    float m_reserved = 0.0f;
    float m_speedStep = 0.0f;
    uint8_t m_backward = 0;
    int32_t m_loopMode = LOOP;
    int32_t m_loopCount = -1;
    float m_shakeAmplitude = 0.0f;
    float m_shakeFrequency = 0.0f;
    float m_shakeRoughness = 0.0f;
    float m_shake = 0.0f;
    CSendEvent m_startEvents;
    CSendEvent m_stopEvents;
    CSendEvent m_reverseEvents;
    CSendEvent m_resetEvents;
    CSendEvent m_speedUpEvents;
    CSendEvent m_slowDownEvents;
    CSendEvent m_atStartEvents;
    CSendEvent m_atEndEvents;
    CSendEvent m_onStopEvents;
    CSaveObjectInfo m_saveInfo;
};
