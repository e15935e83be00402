/*
 * Turns world positions into grid cells and keeps a ring's centre cell steady while the camera
 * sways across a border.
 */
#include "System/Landscape/WorldGrid.h"

#include <algorithm>
#include <cmath>

SGridCell WorldToGridCell(int32_t level, float x, float z)
{
    const float size = std::ldexp(1.0f, std::clamp(level, 0, 16));
    return {static_cast<int32_t>(std::floor((x + 16384.0f) / size)),
            static_cast<int32_t>(std::floor((z + 16384.0f) / size))};
}

int32_t HoldGridCoordinate(int32_t level, float coordinate, int32_t held)
{
    const float size = std::ldexp(1.0f, std::clamp(level, 0, 16));
    const float along = coordinate + 16384.0f;
    // Far outside the world the cell stays in range of the callers' sums.
    const float cell = std::clamp(std::floor(along / size), -1.0e8f, 1.0e8f);
    // Distance past the border shared with the held cell: at level 5 with 512 held, coordinate
    // -0.5 falls in cell 511 but only 0.5 past, so 512 stays.
    const float past = cell > float(held) ? along - (float(held) + 1.0f) * size : float(held) * size - along;
    return std::abs(cell - float(held)) == 1.0f && past < kRingHoldMargin ? held : static_cast<int32_t>(cell);
}

SGridCell HoldGridCell(int32_t level, float x, float z, const SGridCell& held)
{
    return {HoldGridCoordinate(level, x, held.x), HoldGridCoordinate(level, z, held.z)};
}
