#pragma once
#include "Base/Vector.h"

#include <cstdint>

// The firing side of a projectile: the weapon, as far as its projectiles
// report back to it.
class IProjectileSource
{
public:
    virtual ~IProjectileSource() = default;
    // The shot ended at the position without hitting an animal.
    virtual void ReportMiss(const CVector3f& endPosition, int32_t shotId) = 0;
    // The position of whoever holds the source; false when nobody does.
    virtual bool GetHolderPosition(CVector3f& out) const = 0;
    // The shot hit an animal: the hit reports it, so it counts as no miss.
    virtual void ForgetShot(int32_t shotId) { (void)shotId; }
    // The item ids the online service knows the weapon by; -1 when none.
    virtual void GetReportIds(int32_t& itemId, int32_t& ammunitionTypeId, int32_t& scopeTypeId) const
    {
        itemId = ammunitionTypeId = scopeTypeId = -1;
    }
};
