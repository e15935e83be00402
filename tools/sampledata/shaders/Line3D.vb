// Line and triangle vertices: position and the colour as normalised bytes.
// c0..c3 the view-projection or the kind's screen matrix.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_COLOR0) in vec4 inColour;
out vec4 vertexColour;

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    vertexColour = inColour;
}
