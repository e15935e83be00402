// An eye's gloss: the skinned position through c4..c7, the UV pair, and the
// screen position for the frame copy behind it.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_BLENDWEIGHT) in vec4 inWeights;
layout(location = ATTR_BLENDINDICES) in vec4 inBones;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec4 screen;

void main()
{
    vec4 p = vec4(inPosition, 1.0);
    vec3 skinned = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int reg = 10 + 3 * int(inBones[i] + 0.5);
        skinned += inWeights[i] * (p * mat3x4(vc[reg], vc[reg + 1], vc[reg + 2]));
    }
    gl_Position = skinned.x * vc[4] + skinned.y * vc[5] + skinned.z * vc[6] + vc[7];
    screen = gl_Position;
    uv0 = inUv;
}
