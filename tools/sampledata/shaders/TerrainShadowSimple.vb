// Terrain depth: the terrain vertex without the morph.
layout(location = ATTR_POSITION) in vec4 inVertex;

void main()
{
    vec2 xz = vec2(vc[5].z, vc[5].w) + vec2(inVertex.x, inVertex.z) * vc[5].x;
    vec3 relative = vec3(xz.x, inVertex.y * vc[5].y - vc[7].y, xz.y);
    gl_Position = relative.x * vc[0] + relative.y * vc[1] + relative.z * vc[2] + vc[3];
}
