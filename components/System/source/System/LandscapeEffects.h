#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Graphics/PostEffectsManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSun;
class CVector3f;
struct SBitmap;

// Light, post-effects and snow per game zone: the zone under the camera
// picks a gradient of five colours over the day, blended towards the sky's or
// the water's gradient, eased in and handed to the sun; its post-effect sets
// pass between day and night and are applied to the post chain.
class CLandscapeEffects
{
public:
    static constexpr int kGameZoneCount = 16;
    static constexpr int kGradientCount = 16;
    static constexpr int kColourCount = 5;
    static constexpr int kHourCount = 25;
    static constexpr int kBitmapWidth = 80;
    static constexpr int kBitmapHeight = 48;
    static constexpr float kWaterLevel = 200.0f;

    using SPostEffectParams = NGraphicsEngine::SPostEffectSettings;

    struct SZoneEffects
    {
        float minSnowAmount = 0.0f;
        float maxSnowAmount = 0.0f;
        float minPrecipitation = 1.0f;
        float maxPrecipitation = 1.0f;
    };

    struct SColour
    {
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    };

    CLandscapeEffects();

    // The root of the landscape-effects settings; a reload keeps what it
    // does not name.
    void SetProperties(const CPropertyContainer& root);
    // "max_gradient_0", "max_gradient_1", ... up to the first missing key.
    static std::vector<int32_t> ReadMaxGradients(const CPropertyContainer& settings);
    void ReadPrecipitation(const CPropertyContainer& container);
    void ReadLighting(const CPropertyContainer& container);
    void ReadPostEffects(const CPropertyContainer& container);
    // The named bitmap through the path manager; false (table kept) when it
    // does not load or has the wrong size.
    bool LoadLightingGradients();
    // The 80 x 48 picture into the table; false (table kept) for another size.
    bool ApplyLightingGradients(const SBitmap& bitmap, const std::string& name);

    void SetSun(CSun* sun) { m_sun = sun; }
    CSun* GetSun() const { return m_sun; }

    // Once per frame with the camera position.
    void Update(const CVector3f& camera);
    void SampleLighting(int gradient, int border, float skyDepth, float waterDepth, float dt);
    // The same at a given hour (tools and tests run without a render engine).
    void SampleLightingAt(int gradient, int border, float skyDepth, float waterDepth, float dt, float hour);
    // At `hour`; applied to the render engine's post chain when there is one.
    void UpdatePostEffects(int gradient, int border, float dt, float hour);
    // The hour Update samples at: the render engine's, else noon.
    static float CurrentHour();

    // Zones outside 0..15 read zone 0.
    const SZoneEffects& GetZone(int zone) const;
    const std::vector<int32_t>& GetMaxGradients() const { return m_maxGradients; }
    float GetBlendWeight(int gradient) const;
    int GetZoneGradient(int zone) const;
    const SColour& GetEntry(int gradient, int colour, int variant, int hour) const;
    void SetEntry(int gradient, int colour, int variant, int hour, const SColour& value);
    const std::array<SColour, kColourCount>& GetCurrentColours() const { return m_current; }
    const std::array<SColour, kColourCount>& GetTargetColours() const { return m_target; }
    const SPostEffectParams& GetCurrentPostEffects() const { return m_currentPostEffects; }
    // Set 4z+1 max, 4z+2 min, 4z+3 max at night, 4z+4 min at night.
    const SPostEffectParams& GetZonePostEffects(int index) const { return m_zonePostEffects[size_t(index)]; }
    // The phase at an hour: 0 night, 1 dawn, 2 day, 3 dusk, 4 night.
    int GetPhase(float hour) const;

    bool IsLoaded() const { return m_loaded; }
    bool IsLightingEnabled() const { return m_lightingEnabled; }
    bool ArePostEffectsEnabled() const { return m_postEffectsEnabled; }
    const std::string& GetLightingFileName() const { return m_lightingFileName; }
    int GetCurrentGradient() const { return m_currentGradient; }
    float GetLazySpeed() const { return m_lazySpeed; }
    void SetLazySpeed(float speed) { m_lazySpeed = speed; }
    float GetAmbientBoost() const { return m_ambientBoost; }

    // The lighting of the zone byte as Update picks it, for tools and tests:
    // gradient and border of a camera at `camera` over ground `groundHeight`.
    void PickGradient(uint8_t zoneByte, const CVector3f& camera, float groundHeight, int& gradient, int& border,
                      float& skyDepth, float& waterDepth) const;

private:
    void ReadZone(const CPropertyContainer& entry);
    // w0 x variant 0 + (1 - w0) x variant 1, between two hours.
    SColour Sample(int gradient, int colour, float zoneBlend, int hour, float fraction) const;
    void HandToSun() const;
    SPostEffectParams BlendSets(int firstSet, float zoneBlend) const;

    SPostEffectParams m_currentPostEffects;
    std::array<SPostEffectParams, 4 * kGameZoneCount + 1> m_zonePostEffects;
    std::array<SZoneEffects, kGameZoneCount> m_zones{};
    std::array<float, kGradientCount> m_blendWeights{};
    std::vector<int32_t> m_maxGradients;
    std::string m_lightingFileName = "lighting_gradients";
    float m_lazySpeed = 0.0f;
    uint8_t m_currentGradient = 0;
    CSun* m_sun = nullptr;
    bool m_loaded = false;
    bool m_lightingEnabled = true;
    bool m_postEffectsEnabled = false;
    int32_t m_skyGradient = 0;
    int32_t m_underwaterGradient = 0;
    float m_skyMaxDepth = 1000.0f;
    float m_seaMaxDepth = 100.0f;
    float m_skyBottom = 30.0f;
    float m_skyHeight = 70.0f;
    std::vector<SColour> m_lighting;
    std::array<SColour, kColourCount> m_current{};
    std::array<SColour, kColourCount> m_target{};
    std::array<int32_t, kGameZoneCount> m_zoneGradients{};
    float m_ambientBoost = 1.5f;
    float m_dayTimes[4] = {9.0f, 11.0f, 17.0f, 20.0f};
};
