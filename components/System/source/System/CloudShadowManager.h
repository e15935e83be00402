#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"

#include <memory>

namespace NGraphicsEngine
{
class ITextureBase;
struct SDeviceContext;
struct STextureResource;
} // namespace NGraphicsEngine

// The five values the terrain shaders receive for the cloud shadows.
struct SCloudShadowConstants
{
    float uv[4] = {};         // offset u, v and 1 / scale u, v
    float projection[4] = {}; // horizontal shift at the mist and cloud heights
    float parameters[4] = {}; // mist altitude, intensity x fade, overcast, 0
    float densityScale[4] = {};
    float densityOffset[4] = {};
};

// Darkens the terrain under the clouds: a cloud texture scrolling with the
// wind, a coarse density map of the world on sampler 15 (double-buffered so
// that the terrain always samples a complete one) and the constants that
// project the layer onto the ground along the sun. Main thread only.
class CCloudShadowManager : public CSingle<CCloudShadowManager>, public IAppSystem
{
public:
    static constexpr const char* kSettingsFile = "Settings/CloudShadows.bin";
    static constexpr const char* kTextureName = "CloudShadows.dds";
    static constexpr int kDensitySize = 64;
    static constexpr int kShadowSampler = 14;
    static constexpr int kDensitySampler = 15;
    static constexpr int kRestFrames = 3;
    // The terrain shaders' registers for the five values.
    static constexpr int kUvRegister = 10;
    static constexpr int kProjectionRegister = 11;
    static constexpr int kParameterRegister = 10;
    static constexpr int kDensityScaleRegister = 11;
    static constexpr int kDensityOffsetRegister = 12;

    CCloudShadowManager();
    ~CCloudShadowManager() override;
    CCloudShadowManager(const CCloudShadowManager&) = delete;
    CCloudShadowManager& operator=(const CCloudShadowManager&) = delete;

    const char* GetName() const override { return "CCloudShadowManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // The settings file's root; see the mends in the .cpp.
    void ReadSettings(const CPropertyContainer& root);
    // Degrees about the vertical axis; 0 sends the clouds toward -z.
    void SetWindDirection(float degrees);
    // Once per frame with the clock's frame time.
    void Update();
    void Update(float dt);
    // Writes the constants into `context` when given, and keeps them.
    void RenderSetup(NGraphicsEngine::SDeviceContext* context);

    // 1 within blendInStart hours of noon, 0 past blendInStop, linear between.
    float GetDayFade(float hours) const;

    const float* GetScrollOffset() const { return m_scrollOffset; }
    const float* GetScrollVelocity() const { return m_scrollVelocity; }
    const float* GetTextureScale() const { return m_textureScale; }
    const float* GetWindDirection() const { return m_windDirection; }
    float GetCloudVelocity() const { return m_cloudVelocity; }
    float GetShadowIntensity() const { return m_shadowIntensity; }
    const float* GetDensityScale() const { return m_densityScale; }
    const float* GetDensityOffset() const { return m_densityOffset; }
    int GetReadIndex() const { return m_readIndex; }
    int GetWaitFrames() const { return m_waitFrames; }
    int GetFilledMaps() const { return m_filledMaps; }
    NGraphicsEngine::STextureResource* GetDensityTexture(int index) const { return m_densityTextures[index & 1]; }
    const SCloudShadowConstants& GetConstants() const { return m_constants; }

private:
    void StepDensityMap();
    void BindDensity();
    void UnbindDensity();

    std::shared_ptr<NGraphicsEngine::ITextureBase> m_shadowTexture;
    NGraphicsEngine::STextureResource* m_densityTextures[2] = {};
    float m_scrollVelocity[2] = {40.0f, 40.0f};
    float m_scrollOffset[2] = {0.0f, 0.0f};
    float m_textureScale[2] = {150.0f, 150.0f};
    float m_windDirection[2] = {0.0f, 1.0f};
    float m_cloudVelocity = 15.0f;
    int m_writeIndex = 0;
    int m_readIndex = 1;
    int m_waitFrames = 0;
    float m_blendInStart = 5.0f;
    float m_blendInStop = 5.2f;
    float m_shadowIntensity = 1.0f;
    float m_densityScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_densityOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int m_filledMaps = 0;
    bool m_shadowBound = false;
    bool m_densityBound = false;
    SCloudShadowConstants m_constants;
};
