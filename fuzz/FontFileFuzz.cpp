// Bitmap font files, and texts laid out in them: a font that reads holds as
// many glyph records and index entries as its counts say, every code finds a
// glyph or the empty one, and decoding and layout stay inside the text.
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/Font.h"
#include "Graphics/TextGeometry.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    NGraphicsEngine::CFont font;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz");
    if (NGraphicsEngine::CFont::Read("fuzz", font, stream))
    {
        FUZZ_CHECK(font.glyphs.size() == font.glyphCount);
        FUZZ_CHECK(font.indices.size() == font.characterRange);
        FUZZ_CHECK(stream.Tell() <= int64_t(size));
        for (int32_t code = int32_t(font.firstCode) - 1;
             code <= int32_t(font.firstCode) + font.characterRange; ++code)
            (void)font.GetGlyph(code);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<int32_t> codes = NGraphicsEngine::DecodeTextCodes(text);
    FUZZ_CHECK(codes.size() <= size);
    NGraphicsEngine::STextRequest request;
    request.boxMode = 1;
    request.wrap = true;
    request.boxWidth = 40.0f;
    const NGraphicsEngine::STextLayout layout = NGraphicsEngine::LayoutText(codes, font, request);
    size_t glyphs = 0;
    for (const NGraphicsEngine::STextLine& line : layout.lines)
        for (const int32_t code : line.codes)
            glyphs += code != ' ' ? 1 : 0;
    FUZZ_CHECK(glyphs <= layout.glyphs);
    return 0;
}
