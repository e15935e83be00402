// General vertices: position; both UV pairs as one vec4; the packed normal,
// tangent and colour. c0..c3 camera-relative world x view-projection, c4..c7
// world, c8.x depth offset, c9..c11 the UV transform rows; c204..c211 the two
// sun shadow buffers' lookup matrices (world to shadow-map texture space).
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
layout(location = ATTR_TEXCOORD1) in vec3 inPacked;
out vec2 uv0;
out vec3 worldNormal;
out vec4 vertexColour;
out vec3 worldPosition;
out vec4 shadowCoord0;
out vec4 shadowCoord1;

vec3 UnpackNormal(float word)
{
    float v = abs(word);
    return 2.0 * fract(vec3(v, v / 256.0, v / 65536.0)) - 1.0;
}

vec4 UnpackColour(float word)
{
    float whole = floor(word);
    return vec4(fract(word) * 64.0, mod(whole, 64.0), mod(floor(whole / 64.0), 64.0), floor(whole / 4096.0)) /
           63.0;
}

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    gl_Position.z += vc[8].x * gl_Position.w;
    vec4 uv = vec4(inUv.xy, 1.0, 0.0);
    uv0 = vec2(dot(vc[9], uv), dot(vc[10], uv));
    vec3 n = UnpackNormal(inPacked.x);
    worldNormal = n.x * vc[4].xyz + n.y * vc[5].xyz + n.z * vc[6].xyz;
    vertexColour = UnpackColour(inPacked.z);
    vec3 p = inPosition.x * vc[4].xyz + inPosition.y * vc[5].xyz + inPosition.z * vc[6].xyz + vc[7].xyz;
    worldPosition = p;
    shadowCoord0 = p.x * vc[204] + p.y * vc[205] + p.z * vc[206] + vc[207];
    shadowCoord1 = p.x * vc[208] + p.y * vc[209] + p.z * vc[210] + vc[211];
}
