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
