#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/PropertyContainerFwd.h"

namespace NGraphicsEngine
{
struct SPassContext;
struct SDeviceContext;
struct STextureResource;
struct SSurfaceResource;
struct CHdrEffect;
struct CBlurEffect;
struct CBloomEffect;
struct CGlowEffect;
struct CCompositeEffect;
struct CSunbeamEffect;
struct CLensFlareEffect;
struct CUnderwaterEffect;
struct CQuadEffect;

// The look of a place or a moment: what zones blend and cutscenes keep.
struct SPostEffectSettings
{
    float colorTintRed = 1.0f;
    float colorTintGreen = 1.0f;
    float colorTintBlue = 1.0f;
    float colorTintUnused = 1.0f;
    float bloomSaturation = 1.0f;
    float bloomContrast = 1.0f;
    float bloomLighten = 0.5f;
    float bloomDarken = 0.5f;
    float blur = 0.0f;
    float focalDistance = 0.0f;
    float dynamicExposureOffset = 0.0f;
    float dynamicExposure = 1.0f;
    float dynamicExposureKey = 0.22f;
    float saturation = 1.0f;
    float saturationMaskBias = 0.0f;
    float saturationMaskFactor = 0.0f;
    float saturationMaskCap = 0.0f;
    float staticExposure = 1.0f;
    float maxDof = 1.0f;

    // Missing keys keep the record's values.
    static void Read(SPostEffectSettings& record, const CPropertyContainer& properties);
    // out = b * (1 - t) + a * t; out keeps its unused tint value and max_dof.
    static void Blend(const SPostEffectSettings& a, const SPostEffectSettings& b, float t,
                      SPostEffectSettings& out);
};

// An object drawn over the fade (set by game code).
class IPostEffectOverlay
{
public:
    virtual ~IPostEffectOverlay() = default;
    virtual void Draw(SPassContext& context) = 0;
};

// Owns the post chain run after the scene, its shared targets, its settings
// and the full-screen fade. Main thread only: the update writes, the draw at
// the end of the frame reads, and the two never overlap.
class CPostEffectsManager
{
public:
    // The settings floats that locks guard, in field order.
    enum EValue : int32_t
    {
        E_BLOOM_SATURATION,
        E_BLOOM_CONTRAST,
        E_BLOOM_LIGHTEN,
        E_BLOOM_DARKEN,
        E_BLUR,
        E_FOCAL_DISTANCE,
        E_STATIC_EXPOSURE,
        E_DYNAMIC_EXPOSURE_OFFSET,
        E_DYNAMIC_EXPOSURE,
        E_DYNAMIC_EXPOSURE_KEY,
        E_COLOR_TINT_RED,
        E_COLOR_TINT_GREEN,
        E_COLOR_TINT_BLUE,
        E_SATURATION,
        E_SATURATION_MASK_BIAS,
        E_SATURATION_MASK_FACTOR,
        E_SATURATION_MASK_CAP,
        E_WATER_LEVEL,
        E_DAY_FACTOR,
        E_TIME_OF_DAY,
        E_MOTION_BLUR_AMOUNT,
        E_MAX_MOTION_BLUR,
        E_RADIAL_BLUR_AMOUNT,
        E_RADIAL_BLUR_OFFSET,
        E_MAX_DOF,
        E_VALUE_COUNT
    };

    CPostEffectsManager();
    ~CPostEffectsManager();
    CPostEffectsManager(const CPostEffectsManager&) = delete;
    CPostEffectsManager& operator=(const CPostEffectsManager&) = delete;

    bool Create(int32_t width, int32_t height, STextureResource* frameCopy, STextureResource* second);
    bool Resize(int32_t width, int32_t height);
    // "Settings\" + name + ".bin"; false (nothing changed) when it does not open.
    bool LoadSettings(const std::string& name);
    void ApplySettings(const SPostEffectSettings& record);
    void CaptureSettings(SPostEffectSettings& record) const;

    void StartFadeFromColour(const float colour[3], float duration);
    void StartFadeToColour(const float colour[3], float duration);
    void SetFade(const float colour[3], float alpha);
    float GetFadeAlpha() const { return m_fadeAlpha; }
    bool IsFadingOut() const { return m_fadingOut; }
    bool IsFadingIn() const { return m_fadingIn; }
    const float* GetFadeColour() const { return m_fadeColour; }
    // One frame of the running fade; RenderFade calls it with the frame time.
    void AdvanceFade(float dt);

    void Render(SPassContext& context);
    void RenderFade(SPassContext& context);

    float Get(EValue value) const { return m_values[value]; }
    void Set(EValue value, float v) { m_values[value] = v; }
    bool IsLocked(EValue value) const { return m_locks[value]; }
    void SetLock(EValue value, bool locked) { m_locks[value] = locked; }

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool GetSecondFlag() const { return m_secondFlag; }
    void SetSecondFlag(bool on) { m_secondFlag = on; }
    // The sun's position for the sunbeams and the lens flare.
    float* GetEffectParameters() { return m_effectParameters; }
    const float* GetEffectParameters() const { return m_effectParameters; }
    void SetOverlay(IPostEffectOverlay* overlay) { m_overlay = overlay; }
    IPostEffectOverlay* GetOverlay() const { return m_overlay; }

    CHdrEffect* GetHdrEffect() const { return m_hdr.get(); }
    CBlurEffect* GetBlurEffect() const { return m_blur.get(); }
    CBloomEffect* GetBloomEffect() const { return m_bloom.get(); }
    CGlowEffect* GetGlowEffect() const { return m_glow.get(); }
    CCompositeEffect* GetCompositeEffect() const { return m_composite.get(); }
    CUnderwaterEffect* GetUnderwaterEffect() const { return m_underwater.get(); }
    CSunbeamEffect* GetSunbeamEffect() const { return m_sunbeam.get(); }
    CLensFlareEffect* GetLensFlareEffect() const { return m_lensFlare.get(); }
    CQuadEffect* GetQuadEffect() const { return m_quad.get(); }
    STextureResource* GetHalfTexture(int i) const { return m_halfTextures[i]; }
    STextureResource* GetQuarterTexture(int i) const { return m_quarterTextures[i]; }
    STextureResource* GetSmallTexture(int i) const { return m_smallTextures[i]; }
    // The render camera's height, or +infinity without one.
    static float GetCameraHeight();
    // The frame time, or 1e-6 while the clock is paused.
    static float GetFrameTime();

private:
    void Destroy();

    std::unique_ptr<CHdrEffect> m_hdr;
    std::unique_ptr<CBlurEffect> m_blur;
    std::unique_ptr<CBloomEffect> m_bloom;
    std::unique_ptr<CGlowEffect> m_glow;
    std::unique_ptr<CCompositeEffect> m_composite;
    std::unique_ptr<CSunbeamEffect> m_sunbeam;
    std::unique_ptr<CLensFlareEffect> m_lensFlare;
    std::unique_ptr<CUnderwaterEffect> m_underwater;
    std::unique_ptr<CQuadEffect> m_quad;
    float m_values[E_VALUE_COUNT] = {};
    bool m_locks[E_VALUE_COUNT] = {};
    bool m_enabled = false;
    bool m_secondFlag = false;
    float m_fadeDuration = 2.0f;
    bool m_fadingOut = true;
    bool m_fadingIn = false;
    float m_effectParameters[3] = {100.0f, 10000.0f, 0.0f};
    float m_fadeColour[3] = {};
    float m_fadeAlpha = 0.0f;
    STextureResource* m_halfTextures[2] = {};
    SSurfaceResource* m_halfSurfaces[2] = {};
    STextureResource* m_quarterTextures[2] = {};
    SSurfaceResource* m_quarterSurfaces[2] = {};
    STextureResource* m_smallTextures[2] = {};
    SSurfaceResource* m_smallSurfaces[2] = {};
    IPostEffectOverlay* m_overlay = nullptr;
};
} // namespace NGraphicsEngine
