// Rain and snow: position and phase, previous position and phase, texture
// coordinate, and the packed corner (x, y, snow, opacity). c0..c3 the
// view-projection, c8 the camera position of the previous draw. Rain is
// stretched from the previous position into a streak; snow faces the camera.
layout(location = ATTR_POSITION) in vec4 inPosition;
layout(location = ATTR_TEXCOORD0) in vec4 inPrevious;
layout(location = ATTR_TEXCOORD1) in vec3 inUvCorner;
out vec2 uv0;
out vec4 vertexColour;

void main()
{
    float word = inUvCorner.z;
    float whole = floor(word);
    float cx = fract(word) * 64.0 / 63.0;
    float cy = mod(whole, 64.0) / 63.0;
    float snow = mod(floor(whole / 64.0), 64.0) / 63.0;
    float opacity = floor(whole / 4096.0) / 63.0;
    vec3 p = inPosition.xyz;
    vec3 toCamera = normalize(vc[8].xyz - p);
    vec3 along = p - inPrevious.xyz;
    vec3 position;
    if (snow > 0.5)
    {
        vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), toCamera));
        vec3 up = cross(toCamera, right);
        position = p + (right * (cx - 0.5) + up * (cy - 0.5)) * 0.05;
    }
    else
    {
        // A streak from well behind the previous position down to the current one.
        vec3 tail = inPrevious.xyz - along * 1.5;
        vec3 axis = length(along) > 1e-4 ? normalize(along) : vec3(0.0, -1.0, 0.0);
        vec3 side = normalize(cross(axis, toCamera) + vec3(1e-5, 0.0, 0.0));
        position = mix(tail, p, cy) + side * (cx - 0.5) * 0.02;
        opacity = min(opacity * 12.0, 0.5);
    }
    gl_Position = position.x * vc[0] + position.y * vc[1] + position.z * vc[2] + vc[3];
    float flicker = 0.8 + 0.2 * sin(inPosition.w * 6.0);
    vertexColour = vec4(vec3(snow > 0.5 ? 0.9 : 0.6), opacity * flicker);
    uv0 = inUvCorner.xy;
}
