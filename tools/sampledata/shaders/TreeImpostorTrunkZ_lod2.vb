// Tree-trunk impostor cards into the depth pass, low detail: base height, cell-relative x z and card corner,
// texture coordinates. c0 the horizontal normal of the view, c2 the cell's
// origin, c3 its size, c4 the fades (in: x, y; out: z, w), c5 the camera,
// c20..c23 the view-projection.
layout(location = ATTR_POSITION) in float inHeight;
layout(location = ATTR_TEXCOORD0) in vec4 inPlace;
layout(location = ATTR_TEXCOORD1) in vec4 inFrame;
layout(location = ATTR_TEXCOORD2) in vec4 inTexture;
out vec2 uv0;
out float fade;
out float shade;

void main()
{
    vec3 base = vc[2].xyz + vec3(inPlace.x * vc[3].x, inHeight, inPlace.y * vc[3].z);
    vec2 corner = inPlace.zw * 500.0;
    // Trunks stand upright and turn about y towards the view.
    vec3 right = vec3(vc[0].z, 0.0, -vc[0].x);
    vec3 world = base + right * corner.x + vec3(0.0, corner.y, 0.0);
    gl_Position = world.x * vc[20] + world.y * vc[21] + world.z * vc[22] + vc[23];
    uv0 = inFrame.xy + inTexture.xy;
    float d = length(base.xz - vc[5].xz);
    fade = clamp(d * vc[4].y - vc[4].x, 0.0, 1.0) * clamp(vc[4].z + 1.0 - d * vc[4].w, 0.0, 1.0);
    shade = 1.0;
}
