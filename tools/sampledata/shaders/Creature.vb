// Birds and insects: world positions, then u, v and the normal packed in one
// float (bytes weighted 1/256, 1 and 256, each (n + 1) x 127).
// c0..c3 world x view x projection; c13 the light direction in block space.
layout(location = ATTR_POSITION) in vec3 inPosition;
layout(location = ATTR_TEXCOORD0) in vec3 inUvNormal;
out vec2 uv0;
out float lightLevel;

vec3 UnpackNormal(float word)
{
    float whole = floor(word);
    vec3 bytes = vec3(floor(fract(word) * 256.0 + 0.5), mod(whole, 256.0), floor(whole / 256.0));
    return bytes / 127.0 - 1.0;
}

void main()
{
    gl_Position = inPosition.x * vc[0] + inPosition.y * vc[1] + inPosition.z * vc[2] + vc[3];
    uv0 = inUvNormal.xy;
    vec3 normal = normalize(UnpackNormal(inUvNormal.z));
    vec3 toLight = length(vc[13].xyz) > 0.0 ? normalize(vc[13].xyz) : vec3(0.0, 1.0, 0.0);
    // Thin sprites: light from either side counts.
    lightLevel = 0.6 + 0.4 * abs(dot(normal, toLight));
}
