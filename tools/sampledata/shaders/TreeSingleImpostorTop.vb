// Tree-top impostor cards drawn as single cards: base height, cell-relative x z and card corner,
// the card's texture coordinates. c4 the card's up axis, c5 its right axis, c11 the
// fades (in: x, y; out: z, w), c12 the cell's origin, c13 its size, c15 the camera,
// c20..c23 the view-projection.
layout(location = ATTR_POSITION) in float inHeight;
layout(location = ATTR_TEXCOORD0) in vec4 inPlace;
layout(location = ATTR_TEXCOORD1) in vec4 inCoordinates;
out vec2 uv0;
out float fade;

void main()
{
    vec3 base = vc[12].xyz + vec3(inPlace.x * vc[13].x, inHeight, inPlace.y * vc[13].z);
    // Corners are stored at 65.534 per metre.
    vec2 corner = inPlace.zw * 500.0;
    vec3 up = vc[4].y < 0.0 ? -vc[4].xyz : vc[4].xyz;
    vec3 world = base + vc[5].xyz * corner.x + up * corner.y;
    gl_Position = world.x * vc[20] + world.y * vc[21] + world.z * vc[22] + vc[23];
    uv0 = inCoordinates.xy;
    float d = length(base.xz - vc[15].xz);
    fade = clamp(d * vc[11].y - vc[11].x, 0.0, 1.0) * clamp(vc[11].z + 1.0 - d * vc[11].w, 0.0, 1.0);
}
