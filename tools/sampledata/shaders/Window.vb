// Window vertices (the General layout): position; both UV pairs; the packed
// values. c0..c3 the world, c4..c7 the view-projection followed by the
// screen mapping, c8..c10 the UV transform rows; c224..c227 the
// view-projection.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
layout(location = ATTR_TEXCOORD1) in vec3 inPacked;
out vec2 uv0;
out vec4 screen;
out vec3 worldNormal;

vec3 UnpackNormal(float word)
{
    float v = abs(word);
    return 2.0 * fract(vec3(v, v / 256.0, v / 65536.0)) - 1.0;
}

void main()
{
    vec3 w = inPosition.x * vc[0].xyz + inPosition.y * vc[1].xyz + inPosition.z * vc[2].xyz + vc[3].xyz;
    gl_Position = w.x * vc[224] + w.y * vc[225] + w.z * vc[226] + vc[227];
    screen = w.x * vc[4] + w.y * vc[5] + w.z * vc[6] + vc[7];
    vec4 uv = vec4(inUv.xy, 1.0, 0.0);
    uv0 = vec2(dot(vc[8], uv), dot(vc[9], uv));
    vec3 n = UnpackNormal(inPacked.x);
    worldNormal = n.x * vc[0].xyz + n.y * vc[1].xyz + n.z * vc[2].xyz;
}
