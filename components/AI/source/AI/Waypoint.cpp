/*
 * Compares squared distances, which needs no square root; a horizontal test leaves out the y
 * difference.
 */
#include "AI/Waypoint.h"

namespace NVumAI
{
bool CAIWaypoint::IsReached(const CVector3f& position, bool horizontalOnly) const
{
    const float dx = m_position.x - position.x;
    const float dy = horizontalOnly ? 0.0f : m_position.y - position.y;
    const float dz = m_position.z - position.z;
    return dx * dx + dy * dy + dz * dz < 1.0f;
}
} // namespace NVumAI
