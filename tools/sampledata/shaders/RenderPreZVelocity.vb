// Position through c0..c3 now and c5..c8 last frame; the screen motion goes on.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec4 clipNow;
out vec4 clipBefore;

void main()
{
    clipNow = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    clipBefore = inPosition.x * vc[5] + inPosition.y * vc[6] + inPosition.z * vc[7] + vc[8];
    gl_Position = clipNow;
    uv0 = inUv;
}
