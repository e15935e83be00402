// Glyph vertices: x and y in the text's plane, then u, v in the font page.
// c0..c3 world x view-projection.
layout(location = ATTR_POSITION) in vec4 inGlyph;
out vec2 uv0;

void main()
{
    gl_Position = inGlyph.x * vc[0] + inGlyph.y * vc[1] + vc[3];
    uv0 = inGlyph.zw;
}
