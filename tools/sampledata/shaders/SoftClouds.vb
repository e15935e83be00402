// Ground haze sprites: position with the opacity as w, an atlas coordinate
// centred on 0. c0 the direction toward the sun, c1..c4 the view-projection;
// the view depth (clip w) goes on for the soft edge.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec2 inUv;
out vec2 uv0;
out vec4 vertexColour;
out float viewDepth;

void main()
{
    vec3 p = inPosition.xyz;
    gl_Position = p.x * vc[1] + p.y * vc[2] + p.z * vc[3] + vc[4];
    viewDepth = gl_Position.w;
    float sun = clamp(vc[0].y * 2.0, 0.2, 1.0);
    vertexColour = vec4(vec3(0.75 + 0.2 * sun), inPosition.w);
    uv0 = inUv + vec2(0.5);
}
