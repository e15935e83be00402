// Merged vertices: position; both UV pairs as half floats. c8..c10 the
// piece's transform rows (dotted with the position), c12 the instance's
// translation, c224..c227 the frame's view-projection.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
out vec2 uv0;

void main()
{
    vec4 p = vec4(inPosition.xyz, 1.0);
    vec3 w = vec3(dot(vc[8], p), dot(vc[9], p), dot(vc[10], p)) + vc[12].xyz;
    gl_Position = w.x * vc[224] + w.y * vc[225] + w.z * vc[226] + vc[227];
    uv0 = inUv.xy;
}
