// Position through c0..c3 now and c4..c7 last frame; the screen motion goes on.
layout(location = ATTR_POSITION) in vec3 inPosition;
invariant gl_Position;
out vec4 clipNow;
out vec4 clipBefore;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    clipNow = gl_Position;
    clipBefore = inPosition.x * vc[4] + inPosition.y * vc[5] + inPosition.z * vc[6] + vc[7];
}
