// Cloud layer billboards: position with the packed kind, shade and opacity
// as w, an atlas coordinate as signed normalised shorts centred on 0.
// c0..c3 the view-projection, c4..c6 the lightning colours, c7..c9 their
// positions, c10.x the overcast, c11..c12 the upper and lower cloud colours.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec4 vertexColour;

void main()
{
    vec3 p = inPosition.xyz;
    gl_Position = p.x * vc[0] + p.y * vc[1] + p.z * vc[2] + vc[3];
    float word = inPosition.w;
    float opacity = floor(word / 256.0) / 255.0;
    float whole = floor(word);
    float shade = mod(whole, 256.0) / 255.0;
    float kind = fract(word) * 256.0 / 255.0;
    vec3 colour = mix(vc[12].rgb, vc[11].rgb, shade) * (1.0 - 0.4 * vc[10].x);
    for (int i = 0; i < 3; ++i)
    {
        float d = length(vc[7 + i].xyz - p);
        colour += vc[4 + i].rgb * clamp(1.0 - d / 3000.0, 0.0, 1.0);
    }
    // God rays take the sunlit colour and are added rather than layered.
    colour = mix(colour, vc[11].rgb * 1.5, kind);
    vertexColour = vec4(colour, opacity);
    uv0 = inUv + vec2(0.5);
}
