// The blur quad: corner and centre coordinate in the position, two taps in
// each of the three texture coordinates.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inTaps0;
layout(location = ATTR_TEXCOORD1) in vec4 inTaps1;
layout(location = ATTR_TEXCOORD2) in vec4 inTaps2;
out vec2 centre;
out vec4 taps0;
out vec4 taps1;
out vec4 taps2;

void main()
{
    gl_Position = vec4(inPosition.x * 2.0 - 1.0, 1.0 - inPosition.y * 2.0, 0.0, 1.0);
    centre = inPosition.zw;
    taps0 = inTaps0;
    taps1 = inTaps1;
    taps2 = inTaps2;
}
