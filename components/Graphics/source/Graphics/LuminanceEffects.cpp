/*
 * Draws two full-screen effects with Direct3D 9: one measures an image's brightness and adapts to
 * it over time, the other blurs a texture in two passes. CHdrEffect shrinks its source through 64,
 * 16 and 4 texel targets to one measured texel, then feeds that and the previous adapted value
 * into one of two 1 x 1 textures that swap roles each frame. CGlowEffect draws from its first
 * texture to the second and back. Create must run before Render in both.
 */
#include "Graphics/PostEffects.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace NGraphicsEngine
{
using namespace NPlatform;

namespace
{
SShaderResource* HdrPixelProgram(const char* name)
{
    CShaderFactory* factory = CShaderFactory::GetInstance();
    return factory ? factory->GetFragmentShader(name) : nullptr;
}

// Gives the height when the flag is set, and 1 when the texture is missing or its info cannot be
// read, so callers can still divide by the result.
float HdrLevelWidth(const STextureResource* texture, bool height)
{
    STextureInfo info;
    if (!texture || !GetTextureInfo(texture, info))
        return 1.0f;
    return float(height ? info.height : info.width);
}

// Four strip vertices as x, y, u, v; BuildQuad reuses the corners and shifts only u and v.
constexpr float kHdrQuad[16] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};
constexpr int32_t kHdrSizes[CHdrEffect::E_TEXTURE_COUNT] = {64, 16, 4, 1, 1, 1};
} // namespace

// A 3 x 3 block of samples one texel apart, with a half-texel shift. For a width of 1280 the x
// offsets are -0.5/1280, 0.5/1280 and 1.5/1280.
void CHdrEffect::ComputeInitialOffsets(float offsets[9][4], float width, float height)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            offsets[3 * i + j][0] = 0.5f / width + float(i - 1) / width;
            offsets[3 * i + j][1] = 0.5f / height + float(j - 1) / height;
        }
}

// A 4 x 4 block of samples, row by row. For the 64-wide texture x takes 0, 1/64, 2/64 and 3/64,
// matching the 4 to 1 step down to 16.
void CHdrEffect::ComputeDownScaleOffsets(float offsets[16][4], float width, float height)
{
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
        {
            offsets[4 * i + k][0] = float(k) / width;
            offsets[4 * i + k][1] = float(i) / height;
        }
}

// The source is borrowed and must outlive the Render calls. Its size is read only here, so a
// source of another size needs a new Create.
void CHdrEffect::Create(CHdrEffect& effect, STextureResource* source)
{
    effect.source = source;
    if (CShaderFactory* factory = CShaderFactory::GetInstance())
        effect.vertexShader = factory->GetVertexShader("Bloom");
    effect.initialShader = HdrPixelProgram("SampleLumInitial");
    effect.finalShader = HdrPixelProgram("SampleLumFinal");
    effect.adaptShader = HdrPixelProgram("CalculateAdaptedLum");
    effect.downScaleShader = HdrPixelProgram("DownScale4x4");
    effect.quad = CreateVertexBuffer(D3DPOOL_MANAGED, 16, 4, 0, kHdrQuad);
    const SVertexElementCompact element{0, 4, 2, D3DDECLUSAGE_POSITION, 0};
    effect.declaration = CreateVertexDeclaration(&element, 1);
    ComputeInitialOffsets(effect.initialOffsets, HdrLevelWidth(source, false), HdrLevelWidth(source, true));
    // These live in the default pool, which Direct3D 9 requires to be released before a device
    // reset. A texture that fails leaves a null surface in its place.
    for (int t = 0; t < E_TEXTURE_COUNT; ++t)
        effect.textures[t] = CreateTexture(kHdrSizes[t], kHdrSizes[t], D3DFMT_R32F, D3DUSAGE_RENDERTARGET,
                                           D3DPOOL_DEFAULT, 1, nullptr);
    for (int t = 0; t < E_TEXTURE_COUNT; ++t)
        effect.surfaces[t] = effect.textures[t] ? GetTextureSurface(effect.textures[t], 0) : nullptr;
    // Render picks its sets by plain number, so this order is a contract: 0 is the 64 target, 1
    // the measured texel, 2 the 16, 3 the 4, and 4 and 5 the adapted pair.
    static constexpr ETexture kSetOrder[6] = {E_64, E_MEASURED, E_16, E_4, E_ADAPTED_A, E_ADAPTED_B};
    for (int s = 0; s < 6; ++s)
        effect.targetSets[s] =
            CreateRenderTargetSet(nullptr, effect.surfaces[kSetOrder[s]], nullptr, nullptr, nullptr, 0xF);
    // Each table is spaced by the texture its pass reads, not the one it draws to: offsets64
    // serves the step from 64 to 16.
    ComputeDownScaleOffsets(effect.offsets64, HdrLevelWidth(effect.textures[E_64], false),
                            HdrLevelWidth(effect.textures[E_64], true));
    ComputeDownScaleOffsets(effect.offsets16, HdrLevelWidth(effect.textures[E_16], false),
                            HdrLevelWidth(effect.textures[E_16], true));
    ComputeDownScaleOffsets(effect.finalOffsets, HdrLevelWidth(effect.textures[E_4], false),
                            HdrLevelWidth(effect.textures[E_4], true));
    effect.current = 0;
    effect.firstFrame = true;
}

// Bounds the step given to the adaptation shader: 0.002 becomes 0.01, 0.016 passes unchanged and 3
// becomes 0.5. Zero or negative time still gives a positive step.
float CHdrEffect::ClampTimeStep(float dt)
{
    float t = dt;
    if (t <= 0.01f)
        t = 0.01f;
    if (t > 0.5f)
        t = 0.5f;
    return t;
}

// The five draws feed one another and cannot be reordered. Device states are not restored, and
// each call is one adaptation step.
void CHdrEffect::Render(CHdrEffect& effect, SDeviceContext* context, const CPostEffectsManager& manager,
                        float dt)
{
    CRenderDevice* device = context->device;
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(context, false);
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    device->SetStreamSource(0, effect.quad ? effect.quad->Buffer() : nullptr, 0,
                            uint32_t(effect.declaration ? effect.declaration->strides[0] : 16));
    // The targets carry measurements, not display colours, so sRGB conversion is off for writes
    // here and for reads in clampRaw.
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    SetSamplerAddress(context, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    auto clampRaw = [device](uint32_t sampler) {
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, 0);
    };
    clampRaw(1);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
    device->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 1);
    auto draw = [device] { device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); };

    SetRenderTargets(context, effect.targetSets[0]);
    SetPixelShader(context, effect.initialShader);
    device->SetPixelShaderConstantF(0, &effect.initialOffsets[0][0], 9);
    SetTexture(context, 0, effect.source);
    SetSamplerFilter(context, 0, 0.0f, 1, 1);
    draw();
    SetSamplerFilter(context, 0, 0.0f, 1, 1);
    SetSamplerFilter(context, 1, 0.0f, 1, 1);

    // The target moves on before the 64 texture is bound, because Direct3D 9 does not allow
    // sampling the current render target.
    SetRenderTargets(context, effect.targetSets[2]);
    SetPixelShader(context, effect.downScaleShader);
    device->SetPixelShaderConstantF(0, &effect.offsets64[0][0], 16);
    // Sampler 0 loses its sRGB reads only now, after the source image has been sampled with it.
    clampRaw(0);
    SetTexture(context, 0, effect.textures[E_64]);
    draw();

    SetRenderTargets(context, effect.targetSets[3]);
    device->SetPixelShaderConstantF(0, &effect.offsets16[0][0], 16);
    SetTexture(context, 0, effect.textures[E_16]);
    draw();

    SetRenderTargets(context, effect.targetSets[1]);
    SetPixelShader(context, effect.finalShader);
    device->SetPixelShaderConstantF(0, &effect.finalOffsets[0][0], 16);
    const float exposure[4] = {manager.Get(CPostEffectsManager::E_DYNAMIC_EXPOSURE_OFFSET),
                               manager.Get(CPostEffectsManager::E_DYNAMIC_EXPOSURE),
                               manager.Get(CPostEffectsManager::E_DYNAMIC_EXPOSURE_KEY), 0.0f};
    device->SetPixelShaderConstantF(16, exposure, 1);
    SetTexture(context, 0, effect.textures[E_4]);
    draw();

    const float t = ClampTimeStep(dt);
    // Flipping after the target is chosen leaves current naming the other texture. With current 0
    // the draw writes E_ADAPTED_A and reads E_ADAPTED_B; the next call does the reverse, so no
    // texture is both read and written.
    SetRenderTargets(context, effect.targetSets[4 + effect.current]);
    effect.current = 1 - effect.current;
    // Neither adapted texture has been drawn on the first frame, so the measured value stands in
    // for the history.
    if (effect.firstFrame)
    {
        SetTexture(context, 0, effect.textures[E_MEASURED]);
        effect.firstFrame = false;
    }
    else
    {
        SetTexture(context, 0, effect.textures[E_ADAPTED_A + effect.current]);
    }
    clampRaw(1);
    device->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 1);
    SetTexture(context, 1, effect.textures[E_MEASURED]);
    const float step[4] = {t, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, step, 1);
    SetPixelShader(context, effect.adaptShader);
    draw();
}

// Target sets go before their surfaces, and surfaces before their textures. The borrowed source is
// only forgotten.
void CHdrEffect::Destroy(CHdrEffect& effect)
{
    for (auto& set : effect.targetSets)
        FreeRenderTargetSet(set);
    for (auto& surface : effect.surfaces)
        ReleaseSurface(surface);
    for (auto& texture : effect.textures)
        ReleaseGpuResourceAlt(texture);
    ReleaseGpuResource(effect.quad);
    ReleaseGpuResource(effect.declaration);
    effect = CHdrEffect{};
}

// ---------------------------------------------------------------- glow

void CGlowEffect::Create(CGlowEffect& effect, STextureResource* texture0, SSurfaceResource* surface0,
                         STextureResource* texture1, SSurfaceResource* surface1)
{
    // The caller keeps ownership of these. Each surface must belong to the texture of the same
    // number, or the second pass would not read what the first drew.
    effect.texture0 = texture0;
    effect.surface0 = surface0;
    effect.texture1 = texture1;
    effect.surface1 = surface1;
    if (CShaderFactory* factory = CShaderFactory::GetInstance())
        effect.vertexShader = factory->GetVertexShader("Bloom");
    effect.horizontalShader = HdrPixelProgram("BlurHorizontal");
    effect.verticalShader = HdrPixelProgram("BlurVertical");
    const SVertexElementCompact element{0, 4, 2, D3DDECLUSAGE_POSITION, 0};
    effect.declaration = CreateVertexDeclaration(&element, 1);
    effect.targetSet0 = CreateRenderTargetSet(nullptr, surface0, nullptr, nullptr, nullptr, 0xF);
    effect.targetSet1 = CreateRenderTargetSet(nullptr, surface1, nullptr, nullptr, nullptr, 0xF);
    // Created empty, then filled by BuildQuad, which takes its texel size from the texture1 stored
    // above.
    effect.quad = CreateVertexBuffer(D3DPOOL_MANAGED, 16, 4, 0, nullptr);
    BuildQuad(effect);
}

// Shifts u and v by half a texel of texture1, since Direct3D 9 pixel centres sit half a pixel off
// texel centres. At a width of 320, u runs from 0.0015625 to 1.0015625. Returns false if the
// buffer is missing or cannot be locked.
bool CGlowEffect::BuildQuad(CGlowEffect& effect)
{
    CBuffer* buffer = effect.quad ? effect.quad->Buffer() : nullptr;
    void* bytes = nullptr;
    if (!buffer || buffer->Lock(0, 0, &bytes, 0) != D3D_OK || !bytes)
        return false;
    const float hu = 0.5f / HdrLevelWidth(effect.texture1, false);
    const float hv = 0.5f / HdrLevelWidth(effect.texture1, true);
    float vertices[16];
    for (int c = 0; c < 4; ++c)
    {
        vertices[4 * c + 0] = kHdrQuad[4 * c + 0];
        vertices[4 * c + 1] = kHdrQuad[4 * c + 1];
        vertices[4 * c + 2] = kHdrQuad[4 * c + 0] + hu;
        vertices[4 * c + 3] = kHdrQuad[4 * c + 1] + hv;
    }
    std::copy_n(vertices, std::min<size_t>(16, buffer->GetDesc().size / sizeof(float)),
                static_cast<float*>(bytes));
    buffer->Unlock();
    return true;
}

// Sets no blend, depth or cull state, so those in force at the call apply. The result ends in
// surface0, over the input.
void CGlowEffect::Render(CGlowEffect& effect, SDeviceContext* context)
{
    CRenderDevice* device = context->device;
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    device->SetStreamSource(0, effect.quad ? effect.quad->Buffer() : nullptr, 0,
                            uint32_t(effect.declaration ? effect.declaration->strides[0] : 16));
    context->stream0BaseVertex = 0;

    SetPixelShader(context, effect.horizontalShader);
    SetRenderTargets(context, effect.targetSet1);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
    SetTexture(context, 0, effect.texture0);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);

    SetPixelShader(context, effect.verticalShader);
    SetRenderTargets(context, effect.targetSet0);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
    SetTexture(context, 0, effect.texture1);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

void CGlowEffect::Destroy(CGlowEffect& effect)
{
    ReleaseGpuResource(effect.quad);
    ReleaseGpuResource(effect.declaration);
    FreeRenderTargetSet(effect.targetSet0);
    FreeRenderTargetSet(effect.targetSet1);
    effect = CGlowEffect{};
}
} // namespace NGraphicsEngine
