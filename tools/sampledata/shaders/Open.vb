// Open vertices: position; first UV pair and the packed colour as one vec3.
// c0..c3 the clip transform (identity for clip-space vertices), c4.x the
// owner's vertex flag.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec3 inUvColour;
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
    uv0 = inUvColour.xy;
    vertexColour = UnpackColour(inUvColour.z);
}
