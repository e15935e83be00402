// Billboard vertices: the centre of their quad and (u, v, corner x, corner
// y). c0..c3 view-projection, c4..c7 world, c11 and c14 the camera's up and
// right, c12 the block's centre, c17 the camera position, c18 the fade (near
// / (range x zoom), 1 / range), c19.x the instance alpha. The quad spreads
// in the camera's plane around its centre.
layout(location = ATTR_POSITION) in vec3 inCentre;
layout(location = ATTR_TEXCOORD0) in vec4 inUvCorner;
out vec2 uv0;
out float alpha;
out float light;

void main()
{
    vec3 c = inCentre.x * vc[4].xyz + inCentre.y * vc[5].xyz + inCentre.z * vc[6].xyz + vc[7].xyz;
    vec3 p = c + vc[14].xyz * inUvCorner.z + vc[11].xyz * inUvCorner.w;
    gl_Position = p.x * vc[0] + p.y * vc[1] + p.z * vc[2] + vc[3];
    uv0 = inUvCorner.xy;
    float fade = clamp(vc[18].x - distance(c.xz, vc[17].xz) * vc[18].y, 0.0, 1.0);
    alpha = vc[19].x * fade;
    vec3 out_ = inCentre - vc[12].xyz;
    light = 0.8 + 0.2 * (dot(out_, out_) > 0.0 ? normalize(out_).y : 0.0);
}
