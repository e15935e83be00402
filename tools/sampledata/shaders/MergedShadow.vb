// Merged vertices into a shadow map: the piece's rows (c8..c10) and the
// instance's translation (c12), then the shadow matrix in c0..c3.
layout(location = ATTR_POSITION) in vec4 inPosition;

void main()
{
    vec4 p = vec4(inPosition.xyz, 1.0);
    vec3 w = vec3(dot(vc[8], p), dot(vc[9], p), dot(vc[10], p)) + vc[12].xyz;
    gl_Position = w.x * vc[0] + w.y * vc[1] + w.z * vc[2] + vc[3];
}
