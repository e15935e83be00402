/*
 * Keeps non-owned target records in the order they were added, each once; null is ignored, and
 * removing an unknown record changes nothing.
 */
#include "Game/Player/TargetSystem.h"

#include <algorithm>

void CTargetSystem::AddTarget(STarget* target)
{
    if (target && !HasTarget(target))
        m_targets.push_back(target);
}

void CTargetSystem::RemoveTarget(STarget* target) { std::erase(m_targets, target); }

bool CTargetSystem::HasTarget(const STarget* target) const
{
    return std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end();
}
