#pragma once
// A model record with a world box, for the tests of what decals and shots
// find on world models.
#include "Graphics/ModelInstanceManager.h"
#include "Base/Vector.h"

#include <cstdint>

namespace NDecalRecordTest
{
inline SGameModelInstance BoxedRecord(const CVector3f& low, const CVector3f& high, uint8_t flags)
{
    SGameModelInstance record;
    const float lows[3] = {low.x, low.y, low.z};
    const float highs[3] = {high.x, high.y, high.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        record.worldMin[axis] = lows[axis];
        record.worldMax[axis] = highs[axis];
    }
    record.flags = flags;
    return record;
}
} // namespace NDecalRecordTest
