/*
 * Parses a little-endian font image held in memory into four float parameters, a character table
 * and glyph records. Read checks both table sizes against the buffer before it stores anything, so
 * a rejected image leaves a default font. Its opening reset also drops the texture, so SetTexture
 * has to follow Read.
 */
#include "Game/Gui/GuiFont.h"

#include <cstring>

namespace
{
uint16_t FontU16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
uint32_t FontU32(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24; }
} // namespace

bool CGuiFont::Read(const uint8_t* data, size_t size)
{
    *this = CGuiFont();
    if (!data || size < kHeaderSize || FontU32(data) != kVersion)
        return false;
    const size_t characters = size_t(FontU16(data + 20));
    // The table holds one entry more than the count, then the two halves of
    // the glyph count.
    const size_t countAt = kHeaderSize + 2 * (characters + 1);
    if (size < countAt + 4)
        return false;
    const uint32_t glyphs = uint32_t(FontU16(data + countAt)) | uint32_t(FontU16(data + countAt + 2)) << 6;
    const size_t glyphsAt = countAt + 4;
    // The check above keeps this subtraction from wrapping, and dividing the remaining bytes
    // avoids a product that could overflow.
    if ((size - glyphsAt) / kGlyphFileSize < glyphs)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        // Copying the bits turns them into a float without breaking the aliasing rules.
        const uint32_t bits = FontU32(data + 4 + 4 * i);
        std::memcpy(&m_parameters[i], &bits, sizeof(float));
    }
    m_characterCount = uint16_t(characters);
    m_characters.resize(characters + 1);
    for (size_t i = 0; i <= characters; ++i)
        m_characters[i] = FontU16(data + kHeaderSize + 2 * i);
    m_glyphs.resize(glyphs);
    for (uint32_t g = 0; g < glyphs; ++g)
    {
        const uint8_t* in = data + glyphsAt + size_t(g) * kGlyphFileSize;
        SGlyph& glyph = m_glyphs[g];
        for (int i = 0; i < 8; ++i)
            glyph.values[i] = int16_t(FontU16(in + 2 * i));
        glyph.extra = int16_t(FontU16(in + 16));
        glyph.bytes[0] = in[18];
        glyph.bytes[1] = in[20];
    }
    m_loaded = 1;
    return true;
}
