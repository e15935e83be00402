#pragma once
#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SDeviceContext;
struct STextureResource;
struct SSurfaceResource;
struct SVertexBufferResource;
struct SVertexDeclarationResource;
struct SShaderResource;
struct SRenderTargetSet;
class CPostEffectsManager;
class ITextureBase;

// The effects of the post chain: plain records with free operations, owned by
// the post-effects manager. Textures handed in are never released by them.

// Six-tap blur of the frame into the two half-size targets.
struct CBlurEffect
{
    static constexpr int kPasses = 3;
    SVertexBufferResource* tapBuffers[kPasses] = {};
    STextureResource* sources[kPasses] = {};
    SSurfaceResource* targets[2] = {};
    SVertexDeclarationResource* declaration = nullptr;
    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SRenderTargetSet* targetSets[2] = {};

    static void Create(CBlurEffect& effect, STextureResource* frameCopy, STextureResource* half0,
                       STextureResource* half1, SSurfaceResource* surface0, SSurfaceResource* surface1);
    static void BuildTapBuffers(CBlurEffect& effect);
    // The number of passes drawn.
    static int Render(SDeviceContext* context, CBlurEffect& effect, const CPostEffectsManager& manager);
    static void Destroy(CBlurEffect& effect);
};

// Bright-pass of the blurred image into quarter-size target 0.
struct CBloomEffect
{
    STextureResource* source = nullptr;
    STextureResource* target = nullptr;
    SSurfaceResource* targetSurface = nullptr;
    STextureResource* luminance = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SVertexBufferResource* quad = nullptr;
    SRenderTargetSet* targetSet = nullptr;

    static void Create(CBloomEffect& effect, STextureResource* source, STextureResource* target,
                       SSurfaceResource* targetSurface, STextureResource* luminance);
    static void Render(SDeviceContext* context, CBloomEffect& effect, const CPostEffectsManager& manager);
    static void Destroy(CBloomEffect& effect);
};

// The final image into the back buffer.
struct CCompositeEffect
{
    STextureResource* frameCopy = nullptr;
    STextureResource* second = nullptr;
    STextureResource* luminance = nullptr;
    STextureResource* blurred = nullptr;
    STextureResource* bloom = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SVertexBufferResource* quad = nullptr;

    static void Create(CCompositeEffect& effect, STextureResource* frameCopy, STextureResource* second,
                       STextureResource* luminance, STextureResource* blurred, STextureResource* bloom);
    static bool BuildQuad(CCompositeEffect& effect);
    // The pixel constants c0..c5 of the draw.
    static void ComputeConstants(const CPostEffectsManager& manager, float nearPlane, float farPlane,
                                 float out[6][4]);
    static void Render(SDeviceContext* context, CCompositeEffect& effect, const CPostEffectsManager& manager);
    static void Destroy(CCompositeEffect& effect);
};

// A full-screen quad in one colour, alpha blended (the fade).
struct CQuadEffect
{
    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    SVertexBufferResource* corners = nullptr;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    static void Create(CQuadEffect& effect);
    static void DrawConstantColour(SDeviceContext* context, CQuadEffect& effect);
    static void Destroy(CQuadEffect& effect);
};

// Average luminance of the frame and its adaptation over time.
struct CHdrEffect
{
    enum ETexture
    {
        E_64,
        E_16,
        E_4,
        E_MEASURED,
        E_ADAPTED_A,
        E_ADAPTED_B,
        E_TEXTURE_COUNT
    };
    SRenderTargetSet* targetSets[6] = {};
    SShaderResource* vertexShader = nullptr;
    SVertexBufferResource* quad = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    SShaderResource* initialShader = nullptr;
    SShaderResource* finalShader = nullptr;
    SShaderResource* adaptShader = nullptr;
    SShaderResource* downScaleShader = nullptr;
    float initialOffsets[9][4] = {};
    float finalOffsets[16][4] = {};
    float offsets64[16][4] = {};
    float offsets16[16][4] = {};
    STextureResource* source = nullptr;
    STextureResource* textures[E_TEXTURE_COUNT] = {};
    SSurfaceResource* surfaces[E_TEXTURE_COUNT] = {};
    int32_t current = 0;
    bool firstFrame = true;

    static void Create(CHdrEffect& effect, STextureResource* source);
    // The adapted texture that the next Render writes.
    static STextureResource* GetAdaptedTexture(const CHdrEffect& effect)
    {
        return effect.textures[E_ADAPTED_A + effect.current];
    }
    static float ClampTimeStep(float dt);
    static void Render(CHdrEffect& effect, SDeviceContext* context, const CPostEffectsManager& manager,
                       float dt);
    static void Destroy(CHdrEffect& effect);
    static void ComputeInitialOffsets(float offsets[9][4], float width, float height);
    static void ComputeDownScaleOffsets(float offsets[16][4], float width, float height);
};

// Separable blur of the bloom image through a second target of its size.
struct CGlowEffect
{
    STextureResource* texture0 = nullptr;
    SSurfaceResource* surface0 = nullptr;
    STextureResource* texture1 = nullptr;
    SSurfaceResource* surface1 = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    SShaderResource* vertexShader = nullptr;
    SShaderResource* horizontalShader = nullptr;
    SShaderResource* verticalShader = nullptr;
    SVertexBufferResource* quad = nullptr;
    SRenderTargetSet* targetSet1 = nullptr;
    SRenderTargetSet* targetSet0 = nullptr;

    static void Create(CGlowEffect& effect, STextureResource* texture0, SSurfaceResource* surface0,
                       STextureResource* texture1, SSurfaceResource* surface1);
    static bool BuildQuad(CGlowEffect& effect);
    static void Render(CGlowEffect& effect, SDeviceContext* context);
    static void Destroy(CGlowEffect& effect);
};

// The window of the frame around the sun that the sunbeams work on: where
// it lies on the screen, how it is clipped, the 32-aligned block copied into
// the targets and the window's rectangle inside them.
struct SSunbeamWindow
{
    float px = 0.0f, py = 0.0f;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    float ul = 0.0f, vt = 0.0f, ur = 1.0f, vb = 1.0f;
    float intensity = 0.0f;
    int32_t alignedLeft = 0, alignedTop = 0, alignedRight = 0, alignedBottom = 0;
    float windowLeft = 0.0f, windowRight = 0.0f, windowTop = 0.0f, windowBottom = 0.0f;
};

// Light shafts from the sun: the bright part of the frame around the sun is
// masked into target A, blurred twice through target B and drawn as sixteen
// growing quads centred on the sun. Target A is the lens flare's occlusion.
struct CSunbeamEffect
{
    static constexpr int32_t kHaloQuads = 16;

    SVertexBufferResource* maskQuad = nullptr;
    SVertexBufferResource* haloQuads = nullptr;
    SVertexBufferResource* blurQuads[2] = {};
    std::shared_ptr<ITextureBase> sunbeamTexture;
    STextureResource* targetA = nullptr;
    STextureResource* targetB = nullptr;
    STextureResource* sceneTexture = nullptr;
    SSurfaceResource* surfaceA = nullptr;
    SSurfaceResource* surfaceB = nullptr;
    STextureResource* secondInput = nullptr;
    SVertexDeclarationResource* maskDeclaration = nullptr;
    SShaderResource* maskVertexShader = nullptr;
    SShaderResource* maskPixelShader = nullptr;
    SVertexDeclarationResource* blurDeclaration = nullptr;
    SShaderResource* blurVertexShader = nullptr;
    SShaderResource* blurPixelShader = nullptr;
    SVertexDeclarationResource* haloDeclaration = nullptr;
    SShaderResource* haloVertexShader = nullptr;
    SShaderResource* haloPixelShader = nullptr;
    int32_t sceneWidth = 0;
    int32_t sceneHeight = 0;
    float intensity = 0.0f;
    bool draw = false;
    SRenderTargetSet* targetSetB = nullptr;
    SRenderTargetSet* targetSetA = nullptr;
    // The last placed window, and whether the first composite was told.
    SSunbeamWindow window;
    bool toldComposite = false;

    static void Create(CSunbeamEffect& effect, STextureResource* targetA, STextureResource* targetB,
                       SSurfaceResource* surfaceA, SSurfaceResource* surfaceB, STextureResource* sceneTexture,
                       STextureResource* secondInput);
    static void Prepare(CSunbeamEffect& effect, SDeviceContext* context, const CPostEffectsManager& manager);
    static void Composite(CSunbeamEffect& effect, SDeviceContext* context);
    static void Destroy(CSunbeamEffect& effect);

    // The window of a sun at pixel (px, py) of the scene; false when it lies
    // wholly off the scene.
    static bool PlaceWindow(float px, float py, int32_t sceneWidth, int32_t sceneHeight, int32_t size,
                            float dayFactor, SSunbeamWindow& out);
    // The halo tint c0 for a sun light; scales intensity as the draw does.
    static void HaloColour(float& intensity, const float lightColour[3], float directionY, float out[4]);
    // Six vertices (x, y, u, v, a, b) for each of the sixteen quads.
    static void BuildHaloQuads(const SSunbeamWindow& window, int32_t sceneWidth, int32_t sceneHeight,
                               float out[kHaloQuads * 6][6]);
};

// The sun's flare: seven quads along the line from the screen centre through
// the sun, faded by their distance from the centre and by the hour.
struct CLensFlareEffect
{
    static constexpr int32_t kFlares = 7;
    static constexpr int32_t kVertices = kFlares * 6;

    std::shared_ptr<ITextureBase> flareTexture;
    STextureResource* occlusion = nullptr;
    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    SVertexBufferResource* quads = nullptr;
    bool toldDraw = false;

    static void Create(CLensFlareEffect& effect, STextureResource* occlusion);
    // True when the flare was drawn.
    static bool Render(CLensFlareEffect& effect, SDeviceContext* context, const CPostEffectsManager& manager);
    static void Destroy(CLensFlareEffect& effect);

    // Strength of a sun at pixel (px, py) of a width x height screen.
    static float Strength(float px, float py, float width, float height, float dayFactor, float hours);
    static void FlareColour(float strength, const float lightColour[3], float directionY, float out[4]);
    // Six vertices (x, y, u, v, 0.5, 0.5) for each flare, in table order.
    static void BuildVertices(float px, float py, float width, float height, float out[kVertices][6]);
};

// The final composite under water: the frame, its blur, the bloom and the
// luminance through an animated water normal map.
struct CUnderwaterEffect
{
    static constexpr int32_t kNormalMaps = 17;

    std::shared_ptr<ITextureBase> normalMaps[kNormalMaps];
    STextureResource* sceneTexture = nullptr;
    STextureResource* blurredScene = nullptr;
    STextureResource* secondInput = nullptr;
    STextureResource* luminance = nullptr;
    STextureResource* bloom = nullptr;
    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    SVertexBufferResource* quad = nullptr;
    float animationTime = 0.0f;
    float frameStep = 1.0f / 15.0f;
    int32_t currentMap = 0;
    bool toldBelowWater = false;

    static void Create(CUnderwaterEffect& effect, STextureResource* sceneTexture, STextureResource* blurredScene,
                       STextureResource* secondInput, STextureResource* luminance, STextureResource* bloom);
    // One frame of the normal-map animation: at most one step.
    static void Advance(CUnderwaterEffect& effect, float dt);
    static void ComputeConstants(const CPostEffectsManager& manager, float nearPlane, float farPlane,
                                 float out[5][4]);
    static void Render(CUnderwaterEffect& effect, SDeviceContext* context, const CPostEffectsManager& manager,
                       float dt);
    static void Destroy(CUnderwaterEffect& effect);
};
} // namespace NGraphicsEngine
