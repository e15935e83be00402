// Forest fins: a 9 x 9 grid of foot and top vertices (height; u, v, pattern,
// alpha). c0..c3 the camera-relative view-projection, c7 the cell corner less
// the camera and the cell size, c8 the corner's place in the world, c9 the
// cell's share of the world, c10 where fins start, c11 the distances.
layout(location = ATTR_POSITION) in float inHeight;
layout(location = ATTR_COLOR0) in vec4 inGrid;
out vec2 worldUv;
out vec2 finUv;
out float alpha;
out float near;

void main()
{
    vec3 relative = vec3(vc[7].x + inGrid.x * vc[7].w, inHeight + vc[7].y, vc[7].z + inGrid.y * vc[7].w);
    gl_Position = relative.x * vc[0] + relative.y * vc[1] + relative.z * vc[2] + vc[3];
    worldUv = vc[8].xy + inGrid.xy * vc[9].xy;
    // Neighbouring fins take their pictures from other strips of the texture.
    finUv = vec2(inGrid.x * 8.0 + inGrid.z * vc[9].z, 1.0 - inGrid.w);
    float d = length(relative.xz);
    near = clamp((d - vc[10].x) / 64.0, 0.0, 1.0);
    alpha = inGrid.w;
}
