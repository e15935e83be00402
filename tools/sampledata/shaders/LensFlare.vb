// A flare quad: (x, y) a screen fraction with y downwards, (u, v) in the
// flare atlas and the occlusion probe's coordinate.
layout(location = ATTR_POSITION) in vec2 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inCoords;
out vec2 atlasCoord;
out vec2 probeCoord;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    atlasCoord = inCoords.xy;
    probeCoord = inCoords.zw;
}
