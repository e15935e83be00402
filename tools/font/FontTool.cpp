/*
 * Turns a built-in table of stroke patterns into a small bitmap font and serialises it in two
 * layouts. BuildSampleFont draws the patterns into an atlas, packs it as DDS and fills the glyph
 * records and code table of an SFontDescription. BuildFontFile and BuildEngineFontFile turn such a
 * description into bytes, and the two Write functions rebuild the sample font and store those
 * bytes below a data folder. The first layout embeds the atlas, while the second leaves it to a
 * .dds file of the same name.
 */
#include "FontTool.h"

#include "Graphics/TextureImage.h"
#include "platform/Render/RenderTypes.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace NFontTool
{
namespace
{
// The type of value fixes how many bytes go out, so the casts at the call sites are part of the
// file layout. Bytes are copied in the host's order, so little-endian files rely on a
// little-endian host.
template <class T> void Append(std::vector<uint8_t>& bytes, T value)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Rows top to bottom, five columns each ('#' lit).
struct SStrokes
{
    char code;
    // Each string must hold five characters: SampleGlyphTexel indexes rows[y][x] for x up to 4
    // without looking at the length.
    const char* rows[7];
};

// clang-format off
const SStrokes kStrokes[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
};
// clang-format on

const SStrokes* FindStrokes(char code)
{
    // Lower case is folded to the capital before the search, so 'g' finds the strokes of 'G'.
    if (code >= 'a' && code <= 'z')
        code = char(code - 'a' + 'A');
    for (const SStrokes& strokes : kStrokes)
        if (strokes.code == code)
            return &strokes;
    // The space ends up here as well; SampleGlyphTexel treats null as a glyph with nothing lit.
    return nullptr;
}

constexpr uint16_t kFirstCode = 32;
// The last code is inclusive, so the table has 127 - 32 + 1 = 96 entries.
constexpr uint16_t kLastCode = 127;
} // namespace

std::vector<uint8_t> BuildFontFile(const SFontDescription& font)
{
    std::vector<uint8_t> bytes;
    // The atlas length goes first because no later field tells where the image ends.
    Append(bytes, uint32_t(font.dds.size()));
    bytes.insert(bytes.end(), font.dds.begin(), font.dds.end());
    Append(bytes, font.lineGap);
    Append(bytes, font.tracking);
    Append(bytes, font.lineHeight);
    Append(bytes, font.firstCode);
    // Both counts are stored in 16 bits ahead of their arrays, so neither list may exceed 65535
    // entries.
    Append(bytes, uint16_t(font.glyphs.size()));
    Append(bytes, uint16_t(font.indices.size()));
    for (const NGraphicsEngine::SGlyph& glyph : font.glyphs)
    {
        Append(bytes, glyph.u0);
        Append(bytes, glyph.v0);
        Append(bytes, glyph.u1);
        Append(bytes, glyph.v1);
        Append(bytes, glyph.width);
        Append(bytes, glyph.height);
        Append(bytes, glyph.verticalOffset);
    }
    for (const int16_t index : font.indices)
        Append(bytes, index);
    return bytes;
}

// Strokes cover 5 x 7 texels of an 8 x 8 cell, and the bounds are tested before the row is
// indexed. For 'A' the top row is " ### ", so (0, 0) is dark and (1, 0) is lit.
bool SampleGlyphTexel(char code, uint32_t x, uint32_t y)
{
    const SStrokes* strokes = FindStrokes(code);
    return strokes && x < 5 && y < 7 && strokes->rows[y][x] == '#';
}

SFontDescription BuildSampleFont()
{
    SFontDescription font;
    font.lineGap = kSampleLineGap;
    font.lineHeight = kSampleLineHeight;
    font.firstCode = kFirstCode;
    font.indices.assign(kLastCode - kFirstCode + 1, -1);
    // B, G, R, A per texel: white, transparent where unlit.
    std::vector<uint8_t> texels(size_t(kSampleAtlasWidth) * kSampleAtlasHeight * 4, 0);
    // 128 / 8 gives 16 columns, and 64 / 8 gives 8 rows. The atlas therefore has room for 128
    // cells, and the stroke table plus the space must stay within that.
    const uint32_t columns = kSampleAtlasWidth / kSampleCell;
    // Cell 0 is the space: a glyph with its advance and no lit texel.
    std::vector<char> cellCodes{' '};
    for (const SStrokes& strokes : kStrokes)
        cellCodes.push_back(strokes.code);
    for (size_t cell = 0; cell < cellCodes.size(); ++cell)
    {
        // Cell 17 holds 'G' and lands in column 1 of row 1, so cx and cy are both 8. Its u0 is 8 /
        // 128 = 0.0625 and its v0 is 8 / 64 = 0.125.
        const uint32_t cx = uint32_t(cell % columns) * kSampleCell;
        const uint32_t cy = uint32_t(cell / columns) * kSampleCell;
        for (uint32_t y = 0; y < kSampleCell; ++y)
            for (uint32_t x = 0; x < kSampleCell; ++x)
            {
                uint8_t* texel = &texels[((cy + y) * kSampleAtlasWidth + cx + x) * 4];
                // Unlit texels are white too, so filtering across a stroke's edge fades the alpha
                // without darkening the colour.
                std::memset(texel, 255, 3);
                texel[3] = SampleGlyphTexel(cellCodes[cell], x, y) ? 255 : 0;
            }
        NGraphicsEngine::SGlyph glyph;
        glyph.u0 = float(cx) / float(kSampleAtlasWidth);
        glyph.v0 = float(cy) / float(kSampleAtlasHeight);
        // The rectangle is 6 texels wide: five stroke columns and a blank one that separates
        // neighbours. The last two columns of the cell stay outside it.
        glyph.u1 = float(cx + kSampleGlyphWidth) / float(kSampleAtlasWidth);
        glyph.v1 = float(cy + kSampleGlyphHeight) / float(kSampleAtlasHeight);
        glyph.width = kSampleGlyphWidth;
        glyph.height = kSampleGlyphHeight;
        // Taken before the push, so it is the position the new glyph gets, which equals the cell
        // number.
        const auto index = int16_t(font.glyphs.size());
        font.glyphs.push_back(glyph);
        const char code = cellCodes[cell];
        font.indices[size_t(code - kFirstCode)] = index;
        // Both cases point at one glyph record: 'A' fills entry 33 and 'a' entry 65 with the same
        // index.
        if (code >= 'A' && code <= 'Z')
            font.indices[size_t(code - 'A' + 'a' - kFirstCode)] = index;
    }
    font.dds = NGraphicsEngine::WriteDds(
        {kSampleAtlasWidth, kSampleAtlasHeight, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {texels.data()});
    return font;
}

// Atlas coordinates are turned back into texels here, so the width and height must be those the
// glyphs' u and v were divided by. The cell size written comes from the sample constants, and
// lineGap is not written.
std::vector<uint8_t> BuildEngineFontFile(const SFontDescription& font, uint32_t atlasWidth,
                                         uint32_t atlasHeight)
{
    std::vector<uint8_t> bytes;
    Append(bytes, uint32_t(5));
    for (const float parameter : {float(kSampleGlyphWidth), float(kSampleGlyphHeight), float(font.lineHeight),
                                  font.tracking})
        Append(bytes, parameter);
    const auto codes = uint16_t(font.indices.size());
    Append(bytes, codes);
    // An entry of -1 becomes 0xFFFF, the same value as the closing entry, which the count before
    // the table leaves out.
    for (const int16_t index : font.indices)
        Append(bytes, uint16_t(index));
    Append(bytes, uint16_t(0xFFFF)); // the table's closing entry
    // The count's high part counts in steps of 64.
    const auto count = uint32_t(font.glyphs.size());
    // A count of 130 is split into 2 and 2, since 2 * 64 + 2 = 130; the sample's 47 glyphs give 47
    // and 0.
    Append(bytes, uint16_t(count & 0x3F));
    Append(bytes, uint16_t(count >> 6));
    for (const NGraphicsEngine::SGlyph& glyph : font.glyphs)
    {
        const auto left = int16_t(glyph.u0 * float(atlasWidth));
        const auto top = int16_t(glyph.v0 * float(atlasHeight));
        for (const int16_t value : {left, top, int16_t(glyph.u1 * float(atlasWidth)),
                                    int16_t(glyph.v1 * float(atlasHeight)), int16_t(0), int16_t(0),
                                    int16_t(glyph.width), int16_t(glyph.height)})
            Append(bytes, value);
        Append(bytes, int16_t(glyph.width + 1)); // advance
        Append(bytes, uint8_t(font.firstCode));
        Append(bytes, uint8_t(0));
        // These last bytes bring the record to 24: 16 for the rectangle and placement, 2 for the
        // advance and 6 single bytes.
        Append(bytes, uint8_t(0));
        for (int pad = 0; pad < 3; ++pad)
            Append(bytes, uint8_t(0));
    }
    return bytes;
}

bool WriteSampleEngineFont(const std::string& folder, const std::string& name, std::string& error)
{
    const std::filesystem::path base = std::filesystem::path(folder) / "Textures" / name;
    std::error_code code;
    // With an error code the call does not throw. A folder that could not be made shows up below,
    // when the file fails to open.
    std::filesystem::create_directories(base.parent_path(), code);
    const SFontDescription font = BuildSampleFont();
    const std::vector<uint8_t> glyphs = BuildEngineFontFile(font, kSampleAtlasWidth, kSampleAtlasHeight);
    for (const auto& [extension, bytes] : {std::make_pair(".abc", &glyphs), std::make_pair(".dds", &font.dds)})
    {
        std::filesystem::path path = base;
        // Appending keeps a dot inside the name, where replace_extension would cut it: "ui.small"
        // becomes "ui.small.abc".
        path += extension;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        // A failed open leaves the stream in a failed state, so this test covers the open as well
        // as the write. The .abc file comes first and stays on disk if the .dds fails.
        if (!out)
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

bool WriteSampleFont(const std::string& folder, const std::string& name, std::string& error)
{
    const std::filesystem::path path = std::filesystem::path(folder) / "gui" / "fonts" / (name + ".font");
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    const std::vector<uint8_t> bytes = BuildFontFile(BuildSampleFont());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace NFontTool
