// Distant forest: a render patch's vertices (grid x, height code, grid z,
// parent height code) lifted to the canopy. c0..c3 the camera-relative
// view-projection; c6 the patch corner less the camera, the canopy height
// less the camera's; c7 (grid step, height unit, half step, 1 / 8 patch
// width); c8 the corner's place in the world, c9 the grid step there (x
// 32768); c10 the camera; c12 the fades (in from x to y, out from z to w).
// Vertices move toward their parent's height as the terrain's do.
layout(location = ATTR_POSITION) in vec4 inVertex;
out vec2 worldUv;
out vec2 canopyUv;
out float fade;

void main()
{
    vec2 grid = vec2(inVertex.x, inVertex.z);
    vec2 xz = vc[6].xz + grid * vc[7].x;
    float own = inVertex.y * vc[7].y;
    float parent = inVertex.w * vc[7].y;
    float morph = clamp(max(abs(xz.x), abs(xz.y)) * vc[7].w * 16.0 - 5.0, 0.0, 1.0);
    vec3 relative = vec3(xz.x, mix(own, parent, morph) + vc[6].y, xz.y);
    gl_Position = relative.x * vc[0] + relative.y * vc[1] + relative.z * vc[2] + vc[3];
    worldUv = vc[8].xy + grid * vc[9].xy / 32768.0;
    // The canopy picture repeats every 64 m.
    canopyUv = (relative.xz + vc[10].xz) / 64.0;
    float d = length(relative.xz);
    fade = clamp((d - vc[12].x) / max(vc[12].y - vc[12].x, 1.0), 0.0, 1.0) *
           clamp((vc[12].w - d) / max(vc[12].w - vc[12].z, 1.0), 0.0, 1.0);
}
