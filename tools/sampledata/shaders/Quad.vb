// A full-screen quad from its corners (x, y) in 0..1 from the top left.
layout(location = ATTR_POSITION) in vec2 inPosition;

void main() { gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0); }
