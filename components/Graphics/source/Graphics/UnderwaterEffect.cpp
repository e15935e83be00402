/*
 * Draws the full-screen picture for a camera below the water, combining the scene textures with a
 * cycling normal map. Create must run first, since it fetches the maps and shaders and builds the
 * quad and declaration that Render binds. Each Render advances the map clock, sets samplers and
 * textures, fills five shader constants from the manager's settings and the camera's planes, then
 * draws. Destroy releases the quad and declaration, lets the maps go and blanks the effect; the
 * scene textures handed to Create are merely forgotten.
 */
#include "Base/Debug.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PostEffects.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/PostPasses.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstdio>

namespace NGraphicsEngine
{
using namespace NPlatform;
using namespace NPostPasses;

namespace NUnderwaterPass
{
// (x, y; u, v, s, t): a quarter of the normal map across the screen.
constexpr float kUnderwaterQuad[4][6] = {
    {0, 0, 0, 0, 0, 0}, {1, 0, 0.25f, 0, 1, 0}, {0, 1, 0, 0.25f, 0, 1}, {1, 1, 0.25f, 0.25f, 1, 1}};

// Goes straight to the device and turns sRGB decoding off, so the shader receives the stored
// values unchanged. Render uses it for the normal map and for samplers 3 and 4.
void SetRawAddress(CRenderDevice* device, uint32_t sampler, uint32_t mode)
{
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, mode);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, mode);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, mode);
    device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, 0);
}
} // namespace NUnderwaterPass

using namespace NUnderwaterPass;

void CUnderwaterEffect::Create(CUnderwaterEffect& effect, STextureResource* sceneTexture,
                               STextureResource* blurredScene, STextureResource* secondInput,
                               STextureResource* luminance, STextureResource* bloom)
{
    effect.sceneTexture = sceneTexture;
    effect.blurredScene = blurredScene;
    effect.secondInput = secondInput;
    effect.luminance = luminance;
    effect.bloom = bloom;
    if (CTextureManager* textures = CTextureManager::GetInstance())
        for (int32_t i = 0; i < kNormalMaps; ++i)
        {
            char name[40];
            // The number is padded to two digits, so index 7 asks for water_normal07.dds. The
            // effect has to hold the maps itself, because the texture manager's cache keeps weak
            // pointers only.
            std::snprintf(name, sizeof name, "Water\\water_normal%.2d.dds", i);
            effect.normalMaps[i] = textures->GetTexture(name);
        }
    effect.vertexShader = VertexProgram("Underwater");
    effect.pixelShader = PixelProgram("Underwater");
    const SVertexElementCompact elements[] = {{0, 2, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    effect.declaration = CreateVertexDeclaration(elements, 2);
    // Six floats a corner make the stride of 24 bytes, which Render repeats when it binds the
    // stream; the two must change together.
    effect.quad = CreateVertexBuffer(D3DPOOL_MANAGED, 24, 4, 0, &kUnderwaterQuad[0][0]);
}

void CUnderwaterEffect::Advance(CUnderwaterEffect& effect, float dt)
{
    effect.animationTime += dt;
    // One map a call at most: a long frame catches up over the next ones.
    if (effect.frameStep < effect.animationTime)
    {
        // Subtracting the step keeps the remainder: with a step of 0.04 s, a frame of 0.1 s shows
        // one new map and leaves 0.06 s, enough for another on the next call.
        effect.animationTime -= effect.frameStep;
        if (++effect.currentMap >= kNormalMaps)
            effect.currentMap = 0;
    }
}

void CUnderwaterEffect::ComputeConstants(const CPostEffectsManager& manager, float nearPlane, float farPlane,
                                         float out[5][4])
{
    using M = CPostEffectsManager;
    const float focal = manager.Get(M::E_FOCAL_DISTANCE);
    const float saturation = manager.Get(M::E_SATURATION);
    const float cap = manager.Get(M::E_SATURATION_MASK_CAP);
    // The render camera's depth may be reversed (near beyond far).
    const float sign = nearPlane < farPlane ? 1.0f : -1.0f;
    // Planes of 0.5 and 30000 give about 1.99997 and 1 / 30000 in the third row in either order,
    // since the sign and the max undo a reversed depth. The last row sorts saturation and cap: 0.8
    // with a cap of 0.5 is sent as 0.5, then 0.8.
    const float rows[5][4] = {
        {focal, 1.0f / focal, manager.Get(M::E_BLUR), manager.Get(M::E_MAX_DOF)},
        {manager.Get(M::E_COLOR_TINT_RED), manager.Get(M::E_COLOR_TINT_GREEN), manager.Get(M::E_COLOR_TINT_BLUE),
         0.0f},
        {manager.Get(M::E_STATIC_EXPOSURE) - 1.0f, 0.0f, (1.0f / nearPlane - 1.0f / farPlane) * sign,
         1.0f / std::max(nearPlane, farPlane)},
        {manager.Get(M::E_BLOOM_LIGHTEN), manager.Get(M::E_BLOOM_DARKEN), 0.0f, 0.0f},
        {manager.Get(M::E_SATURATION_MASK_BIAS), manager.Get(M::E_SATURATION_MASK_FACTOR), std::min(saturation, cap),
         std::max(saturation, cap)},
    };
    std::copy_n(&rows[0][0], 20, &out[0][0]);
}

void CUnderwaterEffect::Render(CUnderwaterEffect& effect, SDeviceContext* context,
                               const CPostEffectsManager& manager, float dt)
{
    CRenderDevice* device = context->device;
    SetRenderTargets(context, GetStandardTargetSet(2));
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    SetPixelShader(context, effect.pixelShader);
    // Runs before the textures are bound, so the map chosen for this frame is the one drawn.
    Advance(effect, dt);

    static constexpr int32_t kQualities[6] = {2, 2, 2, 1, 1, 2};
    for (uint32_t sampler = 0; sampler < 6; ++sampler)
    {
        device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
        SetSamplerFilter(context, int32_t(sampler), 0.0f, kQualities[sampler], kQualities[sampler]);
    }
    for (int32_t sampler : {1, 2, 5})
        SetSamplerAddress(context, sampler, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    SetRawAddress(device, 0, D3DTADDRESS_WRAP);
    SetRawAddress(device, 3, D3DTADDRESS_CLAMP);
    SetRawAddress(device, 4, D3DTADDRESS_CLAMP);
    // The device encodes to sRGB on writing, so the pixel shader's output is taken as linear.
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);

    if (const auto& map = effect.normalMaps[effect.currentMap])
        map->Bind(context, 0);
    else
        SetTexture(context, 0, nullptr);
    SetTexture(context, 1, effect.sceneTexture);
    SetTexture(context, 2, effect.blurredScene);
    SetTexture(context, 3, effect.secondInput);
    SetTexture(context, 4, effect.luminance);
    SetTexture(context, 5, effect.bloom);

    const CCamera* camera = RenderCamera();
    float constants[5][4];
    // Without a camera, fixed planes keep the depth terms finite.
    ComputeConstants(manager, camera ? camera->nearPlane : 0.5f, camera ? camera->farPlane : 30000.0f, constants);
    SetPixelConstants(context, 0, &constants[0][0], 5);

    BindStream(context, effect.quad, 24);
    context->stream0BaseVertex = 0;
    DrawStrip(context);
    ClampRaw(context, 0);
    // The flag keeps this to one log line instead of one a frame.
    if (!effect.toldBelowWater)
    {
        effect.toldBelowWater = true;
        DebugPrintf("CUnderwaterEffect: first frame below the water, camera at %.2f under the level %.2f, "
                    "normal map %d\n",
                    camera ? double(camera->world.GetTranslation().y) : 0.0,
                    double(manager.Get(CPostEffectsManager::E_WATER_LEVEL)), int(effect.currentMap));
    }
}

void CUnderwaterEffect::Destroy(CUnderwaterEffect& effect)
{
    // The releases come before the assignment at the end, which overwrites the pointers and would
    // leave nothing to release.
    ReleaseGpuResource(effect.quad);
    ReleaseGpuResource(effect.declaration);
    for (int32_t i = kNormalMaps - 1; i >= 0; --i)
        effect.normalMaps[i].reset();
    effect = CUnderwaterEffect{};
}
} // namespace NGraphicsEngine
