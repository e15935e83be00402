// Position through c0..c3 only.
layout(location = ATTR_POSITION) in vec3 inPosition;
// Worked as the kinds that test depth for equality work theirs.
invariant gl_Position;

void main() { gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3]; }
