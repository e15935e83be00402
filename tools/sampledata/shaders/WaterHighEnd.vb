// The sea surface over one render patch: the 4 x 4 grid spread over the
// patch (c60: corner x, sea level, corner z, size) and lifted by the small
// waves near the camera, the same waves the height query answers (the noise
// table in c18..c51). c10..c13 the biased view-projection of the reflection
// lookup, c61/c62 the mask coordinates, c4.x the slow wave time, c222 the
// camera, c224..c227 the view-projection.
layout(location = ATTR_POSITION) in vec4 inGrid;
out vec3 worldPosition;
out vec4 projected;
out vec2 maskUv;
out vec2 surfaceUv;
out vec2 bumpUv;

float Corner(int entry, vec2 offset)
{
    return dot(vc[18 + entry].xy, offset);
}

float WaveNoise(vec2 p)
{
    p = abs(p);
    int i = int(16.0 * fract(p.x / 16.0)) & 15;
    int j = int(16.0 * fract(p.y / 16.0)) & 15;
    vec2 f = fract(p);
    int p0 = int(vc[18 + i].w);
    int p1 = int(vc[19 + i].w);
    float v00 = Corner(p0 + j, f);
    float v10 = Corner(p1 + j, f - vec2(1.0, 0.0));
    float v01 = Corner(p0 + j + 1, f - vec2(0.0, 1.0));
    float v11 = Corner(p1 + j + 1, f - vec2(1.0, 1.0));
    vec2 s = f * f * (3.0 - 2.0 * f);
    return mix(mix(v00, v10, s.x), mix(v01, v11, s.x), s.y);
}

void main()
{
    vec2 grid = clamp(inGrid.xy, 0.0, 1.0);
    vec2 xz = vc[60].xz + grid * vc[60].w;
    float fade = clamp(1.0 - 0.015 * length(xz - vc[222].xz), 0.0, 1.0);
    float y = vc[60].y + WaveNoise(xz * 5.0) * 0.3 * fade;
    worldPosition = vec3(xz.x, y, xz.y);
    gl_Position = xz.x * vc[224] + y * vc[225] + xz.y * vc[226] + vc[227];
    projected = xz.x * vc[10] + y * vc[11] + xz.y * vc[12] + vc[13];
    maskUv = vc[61].xy + grid * vc[62].xy;
    surfaceUv = xz * 0.02 + vec2(vc[4].x, 0.5 * vc[4].x);
    bumpUv = xz * 0.05;
}
