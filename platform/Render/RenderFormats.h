#pragma once
#include <cstdint>

namespace NPlatform
{
// How a device format is stored in GL and in a CPU copy.
struct SFormatInfo
{
    uint32_t internalFormat = 0; // 0: not supported
    uint32_t srgbFormat = 0;     // the sRGB twin that sampler decode switches
    uint32_t format = 0;
    uint32_t type = 0;
    uint32_t bytesPerPixel = 0;        // 0 for block-compressed formats
    uint32_t blockBytes = 0;           // bytes per 4x4 block
    int32_t swizzle[4] = {0, 0, 0, 0}; // GL swizzle, 0: keep
    bool depth = false;
    bool stencil = false;
};

SFormatInfo GetFormatInfo(uint32_t format);
// Bytes of one row and of one level of a CPU copy.
uint32_t FormatPitch(const SFormatInfo& info, uint32_t width);
uint32_t FormatLevelBytes(const SFormatInfo& info, uint32_t width, uint32_t height);
} // namespace NPlatform
