// A full-screen quad: position (x, y) in 0..1 from the top left, texture
// coordinate in zw.
layout(location = ATTR_POSITION) in vec4 inPosition;
out vec2 texCoord;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    texCoord = inPosition.zw;
}
