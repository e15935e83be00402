// Stars: the position on the sphere and a size value in w. c0..c3 the clip
// transform. Bigger stars draw as larger, brighter points.
layout(location = ATTR_POSITION) in vec4 inStar;
out float starLight;

void main()
{
    gl_Position = inStar.x * vc[0] + inStar.y * vc[1] + inStar.z * vc[2] + vc[3];
    gl_PointSize = 1.0 + min(inStar.w, 20.0) * 0.1;
    starLight = clamp(0.35 + inStar.w * 0.05, 0.0, 1.0);
}
