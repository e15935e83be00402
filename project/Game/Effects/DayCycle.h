#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>

// Sets or advances the world time and the weather when its apply event
// arrives, and pauses, restarts or resets the world clock's speed on its
// other events. Nothing per frame.
class CDayCycle : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CDayCycle", "CDayCycle", CGameObject)

    static constexpr uint32_t kSetTimeKey = 0x8E99176Eu;
    static constexpr uint32_t kAddTimeKey = 0xF9EE1930u;
    static constexpr uint32_t kSetWeatherTimeKey = 0xDBA85DBCu;
    static constexpr uint32_t kAddWeatherTimeKey = 0xA9BE542Fu;
    static constexpr uint32_t kTimeScaleKey = 0xC8DD40C7u;
    static constexpr uint32_t kSeverityKey = 0x0673044Du;
    static constexpr uint32_t kSpareKey = 0x61F1BA61u;
    static constexpr uint32_t kTransitionTimeKey = 0x7C15702Fu;
    static constexpr uint32_t kApplyEventsKey = 0x9E2A5341u;
    static constexpr uint32_t kPauseEventsKey = 0xD66F53A7u;
    static constexpr uint32_t kStartEventsKey = 0x9D5FFBB3u;
    static constexpr uint32_t kNormalSpeedEventsKey = 0x05FF9A08u;
    // Weather time per unit of the weather keys: fifteen hours.
    static constexpr float kWeatherTimeUnit = 54000.0f;

    CDayCycle() = default;
    ~CDayCycle() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return false; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    void Apply();
    void Pause();
    void Start();
    void NormalSpeed();

    float GetTimeScale() const { return m_timeScale; }
    float GetSpareValue() const { return m_spare; }

private:
    float m_setTime = -1.0f;
    float m_addTime = -1.0f;
    float m_setWeatherTime = -1.0f;
    float m_addWeatherTime = -1.0f;
    // Copied on every apply; without the key the clock keeps its pace.
    float m_timeScale = 1.0f;
    float m_severity = -1.0f;
    float m_spare = -1.0f;
    float m_transitionTime = 0.0f;
    CSendEvent m_applyEvents;
    CSendEvent m_pauseEvents;
    CSendEvent m_startEvents;
    CSendEvent m_normalSpeedEvents;
};
