// Car-paint depth and motion: the bent position through the world now (c0..c3)
// and last frame (c5..c8), then the frame's view-projection (c224..c227) and
// last frame's (c244..c247). c20..c83 the group weights, b0 whether bent.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inGroup;
layout(location = ATTR_TEXCOORD1) in vec4 inDent;
layout(location = ATTR_TEXCOORD2) in vec3 inUv;
out vec2 uv0;
out vec4 clipNow;
out vec4 clipBefore;

void main()
{
    vec3 p = inPosition.xyz;
    if (vb[0].x != 0)
    {
        int group = clamp(int(inGroup.x + 0.5), 0, 255);
        p += inDent.xyz * vc[20 + group / 4][group % 4];
    }
    vec3 w = p.x * vc[0].xyz + p.y * vc[1].xyz + p.z * vc[2].xyz + vc[3].xyz;
    vec3 b = p.x * vc[5].xyz + p.y * vc[6].xyz + p.z * vc[7].xyz + vc[8].xyz;
    clipNow = w.x * vc[224] + w.y * vc[225] + w.z * vc[226] + vc[227];
    clipBefore = b.x * vc[244] + b.y * vc[245] + b.z * vc[246] + vc[247];
    gl_Position = clipNow;
    uv0 = inUv.xy;
}
