// Bitmap fonts, the text layout that uses them and the two kinds their
// owners fill: glyph batches on the screen and the hand-held display.
#include "Base/Stream.h"
#include "FontTool.h"
#include "GameSystem/Text/Locator.h"
#include "Graphics/Font.h"
#include "Graphics/FontTable.h"
#include "Graphics/GuiPass.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/RenderBlockFont.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockTervokMateDisplay.h"
#include "Graphics/TextGeometry.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace NGraphicsEngine;

namespace NFontTextTest
{
// Glyphs 10 wide and 8 tall for A, B and the space, each over its own
// tenth of the texture.
std::shared_ptr<CFont> MakeTenWideFont()
{
    auto font = std::make_shared<CFont>();
    font->lineHeight = 8;
    font->lineGap = 2.0f;
    font->firstCode = 32;
    // One entry for each code from 32 to 127; -1 marks a code that has no glyph.
    font->indices.assign(96, -1);
    for (const char code : {' ', 'A', 'B'})
    {
        SGlyph glyph;
        // The glyph count before the push picks the tenth: the space gets 0 to 0.1, A 0.1 to 0.2
        // and B 0.2 to 0.3.
        glyph.u0 = float(font->glyphs.size()) * 0.1f;
        glyph.u1 = glyph.u0 + 0.1f;
        glyph.v1 = 1.0f;
        glyph.width = 10;
        glyph.height = 8;
        // Taken before push_back, so the size is the position this glyph is about to get. Swapping
        // the two lines would point every code one glyph too far.
        font->indices[size_t(code - 32)] = int16_t(font->glyphs.size());
        font->glyphs.push_back(glyph);
    }
    font->glyphCount = uint16_t(font->glyphs.size());
    font->characterRange = uint16_t(font->indices.size());
    return font;
}

// Gives one code per char with no decoding, so it suits plain ASCII. Where char is signed, a byte
// from 0x80 up would come out negative.
std::vector<int32_t> Codes(const std::string& text) { return std::vector<int32_t>(text.begin(), text.end()); }

// Matches the exact triangle count, so a draw of any other size is left out of the result.
uint32_t CountTriangleListDraws(const std::vector<NPlatform::SDeviceCall>& calls, uint32_t triangles)
{
    return uint32_t(std::count_if(calls.begin(), calls.end(), [&](const NPlatform::SDeviceCall& call) {
        return call.call == NPlatform::EDeviceCall::Draw && call.a == NPlatform::D3DPT_TRIANGLELIST &&
               call.b == triangles;
    }));
}

// Counts the unlocks the block's own unlock step makes.
class CCountingFontBlock : public CRenderBlockFont
{
public:
    // Passes the call on, so the buffer is really unlocked. It is seen only if the base class
    // reaches its unlock step through the virtual call.
    void UnlockVertexBuffer() override
    {
        ++unlocks;
        CRenderBlockFont::UnlockVertexBuffer();
    }
    int unlocks = 0;
};
} // namespace NFontTextTest

using namespace NFontTextTest;

// ---------------------------------------------------------------- layout

TEST(TextLayoutTest, LinesFollowSpacesLineEndsAndTheBox)
{
    const std::shared_ptr<CFont> font = MakeTenWideFont();
    struct SCase
    {
        const char* text;
        bool box;
        float boxWidth;
        // Expected advance of each line, parallel to lines. It can exceed ten per listed code,
        // because a space dropped at a wrap still counts here.
        std::vector<float> widths;
        std::vector<std::string> lines;
    };
    // With every glyph 10 wide, "A B" needs 30 and so wraps in a box of 25. In the last case the
    // second line starts with the space's 10 and has room for one A, reaching 20; another would
    // make 30. The remaining four A's then go two to a line.
    const SCase cases[] = {
        // The space advances too.
        {"A B", false, 0, {30}, {"A B"}},
        // The space's advance before B stays in the second line.
        {"A B", true, 25, {10, 20}, {"A", "B"}},
        // A run of line ends ends the line once.
        {"A\r\nB", false, 0, {10, 10}, {"A", "B"}},
        {"A\n\nB", false, 0, {10, 10}, {"A", "B"}},
        // A trailing line end leaves an empty last line.
        {"A\r\n", false, 0, {10, 0}, {"A", ""}},
        // A word wider than the box breaks at the box edge.
        {"AAAAA", true, 25, {20, 20, 10}, {"AA", "AA", "A"}},
        {"B AAAAA", true, 25, {10, 20, 20, 20}, {"B", "A", "AA", "AA"}},
    };
    for (const SCase& c : cases)
    {
        STextRequest request;
        // The box and wrapping are separate settings. With boxMode alone, as in the geometry test
        // further down, the text stays on one line and is cut at the edge.
        request.boxMode = c.box ? 1 : 0;
        request.wrap = c.box;
        request.boxWidth = c.boxWidth;
        const STextLayout layout = LayoutText(Codes(c.text), *font, request);
        // Has to be fatal: the loop below indexes layout.lines by the expected count.
        ASSERT_EQ(layout.lines.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i)
        {
            EXPECT_FLOAT_EQ(layout.lines[i].width, c.widths[i]) << c.text << " line " << i;
            EXPECT_EQ(layout.lines[i].codes, Codes(c.lines[i])) << c.text << " line " << i;
        }
    }
    // Text of nothing but spaces gives no line at all, unlike a trailing line end, which keeps an
    // empty one.
    STextRequest plain;
    EXPECT_TRUE(LayoutText(Codes("   "), *font, plain).lines.empty());
    EXPECT_TRUE(LayoutText({}, *font, plain).lines.empty());
}

TEST(TextLayoutTest, DecodingTranslatesEscapesAndStaysInsideTheText)
{
    CLocator locator;
    // DecodeTextCodes takes no locator argument, so the icon names have to reach it through the
    // global instance. The icon is stored as "Star" and asked for as {star}, so case does not
    // matter.
    CLocator::SetInstance(&locator);
    locator.ReadButtonIcons("\"Star\",9733\n");
    struct SCase
    {
        std::string text;
        std::vector<int32_t> codes;
    };
    // A name of one character in braces stands for that character. The UTF-8 pair C3 A9 gives 3 *
    // 64 + 0x29 = 0xE9. In the cut sequence E2 82, E2 comes out alone and decoding goes on at 82,
    // which comes out alone too. The literal in the last case is split because the hex escape
    // would otherwise take the A as another digit.
    const SCase cases[] = {
        {"{A}b", {'A', 'b'}},
        {"{star}", {9733}},
        // Unknown names and unclosed escapes print the brace and go on.
        {"{zz}x", {'{', 'z', 'z', '}', 'x'}},
        {"a{b", {'a', '{', 'b'}},
        {"\xB4s", {'\'', 's'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        // A sequence cut by the end, or broken, gives its first byte alone.
        {"\xE2\x82", {0xE2, 0x82}},
        {"\xC3"
         "A",
         {0xC3, 'A'}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(DecodeTextCodes(c.text), c.codes) << c.text;
    // The locator lives on this test's stack, so the global pointer must be cleared before it goes
    // out of scope.
    CLocator::SetInstance(nullptr);
}

TEST(TextLayoutTest, GlyphQuadsAndClipping)
{
    SGlyph glyph;
    glyph.u0 = 0.2f;
    glyph.v0 = 0.4f;
    glyph.u1 = 0.6f;
    glyph.v1 = 0.8f;
    glyph.width = 10;
    glyph.height = 8;
    // Six vertices of x, y, u and v.
    float out[24];
    // The returned pointer is the end of the quad, where the next glyph can be written.
    EXPECT_EQ(WriteGlyphQuad(out, glyph, 5, 20), out + 24);
    // The position is the top-left corner with y up, so the quad runs from y 20 down to 12 and v0
    // belongs to the upper edge. The triangles are top-left, bottom-left, bottom-right and
    // bottom-right, top-left, top-right.
    const float expected[6][4] = {{5, 20, 0.2f, 0.4f},  {5, 12, 0.2f, 0.8f}, {15, 12, 0.6f, 0.8f},
                                  {15, 12, 0.6f, 0.8f}, {5, 20, 0.2f, 0.4f}, {15, 20, 0.6f, 0.4f}};
    for (int i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i / 4][i % 4]) << i;

    // Half over the right edge: half the width and half the texture width.
    const SClipBox box{0, 25, 30, 0};
    // The box is left 0, right 25, top 30, bottom 0. ClipGlyph changes the glyph and position in
    // place, hence a fresh copy for each case. From x = 20 a width of 10 loses 5, and u1 falls
    // from 0.6 to 0.2 + 0.4 * 5 / 10 = 0.4.
    SGlyph right = glyph;
    float x = 20, y = 20;
    ClipGlyph(right, x, y, box);
    EXPECT_EQ(right.width, 5);
    EXPECT_FLOAT_EQ(right.u1, 0.4f);
    EXPECT_FLOAT_EQ(x, 20);
    // Over the left and top edges: the position moves in, the texture start with it.
    SGlyph corner = glyph;
    // Four of ten columns are cut, so u0 becomes 0.2 + 0.4 * 0.4 = 0.36. Two of eight rows go
    // above the top, so v0 becomes 0.4 + 0.4 * 0.25 = 0.5.
    x = -4;
    y = 32;
    ClipGlyph(corner, x, y, box);
    EXPECT_EQ(corner.width, 6);
    EXPECT_FLOAT_EQ(corner.u0, 0.36f);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_EQ(corner.height, 6);
    EXPECT_FLOAT_EQ(corner.v0, 0.5f);
    EXPECT_FLOAT_EQ(y, 30);
    // A fraction of a texel cuts the whole texel.
    SGlyph bottom = glyph;
    x = 0;
    // The glyph reaches down to -0.5. Half a row outside costs a full one: height 7, and v1 = 0.8
    // - 0.4 / 8 = 0.75.
    y = 7.5f;
    ClipGlyph(bottom, x, y, box);
    EXPECT_EQ(bottom.height, 7);
    EXPECT_FLOAT_EQ(bottom.v1, 0.75f);
}

TEST(TextLayoutTest, ParametersChangeWithTheTextOrTheFlag)
{
    CRenderBlock3DText target;
    // Each call stores its text and flag in the target and compares with what the call before left
    // there, so the order of these lines matters. A fresh block counts as changed.
    EXPECT_TRUE(TextParametersChanged(target, "score", 1));
    EXPECT_FALSE(TextParametersChanged(target, "score", 1));
    EXPECT_TRUE(TextParametersChanged(target, "score", 2));
    EXPECT_TRUE(TextParametersChanged(target, "scores", 2));
    EXPECT_FALSE(TextParametersChanged(target, "scores", 2));
}

// ---------------------------------------------------------------- fonts and blocks

class FontTextTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        Start();
        // The global points at a member of the fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
    }
    void TearDown() override
    {
        // The instances go first, while the engine they were made under is still up; the base
        // class shuts down last.
        instances.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    SFontTable& Table() { return *engine->GetFontTable(); }

    std::vector<uint8_t> SampleFontBytes() const
    {
        return NFontTool::BuildFontFile(NFontTool::BuildSampleFont());
    }

    void WriteSampleFont(const std::string& name)
    {
        std::string error;
        ASSERT_TRUE(NFontTool::WriteSampleFont(data().string(), name, error)) << error;
    }

    // Draws one block alone through a GUI pass and returns a copy of the device calls. The record
    // is cleared first, so calls from an earlier draw in the same test are not counted.
    std::vector<NPlatform::SDeviceCall> RecordGuiDraw(IRenderBlock& block)
    {
        CGuiPass pass;
        pass.SetClearDepth(false);
        pass.GetContext()->deviceContext = context;
        pass.AddEntry(0, instances->Make(&block));
        device->SetRecording(true);
        device->ClearRecord();
        device->BeginScene();
        pass.Draw();
        device->EndScene();
        device->SetRecording(false);
        return device->GetRecord();
    }

    CRenderBlockFactory factory;
    // Held by pointer so that TearDown can drop the instances before the rest of the fixture.
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(FontTextTest, NamesDifferingInCaseFolderOrExtensionShareOneFont)
{
    WriteSampleFont("sample");
    const FontPtr font = LoadFont(Table(), "sample");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->lineHeight, NFontTool::kSampleLineHeight);
    // The sample font maps both cases of a letter to the same glyph.
    EXPECT_EQ(font->GetGlyph('a').u0, font->GetGlyph('A').u0);
    ASSERT_NE(font->texture, nullptr);
    EXPECT_EQ(font->texture->GetWidth(), NFontTool::kSampleAtlasWidth);
    // With the file gone, the loads below can succeed only by finding the font already in the
    // table.
    std::filesystem::remove(data() / "gui" / "fonts" / "sample.font");
    for (const char* name : {"SAMPLE", "menus\\Sample", "sample.font"})
        EXPECT_EQ(LoadFont(Table(), name), font) << name;
    EXPECT_EQ(Table().fonts.size(), 1u);

    // A failed load returns null, leaves a diagnostic and must not add an entry.
    EXPECT_EQ(LoadFont(Table(), "missing"), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("Font: missing not found"));
    EXPECT_EQ(Table().fonts.size(), 1u);
}

TEST_F(FontTextTest, AReleasedFontIsReadAgainIntoItsOldEntry)
{
    WriteSampleFont("sample");
    WriteSampleFont("other");
    // The returned pointer is dropped at once, so this entry is dead from the start and still
    // counts in the table's size below.
    ASSERT_NE(LoadFont(Table(), "other"), nullptr);
    FontPtr font = LoadFont(Table(), "sample");
    ASSERT_NE(font, nullptr);
    // The table does not keep a font alive. Dropping the last pointer ends the font, but its entry
    // stays.
    font.reset();
    EXPECT_EQ(Table().fonts.size(), 2u);
    // A dead entry is not a font: the file is needed again.
    std::filesystem::remove(data() / "gui" / "fonts" / "sample.font");
    EXPECT_EQ(LoadFont(Table(), "sample"), nullptr);
    WriteSampleFont("sample");
    font = LoadFont(Table(), "sample");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Table().fonts.size(), 2u);
    // The reload fills the old entry in place, so the table stays sorted by key.
    EXPECT_TRUE(std::is_sorted(Table().fonts.begin(), Table().fonts.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    // Streamed font files enter the engine's table the same way.
    const std::vector<uint8_t> bytes = SampleFontBytes();
    // The name already has a living font, so the streamed bytes must lead to that same object and
    // not to a second one.
    const std::shared_ptr<IResource> streamed =
        CFont::CreateResource("sample", bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(streamed, font);
}

TEST_F(FontTextTest, EmptyFontsAndMissingIndicesGiveTheEmptyGlyph)
{
    NFontTool::SFontDescription empty;
    // The file is complete and has a valid texture; it just holds no glyphs and no indices. It
    // must load, and keep its line height.
    empty.dds = NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF);
    empty.lineHeight = 12;
    std::vector<uint8_t> bytes = NFontTool::BuildFontFile(empty);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    const FontPtr none = LoadFontFromStream(stream, "empty", Table());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->lineHeight, 12);
    EXPECT_EQ(none->GetGlyph('A').width, 0);

    NFontTool::SFontDescription holes = NFontTool::BuildSampleFont();
    // Two kinds of hole: B has the marker for no glyph, while C gets an index equal to the glyph
    // count, the first one out of range.
    holes.indices['B' - 32] = -1;
    holes.indices['C' - 32] = int16_t(holes.glyphs.size()); // past the glyphs
    bytes = NFontTool::BuildFontFile(holes);
    NLibrary::CRamStream holed(static_cast<const void*>(bytes.data()), bytes.size());
    const FontPtr font = LoadFontFromStream(holed, "holes", Table());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetGlyph('A').width, NFontTool::kSampleGlyphWidth);
    // B and C lie inside the code range but have no usable index. 31 is just below the first code,
    // 128 is above the ASCII codes, and -5 checks that a negative code is not used as an index.
    for (const int32_t code : {int32_t('B'), int32_t('C'), 31, 128, -5})
        EXPECT_EQ(font->GetGlyph(code).width, 0) << code;
}

TEST_F(FontTextTest, DamagedFontFilesAreRefusedAndLeaveTheTableAlone)
{
    const std::vector<uint8_t> good = SampleFontBytes();
    // The file starts with a four-byte texture size followed by the texture, so the font's own
    // data begins here.
    const size_t textureEnd = 4 + NFontTool::BuildSampleFont().dds.size();
    std::vector<std::vector<uint8_t>> damaged;
    // The cuts fall inside the size field, inside the texture, at three places in the font data,
    // and one byte before the end.
    for (const size_t cut :
         {size_t(2), size_t(40), textureEnd + 2, textureEnd + 14, textureEnd + 30, good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    // A glyph count and a texture size larger than the file.
    std::vector<uint8_t> manyGlyphs = good;
    // These two bytes are the glyph count, raised to 65535, far more than the remaining bytes can
    // hold.
    manyGlyphs[textureEnd + 12] = 0xFF;
    manyGlyphs[textureEnd + 13] = 0xFF;
    damaged.push_back(manyGlyphs);
    std::vector<uint8_t> hugeTexture = good;
    // The highest byte of the little-endian texture size: it now claims about 2 GB and is still
    // positive as a signed number.
    hugeTexture[3] = 0x7F;
    damaged.push_back(hugeTexture);
    for (const std::vector<uint8_t>& bytes : damaged)
    {
        // Cleared for each file, so that the message found below comes from this load and not from
        // the one before.
        GraphicsDiagnostics().clear();
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        EXPECT_EQ(LoadFontFromStream(stream, "broken", Table()), nullptr) << bytes.size();
        EXPECT_TRUE(Table().fonts.empty()) << bytes.size();
        EXPECT_TRUE(GraphicsDiagnosticsContain("Font: broken refused")) << bytes.size();
    }
}

TEST_F(FontTextTest, TextGeometryAlignsAndClipsItsGlyphs)
{
    const std::shared_ptr<CFont> font = MakeTenWideFont();
    // Entered by hand under the key a lookup would use, so "ten" is found without a file. The
    // local pointer keeps the font alive for the whole test.
    Table().fonts.push_back({GetFontKey("ten"), font});
    STextRequest request;
    request.fontName = "ten";
    request.text = "A B";
    request.horizontalAlignment = 1;
    CRenderBlock3DText target;
    BuildTextGeometry(target, request);
    EXPECT_EQ(target.font, font);
    // The space moves B along but gets no quad, so two glyphs make twelve vertices.
    EXPECT_EQ(target.glyphCount, 2);
    EXPECT_EQ(target.vertexCount, 12);
    ASSERT_NE(target.GetVertexBuffer(0), nullptr);
    const auto* v = reinterpret_cast<const float*>(target.GetVertexBuffer(0)->Buffer()->GetCopy());
    // A from -15, B ending at 15.
    EXPECT_FLOAT_EQ(v[0], -15.0f);
    // The second quad starts at float 24, and its vertex 5 is the top-right corner. The text is 30
    // wide and centred on 0, so B covers 5 to 15.
    EXPECT_FLOAT_EQ(v[24 + 5 * 4], 15.0f);

    // A fixed box 25 wide: the third A is cut to half, texture and all.
    request.text = "AAA";
    request.horizontalAlignment = 0;
    request.boxMode = 1;
    request.boxWidth = 25;
    request.boxHeight = 8;
    const SVertexBufferResource* first = target.GetVertexBuffer(0);
    BuildTextGeometry(target, request);
    EXPECT_EQ(target.previousBuffer, first); // kept until the next build
    EXPECT_EQ(target.glyphCount, 3);
    // The rebuild made a new buffer, so the vertices have to be fetched again.
    v = reinterpret_cast<const float*>(target.GetVertexBuffer(0)->Buffer()->GetCopy());
    // Two quads of 24 floats come before it. The third A would cover 20 to 30; cut at 25 it keeps
    // half its texture width, 0.05 of 0.1.
    const float* third = v + 48;
    EXPECT_FLOAT_EQ(third[0], 20.0f);
    EXPECT_FLOAT_EQ(third[5 * 4], 25.0f);
    EXPECT_FLOAT_EQ(third[5 * 4 + 2] - third[2], 0.05f);

    // Without a font nothing is built; without glyphs nothing is drawn.
    request.fontName = "nothere";
    BuildTextGeometry(target, request);
    // The font of the earlier build must not remain in the target when the new name is not found.
    EXPECT_EQ(target.font, nullptr);
    request.fontName = "ten";
    request.text = " ";
    BuildTextGeometry(target, request);
    EXPECT_EQ(target.glyphCount, 0);
}

TEST_F(FontTextTest, FontBlocksDrawTwoTrianglesPerQuad)
{
    CRenderBlockFont block;
    EXPECT_STREQ(block.GetType()->GetName(), "Font");
    EXPECT_EQ(block.GetType(), GetBuiltInRenderBlockType(E_RB_FONT));
    block.CreateQuadBuffer(4);
    ASSERT_NE(block.LockQuads(), nullptr);
    block.UnlockQuads();
    EXPECT_EQ(CountTriangleListDraws(RecordGuiDraw(block), 0), 0u);
    // The draw follows quadCount and not the size of the buffer: three of the four quads give six
    // triangles.
    block.quadCount = 3;
    const std::vector<NPlatform::SDeviceCall> calls = RecordGuiDraw(block);
    EXPECT_EQ(CountTriangleListDraws(calls, 6), 1u);

    // Released while its owner still holds the buffer: unlocked first.
    CCountingFontBlock held;
    held.CreateQuadBuffer(1);
    ASSERT_NE(held.LockQuads(), nullptr);
    held.ReleaseQuadBuffer();
    EXPECT_EQ(held.unlocks, 1);
    // After the release neither the mapped pointer nor the buffer may remain.
    EXPECT_EQ(held.GetMappedVertices(), nullptr);
    EXPECT_EQ(held.GetVertexBuffer(0), nullptr);
}

TEST_F(FontTextTest, TextDrawnThroughAFontBlockLightsItsGlyphTexels)
{
    WriteSampleFont("sample");
    STextRequest request;
    request.fontName = "sample";
    request.text = "AB";
    CRenderBlock3DText target;
    BuildTextGeometry(target, request);
    ASSERT_EQ(target.glyphCount, 2);

    // The owner's step: the layout's vertices (y up) placed on the screen
    // with the text's top-left at pixel (8, 8); the half pixel puts texel
    // centres on pixel centres.
    constexpr float kLeft = 8;
    constexpr float kTop = 8;
    CRenderBlockFont block;
    // The glyph texture comes from the material that BuildTextGeometry filled, so the target has
    // to be built first.
    block.GetMaterial().SetTexture(0, target.GetMaterial().GetTexture(0));
    block.CreateQuadBuffer(uint32_t(target.glyphCount));
    float* out = block.LockQuads();
    ASSERT_NE(out, nullptr);
    const auto* in = reinterpret_cast<const float*>(target.GetVertexBuffer(0)->Buffer()->GetCopy());
    for (int vertex = 0; vertex < target.glyphCount * 6; ++vertex)
    {
        // Positions become fractions of the screen. Screen y runs down, hence the minus below: a
        // vertex at y = -7 in the layout lands seven pixels under the text's top. The texture
        // coordinates are copied unchanged.
        out[vertex * 4] = (kLeft - 0.5f + in[vertex * 4]) / float(kWidth);
        out[vertex * 4 + 1] = (kTop - 0.5f - in[vertex * 4 + 1]) / float(kHeight);
        out[vertex * 4 + 2] = in[vertex * 4 + 2];
        out[vertex * 4 + 3] = in[vertex * 4 + 3];
    }
    block.UnlockQuads();
    block.quadCount = uint32_t(target.glyphCount);

    CGuiPass pass;
    // The colour clear gives the unlit texels and the area beside the text a known dark
    // background.
    pass.SetClearColour(true);
    RenderEngine().AddOverlayPass(&pass);
    pass.AddEntry(0, instances->Make(&block));
    engine->EndFrame();
    // The pass is a local object, so it must be taken off the engine's list before the test ends.
    RenderEngine().RemoveOverlayPass(&pass);
    const std::vector<uint8_t> rgba = BackBuffer();
    int lit = 0;
    for (const char code : {'A', 'B'})
    {
        // B's cell begins one glyph width to the right of A's.
        const int cellLeft = int(kLeft) + (code == 'B' ? NFontTool::kSampleGlyphWidth : 0);
        for (uint32_t y = 0; y < NFontTool::kSampleGlyphHeight; ++y)
            for (uint32_t x = 0; x < NFontTool::kSampleGlyphWidth; ++x)
            {
                const bool on = NFontTool::SampleGlyphTexel(code, x, y);
                const uint8_t red = Pixel(rgba, cellLeft + int(x), int(kTop) + int(y))[0];
                EXPECT_EQ(red > 128, on) << code << " " << x << ", " << y;
                lit += on ? 1 : 0;
            }
    }
    // Guards against a pattern with no lit texels, for which a blank screen would pass the
    // comparisons above.
    EXPECT_GT(lit, 20);
    // Nothing to the right of the text.
    EXPECT_LT(Pixel(rgba, int(kLeft) + 14, int(kTop) + 3)[0], 128);
}

TEST_F(FontTextTest, DisplayPlacementRotatesScalesAndLifts)
{
    CRenderBlockTervokMateDisplay block;
    EXPECT_STREQ(block.GetType()->GetName(), "TervokMateDisplay");
    struct SCase
    {
        float rotation;
        float aspect;
        float scaleX;
        float in[3];
        float out[3];
    };
    // A quarter turn carries the x axis onto y. Without rotation, x is scaled by aspect times
    // scaleX, 0.75 * 2 = 1.5. In both cases z is raised by 0.01.
    const SCase cases[] = {
        {float(M_PI / 2), 1.0f, 1.0f, {1, 0, 0}, {0, 1, 0.01f}},
        {0.0f, 0.75f, 2.0f, {1, 1, 0}, {1.5f, 1, 0.01f}},
    };
    for (const SCase& c : cases)
    {
        block.rotation = c.rotation;
        block.aspect = c.aspect;
        block.scaleX = c.scaleX;
        block.scaleY = 1.0f;
        const CMatrix4f m = block.GetDisplayTransform();
        for (int axis = 0; axis < 3; ++axis)
        {
            // Multiplies the point as a row vector, so the translation is taken from row 3.
            const float value =
                c.in[0] * m.m[0][axis] + c.in[1] * m.m[1][axis] + c.in[2] * m.m[2][axis] + m.m[3][axis];
            // The cosine of a float quarter turn is not exactly zero, so the comparison needs a
            // tolerance.
            EXPECT_NEAR(value, c.out[axis], 1e-6f) << c.rotation << " axis " << axis;
        }
    }
}

TEST_F(FontTextTest, AReadDisplayBlockWaitsForItsPrimitiveCount)
{
    // Material and sort key, three vertices as they stand, three indices;
    // no version byte.
    NModelTool::SMeshBody body;
    // Three vertices of 24 bytes are 72 bytes, or the 18 four-byte words assigned next.
    body.stride = 24;
    body.vertexWords.assign(18, 0.5f);
    body.indices = {0, 1, 2};
    std::vector<uint8_t> bytes = NModelTool::WriteMeshBody(body);
    // WriteMeshBody starts with the version byte that this block's Read does not expect, so it is
    // taken off.
    bytes.erase(bytes.begin());
    CRenderBlockTervokMateDisplay block;
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    ASSERT_TRUE(block.Read(stream));
    EXPECT_EQ(block.GetVertexCount(), 3u);
    EXPECT_EQ(block.GetIndexCount(), 3u);
    EXPECT_EQ(CountTriangleListDraws(RecordGuiDraw(block), 1), 0u);
    // Read fills the buffers but leaves the primitive count at nothing to draw; the owner sets how
    // much of them is used.
    block.primitiveCount = 1;
    EXPECT_EQ(CountTriangleListDraws(RecordGuiDraw(block), 1), 1u);
    // Cut short: refused.
    for (const size_t cut : {size_t(3), bytes.size() - 1})
    {
        // A new block for each length. The first cut ends within the leading fields, the second
        // loses only the last byte, and neither may be accepted.
        CRenderBlockTervokMateDisplay shortBlock;
        NLibrary::CRamStream shortStream(static_cast<const void*>(bytes.data()), cut);
        EXPECT_FALSE(shortBlock.Read(shortStream)) << cut;
    }

    // Grown, never shrunk.
    CRenderBlockTervokMateDisplay gps;
    gps.ReserveVertices(12);
    EXPECT_EQ(gps.vertexCapacity, 12u);
    // Asking for fewer vertices keeps the capacity already there, so it stays at 12.
    gps.ReserveVertices(6);
    EXPECT_EQ(gps.vertexCapacity, 12u);
    EXPECT_EQ(gps.GetVertexBuffer(0)->usage, int32_t(NPlatform::D3DUSAGE_DYNAMIC));
}
