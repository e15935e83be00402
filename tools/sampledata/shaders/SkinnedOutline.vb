// The skinned position pushed out along the normal by c8.x, through c4..c7.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_BLENDWEIGHT) in vec4 inWeights;
layout(location = ATTR_BLENDINDICES) in vec4 inBones;
layout(location = ATTR_COLOR0) in vec4 inNormal;

void main()
{
    vec4 p = vec4(inPosition + (inNormal.xyz * 2.0 - 1.0) * vc[8].x, 1.0);
    vec3 skinned = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int reg = 10 + 3 * int(inBones[i] + 0.5);
        skinned += inWeights[i] * (p * mat3x4(vc[reg], vc[reg + 1], vc[reg + 2]));
    }
    gl_Position = skinned.x * vc[4] + skinned.y * vc[5] + skinned.z * vc[6] + vc[7];
}
