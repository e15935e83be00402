// Cirrus sprites: position with the packed opacity (top six bits) as w, the
// quadrant's texture coordinate 0..1. c0..c1 the two cirrus colours, c4..c7
// the view-projection. Beyond the far plane they are held on it, behind
// everything else.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec4 vertexColour;

void main()
{
    vec3 p = inPosition.xyz;
    vec4 clip = p.x * vc[4] + p.y * vc[5] + p.z * vc[6] + vc[7];
    gl_Position = vec4(clip.xy, max(clip.z, 0.0), clip.w);
    float opacity = floor(inPosition.w / 4096.0) / 63.0;
    vertexColour = vec4(mix(vc[1].rgb, vc[0].rgb, 0.7) * 1.2, opacity);
    uv0 = inUv;
}
