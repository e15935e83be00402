// The sunbeam mask quad: the corner (x, y) of the target and the frame
// coordinate of the copied block.
layout(location = ATTR_POSITION) in vec4 inPosition;
out vec2 frameCoord;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    frameCoord = inPosition.zw;
}
