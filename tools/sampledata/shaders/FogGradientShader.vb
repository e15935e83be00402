// Fog band: position and UV. c0..c3 the clip transform, c4 the fog shape
// (y grows with the clouds), c5 the fog colour.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec4 fogColour;
out float fogAmount;

void main()
{
    vec4 clip = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    gl_Position = vec4(clip.xy, 0.0, clip.w);
    uv0 = inUv;
    fogColour = vc[5];
    fogAmount = clamp(vc[4].y * 0.3, 0.0, 1.0);
}
