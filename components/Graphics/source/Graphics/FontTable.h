#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace NGraphicsEngine
{
class CFont;

// Loaded fonts sorted by name key.
struct SFontTable
{
    std::vector<std::pair<uint32_t, CFont*>> fonts;
};
} // namespace NGraphicsEngine
