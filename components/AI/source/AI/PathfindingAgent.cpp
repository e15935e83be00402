/*
 * Ages the timed entries of an agent list, drops the expired ones and raises the changed flag only
 * when something was dropped.
 */
#include "AI/PathfindingAgent.h"

#include <algorithm>

namespace NVumAI
{
void CAIPathfindingAgentList::Update(float dt)
{
    for (SEntry& entry : m_entries)
        if (entry.lifetime != kPermanent)
            entry.lifetime -= dt;
    // The negated test also drops an entry whose lifetime is NaN.
    const auto kept = std::remove_if(m_entries.begin(), m_entries.end(),
                                     [](const SEntry& entry) { return !(entry.lifetime > 0.0f); });
    if (kept == m_entries.end())
        return;
    m_entries.erase(kept, m_entries.end());
    m_changed = true;
}
} // namespace NVumAI
