#include "System/Landscape/WorldGrid.h"

#include <algorithm>
#include <cmath>

SGridCell WorldToGridCell(int32_t level, float x, float z)
{
    const float size = std::ldexp(1.0f, std::clamp(level, 0, 16));
    return {static_cast<int32_t>(std::floor((x + 16384.0f) / size)),
            static_cast<int32_t>(std::floor((z + 16384.0f) / size))};
}
