// Light shafts under the surface: world-space quads (c0..c3 the
// view-projection) with their colour packed six bits a channel.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_COLOR0) in float inColour;
layout(location = ATTR_TEXCOORD0) in vec2 inUvA;
layout(location = ATTR_TEXCOORD1) in vec2 inUvB;
layout(location = ATTR_TEXCOORD2) in vec2 inCorner;
out vec4 colour;
out vec2 uvA;
out vec2 uvB;
out vec2 corner;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    float v = inColour;
    float r = floor(fract(v) * 64.0 + 0.5);
    float g = mod(floor(v), 64.0);
    float b = mod(floor(v / 64.0), 64.0);
    float a = floor(v / 4096.0);
    colour = vec4(r, g, b, a) / 63.0;
    uvA = inUvA;
    uvB = inUvB;
    corner = inCorner;
}
