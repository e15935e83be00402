// Screen quads: x and y as fractions of the back buffer (y down), then u, v.
layout(location = ATTR_POSITION) in vec4 inPosition;
out vec2 uv0;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    uv0 = inPosition.zw;
}
