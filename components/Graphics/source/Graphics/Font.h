#pragma once
// Bitmap fonts: one texture holding every glyph image, the glyph rectangles,
// a table from character codes to glyphs and the line metrics of the text
// layout. Fonts are shared; the graphics engine's font table finds them by
// name.
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
class ITextureBase;
struct SFontTable;

// 20 bytes in memory and in the file.
struct SGlyph
{
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
    uint8_t width = 0;
    uint8_t height = 0;
    uint16_t verticalOffset = 0; // from the line's top down to the glyph's top
};
static_assert(sizeof(SGlyph) == 20, "glyph records are 20 bytes");

class CFont : public IResource
{
public:
    CFont() = default;
    ~CFont() override;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Fills an empty font from the ".font" layout. A file cut short, or one
    // whose counts the bytes left cannot hold, is refused with a diagnostic
    // and leaves the font empty.
    static bool Read(const char* name, CFont& font, NLibrary::CStream& stream);
    // Profiler scope "CFont::CreateResource": the bytes of a streamed font
    // file entered into the graphics engine's font table.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    // The glyph of a character code; the empty glyph for a code outside the
    // range, a negative index or one past the glyph count.
    const SGlyph& GetGlyph(int32_t code) const;

    float lineGap = 0.0f;
    float tracking = 0.0f;
    uint16_t lineHeight = 0;
    uint16_t firstCode = 0;
    uint16_t glyphCount = 0;
    uint16_t characterRange = 0;
    std::vector<SGlyph> glyphs;
    std::vector<int16_t> indices;
    std::shared_ptr<ITextureBase> texture;
};

using FontPtr = std::shared_ptr<CFont>;

// The table key of a font name: lookup3 (seed 0) of the lower-cased file
// part without folder and extension.
uint32_t GetFontKey(const std::string& name);
// The font in the table, or the one read from "gui\fonts\" + name + ".font"
// ("Font: %s not found\n" and null when the file cannot be opened).
FontPtr LoadFont(SFontTable& table, const std::string& name);
// The font in the table, or the one read from the stream; null when the
// stream holds no valid font.
FontPtr LoadFontFromStream(NLibrary::CStream& stream, const std::string& name, SFontTable& table);
// Makes CFont the class of the ".font" resources.
void DeclareFontResources();
} // namespace NGraphicsEngine
