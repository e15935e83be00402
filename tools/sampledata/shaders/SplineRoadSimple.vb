// The stencil marking of roads: position, UV and the surface colour.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
layout(location = ATTR_COLOR0) in vec4 inColour;
out vec2 uv0;
out float edge;

void main()
{
    gl_Position = inPosition.x * vc[224] + inPosition.y * vc[225] + inPosition.z * vc[226] + vc[227];
    uv0 = inUv;
    edge = inColour.a;
}
