/*
 * Turns a text request into a vertex buffer of textured quads for a 3D text block.
 * BuildTextGeometry drives the path: it loads the font, has DecodeTextCodes translate and decode
 * the string, has LayoutText break the codes into measured lines, then walks those lines, clips
 * glyphs against a box and writes their quads. SLayoutState carries the pending word and the open
 * line from one code to the next. TextParametersChanged stands apart: it compares and stores a
 * hash and flags on the target, and building does not consult it.
 */
#include "Graphics/TextGeometry.h"

#include "Base/Hash.h"
#include "GameSystem/Text/Locator.h"
#include "Graphics/Font.h"
#include "Graphics/FontTable.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace NGraphicsEngine
{
namespace
{
constexpr int32_t kLineFeed = 10;
constexpr int32_t kCarriageReturn = 13;
constexpr int32_t kSpace = 32;

bool IsLineEnd(int32_t code) { return code == kLineFeed || code == kCarriageReturn; }

// Bytes of a UTF-8 sequence by its first byte; 0 for a byte no sequence
// starts with.
size_t Utf8Length(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC0 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    return 0;
}

// One code from the bytes at text[at]; a sequence cut by the end of the text
// or with a byte that does not continue it gives its first byte alone.
int32_t DecodeOneUtf8(const std::string& text, size_t at, size_t& used)
{
    const auto lead = static_cast<uint8_t>(text[at]);
    const size_t length = Utf8Length(lead);
    // Needs at < text.size(), or the subtraction would wrap. The length test comes first so that
    // the loop below cannot index past the end.
    bool valid = length != 0 && length <= text.size() - at;
    for (size_t i = 1; valid && i < length; ++i)
        valid = (static_cast<uint8_t>(text[at + i]) & 0xC0) == 0x80;
    if (!valid)
    {
        used = 1;
        return lead;
    }
    const SUtf8Char decoded = CLocator::DecodeUtf8Char(text.data() + at, text.size() - at);
    used = size_t(decoded.length);
    return decoded.character;
}

// The code of "{...}" at text[at], or 0 when the escape does not stand.
int32_t DecodeEscape(const std::string& text, size_t at, size_t& used)
{
    // Returning 0 makes the caller print the brace itself. That happens without a closing brace,
    // for "{}", and for a longer name when there is no locator or it gives 0. By then used may
    // already span the whole escape, so the caller has to set it back to 1.
    const size_t close = text.find('}', at + 1);
    if (close == std::string::npos)
        return 0;
    const std::string name = text.substr(at + 1, close - at - 1);
    used = close - at + 1;
    if (name.size() == 1)
        return static_cast<uint8_t>(name[0]);
    const CLocator* locator = CLocator::GetInstance();
    return locator && !name.empty() ? locator->GetButtonIcon(name) : 0;
}

float Advance(const CFont& font, const STextRequest& request, int32_t code)
{
    return float(font.GetGlyph(code).width) + request.letterSpacing + font.tracking;
}

// The line-layout state of one text.
struct SLayoutState
{
    STextLayout layout;
    float width = 0.0f;
    float widthAtSpace = 0.0f;
    std::vector<int32_t> word;
    STextLine line;

    void FlushWord()
    {
        if (word.empty())
            return;
        // The space goes in only between two words, so a line neither starts nor ends with a space
        // code.
        if (!line.codes.empty())
            line.codes.push_back(kSpace);
        line.codes.insert(line.codes.end(), word.begin(), word.end());
        word.clear();
    }
    void CloseLine(float lineWidth)
    {
        line.width = lineWidth;
        layout.widest = std::max(layout.widest, lineWidth);
        layout.lines.push_back(std::move(line));
        line = STextLine();
    }
};

float AlignOffset(int32_t alignment, float extent)
{
    // For an extent of 100 this gives 50 when centred, 100 for right or bottom, and 0 for any
    // other value.
    return alignment == 1 ? extent * 0.5f : alignment == 2 ? extent : 0.0f;
}

SFontTable* EngineFontTable()
{
    IGraphicsEngine* engine = IGraphicsEngine::GetInstance();
    return engine ? engine->GetFontTable() : nullptr;
}
} // namespace

bool TextParametersChanged(CRenderBlock3DText& target, const std::string& text, uint8_t flags)
{
    const uint32_t hash = HashLittle(text.data(), text.size(), 0);
    // Both values are compared before they are overwritten, so a second call with the same text
    // and flags returns false.
    const bool changed = hash != target.textHash || flags != target.storedFlags;
    target.textHash = hash;
    target.storedFlags = flags;
    return changed;
}

std::vector<int32_t> DecodeTextCodes(const std::string& source)
{
    const CLocator* locator = CLocator::GetInstance();
    const std::string text = locator ? locator->GetText(source) : source;
    std::vector<int32_t> codes;
    codes.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const auto byte = static_cast<uint8_t>(text[at]);
        size_t used = 1;
        int32_t code = byte;
        // Tested before UTF-8 decoding, since 0xB4 cannot start a sequence. Inside a valid
        // sequence the byte is consumed along with its lead and never reaches this test.
        if (byte == 0xB4)
            code = '\'';
        else if (byte == '{')
        {
            code = DecodeEscape(text, at, used);
            if (code == 0)
            {
                code = '{';
                used = 1;
            }
        }
        else
            code = DecodeOneUtf8(text, at, used);
        codes.push_back(code);
        at += used;
    }
    return codes;
}

STextLayout LayoutText(const std::vector<int32_t>& codes, const CFont& font, const STextRequest& request)
{
    SLayoutState s;
    const bool wraps = request.boxMode == 1 && request.wrap;
    int32_t previous = 0;
    for (const int32_t code : codes)
    {
        const float advance = Advance(font, request, code);
        if (IsLineEnd(code))
        {
            // A run of line ends (CR LF, LF LF) ends the line once.
            if (!IsLineEnd(previous))
            {
                s.FlushWord();
                s.CloseLine(s.width);
                s.width = 0.0f;
                s.widthAtSpace = 0.0f;
            }
        }
        else if (code == kSpace)
        {
            s.widthAtSpace = s.width;
            s.FlushWord();
            s.width += advance;
        }
        else
        {
            s.width += advance;
            // With a box of 50 and advances of 10, "abc def" reaches 60 at the "e". The line
            // closes with "abc" at width 30, and the pending "d" stays in word for the next line,
            // joined by the "e".
            if (wraps && s.width > request.boxWidth)
            {
                if (!s.line.codes.empty() || s.widthAtSpace > 0.0f)
                {
                    s.CloseLine(s.widthAtSpace);
                    s.width -= s.widthAtSpace;
                    s.widthAtSpace = 0.0f;
                }
                else if (!s.word.empty())
                {
                    // A word wider than the box breaks before this glyph.
                    s.FlushWord();
                    s.CloseLine(s.width - advance);
                    s.width = advance;
                }
            }
            s.word.push_back(code);
            ++s.layout.glyphs;
        }
        previous = code;
    }
    // Text of nothing but spaces and line ends gives a layout without lines, which
    // BuildTextGeometry takes as nothing to draw.
    if (s.layout.glyphs == 0)
        return {};
    s.FlushWord();
    s.CloseLine(s.width);
    return std::move(s.layout);
}

float* WriteGlyphQuad(float* out, const SGlyph& g, float x, float y)
{
    const float w = float(g.width);
    const float h = float(g.height);
    // y grows upward, so the lower corners are at y - h and take v1. Six vertices of four floats
    // make the 24 that the cursor moves by.
    const float vertices[6][4] = {
        {x, y, g.u0, g.v0},         {x, y - h, g.u0, g.v1}, {x + w, y - h, g.u1, g.v1},
        {x + w, y - h, g.u1, g.v1}, {x, y, g.u0, g.v0},     {x + w, y, g.u1, g.v0},
    };
    std::copy(&vertices[0][0], &vertices[0][0] + 24, out);
    return out + 24;
}

void ClipGlyph(SGlyph& g, float& x, float& y, const SClipBox& box)
{
    // Whole texels cut from a side; the texture edge moves by the same share.
    const auto cut = [](float over, uint8_t extent) {
        // Rounds up and stops at the glyph's own size: an overhang of 2.3 on a 10-texel glyph cuts
        // 3, one of 14 cuts 10.
        return over > 0.0f ? std::min(float(extent), std::ceil(over)) : 0.0f;
    };
    const float width = float(g.width);
    const float height = float(g.height);
    if (width > 0.0f)
    {
        // Texture width of one texel, taken before either edge moves. With u from 0 to 0.5 over 10
        // texels it is 0.05, so cutting 3 on the right moves u1 to 0.35.
        const float du = (g.u1 - g.u0) / width;
        const float right = cut(x + width - box.right, g.width);
        g.u1 -= du * right;
        const float left = cut(box.left - x, g.width);
        g.u0 += du * left;
        x += left;
        // The two cuts can add up to more than the width. The result is held at 0 because
        // converting a negative float to uint8_t is undefined.
        g.width = uint8_t(width - right - left < 0.0f ? 0.0f : width - right - left);
    }
    if (height > 0.0f)
    {
        const float dv = (g.v1 - g.v0) / height;
        const float top = cut(y - box.top, g.height);
        g.v0 += dv * top;
        y -= top;
        // y has already moved down by top, so the bottom edge is measured with the remaining
        // height. For y 10, height 8 and top 3, it is 7 - 5 = 2, the same as 10 - 8.
        const float bottom = cut(box.bottom - (y - (height - top)), g.height);
        g.v1 -= dv * bottom;
        g.height = uint8_t(height - top - bottom < 0.0f ? 0.0f : height - top - bottom);
    }
}

void BuildTextGeometry(CRenderBlock3DText& target, const STextRequest& request)
{
    if (SFontTable* fonts = EngineFontTable())
        BuildTextGeometry(target, request, *fonts);
}

void BuildTextGeometry(CRenderBlock3DText& target, const STextRequest& request, SFontTable& fonts)
{
    target.font = LoadFont(fonts, request.fontName);
    // Without a font the block keeps its earlier buffer, counts and flags; only target.font has
    // changed, to null.
    if (!target.font)
        return;
    const CFont& font = *target.font;
    target.GetMaterial().SetTexture(0, font.texture);
    target.textFlags = request.flags;
    const STextLayout layout = LayoutText(DecodeTextCodes(request.text), font, request);
    if (layout.glyphs == 0)
    {
        target.ReplaceGlyphBuffer(nullptr);
        target.vertexCount = 0;
        target.glyphCount = 0;
        return;
    }

    const float pitch = float(font.lineHeight) + font.lineGap + request.lineSpacing;
    const float textHeight = pitch * float(layout.lines.size());
    const bool fixedBox = request.boxMode == 1;
    const float boxWidth = fixedBox ? request.boxWidth : layout.widest;
    const float boxHeight = fixedBox ? request.boxHeight : textHeight;
    float y = target.origin[1] + AlignOffset(request.verticalAlignment, textHeight);
    SClipBox box;
    // A centred box 200 wide spans -100 to 100. One 40 high and bottom-aligned spans 40 down to 0.
    box.left = -AlignOffset(request.horizontalAlignment, boxWidth);
    box.right = box.left + boxWidth;
    box.top = AlignOffset(request.verticalAlignment, boxHeight);
    box.bottom = box.top - boxHeight;

    // Sized for the laid-out glyphs, visible or not. That matches the non-space codes in the
    // lines, so the cursor cannot run past the end.
    std::vector<float> vertices(size_t(layout.glyphs) * 24, 0.0f);
    float* cursor = vertices.data();
    uint16_t visible = 0;
    for (const STextLine& line : layout.lines)
    {
        float x = target.origin[0] - AlignOffset(request.horizontalAlignment, line.width);
        for (const int32_t code : line.codes)
        {
            const float advance = Advance(font, request, code);
            if (code != kSpace)
            {
                SGlyph glyph = font.GetGlyph(code);
                float gx = x;
                float top = y - float(glyph.verticalOffset);
                // Strict comparisons drop a glyph that merely touches the box edge.
                if (gx < box.right && gx + float(glyph.width) > box.left && top > box.bottom &&
                    top - float(glyph.height) < box.top)
                {
                    ClipGlyph(glyph, gx, top, box);
                    cursor = WriteGlyphQuad(cursor, glyph, gx, top);
                    ++visible;
                }
            }
            // Spaces and culled glyphs advance x too, so the glyphs after them keep their place.
            x += advance;
        }
        y -= pitch;
    }

    // Counts laid-out glyphs. With 10 laid out and 7 visible there are 60 vertices, the last 18 of
    // them zeros, which form triangles without area and draw nothing.
    const int32_t vertexCount = int32_t(layout.glyphs) * 6;
    target.ReplaceGlyphBuffer(
        CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, 16, vertexCount, 0, vertices.data()));
    target.vertexCount = vertexCount;
    target.glyphCount = int16_t(std::min<uint32_t>(visible, INT16_MAX));
}
} // namespace NGraphicsEngine
