// Pushed out along the normal by c8.x, then c4..c7 to clip space.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD1) in vec3 inPacked;

void main()
{
    float v = abs(inPacked.x);
    vec3 n = 2.0 * fract(vec3(v, v / 256.0, v / 65536.0)) - 1.0;
    vec3 p = inPosition + n * vc[8].x;
    gl_Position = p.x * vc[4] + p.y * vc[5] + p.z * vc[6] + vc[7];
}
