// The glyph geometry of a 1,000-character paragraph (decoding, layout in a
// wrapping box, clipping and the quads) against decoding the same text
// alone, in the same run. No device: the vertex buffer is a record without
// a GPU buffer, so the figure is the CPU's work.
#include "../BenchRatio.h"
#include "Graphics/Font.h"
#include "Graphics/FontTable.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/TextGeometry.h"

#include <memory>
#include <string>

using namespace NGraphicsEngine;

namespace
{
std::string Paragraph()
{
    const std::string words[] = {"the ",   "deer ", "crossed ", "{A}",
                                 "ridge ", "at ",   "dawn, ",   "\xC3\xA9t\xC3\xA9 "};
    std::string text;
    for (size_t i = 0; text.size() < 1000; ++i)
        text += words[i % 8];
    return text.substr(0, 1000);
}

std::shared_ptr<CFont> EightWideFont()
{
    auto font = std::make_shared<CFont>();
    font->lineHeight = 10;
    font->firstCode = 32;
    font->indices.assign(224, 0);
    SGlyph glyph;
    glyph.width = 8;
    glyph.height = 10;
    glyph.u1 = 0.1f;
    glyph.v1 = 0.1f;
    font->glyphs.push_back(glyph);
    font->glyphCount = 1;
    font->characterRange = 224;
    return font;
}

void BuildParagraph(benchmark::State& state)
{
    const std::shared_ptr<CFont> font = EightWideFont();
    SFontTable table;
    table.fonts.push_back({GetFontKey("bench"), font});
    STextRequest request;
    request.text = Paragraph();
    request.fontName = "bench";
    request.boxMode = 1;
    request.wrap = true;
    request.boxWidth = 400.0f;
    request.boxHeight = 300.0f;
    CRenderBlock3DText target;
    for (auto _ : state)
    {
        BuildTextGeometry(target, request, table);
        benchmark::DoNotOptimize(target.glyphCount);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(request.text.size()));
}

void DecodeParagraphReference(benchmark::State& state)
{
    const std::string text = Paragraph();
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTextCodes(text));
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
} // namespace

BENCHMARK(BuildParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeParagraphReference)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BuildParagraph", "DecodeParagraphReference"}});
}
