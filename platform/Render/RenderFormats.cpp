/*
 * Maps a Direct3D 9 format code to the GL storage, transfer layout and channel swizzle that
 * represent it, and works out how many bytes a CPU copy takes. GetFormatInfo builds a fresh
 * SFormatInfo on each call, which the caller hands to FormatPitch and FormatLevelBytes; these look
 * only at its block or pixel size. A code without a case comes back with internalFormat 0, to be
 * tested before sizing, since both size functions then return 0. Nothing is kept between calls.
 */
#include "platform/Render/RenderFormats.h"

#include "platform/Render/RenderTypes.h"

// Must precede the GL headers, which test it when they are read; this code itself uses only their
// constants.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GL/glext.h>

#include <algorithm>

namespace NPlatform
{
namespace
{
// Leaves blockBytes at 0, which sends the size functions down the per-pixel path, and srgbFormat
// at 0, so a format with an sRGB twin sets it afterwards.
SFormatInfo Plain(uint32_t internalFormat, uint32_t format, uint32_t type, uint32_t bytes)
{
    SFormatInfo info;
    info.internalFormat = internalFormat;
    info.format = format;
    info.type = type;
    info.bytesPerPixel = bytes;
    return info;
}

// Takes the description by value, so it can wrap Plain directly. An entry of 0 leaves that channel
// as GL delivers it; GL_ONE makes it read as 1.
SFormatInfo Swizzled(SFormatInfo info, int32_t r, int32_t g, int32_t b, int32_t a)
{
    info.swizzle[0] = r;
    info.swizzle[1] = g;
    info.swizzle[2] = b;
    info.swizzle[3] = a;
    return info;
}

// format, type and bytesPerPixel stay 0, as compressed data has no per-pixel layout; a nonzero
// blockBytes is what marks the format as compressed.
SFormatInfo Block(uint32_t internalFormat, uint32_t srgbFormat, uint32_t blockBytes)
{
    SFormatInfo info;
    info.internalFormat = internalFormat;
    info.srgbFormat = srgbFormat;
    info.blockBytes = blockBytes;
    return info;
}

SFormatInfo Depth(uint32_t internalFormat, uint32_t format, uint32_t type, uint32_t bytes, bool stencil)
{
    SFormatInfo info = Plain(internalFormat, format, type, bytes);
    info.depth = true;
    info.stencil = stencil;
    return info;
}
} // namespace

SFormatInfo GetFormatInfo(uint32_t format)
{
    switch (format)
    {
    // Memory order B, G, R, A; kept in sRGB storage so that each sampler
    // chooses whether reads decode.
    case D3DFMT_A8R8G8B8:
    {
        SFormatInfo info = Plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4);
        info.srgbFormat = GL_SRGB8_ALPHA8;
        return info;
    }
    case D3DFMT_X8R8G8B8:
    {
        // The fourth byte of an X8 pixel carries no meaning but is still uploaded into the alpha
        // channel, so reads of alpha are pinned to 1.
        SFormatInfo info = Swizzled(Plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4), 0, 0, 0, GL_ONE);
        info.srgbFormat = GL_SRGB8_ALPHA8;
        return info;
    }
    case D3DFMT_A8B8G8R8:
    {
        SFormatInfo info = Plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4);
        info.srgbFormat = GL_SRGB8_ALPHA8;
        return info;
    }
    case D3DFMT_R5G6B5:
        return Plain(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2);
    case D3DFMT_A1R5G5B5:
        // With GL_BGRA the _REV type puts blue in the low bits and alpha in the top bit, which is
        // the layout of the 16-bit Direct3D word, so no conversion is needed.
        return Plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2);
    case D3DFMT_X1R5G5B5:
        return Swizzled(Plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2), 0, 0, 0, GL_ONE);
    case D3DFMT_A4R4G4B4:
        return Plain(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2);
    case D3DFMT_A2R10G10B10:
        return Plain(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4);
    case D3DFMT_A8:
        return Swizzled(Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1), GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
    case D3DFMT_L8:
        return Swizzled(Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1), GL_RED, GL_RED, GL_RED, GL_ONE);
    case D3DFMT_A8L8:
        // Luminance is the low byte and arrives as red; alpha is the high byte and arrives as
        // green.
        return Swizzled(Plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2), GL_RED, GL_RED, GL_RED, GL_GREEN);
    case D3DFMT_V8U8:
        // Channels the format lacks read as 1 in Direct3D 9, where GL would give 0 for blue; the
        // other one- and two-channel colour formats below follow the same rule.
        return Swizzled(Plain(GL_RG8_SNORM, GL_RG, GL_BYTE, 2), 0, 0, GL_ONE, GL_ONE);
    case D3DFMT_G16R16:
        return Swizzled(Plain(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4), 0, 0, GL_ONE, GL_ONE);
    case D3DFMT_A16B16G16R16:
        return Plain(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8);
    case D3DFMT_R16F:
        return Swizzled(Plain(GL_R16F, GL_RED, GL_HALF_FLOAT, 2), 0, GL_ONE, GL_ONE, GL_ONE);
    case D3DFMT_G16R16F:
        return Swizzled(Plain(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4), 0, 0, GL_ONE, GL_ONE);
    case D3DFMT_A16B16G16R16F:
        return Plain(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8);
    case D3DFMT_R32F:
        return Swizzled(Plain(GL_R32F, GL_RED, GL_FLOAT, 4), 0, GL_ONE, GL_ONE, GL_ONE);
    case D3DFMT_G32R32F:
        return Swizzled(Plain(GL_RG32F, GL_RG, GL_FLOAT, 8), 0, 0, GL_ONE, GL_ONE);
    case D3DFMT_A32B32G32R32F:
        return Plain(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16);
    case D3DFMT_DXT1:
        return Block(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8);
    // DXT2 and DXT4 differ from DXT3 and DXT5 only in holding premultiplied colour; the block
    // layout is the same, so they share a GL format.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        return Block(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 16);
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return Block(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16);
    // All five share one packed 24+8 layout, so D24X8 and the sampled depth formats report a
    // stencil part too.
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_DF24:
    case D3DFMT_INTZ:
    case D3DFMT_RAWZ:
        return Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true);
    case D3DFMT_D16:
    case D3DFMT_DF16:
        return Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false);
    case D3DFMT_D32:
        return Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false);
    default:
        // Listed codes such as D3DFMT_R8G8B8 and D3DFMT_INDEX16 also end here.
        return SFormatInfo();
    }
}

uint32_t FormatPitch(const SFormatInfo& info, uint32_t width)
{
    // A compressed row is a row of 4x4 blocks, rounded up: DXT1 at width 10 has (10 + 3) / 4 = 3
    // blocks, 24 bytes. The minimum of one block matters only for width 0.
    if (info.blockBytes)
        return std::max(1u, (width + 3) / 4) * info.blockBytes;
    // Rows are packed without padding: R5G6B5 at width 3 takes 6 bytes, not a multiple of 4.
    return width * info.bytesPerPixel;
}

uint32_t FormatLevelBytes(const SFormatInfo& info, uint32_t width, uint32_t height)
{
    // Height is counted in block rows as well: DXT5 at 10x6 is 48 bytes a row times 2 rows, 96
    // bytes, and a 1x1 level still takes a whole block.
    if (info.blockBytes)
        return FormatPitch(info, width) * std::max(1u, (height + 3) / 4);
    return FormatPitch(info, width) * height;
}
} // namespace NPlatform
