// One shore wave: 16 vertices of x, z and a colour (red the height above
// sea level / 51, green across the wave, blue along its crest). c0..c3 the
// view-projection, c8.x the surface height, c4..c6 the three layers' shape,
// c7 = (2, wave phase, slow phase, 0).
layout(location = ATTR_POSITION) in vec2 inXz;
layout(location = ATTR_COLOR0) in vec4 inColour;
out vec2 uv;
out vec3 layers;
out vec2 mask;

void main()
{
    vec3 c = inColour.bgr;
    float y = vc[8].x + c.r * 5.0;
    gl_Position = inXz.x * vc[0] + y * vc[1] + inXz.y * vc[2] + vc[3];
    float across = c.g * 1.4;
    layers = vec3(across * vc[4].x + vc[4].y, across * vc[5].x + vc[5].y, across * vc[6].x + vc[6].y);
    uv = vec2(c.b + vc[7].z, across);
    mask = vec2(c.b, across);
}
