// Trail vertices: world position with the packed colour as w, then u, v.
// c0..c3 the view-projection times the clip-to-screen mapping, so that the
// pixel shader finds the frame copy under the trail; c8.x the owner's value.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec4 vertexColour;
out vec4 screen;

vec4 UnpackColour(float word)
{
    float whole = floor(word);
    return vec4(fract(word) * 64.0, mod(whole, 64.0), mod(floor(whole / 64.0), 64.0), floor(whole / 4096.0)) /
           63.0;
}

void main()
{
    screen = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    // Undo the mapping for the position itself: x = 0.5 (clip x + w).
    gl_Position = vec4(2.0 * screen.x - screen.w, 2.0 * screen.y - screen.w, screen.z, screen.w);
    uv0 = inUv;
    vertexColour = UnpackColour(inPosition.w);
    vertexColour.g *= 1.0 + vc[8].x;
}
