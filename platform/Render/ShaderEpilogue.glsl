#undef main
#ifdef TERVOK_VERTEX
void main()
{
    tervok_main();
    gl_Position.xy += pixelOffset.xy * gl_Position.w;
}
#endif
#ifdef TERVOK_PIXEL
bool tervok_alpha_passes(float alpha)
{
    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
    float r = alphaRef.x;
    switch (alphaTest.y)
    {
    case 1: return false;
    case 2: return a < r;
    case 3: return a == r;
    case 4: return a <= r;
    case 5: return a > r;
    case 6: return a != r;
    case 7: return a >= r;
    default: return true;
    }
}
void main()
{
    tervok_main();
    if (alphaTest.x != 0 && !tervok_alpha_passes(oC0.a))
        discard;
}
#endif
