#pragma once
// Text of the user interface turned into glyph quads: decoding, line layout
// in a box, alignment, clipping and one textured quad per visible glyph.
// Units are those of the font; y grows upward.
#include <cstdint>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class CFont;
class CRenderBlock3DText;
struct SFontTable;
struct SGlyph;

// What the UI's render adapter asks for.
struct STextRequest
{
    std::string text; // a localisation key or plain text
    std::string fontName;
    float boxWidth = 0.0f;
    float boxHeight = 0.0f;
    uint8_t flags = 0;               // copied into the target
    int32_t boxMode = 0;             // 1: the text lives in the fixed box
    int32_t horizontalAlignment = 0; // 0 left, 1 centre, 2 right
    int32_t verticalAlignment = 0;   // 0 top, 1 centre, 2 bottom
    float letterSpacing = 0.0f;
    float lineSpacing = 0.0f;
    bool wrap = false;
};

struct STextLine
{
    float width = 0.0f;
    std::vector<int32_t> codes;
};

struct STextLayout
{
    std::vector<STextLine> lines;
    float widest = 0.0f;
    uint32_t glyphs = 0; // laid out, spaces and line ends not counted
};

struct SClipBox
{
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

// Stores the text's lookup3 hash and the flag byte; true when either differs
// from the stored ones.
bool TextParametersChanged(CRenderBlock3DText& target, const std::string& text, uint8_t flags);
// The translated text as character codes: 0xB4 as an apostrophe, "{x}" as x,
// "{name}" as the localiser's special character, UTF-8 otherwise. Never
// reads past the text; a broken UTF-8 sequence gives its first byte.
std::vector<int32_t> DecodeTextCodes(const std::string& text);
// Lines of the codes in the request's box with the font's metrics. A word
// wider than the box breaks at the box edge.
STextLayout LayoutText(const std::vector<int32_t>& codes, const CFont& font, const STextRequest& request);
// Rebuilds the target's glyph geometry with the graphics engine's font
// table, or the one given. Main thread: it makes a vertex buffer.
void BuildTextGeometry(CRenderBlock3DText& target, const STextRequest& request);
void BuildTextGeometry(CRenderBlock3DText& target, const STextRequest& request, SFontTable& fonts);
// Six vertices (x, y, u, v) of two triangles; returns the cursor after them.
float* WriteGlyphQuad(float* out, const SGlyph& glyph, float x, float y);
// Cuts the glyph (top-left at x, y) at the box edges in whole texels; the
// texture rectangle shrinks by the same fraction.
void ClipGlyph(SGlyph& glyph, float& x, float& y, const SClipBox& box);
} // namespace NGraphicsEngine
