// Facade vertices: position; both UV pairs; the packed normal in
// TEXCOORD1.x. c0..c3 the view-projection, c4..c7 the world, c8.x the depth
// offset.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
layout(location = ATTR_TEXCOORD1) in vec4 inPacked;
out vec4 uv;
out vec3 worldNormal;

vec3 UnpackNormal(float word)
{
    float v = abs(word);
    return 2.0 * fract(vec3(v, v / 256.0, v / 65536.0)) - 1.0;
}

void main()
{
    vec3 p = inPosition.x * vc[4].xyz + inPosition.y * vc[5].xyz + inPosition.z * vc[6].xyz + vc[7].xyz;
    gl_Position = p.x * vc[0] + p.y * vc[1] + p.z * vc[2] + vc[3];
    gl_Position.z += vc[8].x * gl_Position.w;
    vec3 n = UnpackNormal(inPacked.x);
    worldNormal = n.x * vc[4].xyz + n.y * vc[5].xyz + n.z * vc[6].xyz;
    uv = inUv;
}
