// Box vertices: four floats of position, taken as world points through the
// frame's view-projection (c224..c227); the kind sets no matrix of its own.
layout(location = ATTR_POSITION) in vec4 inPosition;

void main()
{
    gl_Position = inPosition.x * vc[224] + inPosition.y * vc[225] + inPosition.z * vc[226] + inPosition.w * vc[227];
}
