#pragma once
#include <cstdint>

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

// Sunbeams, lens flare and the underwater composite: created in the chain's
// order and inert until their own code arrives.
struct CSunbeamEffect
{
    bool draw = false;
};
struct CLensFlareEffect
{
};
struct CUnderwaterEffect
{
    STextureResource* half0 = nullptr;
    STextureResource* frameCopy = nullptr;
    STextureResource* luminance = nullptr;
    STextureResource* bloom = nullptr;
    int renders = 0;
};
} // namespace NGraphicsEngine
