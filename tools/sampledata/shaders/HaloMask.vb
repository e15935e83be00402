// A sunbeam halo quad: (x, y) a screen fraction with y downwards, (u, v)
// the window in the blurred mask, (a, b) the corner in the beam texture.
layout(location = ATTR_POSITION) in vec2 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inCoords;
out vec2 maskCoord;
out vec2 beamCoord;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    maskCoord = inCoords.xy;
    beamCoord = inCoords.zw;
}
