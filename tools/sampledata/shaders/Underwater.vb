// The underwater quad: (u, v) in the water normal map, (s, t) the screen
// position from the top left.
layout(location = ATTR_POSITION) in vec2 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inCoords;
out vec2 normalCoord;
out vec2 screenCoord;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    normalCoord = inCoords.xy;
    screenCoord = inCoords.zw;
}
