/*
 * Declares a timer that is driven by events and by the scenario start. The configured values come
 * from the properties, while m_running and m_elapsed hold the live state that HandleEvent,
 * OnScenarioStart and Update share.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>

namespace NScenario
{
// Sends its event a time after its start event, once or in a loop.
class CScnTimeTrigger : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnTimeTrigger", "CScnTimeTrigger", CGameObject)

    static constexpr uint32_t kRunningFromStartKey = 0x97D71F1Eu;
    static constexpr uint32_t kStartEventKey = 0xA0B7C5F3u;
    static constexpr uint32_t kStopEventKey = 0x904273ABu;
    static constexpr uint32_t kElapsedEventKey = 0x5A38C224u;

    ~CScnTimeTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override;
    // A running timer goes on.
    void OnScenarioStop() override {}

    bool IsRunning() const { return m_running; }

private:
    // A negative time keeps the event from being sent, even while running; 0 sends it on the first
    // running update.
    float m_time = 0.0f;
    float m_elapsed = 0.0f;
    bool m_loop = false;
    bool m_running = false;
    // Copied to m_running at the scenario start, since SetProperties leaves the timer stopped.
    bool m_runningFromStart = false;
    CSendEvent m_start;
    CSendEvent m_stop;
    CSendEvent m_elapsedEvent;
};
} // namespace NScenario
