/*
 * Names a path status and saves that name as text under "Status"; the path length is not saved.
 */
#include "AI/PathfindingValues.h"

#include "Base/PropertyContainer.h"

namespace NVumAI
{
const char* CAIPathfindStatus::GetStatusName(int32_t status)
{
    switch (status)
    {
    case kSearching:
        return "Searching";
    case kFollowingPath:
        return "FollowingPath";
    case kIdle:
        return "Idle";
    // The status is a plain int32_t, so it can hold values outside the enum.
    default:
        return "Unknown";
    }
}

void SBBValueTraits<CAIPathfindStatus>::Save(CPropertyContainer& container, const CAIPathfindStatus& value)
{
    container.SetString(CPropertyContainer::MakeKey("Status"),
                        CAIPathfindStatus::GetStatusName(value.status));
}
} // namespace NVumAI
