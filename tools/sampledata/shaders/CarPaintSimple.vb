// Simple car-paint vertices: position with the packed normal in w; u, v.
// c0..c3 the world, c4.x the depth offset; c224..c227 the view-projection.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
out vec2 uv0;
out vec3 worldNormal;

vec3 UnpackNormal(float word)
{
    float v = abs(word);
    return 2.0 * fract(vec3(v, v / 256.0, v / 65536.0)) - 1.0;
}

void main()
{
    vec3 p = inPosition.xyz;
    vec3 w = p.x * vc[0].xyz + p.y * vc[1].xyz + p.z * vc[2].xyz + vc[3].xyz;
    gl_Position = w.x * vc[224] + w.y * vc[225] + w.z * vc[226] + vc[227];
    gl_Position.z += vc[4].x * gl_Position.w;
    vec3 n = UnpackNormal(inPosition.w);
    worldNormal = n.x * vc[0].xyz + n.y * vc[1].xyz + n.z * vc[2].xyz;
    uv0 = inUv.xy;
}
