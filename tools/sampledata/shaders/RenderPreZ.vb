// Position through c0..c3 and the first UV pair for the alpha test.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    uv0 = inUv;
}
