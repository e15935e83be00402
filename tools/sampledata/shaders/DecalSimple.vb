// Static decal vertices: position with the packed colour as w; u, v, the
// packed normal and side axis; the fade the decal manager writes. c0..c3 the camera-relative
// clip transform, c4..c7 the world. The decal is pulled a little towards the
// eye so that it wins over the surface it lies on.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inUv;
// The decal manager's fade, packed like the colour; 0 reads as unfaded.
layout(location = ATTR_TEXCOORD1) in float inFade;
out vec2 uv0;
out vec4 vertexColour;

vec4 UnpackColour(float word)
{
    float whole = floor(word);
    return vec4(fract(word) * 64.0, mod(whole, 64.0), mod(floor(whole / 64.0), 64.0), floor(whole / 4096.0)) /
           63.0;
}

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    // Reversed depth: nearer is larger.
    gl_Position.z += 0.0005 * gl_Position.w;
    uv0 = inUv.xy;
    vertexColour = UnpackColour(inPosition.w);
    if (inFade != 0.0)
        vertexColour.a *= mod(floor(inFade), 64.0) / 63.0;
}
