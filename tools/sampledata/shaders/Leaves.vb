// Falling leaves: world position, colour, u, v. c0..c3 the view-projection,
// c4 the sun's colour, c5 the sky's share, c6 the direction to the sun.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_COLOR0) in vec4 inColour;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec3 light;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    // A leaf turns both faces to the light in turn: lit by the sun's height.
    float sun = clamp(vc[6].y, 0.0, 1.0);
    light = inColour.rgb * (vc[4].rgb * (0.35 + 0.45 * sun) + vc[5].rgb + vec3(0.15));
    uv0 = inUv;
}
