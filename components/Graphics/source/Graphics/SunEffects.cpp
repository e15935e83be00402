/*
 * Draws two additive screen effects around the sun: a blurred halo of beams and a chain of lens
 * flares. Both project a point in the sun's direction, give up when it lies behind the camera, and
 * tint their output with the sun light, redder when the sun is low. The halo works in two steps:
 * Prepare places a window around the sun, renders and blurs a mask and fills the quads, then
 * Composite draws them. Composite uses up the intensity that Prepare stored, so each one needs a
 * fresh Prepare before it. The flare does its whole work in one Render call.
 */
#include "Base/Debug.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/LightManager.h"
#include "Graphics/PostEffects.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/PostPasses.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace NGraphicsEngine
{
using namespace NPlatform;
using namespace NPostPasses;

namespace NSunEffects
{
constexpr uint32_t kDynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

CTextureManager::TexturePtr LoadEffectTexture(const char* name)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name) : nullptr;
}

// The point `distance` along the line from the origin through the sun
// position, as seen from the camera: the sun sits at infinity, so it moves
// with the viewer. False for a sun position the look-at cannot turn into a
// direction (straight up or down, or the origin).
bool SunPoint(const float sun[3], float distance, const CVector3f& cameraPosition, CVector3f& out)
{
    CMatrix4f look;
    CMatrix4f::SetLookAt(CVector3f(0.0f, 0.0f, 0.0f), look, CVector3f(sun[0], sun[1], sun[2]),
                         CVector3f(0.0f, 1.0f, 0.0f));
    // The inverse turns the look-at space back into world space, so a point on its z axis lands on
    // the line through the sun.
    if (!look.Invert())
        return false;
    out = CVector3f::TransformCoord(CVector3f(0.0f, 0.0f, distance), look) + cameraPosition;
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// View-space position of a world point; the camera looks along minus z.
CVector3f ToView(const CCamera& camera, const CVector3f& point)
{
    CMatrix4f view = camera.world;
    view.Invert();
    return CVector3f::TransformCoord(point, view);
}

// Screen fractions (y downwards) of a homogeneous clip position.
void ScreenFractions(const CVector4f& clip, float& sx, float& sy)
{
    // Maps clip x and y from -w..w to 0..1. Clip (1, 1) with w = 2 gives sx = 0.25 + 0.5 = 0.75
    // and sy = 1 - 0.75 = 0.25. A zero w would divide by zero, so callers first reject points that
    // are not in front of the camera.
    sx = clip.x / (2.0f * clip.w) + 0.5f;
    sy = 1.0f - (clip.y / (2.0f * clip.w) + 0.5f);
}

struct SSunLight
{
    // Without a light manager these defaults stand: white light from straight above, for which
    // LowSunShift is 0 and no reddening happens.
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float directionY = -1.0f;
};

SSunLight SunLight()
{
    SSunLight light;
    if (const CLightManager* lights = CLightManager::GetInstance())
    {
        const SLight& sun = lights->GetSun();
        std::copy_n(sun.lightColour, 3, light.colour);
        light.directionY = sun.direction.y;
    }
    return light;
}

// How much a low sun reddens: 0 from |y| = 0.5333 up, 0.8 on the horizon.
float LowSunShift(float directionY) { return std::max(0.8f - 1.5f * std::fabs(directionY), 0.0f); }

void ClampSampler(SDeviceContext* context, uint32_t sampler, int32_t quality)
{
    ClampRaw(context, sampler);
    SetSamplerFilter(context, int32_t(sampler), 0.0f, quality, quality);
    context->device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
}

// Adds source colour times source alpha to what the target holds. The alpha test drops pixels
// whose alpha is zero, which would add nothing. EndAdditive has to follow, or later draws blend
// too.
void AdditiveOverAlphaTest(SDeviceContext* context)
{
    CRenderDevice* device = context->device;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    SetAlphaTest(context, D3DCMP_GREATEREQUAL, 1);
    SetAlphaTestEnable(context, true);
}

void EndAdditive(SDeviceContext* context)
{
    context->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(context, false);
}

// Draws from the first vertex of the buffer; count is in primitives, not vertices. The base vertex
// is reset because the buffer is bound from its start.
void DrawFromStart(SDeviceContext* context, SVertexBufferResource* buffer, uint32_t stride, uint32_t primitive,
                   uint32_t count)
{
    BindStream(context, buffer, stride);
    context->stream0BaseVertex = 0;
    context->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    context->device->DrawPrimitive(primitive, 0, count);
}

// Dynamic buffers have to live in the default pool in Direct3D 9, so they must be released before
// a device reset.
SVertexBufferResource* DynamicBuffer(int32_t stride, int32_t count)
{
    return CreateVertexBuffer(D3DPOOL_DEFAULT, stride, count, kDynamicUsage, nullptr);
}

struct SFlare
{
    // Place on the line from the screen centre through the sun: 1 is the sun itself, 0 the centre,
    // and negative values lie on the opposite side.
    float position;
    // Half the edge length, in units of a fifth of the screen width.
    float size;
    // Column of the flare texture, which is split into four equal columns.
    int32_t cell;
};
constexpr SFlare kFlareTable[CLensFlareEffect::kFlares] = {
    {1.0f, 1.0f, 0},   {0.5f, 0.4f, 1},   {1.0f / 3.0f, 0.25f, 2},     {0.125f, 0.6f, 1},
    {-0.5f, 0.8f, 2},  {-0.25f, 0.25f, 3}, {-2.0f / 11.0f, 0.25f, 1},
};
} // namespace NSunEffects

using namespace NSunEffects;

// ---------------------------------------------------------------- sunbeams

void CSunbeamEffect::Create(CSunbeamEffect& effect, STextureResource* targetA, STextureResource* targetB,
                            SSurfaceResource* surfaceA, SSurfaceResource* surfaceB, STextureResource* sceneTexture,
                            STextureResource* secondInput)
{
    // The targets, surfaces and input textures are borrowed: Destroy forgets these pointers
    // without releasing them.
    effect.targetA = targetA;
    effect.targetB = targetB;
    effect.surfaceA = surfaceA;
    effect.surfaceB = surfaceB;
    effect.sceneTexture = sceneTexture;
    effect.secondInput = secondInput;
    float width = 0.0f, height = 0.0f;
    // Prepare refuses to run while the scene size is not positive, so a scene texture without a
    // readable size does not lead to a division by zero.
    if (LevelSize(sceneTexture, width, height))
    {
        effect.sceneWidth = int32_t(width);
        effect.sceneHeight = int32_t(height);
    }
    effect.sunbeamTexture = LoadEffectTexture("Atmosphere\\sunbeam_dif.dds");
    effect.maskVertexShader = VertexProgram("AlphaMask");
    effect.maskPixelShader = PixelProgram("AlphaMask");
    effect.blurVertexShader = VertexProgram("Blur");
    effect.blurPixelShader = PixelProgram("Blur");
    effect.haloVertexShader = VertexProgram("HaloMask");
    effect.haloPixelShader = PixelProgram("HaloMask");
    effect.maskDeclaration = PositionDeclaration(4);
    // Four float4 elements make the 64-byte vertex: position and centre coordinate share the
    // first, and the six blur taps fill the other three in pairs.
    const SVertexElementCompact blur[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 2}};
    effect.blurDeclaration = CreateVertexDeclaration(blur, 4);
    const SVertexElementCompact halo[] = {{0, 2, 2, D3DDECLUSAGE_POSITION, 0}, {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    effect.haloDeclaration = CreateVertexDeclaration(halo, 2);
    effect.maskQuad = DynamicBuffer(16, 4);
    effect.targetSetB = TargetSetOf(surfaceB);
    effect.targetSetA = TargetSetOf(surfaceA);
    // Each blur pass has its own buffer, so filling the second does not touch vertices that the
    // first draw uses.
    for (auto& buffer : effect.blurQuads)
        buffer = DynamicBuffer(64, 4);
    effect.haloQuads = DynamicBuffer(24, kHaloQuads * 6);
}

// Centres a window of size pixels on the sun, clips it to the frame and lowers the intensity by
// the fraction cut off on each side. Sun at x = 64, size 256: left is -64, so ul = -64 / 256 =
// -0.25, left becomes 0 and a day factor of 1 drops to 0.75. On false, w may be partly filled and
// must not be used.
bool CSunbeamEffect::PlaceWindow(float px, float py, int32_t sceneWidth, int32_t sceneHeight, int32_t size,
                                 float dayFactor, SSunbeamWindow& w)
{
    w = SSunbeamWindow{};
    w.px = px;
    w.py = py;
    // A sun far off the screen (or behind the camera) projects to huge or
    // non-finite coordinates: no window there, and no overflowing integers.
    const float limit = float(std::max(sceneWidth, sceneHeight)) + float(size) + 1.0f;
    if (!(std::fabs(px) < limit && std::fabs(py) < limit))
        return false;
    const int32_t ix = int32_t(px), iy = int32_t(py);
    // An odd size loses a pixel here, which is why the span below is 2 * h and not size.
    const int32_t h = size / 2;
    w.left = ix - h;
    w.right = ix + h;
    w.top = iy - h;
    w.bottom = iy + h;
    // A size of 0 or 1 gives h = 0 and stops here, before span and size are used as divisors.
    if (h <= 0 || w.left >= sceneWidth || w.right <= 0 || w.top >= sceneHeight || w.bottom <= 0)
        return false;
    const float span = float(2 * h);
    w.intensity = dayFactor;
    if (w.left < 0)
    {
        w.ul = float(w.left) / span;
        w.left = 0;
        w.intensity -= std::fabs(w.ul);
    }
    if (w.top < 0)
    {
        w.vt = float(w.top) / span;
        w.top = 0;
        w.intensity -= std::fabs(w.vt);
    }
    // The right edge is kept at sceneWidth - 1 at most. An edge exactly at sceneWidth is pulled in
    // by one pixel but costs no intensity, as ur is then 1.
    if (w.right >= sceneWidth)
    {
        w.ur = 1.0f + float(w.right - sceneWidth) / span;
        w.right = sceneWidth - 1;
        w.intensity -= std::fabs(w.ur - 1.0f);
    }
    if (w.bottom >= sceneHeight)
    {
        w.vb = 1.0f + float(w.bottom - sceneHeight) / span;
        w.bottom = sceneHeight - 1;
        w.intensity -= std::fabs(w.vb - 1.0f);
    }
    // Cuts on both axes add up: with the sun exactly in the top left corner half is lost each way,
    // and a day factor of 1 ends at 0. Larger cuts would go negative without this limit.
    w.intensity = std::max(w.intensity, 0.0f);
    // Rounds down to a multiple of 32, so 232 becomes 224. Left and top are no longer negative
    // here, so integer division does round down. The block keeps its full size and may reach past
    // the right or bottom edge of the frame.
    w.alignedLeft = w.left / 32 * 32;
    w.alignedTop = w.top / 32 * 32;
    w.alignedRight = w.alignedLeft + size;
    w.alignedBottom = w.alignedTop + size;
    const float inv = 1.0f / float(size);
    // Expresses the unclipped window in coordinates of the aligned block, then pulls each side in
    // by 32 pixels. With left cut from -64 to 0 and size 256, that is -0.25 - 0 + 0.125 = -0.125.
    w.windowLeft = w.ul - float(w.alignedLeft - w.left) * inv + 32.0f * inv;
    w.windowRight = w.ur - float(w.alignedRight - w.right) * inv - 32.0f * inv;
    w.windowTop = w.vt - float(w.alignedTop - w.top) * inv + 32.0f * inv;
    w.windowBottom = w.vb - float(w.alignedBottom - w.bottom) * inv - 32.0f * inv;
    return true;
}

// Lays concentric quads around the sun, each 1.1 times the size of the one before, with the same
// window coordinates on their corners. The mask is thus stretched further from quad to quad, and
// the additive draw sums them into beams pointing away from the sun.
void CSunbeamEffect::BuildHaloQuads(const SSunbeamWindow& w, int32_t sceneWidth, int32_t sceneHeight,
                                    float out[kHaloQuads * 6][6])
{
    const float aspect = float(sceneWidth) / float(sceneHeight);
    const float cx = w.px / float(sceneWidth), cy = w.py / float(sceneHeight);
    float s = 0.13f;
    for (int32_t quad = 0; quad < kHaloQuads; ++quad, s *= 1.1f)
    {
        // Dividing by the aspect keeps the quads square in pixels: at 1280 x 720 the first has a
        // half size of 0.13 * 720 = 93.6 pixels both ways.
        const float x0 = cx - s / aspect, x1 = cx + s / aspect, y0 = cy - s, y1 = cy + s;
        // Each vertex holds a screen position in 0..1, a window coordinate and a plain 0..1
        // coordinate across the quad.
        const float corners[6][6] = {{x0, y0, w.windowLeft, w.windowTop, 0, 0},
                                     {x1, y0, w.windowRight, w.windowTop, 1, 0},
                                     {x1, y1, w.windowRight, w.windowBottom, 1, 1},
                                     {x0, y0, w.windowLeft, w.windowTop, 0, 0},
                                     {x1, y1, w.windowRight, w.windowBottom, 1, 1},
                                     {x0, y1, w.windowLeft, w.windowBottom, 0, 1}};
        std::copy_n(&corners[0][0], 36, &out[quad * 6][0]);
    }
}

void CSunbeamEffect::Prepare(CSunbeamEffect& effect, SDeviceContext* context, const CPostEffectsManager& manager)
{
    const CCamera* camera = RenderCamera();
    // Cleared first, so that each early return below leaves the effect marked as not to be drawn.
    effect.draw = false;
    if (!camera || !context || effect.sceneWidth <= 0 || effect.sceneHeight <= 0)
        return;
    // Under water the sky is out of sight.
    if (manager.Get(CPostEffectsManager::E_WATER_LEVEL) > camera->world.GetTranslation().y)
        return;
    CVector3f sunPoint;
    if (!SunPoint(manager.GetEffectParameters(), 10.0f, camera->world.GetTranslation(), sunPoint))
        return;
    const CVector3f view = ToView(*camera, sunPoint);
    // The camera looks along minus z, so zero or more is beside or behind it, where the projection
    // would give a mirrored or infinite position.
    if (view.z >= 0.0f)
        return;
    float sx = 0.0f, sy = 0.0f;
    ScreenFractions(CVector4f::Transform(CVector4f(view.x, view.y, view.z, 1.0f), camera->projection), sx, sy);
    float targetWidth = 0.0f, targetHeight = 0.0f;
    if (!LevelSize(effect.targetA, targetWidth, targetHeight))
        return;
    // The target is taken to be square: its width serves for both axes of the window and of the
    // blur offsets.
    const int32_t size = int32_t(targetWidth);
    // The result goes into a local first, so a failed placement leaves the stored window and
    // intensity untouched.
    SSunbeamWindow w;
    if (!PlaceWindow(float(effect.sceneWidth) * sx, float(effect.sceneHeight) * sy, effect.sceneWidth,
                     effect.sceneHeight, size, manager.Get(CPostEffectsManager::E_DAY_FACTOR), w))
        return;
    effect.intensity = w.intensity;
    effect.window = w;

    // The mask: the block of the frame around the sun, one texel a pixel.
    CRenderDevice* device = context->device;
    SetRenderTargets(context, effect.targetSetA);
    SetVertexDeclaration(context, effect.maskDeclaration);
    SetVertexShader(context, effect.maskVertexShader);
    SetPixelShader(context, effect.maskPixelShader);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(context, false);
    ClampSampler(context, 0, 1);
    ClampSampler(context, 1, 1);
    SetTexture(context, 0, effect.secondInput);
    SetTexture(context, 1, effect.sceneTexture);
    float ws = float(effect.sceneWidth), hs = float(effect.sceneHeight);
    LevelSize(effect.sceneTexture, ws, hs);
    // The block's edges as fractions of the scene texture. They can exceed 1 when the block passes
    // the frame edge: 1376 of 1280 pixels gives 1.075. The samplers were set through ClampSampler
    // for this draw.
    const float u0 = float(w.alignedLeft) / ws, u1 = float(w.alignedRight) / ws;
    const float v0 = float(w.alignedTop) / hs, v1 = float(w.alignedBottom) / hs;
    const float mask[16] = {0, 0, u0, v0, 1, 0, u1, v0, 0, 1, u0, v1, 1, 1, u1, v1};
    FillVertices(effect.maskQuad, mask, 16);
    DrawFromStart(context, effect.maskQuad, 16, D3DPT_TRIANGLESTRIP, 2);
    for (uint32_t sampler : {0u, 1u})
    {
        SetSamplerFilter(context, int32_t(sampler), 0.0f, 2, 2);
        device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
    }

    // Two hexagonal blurs: A into B, B back into A.
    static constexpr float kTaps[6][2] = {{1.0f, 0.0f},   {-0.5f, 0.866f}, {-0.5f, -0.866f},
                                          {1.5f, 0.866f}, {-1.5f, 0.866f}, {0.0f, -1.732f}};
    static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    SetVertexDeclaration(context, effect.blurDeclaration);
    SetVertexShader(context, effect.blurVertexShader);
    SetPixelShader(context, effect.blurPixelShader);
    struct SPass
    {
        SRenderTargetSet* target;
        STextureResource* source;
        float radius;
    };
    // The second pass writes back into target A, the texture that Composite reads. Swapping the
    // order or dropping a pass would leave the final image in the wrong target.
    const SPass passes[2] = {{effect.targetSetB, effect.targetA, 1.3125f}, {effect.targetSetA, effect.targetB, 0.875f}};
    for (int pass = 0; pass < 2; ++pass)
    {
        // Target A is still bound as the source of the first pass. It is unbound before it becomes
        // the render target, since Direct3D 9 does not define reading a texture while drawing into
        // it.
        if (pass > 0)
            SetTexture(context, 0, nullptr);
        SetRenderTargets(context, passes[pass].target);
        SetTexture(context, 0, passes[pass].source);
        // Turns a radius in texels into texture coordinates: 1.3125 / 256 is about 0.0051.
        const float t = passes[pass].radius / float(size);
        float vertices[4][16];
        for (int c = 0; c < 4; ++c)
        {
            const float x = kCorners[c][0], y = kCorners[c][1];
            float* v = vertices[c];
            // Position and centre coordinate are equal, because the quad covers the whole target.
            v[0] = v[2] = x;
            v[1] = v[3] = y;
            for (int k = 0; k < 6; ++k)
            {
                // Three taps lie at distance 1 and three at about 1.732 from the centre, so the
                // pattern reaches evenly in several directions with few samples.
                v[4 + 2 * k] = x + kTaps[k][0] * t;
                v[5 + 2 * k] = y + kTaps[k][1] * t;
            }
        }
        FillVertices(effect.blurQuads[pass], &vertices[0][0], 64);
        DrawFromStart(context, effect.blurQuads[pass], 64, D3DPT_TRIANGLESTRIP, 2);
    }

    float halo[kHaloQuads * 6][6];
    BuildHaloQuads(w, effect.sceneWidth, effect.sceneHeight, halo);
    FillVertices(effect.haloQuads, &halo[0][0], kHaloQuads * 36);
    // Set last, once mask, blurs and halo vertices are complete.
    effect.draw = true;
    ClearStreams(context);
}

// Scales the intensity in place and tints it by the sun's height. For directionY = -0.2, k = 0.8 -
// 0.3 = 0.5 and q = 1 - 0.6 = 0.4, so an intensity of 1 becomes 0.04 and white light gives (0.04,
// 0.02, 0). From |y| = 0.31 up q rests at 0.07, which keeps a faint halo under a high sun.
void CSunbeamEffect::HaloColour(float& intensity, const float lightColour[3], float directionY, float out[4])
{
    const float k = LowSunShift(directionY);
    const float q = std::max(1.0f - 3.0f * std::fabs(directionY), 0.07f);
    intensity = intensity * 0.1f * q;
    out[0] = lightColour[0] * intensity;
    out[1] = lightColour[1] * intensity * (1.0f - k);
    out[2] = lightColour[2] * intensity * std::max(1.0f - 2.0f * k, 0.0f);
    out[3] = 1.0f;
}

void CSunbeamEffect::Composite(CSunbeamEffect& effect, SDeviceContext* context)
{
    SetVertexDeclaration(context, effect.haloDeclaration);
    SetVertexShader(context, effect.haloVertexShader);
    SetPixelShader(context, effect.haloPixelShader);
    AdditiveOverAlphaTest(context);
    ClampSampler(context, 0, 2);
    ClampSampler(context, 1, 2);
    SetTexture(context, 0, effect.targetA);
    // Without the texture the sampler is cleared, so that no texture from an earlier draw shows in
    // the halo.
    if (effect.sunbeamTexture)
        effect.sunbeamTexture->Bind(context, 1);
    else
        SetTexture(context, 1, nullptr);
    if (effect.intensity > 0.0f)
    {
        const SSunLight sun = SunLight();
        float c0[4];
        // HaloColour overwrites the stored intensity, so the value from the placement is kept for
        // the message.
        const float placed = effect.intensity;
        HaloColour(effect.intensity, sun.colour, sun.directionY, c0);
        SetPixelConstants(context, 0, c0, 1);
        // The 32 triangles are 16 quads of two triangles each; the number has to stay in step with
        // kHaloQuads, which sizes the buffer.
        DrawFromStart(context, effect.haloQuads, 24, D3DPT_TRIANGLELIST, 32);
        if (!effect.toldComposite)
        {
            effect.toldComposite = true;
            const SSunbeamWindow& w = effect.window;
            DebugPrintf("CSunbeamEffect: first composite, sun at (%.0f, %.0f), window (%d, %d) to (%d, %d), "
                        "intensity %.3f, halo tint (%.4f, %.4f, %.4f)\n",
                        double(w.px), double(w.py), w.left, w.top, w.right, w.bottom, double(placed),
                        double(c0[0]), double(c0[1]), double(c0[2]));
        }
    }
    // Runs even when the intensity was zero and nothing was drawn, because the blend state was
    // switched on before that test.
    EndAdditive(context);
}

void CSunbeamEffect::Destroy(CSunbeamEffect& effect)
{
    ReleaseGpuResource(effect.maskDeclaration);
    ReleaseGpuResource(effect.blurDeclaration);
    ReleaseGpuResource(effect.haloDeclaration);
    ReleaseGpuResource(effect.maskQuad);
    FreeRenderTargetSet(effect.targetSetB);
    FreeRenderTargetSet(effect.targetSetA);
    for (auto& buffer : effect.blurQuads)
        ReleaseGpuResource(buffer);
    ReleaseGpuResource(effect.haloQuads);
    // The reset drops the borrowed pointers and the texture handle, and leaves no released pointer
    // behind in the effect.
    effect = CSunbeamEffect{};
}

// ---------------------------------------------------------------- lens flare

void CLensFlareEffect::Create(CLensFlareEffect& effect, STextureResource* occlusion)
{
    effect.flareTexture = LoadEffectTexture("Atmosphere\\lensflare_dif.dds");
    effect.occlusion = occlusion;
    effect.vertexShader = VertexProgram("LensFlare");
    effect.pixelShader = PixelProgram("LensFlare");
    const SVertexElementCompact elements[] = {{0, 2, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    effect.declaration = CreateVertexDeclaration(elements, 2);
    effect.quads = DynamicBuffer(24, kVertices);
}

// Strongest with the sun in the screen centre, gone at 0.6 screen widths from it, and at most
// 0.05. Daylight is full from 6 to 18 hours and fades to zero at 5 and 19. Width 1280, sun 384
// pixels off centre, day factor 1: (1 - 384 / 768) * 0.05 = 0.025, and at 18.5 hours half of that,
// 0.0125.
float CLensFlareEffect::Strength(float px, float py, float width, float height, float dayFactor, float hours)
{
    const float dx = px - width * 0.5f, dy = py - height * 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float a = std::clamp((1.0f - d / (0.6f * width)) * 0.05f * dayFactor, 0.0f, 0.05f);
    const float daylight = std::max(1.0f - std::max(std::fabs(hours - 12.0f) - 6.0f, 0.0f), 0.0f);
    return a * daylight;
}

// Green fades with the low-sun shift and blue twice as fast: directionY = -0.4 gives k = 0.2, so
// green keeps 0.8 and blue 0.6. Each channel is capped at 1, since the light colour itself is not
// limited here.
void CLensFlareEffect::FlareColour(float a, const float lightColour[3], float directionY, float out[4])
{
    const float k = LowSunShift(directionY);
    out[0] = std::min(lightColour[0] * a, 1.0f);
    out[1] = std::min(lightColour[1] * a * (1.0f - k), 1.0f);
    out[2] = std::min(lightColour[2] * a * std::max(1.0f - 2.0f * k, 0.0f), 1.0f);
    out[3] = 1.0f;
}

// Strings the flares along the line through screen centre and sun. At 1280 x 720 with the sun at
// (960, 360), the flare at position 0.5 is centred on x = 640 + 160 = 800 and the one at -0.5 on x
// = 480.
void CLensFlareEffect::BuildVertices(float px, float py, float width, float height, float out[kVertices][6])
{
    const float dx = px - width * 0.5f, dy = py - height * 0.5f;
    for (int32_t i = 0; i < kFlares; ++i)
    {
        const SFlare& flare = kFlareTable[i];
        const float cx = width * 0.5f + flare.position * dx, cy = height * 0.5f + flare.position * dy;
        // Taken from the width for both axes, so the quads are square in pixels whatever the
        // aspect. A size of 0.4 at width 1280 gives 102.4.
        const float h = flare.size * 0.2f * width;
        const float u0 = float(flare.cell) * 0.25f, u1 = u0 + 0.25f;
        const float x0 = (cx - h) / width, x1 = (cx + h) / width, y0 = (cy - h) / height, y1 = (cy + h) / height;
        // The last two numbers are the same at each corner, so they stay constant across the quad.
        const float corners[6][6] = {{x0, y0, u0, 0, 0.5f, 0.5f}, {x1, y0, u1, 0, 0.5f, 0.5f},
                                     {x1, y1, u1, 1, 0.5f, 0.5f}, {x0, y0, u0, 0, 0.5f, 0.5f},
                                     {x1, y1, u1, 1, 0.5f, 0.5f}, {x0, y1, u0, 1, 0.5f, 0.5f}};
        std::copy_n(&corners[0][0], 36, &out[i * 6][0]);
    }
}

// True means the flares were drawn. The checks that return false come before the first state
// change, so a refused draw leaves the device as it was.
bool CLensFlareEffect::Render(CLensFlareEffect& effect, SDeviceContext* context, const CPostEffectsManager& manager)
{
    const CCamera* camera = RenderCamera();
    if (!camera || !context)
        return false;
    CVector3f sunPoint;
    if (!SunPoint(manager.GetEffectParameters(), 10000.0f, camera->world.GetTranslation(), sunPoint))
        return false;
    // Rejects a sun behind the viewer before the division by w, which would otherwise mirror it
    // onto the screen.
    if (ToView(*camera, sunPoint).z >= 0.0f)
        return false;
    const float width = float(g_displayMode.width), height = float(g_displayMode.height);
    if (width <= 0.0f || height <= 0.0f)
        return false;
    float sx = 0.0f, sy = 0.0f;
    ScreenFractions(CVector4f::Transform(CVector4f(sunPoint.x, sunPoint.y, sunPoint.z, 1.0f), camera->viewProjection),
                    sx, sy);
    const float px = width * sx, py = height * sy;
    const IRenderEngine* engine = IRenderEngine::GetInstance();
    // The engine's clock is preferred; the effects manager's value stands in when there is no
    // engine.
    const float hours = engine ? engine->GetTimeOfDay() : manager.Get(CPostEffectsManager::E_TIME_OF_DAY);
    const float a = Strength(px, py, width, height, manager.Get(CPostEffectsManager::E_DAY_FACTOR), hours);
    // Written as a negated comparison so that a strength that is not a number is refused as well.
    if (!(a > 0.0f))
        return false;

    CRenderDevice* device = context->device;
    AdditiveOverAlphaTest(context);
    for (uint32_t sampler : {0u, 1u})
    {
        SetSamplerFilter(context, int32_t(sampler), 0.0f, 2, 2);
        device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
    }
    SetVertexDeclaration(context, effect.declaration);
    SetVertexShader(context, effect.vertexShader);
    SetPixelShader(context, effect.pixelShader);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    ClampRaw(context, 1);
    const SSunLight sun = SunLight();
    float c0[4];
    FlareColour(a, sun.colour, sun.directionY, c0);
    SetPixelConstants(context, 0, c0, 1);
    if (effect.flareTexture)
        effect.flareTexture->Bind(context, 0);
    else
        SetTexture(context, 0, nullptr);
    SetTexture(context, 1, effect.occlusion);
    float vertices[kVertices][6];
    BuildVertices(px, py, width, height, vertices);
    // Six floats a vertex and six vertices a flare, which the draw below reads as two triangles a
    // flare.
    FillVertices(effect.quads, &vertices[0][0], kVertices * 6);
    DrawFromStart(context, effect.quads, 24, D3DPT_TRIANGLELIST, kFlares * 2);
    EndAdditive(context);
    if (!effect.toldDraw)
    {
        effect.toldDraw = true;
        DebugPrintf("CLensFlareEffect: first draw, sun at (%.0f, %.0f) of %.0f x %.0f, strength %.4f at %.2f h, "
                    "colour (%.4f, %.4f, %.4f)\n",
                    double(px), double(py), double(width), double(height), double(a), double(hours),
                    double(c0[0]), double(c0[1]), double(c0[2]));
    }
    return true;
}

// Releases the buffer and the declaration that Create made. The occlusion texture is borrowed, so
// the reset just forgets it.
void CLensFlareEffect::Destroy(CLensFlareEffect& effect)
{
    ReleaseGpuResource(effect.quads);
    ReleaseGpuResource(effect.declaration);
    effect = CLensFlareEffect{};
}
} // namespace NGraphicsEngine
