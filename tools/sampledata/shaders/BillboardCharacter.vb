// Character billboard vertices: position, (1, 0, 0) and (1, 1, 1); c0..c3
// world x view-projection. The first two of the second triple are the UV.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec3 inFirst;
layout(location = ATTR_TEXCOORD1) in vec3 inSecond;
out vec2 uv0;
out vec3 colour;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    uv0 = inFirst.xy;
    colour = inSecond;
}
