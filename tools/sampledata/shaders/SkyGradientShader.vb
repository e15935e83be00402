// Sky cone: position and UV. c0..c3 the clip transform, c4.xy the U offsets
// of the two hour columns to blend. The cone lies on the far plane so that
// anything drawn before stays in front.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uvA;
out vec2 uvB;

void main()
{
    vec4 clip = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    gl_Position = vec4(clip.xy, 0.0, clip.w);
    uvA = vec2(inUv.x + vc[4].x, inUv.y);
    uvB = vec2(inUv.x + vc[4].y, inUv.y);
}
