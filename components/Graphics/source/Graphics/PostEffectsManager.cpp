/*
 * Runs the full-screen effects over the finished scene and holds the numbers that steer them.
 * Settings reach one array, m_values, from a file, from a record or one at a time, and several
 * effects get the manager itself as an argument so that they can read it. Create must come before
 * Render can draw much, since it builds the effects and the targets they share. Render leaves its
 * picture in target set 2; RenderFade, a separate call, then advances the fade and lays its colour
 * and an optional overlay on top.
 */
#include "Graphics/PostEffectsManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyFile.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PassContext.h"
#include "Graphics/PostEffects.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <limits>

namespace NGraphicsEngine
{
using namespace NPlatform;

namespace
{
using CPostEffectSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
using M = CPostEffectsManager;

// Ties a key of the settings file to its slot in m_values and, through a pointer to member, to a
// float of the record. Reading, loading, applying and capturing loop over the same table, so a new
// setting needs a row here to take part.
struct SSettingsKey
{
    const char* name;
    M::EValue value;
    float SPostEffectSettings::*field; // null: not part of a zone record
};

// Every key of the settings file and the field it fills.
constexpr SSettingsKey kSettingsKeys[] = {
    {"bloom_saturation", M::E_BLOOM_SATURATION, &SPostEffectSettings::bloomSaturation},
    {"bloom_contrast", M::E_BLOOM_CONTRAST, &SPostEffectSettings::bloomContrast},
    {"bloom_lighten", M::E_BLOOM_LIGHTEN, &SPostEffectSettings::bloomLighten},
    {"bloom_darken", M::E_BLOOM_DARKEN, &SPostEffectSettings::bloomDarken},
    {"blur", M::E_BLUR, &SPostEffectSettings::blur},
    {"focal_distance", M::E_FOCAL_DISTANCE, &SPostEffectSettings::focalDistance},
    {"static_exposure", M::E_STATIC_EXPOSURE, &SPostEffectSettings::staticExposure},
    {"dynamic_exposure_offset", M::E_DYNAMIC_EXPOSURE_OFFSET, &SPostEffectSettings::dynamicExposureOffset},
    {"dynamic_exposure", M::E_DYNAMIC_EXPOSURE, &SPostEffectSettings::dynamicExposure},
    {"dynamic_exposure_key", M::E_DYNAMIC_EXPOSURE_KEY, &SPostEffectSettings::dynamicExposureKey},
    {"color_tint_red", M::E_COLOR_TINT_RED, &SPostEffectSettings::colorTintRed},
    {"color_tint_green", M::E_COLOR_TINT_GREEN, &SPostEffectSettings::colorTintGreen},
    {"color_tint_blue", M::E_COLOR_TINT_BLUE, &SPostEffectSettings::colorTintBlue},
    {"saturation", M::E_SATURATION, &SPostEffectSettings::saturation},
    {"saturation_mask_bias", M::E_SATURATION_MASK_BIAS, &SPostEffectSettings::saturationMaskBias},
    {"saturation_mask_factor", M::E_SATURATION_MASK_FACTOR, &SPostEffectSettings::saturationMaskFactor},
    {"saturation_mask_cap", M::E_SATURATION_MASK_CAP, &SPostEffectSettings::saturationMaskCap},
    {"max_dof", M::E_MAX_DOF, &SPostEffectSettings::maxDof},
    {"motion_blur_amount", M::E_MOTION_BLUR_AMOUNT, nullptr},
    {"max_motion_blur", M::E_MAX_MOTION_BLUR, nullptr},
    {"radial_blur_amount", M::E_RADIAL_BLUR_AMOUNT, nullptr},
    {"radial_blur_offset", M::E_RADIAL_BLUR_OFFSET, nullptr},
};

// The fields Blend mixes: all but the unused tint value and max_dof.
constexpr float SPostEffectSettings::*kBlendedFields[] = {
    &SPostEffectSettings::colorTintRed,         &SPostEffectSettings::colorTintGreen,
    &SPostEffectSettings::colorTintBlue,        &SPostEffectSettings::bloomSaturation,
    &SPostEffectSettings::bloomContrast,        &SPostEffectSettings::bloomLighten,
    &SPostEffectSettings::bloomDarken,          &SPostEffectSettings::blur,
    &SPostEffectSettings::focalDistance,        &SPostEffectSettings::dynamicExposureOffset,
    &SPostEffectSettings::dynamicExposure,      &SPostEffectSettings::dynamicExposureKey,
    &SPostEffectSettings::saturation,           &SPostEffectSettings::saturationMaskBias,
    &SPostEffectSettings::saturationMaskFactor, &SPostEffectSettings::saturationMaskCap,
    &SPostEffectSettings::staticExposure,
};

struct STargetPair
{
    STextureResource*& texture;
    SSurfaceResource*& surface;
};

// Direct3D 9 accepts render targets only in the default pool. If no texture comes back, the
// surface becomes null too, so a null texture is never paired with an old surface.
void CreateTarget(int32_t width, int32_t height, uint32_t format, STextureResource*& texture,
                  SSurfaceResource*& surface)
{
    texture = CreateTexture(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, nullptr);
    surface = texture ? GetTextureSurface(texture, 0) : nullptr;
}

// The pointers are cleared because Destroy runs from both Create and the destructor and must not
// release a target twice. A pair that was never created arrives here as two nulls.
void ReleaseTarget(STextureResource*& texture, SSurfaceResource*& surface)
{
    ReleaseSurface(surface);
    ReleaseGpuResourceAlt(texture);
    texture = nullptr;
    surface = nullptr;
}

// The effect's static Destroy needs a live object, so it runs before reset frees the memory and
// empties the pointer.
template <class T> void DestroyEffect(std::unique_ptr<T>& effect)
{
    if (effect)
        T::Destroy(*effect);
    effect.reset();
}
} // namespace

// ---------------------------------------------------------------- settings

void SPostEffectSettings::Read(SPostEffectSettings& record, const CPropertyContainer& properties)
{
    // The motion and radial blur rows have no field and must be skipped. colorTintUnused has no
    // row, so it keeps whatever the caller's record held.
    for (const SSettingsKey& key : kSettingsKeys)
        if (key.field)
            properties.GetFloat(CPropertyContainer::MakeKey(key.name), record.*key.field);
}

// t is the weight of a, not of b: with a.blur 1, b.blur 0 and t 0.25 the result is 0 * 0.75 + 1 *
// 0.25 = 0.25. t is not clamped, so values outside 0 to 1 extrapolate. A field is computed before
// it is written, so out may be the same object as a or b.
void SPostEffectSettings::Blend(const SPostEffectSettings& a, const SPostEffectSettings& b, float t,
                                SPostEffectSettings& out)
{
    for (float SPostEffectSettings::*field : kBlendedFields)
        out.*field = b.*field * (1.0f - t) + a.*field * t;
}

// ---------------------------------------------------------------- manager

CPostEffectsManager::CPostEffectsManager()
{
    // No lock is set yet, so the default record reaches every slot that has a field. The seven
    // slots below have none and would otherwise stay at zero.
    ApplySettings(SPostEffectSettings{});
    m_values[E_WATER_LEVEL] = 200.0f;
    m_values[E_DAY_FACTOR] = 1.0f;
    m_values[E_TIME_OF_DAY] = 12.0f;
    m_values[E_MOTION_BLUR_AMOUNT] = 0.03f;
    m_values[E_MAX_MOTION_BLUR] = 0.006f;
    m_values[E_RADIAL_BLUR_AMOUNT] = 0.0f;
    m_values[E_RADIAL_BLUR_OFFSET] = 0.0f;
}

// Defined here because unique_ptr needs the complete effect types to delete them, and the header
// only declares them.
CPostEffectsManager::~CPostEffectsManager() { Destroy(); }

void CPostEffectsManager::Destroy()
{
    // The effects were handed raw pointers to the shared targets, so they go before the targets
    // are released.
    DestroyEffect(m_hdr);
    DestroyEffect(m_blur);
    DestroyEffect(m_bloom);
    DestroyEffect(m_glow);
    DestroyEffect(m_composite);
    DestroyEffect(m_sunbeam);
    DestroyEffect(m_lensFlare);
    DestroyEffect(m_underwater);
    DestroyEffect(m_quad);
    for (int i = 0; i < 2; ++i)
    {
        ReleaseTarget(m_halfTextures[i], m_halfSurfaces[i]);
        ReleaseTarget(m_quarterTextures[i], m_quarterSurfaces[i]);
        ReleaseTarget(m_smallTextures[i], m_smallSurfaces[i]);
    }
}

bool CPostEffectsManager::Create(int32_t width, int32_t height, STextureResource* frameCopy,
                                 STextureResource* second)
{
    // Makes a second Create start from empty pointers instead of overwriting live ones.
    Destroy();
    for (int i = 0; i < 2; ++i)
    {
        // Integer division rounds down: a 1366 by 768 frame gives quarter targets of 341 by 192
        // and half targets of 683 by 384.
        CreateTarget(width / 4, height / 4, D3DFMT_X8R8G8B8, m_quarterTextures[i], m_quarterSurfaces[i]);
        CreateTarget(width / 2, height / 2, D3DFMT_X8R8G8B8, m_halfTextures[i], m_halfSurfaces[i]);
    }
    m_hdr = std::make_unique<CHdrEffect>();
    CHdrEffect::Create(*m_hdr, frameCopy);
    // HDR has to exist first, because bloom, composite and underwater are all given its adapted
    // texture.
    STextureResource* luminance = CHdrEffect::GetAdaptedTexture(*m_hdr);
    m_blur = std::make_unique<CBlurEffect>();
    CBlurEffect::Create(*m_blur, frameCopy, m_halfTextures[0], m_halfTextures[1], m_halfSurfaces[0],
                        m_halfSurfaces[1]);
    m_bloom = std::make_unique<CBloomEffect>();
    CBloomEffect::Create(*m_bloom, m_halfTextures[1], m_quarterTextures[0], m_quarterSurfaces[0], luminance);
    m_glow = std::make_unique<CGlowEffect>();
    // Glow, composite and underwater take the target out of m_bloom, so bloom must be created
    // before them.
    CGlowEffect::Create(*m_glow, m_bloom->target, m_bloom->targetSurface, m_quarterTextures[1],
                        m_quarterSurfaces[1]);
    m_composite = std::make_unique<CCompositeEffect>();
    CCompositeEffect::Create(*m_composite, frameCopy, second, luminance, m_halfTextures[1], m_bloom->target);
    m_underwater = std::make_unique<CUnderwaterEffect>();
    CUnderwaterEffect::Create(*m_underwater, frameCopy, m_halfTextures[0], second, luminance, m_bloom->target);
    // These stay at 256 by 256 whatever the frame size, so Resize leaves them out. The lens flare
    // shares the first one with the sunbeams.
    for (int i = 0; i < 2; ++i)
        CreateTarget(256, 256, D3DFMT_A8R8G8B8, m_smallTextures[i], m_smallSurfaces[i]);
    m_sunbeam = std::make_unique<CSunbeamEffect>();
    CSunbeamEffect::Create(*m_sunbeam, m_smallTextures[0], m_smallTextures[1], m_smallSurfaces[0], m_smallSurfaces[1],
                           frameCopy, second);
    m_lensFlare = std::make_unique<CLensFlareEffect>();
    CLensFlareEffect::Create(*m_lensFlare, m_smallTextures[0]);
    m_quad = std::make_unique<CQuadEffect>();
    CQuadEffect::Create(*m_quad);
    return true;
}

// Keeps the effect objects and resizes only the targets that follow the frame size. The quads and
// tap buffers are rebuilt afterwards, even if a resize failed.
bool CPostEffectsManager::Resize(int32_t width, int32_t height)
{
    bool resized = true;
    for (int i = 0; i < 2; ++i)
    {
        // &= does not short-circuit, so the remaining textures are still tried after a failure,
        // and one failure is enough to return false.
        if (m_quarterTextures[i])
            resized &= ResizeTexture(m_quarterTextures[i], width / 4, height / 4, 1, nullptr, nullptr);
        if (m_halfTextures[i])
            resized &= ResizeTexture(m_halfTextures[i], width / 2, height / 2, 1, nullptr, nullptr);
    }
    if (m_blur)
        CBlurEffect::BuildTapBuffers(*m_blur);
    if (m_glow)
        CGlowEffect::BuildQuad(*m_glow);
    if (m_composite)
        CCompositeEffect::BuildQuad(*m_composite);
    return resized;
}

bool CPostEffectsManager::LoadSettings(const std::string& name)
{
    const std::string relative = "Settings\\" + name + ".bin";
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(relative) : relative;
    CPropertyContainer root;
    CPostEffectSettingsFile file;
    // Leaving before m_values is written keeps the previous settings whole.
    if (!file.Load(path, root, 2))
    {
        DebugPrintf("CPostEffectsManager: cannot open \"%s\"\n", relative.c_str());
        return false;
    }
    // Unlike ApplySettings, this ignores the locks, so a file replaces locked values as well. It
    // also fills the motion and radial blur slots, which no record carries.
    for (const SSettingsKey& key : kSettingsKeys)
        root.GetFloat(CPropertyContainer::MakeKey(key.name), m_values[key.value]);
    DebugPrintf("CPostEffectsManager: loaded \"%s\"\n", relative.c_str());
    return true;
}

// A locked slot keeps its value, so a setting pinned through SetLock survives the records applied
// afterwards.
void CPostEffectsManager::ApplySettings(const SPostEffectSettings& record)
{
    for (const SSettingsKey& key : kSettingsKeys)
        if (key.field && !m_locks[key.value])
            m_values[key.value] = record.*key.field;
}

// Locks play no part here: a locked slot is captured with the value it holds now.
void CPostEffectsManager::CaptureSettings(SPostEffectSettings& record) const
{
    for (const SSettingsKey& key : kSettingsKeys)
        if (key.field)
            record.*key.field = m_values[key.value];
}

// Only colour, duration and direction change. The alpha runs down from where it stands, so
// starting from the full colour needs SetFade with alpha 1 first.
void CPostEffectsManager::StartFadeFromColour(const float colour[3], float duration)
{
    std::copy_n(colour, 3, m_fadeColour);
    m_fadeDuration = duration;
    m_fadingOut = true;
    m_fadingIn = false;
}

// The alpha climbs from its present value, so interrupting a fade causes no jump in strength. Only
// one flag may be set, as AdvanceFade tests m_fadingOut first and would ignore the other.
void CPostEffectsManager::StartFadeToColour(const float colour[3], float duration)
{
    std::copy_n(colour, 3, m_fadeColour);
    m_fadeDuration = duration;
    m_fadingOut = false;
    m_fadingIn = true;
}

// Clearing both flags stops a running fade, so AdvanceFade then leaves this alpha alone.
void CPostEffectsManager::SetFade(const float colour[3], float alpha)
{
    std::copy_n(colour, 3, m_fadeColour);
    m_fadeAlpha = std::clamp(alpha, 0.0f, 1.0f);
    m_fadingOut = false;
    m_fadingIn = false;
}

float CPostEffectsManager::GetCameraHeight()
{
    const CCameraManager* cameras = CCameraManager::GetInstance();
    const CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr;
    // Infinity is never below the water level, so Render does not choose the underwater pass when
    // there is no camera.
    return camera ? camera->world.GetTranslation().y : std::numeric_limits<float>::infinity();
}

float CPostEffectsManager::GetFrameTime()
{
    return Base::StepFrameTime(0.0f);
}

void CPostEffectsManager::Render(SPassContext& passContext)
{
    SDeviceContext* context = passContext.deviceContext;
    if (!m_enabled || !context)
        return;
    CRenderDevice* device = context->device;
    for (uint32_t stream = 0; stream < 4; ++stream)
        device->SetStreamSource(stream, nullptr, 0, 0);
    for (int32_t sampler = 11; sampler <= 15; ++sampler)
        SetTexture(context, sampler, nullptr);
    // The passes start without depth test, depth writes, blending or alpha test, so earlier scene
    // state cannot reject or mix their pixels.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(context, false);
    // Read once, so the underwater and HDR passes get the same time step.
    const float dt = GetFrameTime();

    // The sunbeams work in two halves: this one runs ahead of the chain, and Composite adds the
    // result once the main picture is in target set 2.
    if (m_sunbeam)
        CSunbeamEffect::Prepare(*m_sunbeam, context, *this);
    // The order follows the targets shared in Create: bloom was given the second half-size texture
    // that blur also holds, and glow was given bloom's target.
    if (m_blur)
        CBlurEffect::Render(context, *m_blur, *this);
    ClearStreams(context);
    if (m_bloom)
        CBloomEffect::Render(context, *m_bloom, *this);
    if (m_glow)
        CGlowEffect::Render(*m_glow, context);
    // Underwater replaces the composite rather than adding to it. With a water level of 200, a
    // camera at 199.9 takes this branch, while one at exactly 200 gets the composite.
    if (m_underwater && GetCameraHeight() < m_values[E_WATER_LEVEL])
        CUnderwaterEffect::Render(*m_underwater, context, *this, dt);
    else if (m_composite)
        CCompositeEffect::Render(context, *m_composite, *this);
    // Capturing is optional: without an engine instance passes stays null and the chain runs on.
    CPassCapture* passes = IRenderEngine::GetInstance() ? &IRenderEngine::GetInstance()->GetPassCapture() : nullptr;
    if (passes)
        passes->Capture("post_composite", GetStandardTargetSet(2));

    SetRenderTargets(context, GetStandardTargetSet(2));
    if (m_sunbeam && m_sunbeam->draw)
    {
        CSunbeamEffect::Composite(*m_sunbeam, context);
        if (passes)
            passes->Capture("post_sunbeams", GetStandardTargetSet(2));
    }
    if (m_hdr)
    {
        CHdrEffect::Render(*m_hdr, context, *this, dt);
        if (passes)
            passes->Capture("post_hdr", GetStandardTargetSet(2));
    }
    // Bound again so that the lens flare starts on set 2 whatever targets the HDR pass left.
    SetRenderTargets(context, GetStandardTargetSet(2));
    if (m_lensFlare)
        CLensFlareEffect::Render(*m_lensFlare, context, *this);

    const CTextureManager* textures = CTextureManager::GetInstance();
    SetTexture(context, 0,
               textures && textures->GetMissingTexture() ? textures->GetMissingTexture()->GetGpuResource()
                                                         : nullptr);
    // Keeps the chain's targets from staying bound as textures when something later renders into
    // them.
    for (int32_t sampler = 1; sampler <= 14; ++sampler)
        SetTexture(context, sampler, nullptr);
}

// The alpha moves linearly: with a duration of 2 and a dt of 0.5 it changes by 0.25 a call, so 1
// reaches 0 after four calls. The flags stay set at the end, so IsFadingOut does not tell whether
// the fade has finished.
void CPostEffectsManager::AdvanceFade(float dt)
{
    if (m_fadingOut)
        m_fadeAlpha -= dt / m_fadeDuration;
    else if (m_fadingIn)
        m_fadeAlpha += dt / m_fadeDuration;
    m_fadeAlpha = std::clamp(m_fadeAlpha, 0.0f, 1.0f);
}

void CPostEffectsManager::RenderFade(SPassContext& passContext)
{
    SDeviceContext* context = passContext.deviceContext;
    if (!m_enabled || !context)
        return;
    // Comes after the early return, so a fade stands still while the effects are disabled.
    AdvanceFade(GetFrameTime());
    if (m_fadeAlpha > 0.0f && m_quad)
    {
        std::copy_n(m_fadeColour, 3, m_quad->colour);
        m_quad->colour[3] = m_fadeAlpha;
        CQuadEffect::DrawConstantColour(context, *m_quad);
    }
    // Drawn after the quad, so the fade colour does not cover it. It goes to target set 1 without
    // sRGB conversion on write, then set 2 is bound again. The manager does not own the overlay
    // and never deletes it.
    if (m_overlay)
    {
        SetRenderTargets(context, GetStandardTargetSet(1));
        context->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        m_overlay->Draw(passContext);
        SetRenderTargets(context, GetStandardTargetSet(2));
    }
}
} // namespace NGraphicsEngine
