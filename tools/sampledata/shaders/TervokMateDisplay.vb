// Display elements: position and a fourth component, then u, v.
// c8..c11 the display placement x world x camera-relative view-projection.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;

void main()
{
    gl_Position = inPosition.x * vc[8] + inPosition.y * vc[9] + inPosition.z * vc[10] + vc[11];
    uv0 = inUv;
}
