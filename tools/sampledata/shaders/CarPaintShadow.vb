// Car-paint vertices through c0..c3 (world x view-projection) for shadow
// maps and stencil masks; u, v for the alpha test.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD2) in vec3 inUv;
out vec2 uv0;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    uv0 = inUv.xy;
}
