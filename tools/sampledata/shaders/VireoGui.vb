// UI model vertices: position, a texture-coordinate triple and a pair.
// c0..c3 view-projection, c8..c11 the object's world, c30/c34 the texture
// transforms of stages 0 and 1 (rows u, v, translation), c46 the diffuse
// colour with the opacity as alpha.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec3 inUv0;
layout(location = ATTR_TEXCOORD1) in vec2 inUv1;
out vec2 uvStage0;
out vec2 uvStage1;
out vec4 diffuse;

vec2 StageUv(int first, vec2 uv)
{
    return (uv.x * vc[first] + uv.y * vc[first + 1] + vc[first + 2]).xy;
}

void main()
{
    vec4 world = inPosition.x * vc[8] + inPosition.y * vc[9] + inPosition.z * vc[10] + vc[11];
    gl_Position = world.x * vc[0] + world.y * vc[1] + world.z * vc[2] + world.w * vc[3];
    uvStage0 = StageUv(30, inUv0.xy);
    uvStage1 = StageUv(34, inUv0.xy);
    diffuse = vc[46];
}
