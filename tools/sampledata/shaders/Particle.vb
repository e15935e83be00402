// Sprite quads built from constants. The vertex is (slot 0..59, corner 0..3);
// particle k's registers start at c19 + 3k: (position, size), (colour,
// opacity x fade), (frame, angle, emissive, stretched size). c0..c3 the
// view-projection, c4..c7 the quad basis transposed (its rows are the quad's
// axes), c9 (1/frames across, 1/frames down, start x k, k) of the near fade,
// c14..c17 the corners (v, u, x, y), c18 the lighting and the emissive flag.
layout(location = ATTR_POSITION) in vec4 inSlot;
out vec2 uv0;
out vec4 vertexColour;

void main()
{
    int base = 19 + int(inSlot.x) * 3;
    vec4 centre = vc[base];
    vec4 colour = vc[base + 1];
    vec4 extra = vc[base + 2];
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
    float nearFade = clamp(gl_Position.w * vc[9].w - vc[9].z, 0.0, 1.0);
    // Colours are stored at a quarter; lit by twice the lighting unless emissive.
    float glow = max(extra.z, vc[18].w);
    vec3 light = mix(vc[18].rgb * 2.0, vec3(1.0), clamp(glow, 0.0, 1.0));
    vertexColour = vec4(colour.rgb * 4.0 * light, colour.a * nearFade);
}
