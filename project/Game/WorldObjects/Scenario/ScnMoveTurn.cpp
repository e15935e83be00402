/*
 * Measures how far the camera travels and turns after a start event, and sends the done event once
 * both goals are reached. HandleEvent only raises flags; the next Update that gets a camera
 * transform records the starting pose. Each later Update adds the step from the last recorded pose
 * to the totals, so a way there and back counts in full. The scenario's stop clears the totals.
 */
#include "Game/WorldObjects/Scenario/ScnMoveTurn.h"

#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Game/World/Scenario/ScenarioManager.h"

#include <algorithm>
#include <cmath>

namespace NScenario
{
CScnMoveTurn::~CScnMoveTurn()
{
    for (CSendEvent* handle : {&m_start, &m_enable, &m_disable})
        handle->Unsubscribe(this);
}

void CScnMoveTurn::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    // The property is in degrees, while acos in Update gives radians: 90 becomes about 1.5708.
    float degrees = -1.0f;
    node.GetFloat(kTurnAngleKey, degrees);
    // Converted whether or not the key was there: a missing angle stays negative.
    m_turnAngle = degrees / 180.0f * 3.1415927f;
    node.GetFloat(kMoveDistanceKey, m_moveDistance);
    node.GetBool(CPropertyContainer::MakeKey("enabled"), m_enabledAtStart);
    CSendEvent::Load(m_done, kDoneEventKey, "", node);
    CSendEvent::LoadAndSubscribe(m_start, kStartEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_enable, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disable, "disable_event", "", node, this);
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnMoveTurn::OnScenarioStart()
{
    m_enabled = m_enabledAtStart;
    m_running = false;
}

void CScnMoveTurn::OnScenarioStop()
{
    m_turned = 0.0f;
    m_moved = 0.0f;
}

void CScnMoveTurn::HandleEvent(CEventChannel* channel, void*)
{
    if (m_enable.Contains(channel))
        m_enabled = true;
    else if (m_disable.Contains(channel))
        m_enabled = false;
    if (!m_enabled)
        return;
    if (m_start.Contains(channel))
    {
        m_running = true;
        m_takeSnapshot = true;
    }
}

bool CScnMoveTurn::Update(float)
{
    if (!m_enabled || !m_running)
        return true;
    const IScenarioHost* host = GetScenarioHost();
    CMatrix4f camera;
    if (!host || !host->GetCameraTransform(camera))
        return true;
    const CVector3f forward = camera.GetRow(2);
    const CVector3f position = camera.GetRow(3);
    if (m_takeSnapshot)
    {
        m_lastForward = forward;
        m_lastPosition = position;
        // A goal of exactly 0 counts as reached from the outset.
        m_distanceReached = m_moveDistance == 0.0f;
        m_angleReached = m_turnAngle == 0.0f;
        m_takeSnapshot = false;
    }
    if (!m_distanceReached && m_moveDistance >= 0.0f)
    {
        // Adds up the path, not the straight distance from the start: 3 forward and 3 back make 6.
        m_moved += (position - m_lastPosition).Length();
        if (m_moveDistance <= m_moved)
            m_distanceReached = true;
        m_lastPosition = position;
    }
    if (!m_angleReached)
    {
        if (m_turnAngle >= 0.0f)
        {
            // Rounding can bring the dot product of two unit vectors slightly above 1, where acos
            // returns NaN; a NaN total would never reach the goal.
            const float dot = std::clamp(CVector3f::Dot(m_lastForward, forward), -1.0f, 1.0f);
            m_turned += std::fabs(std::acos(dot));
            if (m_turnAngle <= m_turned)
                m_angleReached = true;
        }
        m_lastForward = forward;
        // The distance was already added above, so waiting for the angle loses no movement.
        if (!m_angleReached)
            return true;
    }
    if (m_distanceReached)
    {
        m_done.Send(nullptr);
        // Ends the run, so the done event is sent once for a start event.
        m_running = false;
    }
    return true;
}
} // namespace NScenario
