// Terrain seen in the water's reflection: the vertex at its own height (no
// morph), with its texture coordinates.
layout(location = ATTR_POSITION) in vec4 inVertex;
out vec3 relative;
out float height;
out vec2 textureUv;

void main()
{
    vec2 grid = vec2(inVertex.x, inVertex.z);
    vec2 xz = vec2(vc[5].z, vc[5].w) + grid * vc[5].x;
    height = inVertex.y * vc[5].y;
    relative = vec3(xz.x, height - vc[7].y, xz.y);
    textureUv = vc[8].xy + grid * (vc[8].z / 64.0);
    gl_Position = relative.x * vc[0] + relative.y * vc[1] + relative.z * vc[2] + vc[3];
}
