// Position through c0..c3 only.
layout(location = ATTR_POSITION) in vec3 inPosition;

void main() { gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3]; }
