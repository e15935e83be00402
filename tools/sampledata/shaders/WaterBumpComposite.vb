// The bump composite quad: corner to clip space, its four coordinate pairs
// passed on.
layout(location = ATTR_POSITION) in vec2 inCorner;
layout(location = ATTR_TEXCOORD0) in vec4 inUv01;
layout(location = ATTR_TEXCOORD1) in vec4 inUv23;
out vec4 uv01;
out vec4 uv23;

void main()
{
    gl_Position = vec4(inCorner.x * 2.0 - 1.0, 1.0 - inCorner.y * 2.0, 0.0, 1.0) * vc[0].w;
    uv01 = inUv01;
    uv23 = inUv23;
}
