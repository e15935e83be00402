// Spline road vertices in world space: position, UV, the surface colour
// (alpha blends the edges) and the detail weights. The frame's view-projection
// is c224..c227, the camera position c222; c4 = (fade end, fade length).
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
layout(location = ATTR_COLOR0) in vec4 inColour;
layout(location = ATTR_COLOR1) in vec4 inWeights;
out vec2 uv0;
out vec4 surface;
out vec4 weights;

void main()
{
    gl_Position = inPosition.x * vc[224] + inPosition.y * vc[225] + inPosition.z * vc[226] + vc[227];
    uv0 = inUv;
    float distance = length(inPosition - vc[222].xyz);
    float fade = clamp((vc[4].x - distance) / vc[4].y, 0.0, 1.0);
    surface = vec4(inColour.rgb, inColour.a * fade);
    weights = inWeights;
}
