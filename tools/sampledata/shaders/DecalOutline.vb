// The decal's outline: the static decal vertices through c0..c3.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
out vec2 uv0;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    gl_Position.z += 0.0005 * gl_Position.w;
    uv0 = inUv.xy;
}
