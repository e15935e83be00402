// Skinned decal vertices: position blended by up to four bones of the
// batch's palette (three rows each from c10); the packed normal and tangent;
// u, v. c4..c7 the camera-relative clip transform, c0..c3 the world.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_BLENDWEIGHT) in vec4 inWeights;
layout(location = ATTR_BLENDINDICES) in vec4 inBones;
layout(location = ATTR_COLOR0) in vec4 inNormal;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec3 worldNormal;

void main()
{
    vec4 p = vec4(inPosition, 1.0);
    vec3 normal = inNormal.xyz * 2.0 - 1.0;
    vec3 q = vec3(0.0);
    vec3 n = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int reg = 10 + 3 * int(inBones[i] + 0.5);
        mat3x4 bone = mat3x4(vc[reg], vc[reg + 1], vc[reg + 2]);
        q += inWeights[i] * (p * bone);
        n += inWeights[i] * (vec4(normal, 0.0) * bone);
    }
    gl_Position = q.x * vc[4] + q.y * vc[5] + q.z * vc[6] + vc[7];
    gl_Position.z += 0.0005 * gl_Position.w;
    worldNormal = n.x * vc[0].xyz + n.y * vc[1].xyz + n.z * vc[2].xyz;
    uv0 = inUv;
}
