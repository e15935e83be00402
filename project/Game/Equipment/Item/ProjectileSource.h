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
};
