// Deformable decal vertices (56 bytes): position (xyz, w 1); the group
// (TEXCOORD0.x); the dent offset (TEXCOORD1.xyz); u, v (TEXCOORD2.xy); the
// packed colour (TEXCOORD2.z), two unused floats. c4..c7 the world,
// c10..c73 the 256 group weights; c224..c227 the frame's view-projection.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inGroup;
layout(location = ATTR_TEXCOORD1) in vec4 inDent;
layout(location = ATTR_TEXCOORD2) in vec4 inUv;
out vec2 uv0;
out vec4 vertexColour;

vec4 UnpackColour(float word)
{
    float whole = floor(word);
    return vec4(fract(word) * 64.0, mod(whole, 64.0), mod(floor(whole / 64.0), 64.0), floor(whole / 4096.0)) /
           63.0;
}

void main()
{
    int group = clamp(int(inGroup.x + 0.5), 0, 255);
    vec3 p = inPosition.xyz + inDent.xyz * vc[10 + group / 4][group % 4];
    vec3 w = p.x * vc[4].xyz + p.y * vc[5].xyz + p.z * vc[6].xyz + vc[7].xyz;
    gl_Position = w.x * vc[224] + w.y * vc[225] + w.z * vc[226] + vc[227];
    gl_Position.z += 0.0005 * gl_Position.w;
    uv0 = inUv.xy;
    vertexColour = UnpackColour(inUv.z);
}
