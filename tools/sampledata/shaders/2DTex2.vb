// Screen strips: x and y as fractions of the back buffer (y down), then a
// texture-coordinate pair for each of the two textures.
layout(location = ATTR_POSITION) in vec2 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
out vec4 uv;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    uv = inUv;
}
