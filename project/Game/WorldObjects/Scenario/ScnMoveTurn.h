/*
 * Holds the two goals of a camera task, the totals measured against them and the flags that steer
 * a run.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>

namespace NScenario
{
// A tutorial task: after its start event, done once the camera has moved a
// distance and turned through an angle (turns in any direction add up).
class CScnMoveTurn : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnMoveTurn", "CScnMoveTurn", CGameObject)

    static constexpr uint32_t kTurnAngleKey = 0x7F1DB391u;
    static constexpr uint32_t kMoveDistanceKey = 0x1ACA783Du;
    static constexpr uint32_t kDoneEventKey = 0xFFCDF08Cu;
    static constexpr uint32_t kStartEventKey = 0x8D181B27u;

    ~CScnMoveTurn() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override;
    void OnScenarioStop() override;

    bool IsRunning() const { return m_running; }
    float GetTurnAngle() const { return m_turnAngle; }
    float GetTurned() const { return m_turned; }
    float GetMoved() const { return m_moved; }

private:
    // In radians; 0 asks for no turn.
    float m_turnAngle = -1.0f;
    // Sum of the turns in radians: 30 degrees left and 30 back give about 1.05, not 0.
    float m_turned = 0.0f;
    // 0 asks for no movement.
    float m_moveDistance = -1.0f;
    float m_moved = 0.0f;
    // The camera's forward row at the last measurement, which the next Update compares with; it
    // has no meaning before the first snapshot.
    CVector3f m_lastForward;
    CVector3f m_lastPosition;
    bool m_enabled = false;
    // Copied to m_enabled at the scenario's start; when false, the task ignores start events until
    // its enable event arrives.
    bool m_enabledAtStart = false;
    bool m_distanceReached = false;
    bool m_angleReached = false;
    bool m_running = false;
    // Raised by the start event so that measuring begins at the present pose, not at one left over
    // from an earlier run.
    bool m_takeSnapshot = true;
    CSendEvent m_done;
    CSendEvent m_start;
    CSendEvent m_enable;
    CSendEvent m_disable;
};
} // namespace NScenario
