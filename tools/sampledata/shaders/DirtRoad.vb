// Dirt roads: the spline road vertices without details. c224..c227 the
// view-projection, c222 the camera position, c4 = (fade end, fade length).
// The road's v runs in the second texture coordinate, its u in the first
// byte of colour 0, whose alpha fades the road out at a dead end.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
layout(location = ATTR_COLOR0) in vec4 inColour;
out vec2 uv0;
out vec4 surface;

void main()
{
    gl_Position = inPosition.x * vc[224] + inPosition.y * vc[225] + inPosition.z * vc[226] + vc[227];
    uv0 = vec2(inColour.r, inUv.y);
    float distance = length(inPosition - vc[222].xyz);
    float fade = clamp((vc[4].x - distance) / vc[4].y, 0.0, 1.0);
    surface = vec4(1.0, 1.0, 1.0, inColour.a * fade);
}
