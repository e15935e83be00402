/*
 * Draws four steps of the post chain, each as a strip of two triangles: a six-tap blur, the
 * bright-pass for the bloom, the final composite and a blended quad in one colour. Each effect is
 * a plain record that Create fills, a draw method uses and Destroy releases and resets, while the
 * NPostPasses helpers look up shaders, fill vertex buffers and set device state. The blur belongs
 * before the bright-pass and the composite: they take its image as input and draw with the depth,
 * culling and blend state that it sets.
 */
#include "Graphics/PostEffects.h"

#include "Graphics/CameraManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/PostPasses.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace NGraphicsEngine
{
using namespace NPlatform;

namespace NPostPasses
{
// Null while there is no shader factory. The effects keep the pointer but do not release it in
// Destroy.
SShaderResource* VertexProgram(const char* name)
{
    CShaderFactory* factory = CShaderFactory::GetInstance();
    return factory ? factory->GetVertexShader(name) : nullptr;
}

SShaderResource* PixelProgram(const char* name)
{
    CShaderFactory* factory = CShaderFactory::GetInstance();
    return factory ? factory->GetFragmentShader(name) : nullptr;
}

// A single position element is the whole vertex: with 4 components it packs x, y, u and v
// together, with 2 it holds just the corner.
SVertexDeclarationResource* PositionDeclaration(int32_t components)
{
    const SVertexElementCompact element{0, components, 2, D3DDECLUSAGE_POSITION, 0};
    return CreateVertexDeclaration(&element, 1);
}

// The caller owns the set and gives it back through FreeRenderTargetSet, as the Destroy methods
// do.
SRenderTargetSet* TargetSetOf(SSurfaceResource* surface)
{
    return CreateRenderTargetSet(nullptr, surface, nullptr, nullptr, nullptr, 0xF);
}

// A zero width or height counts as failure because the callers divide by both. On false the two
// outputs are left as they were.
bool LevelSize(const STextureResource* texture, float& width, float& height)
{
    STextureInfo info;
    if (!texture || !GetTextureInfo(texture, info) || info.width == 0 || info.height == 0)
        return false;
    width = float(info.width);
    height = float(info.height);
    return true;
}

// The count is in floats, and the copy stops at the buffer's own size: 256 bytes take at most 64
// floats. False means that nothing was written, for want of a buffer or a lock.
bool FillVertices(SVertexBufferResource* buffer, const float* data, size_t count)
{
    CBuffer* object = buffer ? buffer->Buffer() : nullptr;
    void* bytes = nullptr;
    // Direct3D allows a discarding lock only on dynamic buffers, so the blur's tap buffers get one
    // and the managed quads are locked plainly.
    const uint32_t flags = (buffer && (buffer->usage & D3DUSAGE_DYNAMIC)) ? uint32_t(D3DLOCK_DISCARD) : 0u;
    if (!object || object->Lock(0, 0, &bytes, flags) != D3D_OK || !bytes)
        return false;
    const size_t room = object->GetDesc().size / sizeof(float);
    std::copy_n(data, std::min(count, room), static_cast<float*>(bytes));
    object->Unlock();
    return true;
}

// x, y, u, v for the corners (0,0), (1,0), (0,1) and (1,1); in this order a strip covers the
// square with two triangles.
constexpr float kUnitQuad[16] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};

void BindStream(SDeviceContext* context, SVertexBufferResource* buffer, uint32_t stride)
{
    context->device->SetStreamSource(0, buffer ? buffer->Buffer() : nullptr, 0, stride);
}

void DrawStrip(SDeviceContext* context) { context->device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); }

// The count is in registers of four floats, so data must hold 4 * count values: the composite's 6
// registers read 24 floats.
void SetPixelConstants(SDeviceContext* context, uint32_t start, const float* data, uint32_t count)
{
    context->device->SetPixelShaderConstantF(start, data, count);
}

// Raw means that texels are not decoded from sRGB when sampled. It serves the luminance inputs,
// which hold measurements rather than colours.
void ClampRaw(SDeviceContext* context, uint32_t sampler)
{
    CRenderDevice* device = context->device;
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, 0);
}

// With culling off the winding of the strip does not matter. Nothing is restored afterwards, so
// later draws inherit this state until they set their own.
void NoDepthNoBlend(SDeviceContext* context)
{
    CRenderDevice* device = context->device;
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(context, false);
}

const CCamera* RenderCamera()
{
    const CCameraManager* cameras = CCameraManager::GetInstance();
    return cameras ? cameras->GetRenderCamera() : nullptr;
}
} // namespace NPostPasses

using namespace NPostPasses;

// ---------------------------------------------------------------- blur

void CBlurEffect::Create(CBlurEffect& effect, STextureResource* frameCopy, STextureResource* half0,
                         STextureResource* half1, SSurfaceResource* surface0, SSurfaceResource* surface1)
{
    effect.vertexShader = VertexProgram("Blur");
    effect.pixelShader = PixelProgram("Blur");
    const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 2}};
    effect.declaration = CreateVertexDeclaration(elements, 4);
    // Four vertices of 64 bytes, which is the sixteen floats of the four elements above. The
    // buffers are dynamic because BuildTapBuffers writes them after creation.
    for (auto& buffer : effect.tapBuffers)
        buffer = CreateVertexBuffer(D3DPOOL_DEFAULT, 64, 4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, nullptr);
    // Pass i reads sources[i] and writes targetSets[i % 2], so half0 must be the texture of
    // surface0 and half1 that of surface1 for each pass to pick up the one before.
    effect.sources[0] = frameCopy;
    effect.sources[1] = half0;
    effect.sources[2] = half1;
    effect.targets[0] = surface0;
    effect.targets[1] = surface1;
    effect.targetSets[0] = TargetSetOf(surface0);
    effect.targetSets[1] = TargetSetOf(surface1);
    BuildTapBuffers(effect);
}

// The tap positions are baked into the vertices from the sizes of the sources, so the buffers must
// be built again if a source changes size. A source without a size leaves its buffer unfilled.
void CBlurEffect::BuildTapBuffers(CBlurEffect& effect)
{
    // Radii in texels of the pass's own source: for one 1280 wide, the first pass steps 0.875 /
    // 1280, about 0.00068 of the image.
    static constexpr float kRadius[kPasses] = {0.875f, 1.3125f, 1.75f};
    // Three taps at distance 1 and three at about 1.732, each trio spaced by 120 degrees and the
    // second turned by 30. The offsets add up to zero, so the blur does not shift the image.
    static constexpr float kTaps[6][2] = {{1.0f, 0.0f},   {-0.5f, 0.866f}, {-0.5f, -0.866f},
                                          {1.5f, 0.866f}, {-1.5f, 0.866f}, {0.0f, -1.732f}};
    static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < kPasses; ++i)
    {
        float width = 0.0f, height = 0.0f;
        if (!LevelSize(effect.sources[i], width, height))
            continue;
        const float dx = kRadius[i] / width, dy = kRadius[i] / height;
        // Half a source texel, the usual Direct3D 9 shift that moves a sample from a texel's
        // corner to its centre.
        const float hx = 0.5f / width, hy = 0.5f / height;
        float vertices[4][16];
        for (int c = 0; c < 4; ++c)
        {
            float* v = vertices[c];
            const float x = kCorners[c][0], y = kCorners[c][1];
            v[0] = x;
            v[1] = y;
            v[2] = x + hx;
            v[3] = y + hy;
            // The six pairs fill v[4] to v[15], two taps to each four-float texture coordinate.
            for (int k = 0; k < 6; ++k)
            {
                v[4 + 2 * k] = x + hx + kTaps[k][0] * dx;
                v[5 + 2 * k] = y + hy + kTaps[k][1] * dy;
            }
        }
        FillVertices(effect.tapBuffers[i], &vertices[0][0], 64);
    }
}

int CBlurEffect::Render(SDeviceContext* context, CBlurEffect& effect, const CPostEffectsManager& manager)
{
    CRenderDevice* device = context->device;
    NoDepthNoBlend(context);
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerAddress(context, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    SetSamplerFilter(context, 0, 0.0f, 2, 2);
    // With the camera below the water level a third pass, with the largest radius, blurs the image
    // further.
    const int passes =
        CPostEffectsManager::GetCameraHeight() < manager.Get(CPostEffectsManager::E_WATER_LEVEL) ? 3 : 2;
    for (int i = 0; i < passes; ++i)
    {
        // The third pass draws into the target that the second one sampled, and a texture must not
        // be bound for reading while it is drawn into.
        if (i > 0)
            SetTexture(context, 0, nullptr);
        SetRenderTargets(context, effect.targetSets[i % 2]);
        device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
        SetTexture(context, 0, effect.sources[i]);
        SetPixelShader(context, effect.pixelShader);
        BindStream(context, effect.tapBuffers[i], 64);
        DrawStrip(context);
    }
    // The count tells where the result lies: after 2 passes in target 1, after 3 in target 0.
    return passes;
}

// Only what Create made is released: the declaration, the buffers and the target sets. Shaders,
// textures and surfaces belong to others, and the final reset just drops the pointers to them.
void CBlurEffect::Destroy(CBlurEffect& effect)
{
    ReleaseGpuResource(effect.declaration);
    for (auto& buffer : effect.tapBuffers)
        ReleaseGpuResource(buffer);
    for (auto& set : effect.targetSets)
        FreeRenderTargetSet(set);
    effect = CBlurEffect{};
}

// ---------------------------------------------------------------- bloom

void CBloomEffect::Create(CBloomEffect& effect, STextureResource* source, STextureResource* target,
                          SSurfaceResource* targetSurface, STextureResource* luminance)
{
    effect.source = source;
    effect.target = target;
    effect.targetSurface = targetSurface;
    effect.luminance = luminance;
    effect.declaration = PositionDeclaration(4);
    effect.vertexShader = VertexProgram("Bloom");
    effect.pixelShader = PixelProgram("HighPass");
    effect.quad = CreateVertexBuffer(D3DPOOL_MANAGED, 16, 4, 0, kUnitQuad);
    effect.targetSet = TargetSetOf(targetSurface);
}

// Sets no depth, culling or blend state, nor a filter for sampler 0; it relies on those left by
// the blur.
void CBloomEffect::Render(SDeviceContext* context, CBloomEffect& effect, const CPostEffectsManager& manager)
{
    CRenderDevice* device = context->device;
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    SetPixelShader(context, effect.pixelShader);
    BindStream(context, effect.quad, 16);
    SetRenderTargets(context, effect.targetSet);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
    SetSamplerFilter(context, 1, 0.0f, 1, 1);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerAddress(context, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    SetTexture(context, 0, effect.source);
    // Sampler 1 carries the luminance, so it is read without sRGB decoding, unlike a colour image.
    ClampRaw(context, 1);
    device->SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 1);
    SetTexture(context, 1, effect.luminance);
    const float c0[4] = {manager.Get(CPostEffectsManager::E_BLOOM_SATURATION),
                         manager.Get(CPostEffectsManager::E_BLOOM_CONTRAST), 0.0f, 1.0f};
    SetPixelConstants(context, 0, c0, 1);
    DrawStrip(context);
}

void CBloomEffect::Destroy(CBloomEffect& effect)
{
    ReleaseGpuResource(effect.quad);
    ReleaseGpuResource(effect.declaration);
    FreeRenderTargetSet(effect.targetSet);
    effect = CBloomEffect{};
}

// ---------------------------------------------------------------- composite

void CCompositeEffect::Create(CCompositeEffect& effect, STextureResource* frameCopy, STextureResource* second,
                              STextureResource* luminance, STextureResource* blurred, STextureResource* bloom)
{
    effect.frameCopy = frameCopy;
    effect.second = second;
    effect.luminance = luminance;
    effect.blurred = blurred;
    effect.bloom = bloom;
    effect.declaration = PositionDeclaration(4);
    effect.vertexShader = VertexProgram("Bloom");
    effect.pixelShader = PixelProgram("Scene");
    // Created empty because the texture coordinates depend on the size of the frame copy;
    // BuildQuad fills it.
    effect.quad = CreateVertexBuffer(D3DPOOL_MANAGED, 16, 4, 0, nullptr);
    BuildQuad(effect);
}

bool CCompositeEffect::BuildQuad(CCompositeEffect& effect)
{
    float width = 0.0f, height = 0.0f;
    if (!LevelSize(effect.frameCopy, width, height))
        return false;
    // Shifts the whole image by half a texel: for a frame 1280 wide, u runs from 0.00039 to
    // 1.00039 instead of 0 to 1.
    const float hu = 0.5f / width, hv = 0.5f / height;
    float vertices[16];
    for (int c = 0; c < 4; ++c)
    {
        vertices[4 * c + 0] = kUnitQuad[4 * c + 0];
        vertices[4 * c + 1] = kUnitQuad[4 * c + 1];
        vertices[4 * c + 2] = kUnitQuad[4 * c + 0] + hu;
        vertices[4 * c + 3] = kUnitQuad[4 * c + 1] + hv;
    }
    return FillVertices(effect.quad, vertices, 16);
}

// Each row is one register, so the order of the rows must match what the pixel shader reads. The
// focal distance and both planes must not be zero, since they are divided by.
void CCompositeEffect::ComputeConstants(const CPostEffectsManager& manager, float nearPlane, float farPlane,
                                        float out[6][4])
{
    using M = CPostEffectsManager;
    const float focal = manager.Get(M::E_FOCAL_DISTANCE);
    const float saturation = manager.Get(M::E_SATURATION);
    const float cap = manager.Get(M::E_SATURATION_MASK_CAP);
    // An offset of exactly 0 switches to the fixed pair 1 and -1 in c5, and the set radial amount
    // is then ignored.
    const bool noRadial = manager.Get(M::E_RADIAL_BLUR_OFFSET) == 0.0f;
    // An exposure of 1 becomes 0 in c2. The plane terms come out the same whichever plane is
    // larger: 0.5 and 30000 give about 2 and 0.000033. The saturation and its cap are put in
    // rising order, so 1.2 with a cap of 0.8 gives 0.8, 1.2.
    const float rows[6][4] = {
        {focal, 1.0f / focal, manager.Get(M::E_BLUR), manager.Get(M::E_MAX_DOF)},
        {manager.Get(M::E_COLOR_TINT_RED), manager.Get(M::E_COLOR_TINT_GREEN),
         manager.Get(M::E_COLOR_TINT_BLUE), 0.0f},
        {manager.Get(M::E_STATIC_EXPOSURE) - 1.0f, 0.0f, std::fabs(1.0f / nearPlane - 1.0f / farPlane),
         1.0f / std::max(nearPlane, farPlane)},
        {manager.Get(M::E_BLOOM_LIGHTEN), manager.Get(M::E_BLOOM_DARKEN), 0.0f, 0.0f},
        {manager.Get(M::E_SATURATION_MASK_BIAS), manager.Get(M::E_SATURATION_MASK_FACTOR),
         std::min(saturation, cap), std::max(saturation, cap)},
        {0.0f, 0.0f, noRadial ? 1.0f : manager.Get(M::E_RADIAL_BLUR_AMOUNT),
         noRadial ? -1.0f : manager.Get(M::E_RADIAL_BLUR_OFFSET)},
    };
    std::copy_n(&rows[0][0], 24, &out[0][0]);
}

void CCompositeEffect::Render(SDeviceContext* context, CCompositeEffect& effect,
                              const CPostEffectsManager& manager)
{
    CRenderDevice* device = context->device;
    SRenderTargetSet* backBuffer = GetStandardTargetSet(2);
    SetRenderTargets(context, backBuffer);
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    BindStream(context, effect.quad, 16);
    for (int sampler : {0, 1, 4})
        SetSamplerFilter(context, sampler, 0.0f, 2, 2);
    // Samplers 2 and 3 are set up for data and the other three for colour images, hence the
    // different filter here and the raw addressing below.
    for (int sampler : {2, 3})
        SetSamplerFilter(context, sampler, 0.0f, 1, 1);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    for (int sampler : {0, 1, 4})
        SetSamplerAddress(context, sampler, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    ClampRaw(context, 2);
    ClampRaw(context, 3);
    for (uint32_t sampler = 0; sampler <= 4; ++sampler)
        device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
    SetTexture(context, 0, effect.frameCopy);
    SetTexture(context, 1, effect.blurred);
    SetTexture(context, 3, effect.luminance);
    SetTexture(context, 4, effect.bloom);
    SetPixelShader(context, effect.pixelShader);
    const CCamera* camera = RenderCamera();
    float constants[6][4];
    // Without a render camera the planes fall back to 0.5 and 30000, which keeps the divisions in
    // ComputeConstants defined.
    ComputeConstants(manager, camera ? camera->nearPlane : 0.5f, camera ? camera->farPlane : 30000.0f,
                     constants);
    SetPixelConstants(context, 0, &constants[0][0], 6);
    SetRenderTargets(context, backBuffer);
    DrawStrip(context);
    // Replaces the luminance on sampler 3 once the draw is done, so that texture does not stay
    // bound there.
    SetTexture(context, 3, effect.bloom);
}

// There is no target set to free: the composite draws into a standard one that it does not own.
void CCompositeEffect::Destroy(CCompositeEffect& effect)
{
    ReleaseGpuResource(effect.quad);
    ReleaseGpuResource(effect.declaration);
    effect = CCompositeEffect{};
}

// ---------------------------------------------------------------- quad

void CQuadEffect::Create(CQuadEffect& effect)
{
    // Two floats a corner, which is the stride of 8 bytes bound in the draw.
    static constexpr float kCorners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    effect.vertexShader = VertexProgram("Quad");
    effect.pixelShader = PixelProgram("ConstantColor");
    effect.declaration = PositionDeclaration(2);
    effect.corners = CreateVertexBuffer(D3DPOOL_MANAGED, 8, 4, 0, kCorners);
    std::fill(std::begin(effect.colour), std::end(effect.colour), 1.0f);
}

// Draws into whatever target is bound, in the colour the record holds at that moment. Alpha is the
// weight: black at 0.25 over a target value of 0.8 leaves 0.25 * 0 + 0.75 * 0.8 = 0.6. Blending
// stays enabled afterwards, so a later opaque draw has to switch it off, as NoDepthNoBlend does.
void CQuadEffect::DrawConstantColour(SDeviceContext* context, CQuadEffect& effect)
{
    CRenderDevice* device = context->device;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetAlphaTestEnable(context, false);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    SetPixelShader(context, effect.pixelShader);
    SetPixelConstants(context, 0, effect.colour, 1);
    BindStream(context, effect.corners, 8);
    DrawStrip(context);
}

void CQuadEffect::Destroy(CQuadEffect& effect)
{
    ReleaseGpuResource(effect.declaration);
    ReleaseGpuResource(effect.corners);
    // The reset also puts the colour back to opaque white.
    effect = CQuadEffect{};
}
} // namespace NGraphicsEngine
