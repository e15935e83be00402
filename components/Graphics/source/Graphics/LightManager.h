#pragma once
#include "Base/AppSystem.h"
#include "Base/Vector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace NGraphicsEngine
{
struct STextureResource;

// A light of the world: pooled point lights (kind 0), the UI scenes'
// listed lights (kinds 1 and 2), the camera's night light (kind 99) and the
// sun.
struct alignas(16) SLight
{
    SLight() = default;
    SLight(int16_t lightPriority, int32_t lightKind);

    // Stores the terms; the range becomes the distance at level 0.25.
    void SetAttenuation(float constant, float linear, float quadratic);
    // The distance at which 1 / (c0 + c1 d + c2 d^2) falls to `level`.
    float GetAttenuationDistance(float level) const;

    bool active = false;
    bool released = false;
    int16_t priority = 0;
    int32_t kind = 0;
    float colour0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colour2[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    CVector3f position{0.0f, 0.0f, 0.0f};
    CVector3f direction{0.0f, -1.0f, 0.0f};
    float range = 0.0f;
    float attenuation[3] = {0.0f, 0.01f, 0.0f};
    // Spot cone in radians, the inner never wider than the outer; both 0 for
    // a light without a cone.
    float outerConeAngle = 0.0f;
    float innerConeAngle = 0.0f;
    float distanceSquared = 0.0f;
    int32_t sortKey = 0;
};

// One point of a managed light's track.
struct SLightKeyframe
{
    CVector3f position{0.0f, 0.0f, 0.0f};
    float colour[4] = {};
    float attenuation[3] = {};
    float time = 0.0f;
    int16_t priority = 0;
};

// A pooled light played along keyframes (effects' lights).
class CManagedLight
{
public:
    CManagedLight();
    ~CManagedLight();
    CManagedLight(const CManagedLight&) = delete;
    CManagedLight& operator=(const CManagedLight&) = delete;

    void AddKeyframe(const SLightKeyframe& keyframe) { m_keyframes.push_back(keyframe); }
    // Moves every keyframe to one position.
    void SetPosition(const CVector3f& position);
    // False once paused or out of keyframes.
    bool Update();
    void SetPaused(bool paused) { m_paused = paused; }
    SLight* GetLight() const { return m_light; }
    float GetPlayTime() const { return m_playTime; }

private:
    float m_playTime = 0.0f;
    SLight* m_light = nullptr;
    std::vector<SLightKeyframe> m_keyframes;
    int32_t m_current = 0;
    bool m_paused = false;
};

// One light of the frame list the shaders read (32 bytes).
struct SFrameLight
{
    CVector3f position;
    float range = 0.0f;
    float colour[4] = {};
};

// Owns the world's lights, culls and orders them each frame, and builds the
// ground light grid the shaders sample.
class CLightManager : public IAppSystem, public CSingle<CLightManager>
{
public:
    static constexpr int kMaxPooled = 1024;
    static constexpr int kMaxListed = 64;
    static constexpr int kMaxManaged = 512;
    static constexpr int kMaxFrameLights = 64;
    static constexpr int kGridSize = 128;
    static constexpr int kLightsPerCell = 4;
    static constexpr float kCullDistanceSquared = 90000.0f; // 300 units

    CLightManager();
    ~CLightManager() override;
    CLightManager(const CLightManager&) = delete;
    CLightManager& operator=(const CLightManager&) = delete;

    const char* GetName() const override { return "CLightManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // A pooled light, or null when the pool is full. Any thread.
    SLight* CreateLight(int16_t priority);
    static constexpr int32_t kCameraLightKind = 99;
    // A UI scene light of kind 1 or 2, or the light that follows the camera
    // (kCameraLightKind); null when the list is full.
    SLight* CreateListedLight(int32_t kind);
    void DestroyLight(SLight* light);
    std::weak_ptr<CManagedLight> CreateManagedLight();

    // Once per frame on the main thread.
    void Update();
    void BuildFrameLights();
    // In the draw: uploads the grid and the two light textures of the new
    // frame parity.
    void BuildLightGrid();
    int GetUpdateCount() const { return m_updates; }

    SLight& GetSun() { return m_sun; }
    const SLight& GetSun() const { return m_sun; }
    // The light textures of a frame parity: data, colour, grid.
    STextureResource* GetLightTexture(uint32_t parity, int index) const
    {
        return m_textures[parity & 1][index];
    }
    // 0: the frame light count; 1: the parity of the last grid.
    int GetLightValue(int index) const { return index == 0 ? int(m_frameLightCount) : int(m_parity); }
    const CVector3f& GetLightGridOrigin() const { return m_gridOrigin; }
    const CVector3f& GetLightGridCentre() const { return m_gridCentre; }
    // The hourly curve at a time of day; 0 without a curve.
    float GetIntensityCurveValue(float hours) const;
    // At the render engine's time of day.
    float GetIntensityCurveValue() const;
    void SetIntensityCurve(const float* curve) { m_intensityCurve = curve; }
    const float* GetIntensityCurveTable() const { return m_intensityCurve; }
    void SetPointLightIntensity(float intensity) { m_pointLightIntensity = intensity; }

    int GetPooledCount() const { return m_pooledCount.load(); }
    int GetListedCount() const { return m_listedCount; }
    int GetManagedCount() const { return m_managedCount; }
    const std::vector<SLight*>& GetVisibleLights() const { return m_visible; }
    uint32_t GetFrameLightCount() const { return m_frameLightCount; }
    const SFrameLight* GetFrameLights() const { return m_frameLights.data(); }
    void SetFrameLights(const SFrameLight* lights, uint32_t count);
    uint32_t GetParity() const { return m_parity; }
    int GetGridUploads() const { return m_gridUploads; }
    // What the last upload wrote: grid texels (row v, column u), data texels
    // (four halves each) and packed colours.
    const std::vector<uint32_t>& GetGridTexels() const { return m_gridTexels; }
    const std::vector<uint16_t>& GetDataTexels() const { return m_dataTexels; }
    const std::vector<uint32_t>& GetColourTexels() const { return m_colourTexels; }

private:
    void FillGrid();
    void Upload();

    STextureResource* m_textures[2][3] = {};
    uint32_t m_parity = 0;
    float m_pointLightIntensity = 1.0f;
    CVector3f m_gridOrigin{0.0f, 0.0f, 0.0f};
    CVector3f m_gridCentre{0.0f, 0.0f, 0.0f};
    SLight m_sun;
    std::array<SLight*, kMaxListed> m_listed = {};
    int m_listedCount = 0;
    std::array<SLight*, kMaxPooled> m_pooled = {};
    std::atomic<int> m_pooledCount{0};
    std::array<std::shared_ptr<CManagedLight>, kMaxManaged> m_managed;
    int m_managedCount = 0;
    uint32_t m_frameLightCount = 0;
    uint32_t m_previousFrameLightCount = 0;
    const float* m_intensityCurve = nullptr;
    std::array<SFrameLight, kMaxFrameLights> m_frameLights = {};
    std::mutex m_lock;
    std::vector<SLight*> m_visible;
    bool m_emptyUploaded = false;
    int m_updates = 0;
    int m_gridUploads = 0;
    std::vector<uint8_t> m_cellCounts;
    std::vector<uint8_t> m_cells;
    std::vector<uint32_t> m_gridTexels;
    std::vector<uint16_t> m_dataTexels;
    std::vector<uint32_t> m_colourTexels;
};
} // namespace NGraphicsEngine
