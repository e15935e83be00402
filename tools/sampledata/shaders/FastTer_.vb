// Terrain vertices: grid x, height code, grid z, parent height code as four
// integers. c0..c3 camera-relative view-projection; c5 (grid step, height
// unit, box min x and z less the camera's); c6 (2 / patch width, -5, ...);
// c7 the camera position. The vertex moves toward its parent's height as it
// nears the outer edge of its level's ring.
layout(location = ATTR_POSITION) in vec4 inVertex;
out vec3 relative;
out float height;

void main()
{
    vec2 local = vec2(inVertex.x, inVertex.z) * vc[5].x;
    vec2 xz = vec2(vc[5].z, vc[5].w) + local;
    float own = inVertex.y * vc[5].y;
    float parent = inVertex.w * vc[5].y;
    float distance = max(abs(xz.x), abs(xz.y));
    float morph = clamp(distance * vc[6].x + vc[6].y, 0.0, 1.0);
    height = mix(own, parent, morph);
    relative = vec3(xz.x, height - vc[7].y, xz.y);
    gl_Position = relative.x * vc[0] + relative.y * vc[1] + relative.z * vc[2] + vc[3];
}
