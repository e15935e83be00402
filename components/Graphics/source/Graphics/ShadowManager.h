#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Graphics/Camera.h"
#include "Graphics/RenderPass.h"

#include <cstdint>

namespace NGraphicsEngine
{
struct SDeviceContext;
struct SSurfaceResource;
struct STextureResource;
class CShadowManager;

// A culling plane prepared for the split-normal box test: s, the six-term
// dot product of the split normals with (min, max), rejects when s > -d.
struct SShadowPlane
{
    CVector4f plane;
    float splitNormals[2][3] = {};
    float negatedDistance = 0.0f;

    static SShadowPlane From(const CVector4f& plane);
    bool Rejects(const float box[6]) const;
};

// Where the run state puts the two buffers each frame.
struct SShadowPlacement
{
    CVector3f focus[2];
    float halfSize[2] = {8.0f, 128.0f};
    float range = 1650.0f;
    float depthBias[2] = {};
};

// The placement from the camera position, its forward axis (the negated
// third row of its world matrix), its height above the ground and the
// player's distance value.
SShadowPlacement ComputeShadowPlacement(const CVector3f& position, const CVector3f& forward,
                                        float heightAboveGround, float distanceValue);

// One shadow buffer's pass: draws its casters' child passes depth-only from
// the light camera and, after the second buffer, publishes the lookups.
class CShadowPass final : public CRenderPass
{
public:
    CShadowPass(int32_t id, CShadowManager& shadows) : CRenderPass(id), m_shadows(shadows) {}
    // Children stay in ascending id order; equal ids keep their insertion order.
    void AddChildPass(IRenderPass* pass) override;
    void Draw() override;

private:
    CShadowManager& m_shadows;
};

// The two sun shadow buffers: depth maps drawn from the sun with
// orthographic cameras, the matrices the shaders look them up with and the
// planes that pick the casters of each buffer. Main thread only.
class CShadowManager
{
public:
    static constexpr int kBufferCount = 2;
    static constexpr int kMaxCasterPlanes = 14;
    static constexpr int kLightVolumePlanes = 5;
    static constexpr int32_t kHighResPassId = -98;
    static constexpr int32_t kLowResPassId = -97;
    static constexpr uint32_t kFirstSampler = 12;
    static constexpr int kMatrixRegister = 204;
    static constexpr int kParameterRegister = 41;
    static constexpr int kEnabledBoolRegister = 12;
    static constexpr float kMaxLightHeight = -0.9f;

    CShadowManager();
    ~CShadowManager();
    CShadowManager(const CShadowManager&) = delete;
    CShadowManager& operator=(const CShadowManager&) = delete;

    // Picks the depth format, makes the passes and the maps; false when the
    // device takes none of the depth formats.
    bool InitializeSystem(const CPropertyContainer* settings);
    // Creates what is missing; the maps are made once and kept when disabled.
    void SetEnabled(bool enable);
    // Applied by the next Update.
    void SetWantedEnabled(bool enable) { m_wantedEnabled = enable; }
    void Update();
    void BeginShadowPass(SDeviceContext* context);
    void SetShaderConstants();
    // Boxes are min x, y, z then max x, y, z; false while shadows are off.
    bool IsBoxInShadowBuffer(const float box[6], int buffer) const;
    bool IsBoxInLightVolume(const float box[6], int buffer) const;
    bool IsBoxInLightVolume(const CVector3f& min, const CVector3f& max) const;
    void ReleaseResources();

    // The run state's placement of one buffer, before Update.
    void SetPlacement(int buffer, const CVector3f& focus, float halfSize, float range, float depthBias);
    void ApplyPlacement(const SShadowPlacement& placement);

    bool IsEnabled() const { return m_enabled; }
    bool IsWantedEnabled() const { return m_wantedEnabled; }
    bool AreMatricesValid() const { return m_matricesValid; }
    uint32_t GetDepthFormat() const { return m_depthFormat; }
    static const char* GetDepthFormatName(uint32_t format);
    int GetMapWidth() const { return m_mapWidth; }
    int GetMapHeight() const { return m_mapHeight; }
    int GetPassIndex() const { return m_passIndex; }
    // The pass of buffer 0 or 1 that takes the casters' passes as children.
    CShadowPass* GetShadowPass(int buffer) const { return m_passes[buffer & 1]; }
    STextureResource* GetShadowMap(int buffer) const { return m_maps[buffer & 1]; }
    const CCamera& GetLightCamera(int buffer) const { return m_lightCameras[buffer & 1]; }
    // Snapped to texels: what the shadow passes draw with.
    const CMatrix4f& GetLightViewProjection(int buffer) const { return m_lightViewProjections[buffer & 1]; }
    const CMatrix4f& GetTextureMatrix(int buffer) const { return m_textureMatrices[buffer & 1]; }
    const CMatrix4f& GetLookupMatrix(int buffer) const { return m_lookupMatrices[buffer & 1]; }
    const CVector3f& GetLightDirection() const { return m_lightDirection; }
    float GetHalfSize(int buffer) const { return m_halfSizes[buffer & 1]; }
    const CVector3f& GetFocus(int buffer) const { return m_focus[buffer & 1]; }
    int GetCasterPlaneCount(int buffer) const { return m_casterPlaneCounts[buffer & 1]; }
    const SShadowPlane& GetCasterPlane(int buffer, int index) const
    {
        return m_casterPlanes[buffer & 1][index];
    }
    const SShadowPlane& GetLightVolumePlane(int buffer, int index) const
    {
        return m_lightVolumePlanes[buffer & 1][index];
    }

    // Called by the shadow pass after its draw: true once both buffers are
    // drawn this frame.
    bool FinishShadowPass();

private:
    bool CreateMaps();
    void RegisterSampler(int buffer);
    void UnregisterSampler(const STextureResource* map);
    void UpdateBuffer(int buffer);
    void BuildCasterPlanes();

    int m_mapWidth = 0;
    int m_mapHeight = 0;
    int m_passIndex = 0;
    bool m_enabled = false;
    bool m_matricesValid = false;
    float m_depthBias = 0.06f;
    CShadowPass* m_passes[kBufferCount] = {};
    STextureResource* m_colourTexture = nullptr;
    SSurfaceResource* m_colourSurface = nullptr;
    STextureResource* m_maps[kBufferCount] = {};
    SSurfaceResource* m_mapSurfaces[kBufferCount] = {};
    uint32_t m_depthFormat = 0;
    bool m_mapsCreated = false;
    CMatrix4f m_lightViewProjections[kBufferCount];
    CMatrix4f m_textureMatrices[kBufferCount];
    CMatrix4f m_lookupMatrices[kBufferCount];
    float m_halfSizes[kBufferCount] = {8.0f, 128.0f};
    CVector3f m_lightDirection{0.0f, -1.0f, 0.0f};
    float m_maxLightHeight = kMaxLightHeight;
    float m_depthBiases[kBufferCount] = {};
    CVector3f m_focus[kBufferCount];
    float m_ranges[kBufferCount] = {300.0f, 300.0f};
    CVector3f m_snapReference[kBufferCount];
    CCamera m_lightCameras[kBufferCount];
    int m_casterPlaneCounts[kBufferCount] = {6, 6};
    SShadowPlane m_casterPlanes[kBufferCount][kMaxCasterPlanes];
    SShadowPlane m_lightVolumePlanes[kBufferCount][kLightVolumePlanes];
    bool m_wantedEnabled = true;
};
} // namespace NGraphicsEngine
