// Passes the position through; colour from c8, the texture coordinate on.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inTexCoord;
out vec2 texCoord;
out vec4 colour;

void main()
{
    gl_Position = inPosition;
    texCoord = inTexCoord;
    colour = vc[8];
}
