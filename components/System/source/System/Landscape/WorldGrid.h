#pragma once
#include <cstdint>

// A cell of one of the world's square grids: level n has cells of 2^n metres
// (level 0 to 16), counted from the world's corner at (-16384, -16384); z is
// not flipped.
struct SGridCell
{
    int32_t x = 0;
    int32_t z = 0;
};

// Levels outside 0..16 are taken as the nearest level.
SGridCell WorldToGridCell(int32_t level, float x, float z);

// How far past the border of its cell the camera must be before a ring of
// cells around it moves on. A camera swaying on a border (every level's
// borders meet on the world's centre lines) would otherwise move the ring,
// and rebuild a row of it, on every crossing.
constexpr float kRingHoldMargin = 1.0f;

// The cell of `level` along one axis that a ring around the camera centres
// on: the camera's cell, or `held`, where the ring is now, while the camera
// is in a neighbouring cell less than kRingHoldMargin past the border.
int32_t HoldGridCoordinate(int32_t level, float coordinate, int32_t held);
SGridCell HoldGridCell(int32_t level, float x, float z, const SGridCell& held);
