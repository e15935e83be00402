#pragma once
#include "Graphics/Font.h"

#include <cstdint>
#include <string>
#include <vector>

// Bitmap font files: a DDS file image of the atlas, the line metrics, the
// glyph records and the table from character codes to glyphs.
namespace NFontTool
{
struct SFontDescription
{
    std::vector<uint8_t> dds; // the atlas as a DDS file image
    float lineGap = 0.0f;
    float tracking = 0.0f;
    uint16_t lineHeight = 0;
    uint16_t firstCode = 0;
    std::vector<NGraphicsEngine::SGlyph> glyphs;
    std::vector<int16_t> indices; // per code from firstCode; -1 for none
};

// The file image, little-endian.
std::vector<uint8_t> BuildFontFile(const SFontDescription& font);

// The sample font's cell and glyph sizes in texels.
constexpr uint32_t kSampleCell = 8;
constexpr uint8_t kSampleGlyphWidth = 6;
constexpr uint8_t kSampleGlyphHeight = 8;
constexpr uint32_t kSampleAtlasWidth = 128;
constexpr uint32_t kSampleAtlasHeight = 64;
constexpr uint16_t kSampleLineHeight = 8;
constexpr float kSampleLineGap = 2.0f;

// Space, digits, capitals (lower case shares them) and a little punctuation
// in 5 x 7 strokes, white on transparent, codes 32 to 127.
SFontDescription BuildSampleFont();
// Whether the sample glyph of the code lights the texel (x, y) of its cell.
bool SampleGlyphTexel(char code, uint32_t x, uint32_t y);

// The engine windows' glyph file (".abc", version 5) of a font: four
// parameters (cell width, cell height, line height, letter spacing in
// texels), the table from codes (from the first) to glyphs with one entry
// more than the codes, and per glyph its atlas rectangle and placement in
// texels (left, top, right, bottom, x offset, y offset, width, height), its
// advance, and two bytes (first-code row, unused).
std::vector<uint8_t> BuildEngineFontFile(const SFontDescription& font, uint32_t atlasWidth,
                                         uint32_t atlasHeight);
// Writes "Textures\<name>.abc" and its atlas "Textures\<name>.dds" of the
// sample font under the data folder; false with a message in error.
bool WriteSampleEngineFont(const std::string& folder, const std::string& name, std::string& error);

// Writes the sample font as "gui\fonts\<name>.font" under the data folder;
// false with a message in error.
bool WriteSampleFont(const std::string& folder, const std::string& name, std::string& error);
} // namespace NFontTool
