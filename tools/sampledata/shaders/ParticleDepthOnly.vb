// Sprites in the depth passes: two registers a particle from c19,
// (position, size) and (frame, angle, opacity x fade, stretched size).
layout(location = ATTR_POSITION) in vec4 inSlot;
out vec2 uv0;
out float opacity;

void main()
{
    int base = 19 + int(inSlot.x) * 2;
    vec4 centre = vc[base];
    vec4 extra = vc[base + 1];
    vec4 corner = vc[14 + int(inSlot.y)];
    vec2 half_ = 0.5 * vec2(corner.z * centre.w, corner.w * extra.w);
    float s = sin(extra.y);
    float c = cos(extra.y);
    vec2 turned = vec2(half_.x * c - half_.y * s, half_.x * s + half_.y * c);
    vec3 right = vec3(vc[4].x, vc[5].x, vc[6].x);
    vec3 up = vec3(vc[4].y, vc[5].y, vc[6].y);
    vec3 world = centre.xyz + right * turned.x + up * turned.y;
    gl_Position = world.x * vc[0] + world.y * vc[1] + world.z * vc[2] + vc[3];
    float across = 1.0 / max(vc[9].x, 1e-6);
    float frame = floor(extra.x);
    vec2 cell = vec2(mod(frame, across), floor(frame / across));
    uv0 = (corner.yx + cell) * vc[9].xy;
    opacity = extra.z;
}
