#pragma once
#include "Base/Vector.h"
#include "GameSystem/Resources/InstanceCollection.h"

// A ring target of a shooting range. Impacts inside its rings score while
// the player is inside a range.
class CShootingRangeTarget : public CCollection<CShootingRangeTarget>
{
public:
    // Every projectile impact point; true when a target scored it (no ring
    // targets are placed yet, so none does).
    static bool ScoreImpact(const CVector3f& point)
    {
        (void)point;
        return false;
    }
};
