// Halo vertices: the sprite's centre; u, v, size, size and the colour as
// normalised bytes. c0..c3 view-projection, c4..c7 world, c8 the camera's up,
// c9 its right, c11 the instance colour. The size byte is eight times the
// quad's diagonal, so the square's half side is size / 8 / (2 sqrt 2).
layout(location = ATTR_POSITION) in vec3 inCentre;
layout(location = ATTR_TEXCOORD0) in vec4 inUvSize;
layout(location = ATTR_COLOR0) in vec4 inColour;
out vec2 uv0;
out vec4 vertexColour;

void main()
{
    vec4 world = inCentre.x * vc[4] + inCentre.y * vc[5] + inCentre.z * vc[6] + vc[7];
    float halfSide = inUvSize.z * 255.0 / 8.0 * 0.35355;
    vec2 corner = inUvSize.xy * 2.0 - 1.0;
    world.xyz += (corner.x * vc[9].xyz - corner.y * vc[8].xyz) * halfSide;
    gl_Position = world.x * vc[0] + world.y * vc[1] + world.z * vc[2] + world.w * vc[3];
    uv0 = inUvSize.xy;
    vertexColour = inColour * vc[11];
}
