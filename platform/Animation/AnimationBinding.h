#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace NPlatform
{
struct SAnimClip;

// Which bone each track of a clip drives.
struct SAnimBinding
{
    std::shared_ptr<const SAnimClip> animation;
    std::vector<int16_t> trackToBone; // one per track; -1: drives nothing
    uint32_t blendHint = 0;
};
} // namespace NPlatform
