// Window vertices: position; the vertex's deformation group (TEXCOORD0.x);
// its dent offset (TEXCOORD1.xyz); u, v. c0..c3 the world, c20..c83 the 256
// group weights four to a register, b0 whether any of them bends the
// window; c224..c227 the frame's view-projection.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inGroup;
layout(location = ATTR_TEXCOORD1) in vec4 inDent;
layout(location = ATTR_TEXCOORD2) in vec2 inUv;
out vec2 uv0;
out vec2 screen;

void main()
{
    vec3 p = inPosition.xyz;
    if (vb[0].x != 0)
    {
        int group = clamp(int(inGroup.x + 0.5), 0, 255);
        p += inDent.xyz * vc[20 + group / 4][group % 4];
    }
    vec3 w = p.x * vc[0].xyz + p.y * vc[1].xyz + p.z * vc[2].xyz + vc[3].xyz;
    gl_Position = w.x * vc[224] + w.y * vc[225] + w.z * vc[226] + vc[227];
    screen = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
    uv0 = inUv;
}
