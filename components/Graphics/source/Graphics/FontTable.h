#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace NGraphicsEngine
{
class CFont;

// Loaded fonts sorted by name key. The entries never keep a font alive: a
// dead entry waits for the next load of its key.
struct SFontTable
{
    std::vector<std::pair<uint32_t, std::weak_ptr<CFont>>> fonts;
};
} // namespace NGraphicsEngine
