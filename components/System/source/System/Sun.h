#pragma once
// The sun: a disc and a halo facing the camera from the sun's place in the
// sky, and the scene's main directional light with its colours.
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <memory>

namespace NGraphicsEngine
{
class CRenderPass;
class CRenderBlockInstance;
class CRenderBlockOpen;
struct SLight;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// What the light update reads of the frame.
struct SSunView
{
    float hours = 12.0f;
    CVector3f cameraPosition{0.0f, 0.0f, 0.0f};
    CVector3f cameraDirection{0.0f, 0.0f, 1.0f};
    // A terrain map is loaded: only then does the water level count.
    bool terrainLoaded = false;
    // The post-effects' glare; 0 never dims the sun.
    float glare = 0.0f;
    // The underwater fog colour of the day parameters.
    float underwaterColour[3] = {0.0f, 0.0f, 0.0f};
};

class CSun
{
public:
    static constexpr int32_t kSunPassId = 41;
    static constexpr float kWaterLevel = 200.0f;

    explicit CSun(float hours = 12.0f);
    ~CSun();
    CSun(const CSun&) = delete;
    CSun& operator=(const CSun&) = delete;

    // The pass and the two blocks; without a render engine nothing is drawn.
    void Init();
    void UpdateLight(const SSunView& view);
    // Matrices, queueing, and the disc and halo colours for the sun's height.
    void Submit();
    void SetEnabled(bool on);

    // Written by the landscape lighting each frame; 1.0 until then.
    float ambientColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float sunColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specularColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float shaderColours[2][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    // min(4 x overcast, 1), written by the atmosphere.
    float cloudDimming = 0.0f;

    const CMatrix4f& GetOrientation() const { return m_orientation; }
    // The direction the sunlight travels.
    const CVector3f& GetLightDirection() const { return m_lightDirection; }
    const CVector3f& GetShadingDirection() const { return m_shadingDirection; }
    // Ambient, sun and doubled specular as applied this frame.
    const float (*GetAppliedColours() const)[4] { return m_applied; }
    const float* GetCombinedColour() const { return m_combined; }
    const float* GetAboveWaterCombinedColour() const { return m_aboveWaterCombined; }
    const float* GetDiscColour() const;
    const float* GetHaloColour() const;
    NGraphicsEngine::CRenderPass* GetPass() const { return m_pass; }

private:
    NGraphicsEngine::CRenderBlockOpen* MakeBlock(float halfSize, float height, const char* texture);

    NGraphicsEngine::CRenderBlockOpen* m_disc = nullptr;
    NGraphicsEngine::CRenderBlockOpen* m_halo = nullptr;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_discMatrices;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_haloMatrices;
    NGraphicsEngine::CRenderBlockInstance* m_discInstance = nullptr;
    NGraphicsEngine::CRenderBlockInstance* m_haloInstance = nullptr;
    CMatrix4f m_orientation;
    CMatrix4f m_haloOrientation;
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    NGraphicsEngine::SLight* m_light = nullptr;
    CVector3f m_shadingDirection;
    CVector3f m_lightDirection;
    float m_combined[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_aboveWaterCombined[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_applied[3][4] = {};
};
