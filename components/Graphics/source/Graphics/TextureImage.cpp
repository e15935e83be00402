/*
 * Turns texture file bytes into a CTextureImage and a set of levels back into DDS bytes. Decode
 * looks at the first four bytes: a DDS goes to ReadDds, which checks the header and records where
 * each level starts in the caller's buffer, and other data is decoded to B, G, R, A bytes and
 * halved level by level into m_owned. In both cases m_data plus m_offsets, indexed by face *
 * levels + level, is what GetLevel hands out. WriteDds uses the same format tables as the reader,
 * so both directions agree on the pixel-format fields.
 */
#include "Graphics/TextureImage.h"

#include "platform/Render/RenderDevice.h"
#include "platform/Render/RenderFormats.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cstring>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// Header fields and flags of the DDS file format.
constexpr uint32_t kDdsMagic = MakeFourCC('D', 'D', 'S', ' ');
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPixelFormat = 0x1000,
                   kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000, kFlagPitch = 0x8;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40,
                   kPfLuminance = 0x20000, kPfBumpDuDv = 0x80000;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;
// kCaps2AllFaces is six bits, 0x400 to 0x8000, one for each face of a cube.
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

// The uncompressed formats by their DDS pixel-format masks.
struct SMaskedFormat
{
    // Rows are told apart by the whole tuple: A8R8G8B8 and X8R8G8B8 share kind, bits and colour
    // masks, and only the alpha mask separates them.
    uint32_t format;
    uint32_t flags;
    uint32_t bits;
    uint32_t r, g, b, a;
};
// Searched both ways: the reader looks for a row with equal masks, the writer for a row with an
// equal format. A new row therefore adds the format to both.
constexpr SMaskedFormat kMaskedFormats[] = {
    {D3DFMT_A8R8G8B8, kPfRgb | kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, kPfRgb | kPfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_A2R10G10B10, kPfRgb | kPfAlphaPixels, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {D3DFMT_G16R16, kPfRgb, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_R5G6B5, kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, kPfRgb | kPfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, kPfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, kPfRgb | kPfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_A8L8, kPfLuminance | kPfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_L8, kPfLuminance, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8, kPfAlpha, 8, 0, 0, 0, 0xFF},
    {D3DFMT_V8U8, kPfBumpDuDv, 16, 0xFF, 0xFF00, 0, 0},
};
// Formats a DDS names by their code in the four-character field.
constexpr uint32_t kFourCCFormats[] = {
    D3DFMT_DXT1, D3DFMT_DXT2,    D3DFMT_DXT3,          D3DFMT_DXT4, D3DFMT_DXT5,    D3DFMT_A16B16G16R16,
    D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F};

// Assembles the value byte by byte, so neither the alignment of the buffer nor the byte order of
// the host matters.
uint32_t Le32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void PutLe32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

// pf points at the 32-byte pixel-format block: flags at 4, code at 8, bit count at 12, then the
// four masks at 16, 20, 24 and 28. WriteDds fills the same offsets.
uint32_t FormatFromPixelFormat(const uint8_t* pf)
{
    const uint32_t flags = Le32(pf + 4);
    if (flags & kPfFourCC)
    {
        const uint32_t code = Le32(pf + 8);
        for (uint32_t format : kFourCCFormats)
            if (format == code)
                return format;
        return D3DFMT_UNKNOWN;
    }
    const uint32_t bits = Le32(pf + 12);
    const uint32_t r = Le32(pf + 16), g = Le32(pf + 20), b = Le32(pf + 24);
    // The alpha mask counts only when the flags announce alpha. A 32-bit RGB file without the flag
    // but with a stray value at 28 still matches X8R8G8B8, whose row has 0 there.
    const uint32_t a = (flags & (kPfAlphaPixels | kPfAlpha)) ? Le32(pf + 28) : 0;
    // kPfAlphaPixels is left out of the kind and masked off the row's flags as well; the alpha
    // mask compared below covers it.
    const uint32_t kind = flags & (kPfRgb | kPfLuminance | kPfAlpha | kPfBumpDuDv);
    for (const SMaskedFormat& entry : kMaskedFormats)
        if ((entry.flags & ~kPfAlphaPixels) == kind && entry.bits == bits && entry.r == r && entry.g == g &&
            entry.b == b && entry.a == a)
            return entry.format;
    return D3DFMT_UNKNOWN;
}

// Returns false in every case, so a caller can set the reason and leave in one statement.
bool Refuse(std::string& error, std::string reason)
{
    error = std::move(reason);
    return false;
}

// Without the 32-bit wrap: a 16384 x 16384 float level is 4 GiB.
uint64_t LevelBytesWide(uint32_t format, uint32_t width, uint32_t height)
{
    const SFormatInfo info = GetFormatInfo(format);
    // Edges round up to whole 4 x 4 blocks: a 5 x 1 level takes 2 x 1 blocks.
    if (info.blockBytes)
        return uint64_t(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4) * info.blockBytes;
    return uint64_t(width) * height * info.bytesPerPixel;
}

bool IsBlockFormat(uint32_t format) { return GetFormatInfo(format).blockBytes != 0; }

// 2x2 box filter of B, G, R, A bytes; odd edges fold onto themselves.
std::vector<uint8_t> HalveBgra(const uint8_t* source, uint32_t width, uint32_t height)
{
    // An edge of 1 stays 1, so a 4 x 1 image goes on to 2 x 1 and then 1 x 1.
    const uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // The clamp matters for an edge of 1, where both samples become index 0 instead of
            // reading past the row. A width of 5 gives two columns, made from source columns 0 to
            // 3.
            const uint32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            const uint32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            for (uint32_t c = 0; c < 4; ++c)
            {
                const uint32_t sum =
                    source[(size_t(y0) * width + x0) * 4 + c] + source[(size_t(y0) * width + x1) * 4 + c] +
                    source[(size_t(y1) * width + x0) * 4 + c] + source[(size_t(y1) * width + x1) * 4 + c];
                // Adding 2 before the division rounds to nearest: samples 1, 1, 1, 0 sum to 3 and
                // give 1, where plain division would give 0.
                out[(size_t(y) * w + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
        }
    return out;
}
} // namespace

// Also serves as the test for a storable format: ReadDds asks for a 1 x 1 level and refuses the
// format on 0. Depth formats give 0 too.
uint32_t ImageLevelBytes(uint32_t format, uint32_t width, uint32_t height)
{
    const SFormatInfo info = GetFormatInfo(format);
    if (!info.internalFormat || info.depth)
        return 0;
    return FormatLevelBytes(info, width, height);
}

// Counts halvings of the longer edge down to 1: 256 x 64 has 9 levels, 5 x 5 has 3 (5, 2, 1).
uint32_t FullChainLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t edge = std::max(width, height); edge > 1; edge /= 2)
        ++levels;
    return levels;
}

const uint8_t* CTextureImage::GetLevel(uint32_t face, uint32_t level) const
{
    // m_data is set last by a successful load, so an empty or refused image answers null here
    // whatever the indices are.
    if (!m_data || face >= GetFaceCount() || level >= m_info.levels)
        return nullptr;
    return m_data + m_offsets[face * m_info.levels + level];
}

// The shorter edge stops at 1 while the longer one goes on: level 7 of 256 x 64 is 2 x 1.
uint32_t CTextureImage::GetLevelWidth(uint32_t level) const { return std::max(1u, m_info.width >> level); }
uint32_t CTextureImage::GetLevelHeight(uint32_t level) const { return std::max(1u, m_info.height >> level); }

uint32_t CTextureImage::GetLevelBytes(uint32_t level) const
{
    return ImageLevelBytes(m_info.format, GetLevelWidth(level), GetLevelHeight(level));
}

bool CTextureImage::ReadDds(const void* data, size_t size, std::string& error)
{
    *this = CTextureImage();
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The size test has to precede Le32, which reads four bytes unchecked; the later header reads
    // rely on it as well.
    if (!bytes || size < kDdsHeaderBytes || Le32(bytes) != kDdsMagic)
        return Refuse(error, "not a DDS image");
    const uint8_t* header = bytes + 4;
    if (Le32(header) != kHeaderSize || Le32(header + 72) != kPixelFormatSize)
        return Refuse(error, "wrong DDS header size");
    const uint32_t flags = Le32(header + 4);
    SImageInfo info;
    info.height = Le32(header + 8);
    info.width = Le32(header + 12);
    if (info.width == 0 || info.height == 0 || info.width > kMaxImageEdge || info.height > kMaxImageEdge)
        return Refuse(error, "DDS size " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                                 " outside 1..16384");
    const uint32_t mipCount = Le32(header + 24);
    // A missing mip flag or a count of 0 both mean the top level alone.
    info.levels = (flags & kFlagMipCount) && mipCount > 0 ? mipCount : 1;
    // Beyond a full chain the sizes would only repeat 1 x 1, so a larger count is refused rather
    // than cut down.
    if (info.levels > FullChainLevels(info.width, info.height))
        return Refuse(error, std::to_string(info.levels) + " levels for " + std::to_string(info.width) +
                                 " x " + std::to_string(info.height));
    info.format = FormatFromPixelFormat(header + 72);
    if (info.format == D3DFMT_UNKNOWN || ImageLevelBytes(info.format, 1, 1) == 0)
        return Refuse(error, "unknown DDS pixel format");
    const uint32_t caps2 = Le32(header + 108);
    if (caps2 & kCaps2Volume)
        return Refuse(error, "volume textures are not read");
    if (caps2 & kCaps2Cube)
    {
        // The offsets below assume six faces in a row; a partial cube would put later faces at the
        // wrong place.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return Refuse(error, "cube map without all six faces");
        if (info.width != info.height)
            return Refuse(error, "cube map faces not square");
        info.cube = true;
    }
    // Must be set before the loop, because GetFaceCount, GetLevelWidth and GetLevelHeight read
    // m_info.
    m_info = info;
    size_t offset = kDdsHeaderBytes;
    for (uint32_t face = 0; face < GetFaceCount(); ++face)
        for (uint32_t level = 0; level < info.levels; ++level)
        {
            const uint64_t levelBytes =
                LevelBytesWide(info.format, GetLevelWidth(level), GetLevelHeight(level));
            // size - offset cannot wrap: size is at least the 128 header bytes offset starts from,
            // and offset grows only by amounts that passed this test.
            if (levelBytes > size - offset)
            {
                *this = CTextureImage();
                return Refuse(error, "DDS image cut short in face " + std::to_string(face) + " level " +
                                         std::to_string(level));
            }
            m_offsets.push_back(offset);
            offset += size_t(levelBytes);
        }
    m_data = bytes;
    return true;
}

bool CTextureImage::Decode(const void* data, size_t size, uint32_t maxLevels, std::string& error)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= 4 && bytes && Le32(bytes) == kDdsMagic)
    {
        // Data that starts with the DDS magic is not offered to the other decoder when ReadDds
        // refuses it, so the caller gets the DDS reason.
        if (!ReadDds(data, size, error))
            return false;
        if (maxLevels > 0 && maxLevels < m_info.levels)
        {
            // Keep the offsets of the first maxLevels of every face.
            std::vector<size_t> kept;
            // The old level count is still the stride here, so m_info.levels changes only
            // afterwards. A cube of 9 levels cut to 3 keeps entries 0, 1, 2, then 9, 10, 11 and so
            // on; the level bytes stay where they are.
            for (uint32_t face = 0; face < GetFaceCount(); ++face)
                for (uint32_t level = 0; level < maxLevels; ++level)
                    kept.push_back(m_offsets[face * m_info.levels + level]);
            m_offsets = std::move(kept);
            m_info.levels = maxLevels;
        }
        return true;
    }
    *this = CTextureImage();
    std::vector<uint8_t> level;
    uint32_t width = 0, height = 0;
    if (!DecodeImageBgra(data, size, level, width, height))
        return Refuse(error, "not an image file");
    if (width > kMaxImageEdge || height > kMaxImageEdge)
        return Refuse(error, "image larger than 16384");
    m_info = {width, height, FullChainLevels(width, height), D3DFMT_A8R8G8B8, false};
    if (maxLevels > 0)
        m_info.levels = std::min(maxLevels, m_info.levels);
    // Offsets are stored instead of pointers because m_owned may move each time it grows; m_data
    // is taken once it is complete.
    for (uint32_t i = 0; i < m_info.levels; ++i)
    {
        m_offsets.push_back(m_owned.size());
        m_owned.insert(m_owned.end(), level.begin(), level.end());
        if (i + 1 < m_info.levels)
            level = HalveBgra(level.data(), GetLevelWidth(i), GetLevelHeight(i));
    }
    m_data = m_owned.data();
    return true;
}

// The header is built in a zeroed block, so fields not written here stay 0. Each source pointer
// must cover the full size of its level, as only null is checked.
std::vector<uint8_t> WriteDds(const SImageInfo& info, const std::vector<const uint8_t*>& levels)
{
    const uint32_t faces = info.cube ? 6 : 1;
    if (info.width == 0 || info.height == 0 || info.levels == 0 ||
        levels.size() != size_t(faces) * info.levels)
        return {};
    std::vector<uint8_t> out(kDdsHeaderBytes, 0);
    uint8_t* header = out.data() + 4;
    PutLe32(out.data(), kDdsMagic);
    PutLe32(header, kHeaderSize);
    const bool blocks = IsBlockFormat(info.format);
    PutLe32(header + 4, kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat | kFlagMipCount |
                            (blocks ? kFlagLinearSize : kFlagPitch));
    PutLe32(header + 8, info.height);
    PutLe32(header + 12, info.width);
    const SFormatInfo formatInfo = GetFormatInfo(info.format);
    // One field with two meanings, told apart by the flag set above: the byte size of the top
    // level for block formats, the bytes of one row for the others.
    PutLe32(header + 16, blocks ? ImageLevelBytes(info.format, info.width, info.height)
                                : FormatPitch(formatInfo, info.width));
    PutLe32(header + 24, info.levels);
    uint8_t* pf = header + 72;
    PutLe32(pf, kPixelFormatSize);
    bool known = false;
    for (uint32_t format : kFourCCFormats)
        if (format == info.format)
        {
            PutLe32(pf + 4, kPfFourCC);
            PutLe32(pf + 8, format);
            known = true;
        }
    for (const SMaskedFormat& entry : kMaskedFormats)
        if (!known && entry.format == info.format)
        {
            // Seven consecutive fields from pf + 4; the 0 is the four-character code, unused for
            // masked formats.
            const uint32_t values[] = {entry.flags, 0, entry.bits, entry.r, entry.g, entry.b, entry.a};
            for (int i = 0; i < 7; ++i)
                PutLe32(pf + 4 + 4 * i, values[i]);
            known = true;
        }
    if (!known)
        return {};
    const bool complex = info.cube || info.levels > 1;
    // A cube counts as complex even with a single level; a plain texture does only when it has mip
    // levels.
    PutLe32(header + 104, kCapsTexture | (complex ? kCapsComplex : 0) | (info.levels > 1 ? kCapsMipmap : 0));
    PutLe32(header + 108, info.cube ? kCaps2Cube | kCaps2AllFaces : 0);
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < info.levels; ++level)
        {
            const uint8_t* source = levels[face * info.levels + level];
            const uint32_t bytes = ImageLevelBytes(info.format, std::max(1u, info.width >> level),
                                                   std::max(1u, info.height >> level));
            if (!source)
                return {};
            out.insert(out.end(), source, source + bytes);
        }
    return out;
}
} // namespace NGraphicsEngine
