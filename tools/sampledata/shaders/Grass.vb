// Grass blades packed in 12 bytes: position in the cell and alpha; u, v,
// the density pass byte and the sway byte; the ground normal and the
// ground height. c0..c3 the cell's frame, c4..c7 the view-projection, c8
// the ring's half extent and fade factor, c12 the sway (amplitude, phase,
// strength), c13 the camera in the cell's frame, c14 the wind direction,
// c15 the decode scale, c16..c20 the benders (x, z, radius).
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUvPassSway;
layout(location = ATTR_TEXCOORD1) in vec4 inNormalGround;
out vec2 uv0;
out float fade;
out float shade;

void main()
{
    vec3 local = inPosition.xyz * vc[15].xyz;
    vec3 world = local.x * vc[0].xyz + local.y * vc[1].xyz + local.z * vc[2].xyz + vc[3].xyz;
    float ground = (inNormalGround.w - 127.0) * 16.0 / 127.0 + vc[3].y + 16.0;
    float above = max(world.y - ground, 0.0);
    float sway = inUvPassSway.w / 255.0;
    // Wind: the blade's top swings along the wind, each spot in its own phase.
    float wave = sin(vc[12].y + world.x * 0.31 + world.z * 0.23);
    world.xz += vc[14].xz * (wave * vc[12].x * sway * 0.25);
    // Benders push the blade's top away from them.
    for (int i = 0; i < 5; ++i)
    {
        vec2 away = world.xz - vc[16 + i].xy;
        float radius = vc[16 + i].z;
        float d = length(away);
        if (radius > 0.0 && d < radius && d > 0.0001)
            world.xz += away / d * (radius - d) * min(above * 2.0, 1.0);
    }
    gl_Position = world.x * vc[4] + world.y * vc[5] + world.z * vc[6] + vc[7];
    uv0 = inUvPassSway.xy / 255.0;
    // The far cells of the ring fade out, denser passes first.
    float distance = length(vc[13].xz - local.xz);
    float pass = inUvPassSway.z / 255.0;
    fade = clamp((vc[8].x - distance) * vc[8].y, 0.0, 1.0) * clamp(pass * 2.0, 0.0, 1.0);
    vec3 normal = (inNormalGround.xyz - 128.0) / 127.0;
    shade = 0.6 + 0.4 * clamp(normal.y, 0.0, 1.0);
}
