// Skinned vertices: position blended by up to four bones of the batch's
// palette (three rows each from c10), then c4..c7 the clip transform
// (camera-relative) and c0..c3 the world for the normal. Stream 1 holds the
// normal (COLOR0, bytes around 127.5) and the UV pair.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_BLENDWEIGHT) in vec4 inWeights;
layout(location = ATTR_BLENDINDICES) in vec4 inBones;
layout(location = ATTR_COLOR0) in vec4 inNormal;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec3 worldNormal;

vec3 SkinPoint(vec4 p, out vec3 n)
{
    vec3 result = vec3(0.0);
    vec3 normal = inNormal.xyz * 2.0 - 1.0;
    n = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int reg = 10 + 3 * int(inBones[i] + 0.5);
        mat3x4 bone = mat3x4(vc[reg], vc[reg + 1], vc[reg + 2]);
        result += inWeights[i] * (p * bone);
        n += inWeights[i] * (vec4(normal, 0.0) * bone);
    }
    return result;
}

void main()
{
    vec3 n;
    vec3 p = SkinPoint(vec4(inPosition, 1.0), n);
    gl_Position = p.x * vc[4] + p.y * vc[5] + p.z * vc[6] + vc[7];
    worldNormal = n.x * vc[0].xyz + n.y * vc[1].xyz + n.z * vc[2].xyz;
    uv0 = inUv;
}
