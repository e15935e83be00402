#pragma once
// The rainbow: a large textured quad opposite the sun, shown while the sun
// is up and the weather rains along the light.
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <memory>

class CWeather;

namespace NGraphicsEngine
{
class CRenderPass;
class CRenderBlockInstance;
class CRenderBlockOpen;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

class CRainbow
{
public:
    static constexpr int32_t kPassId = 61;
    static constexpr const char* kTextureName = "Atmosphere\\rainbow_dif.dds";

    CRainbow();
    virtual ~CRainbow();
    CRainbow(const CRainbow&) = delete;
    CRainbow& operator=(const CRainbow&) = delete;

    // L is the sun's light direction; no weather, no rainbow.
    void Update(const CVector3f& light, const CWeather* weather, const CVector3f& camera);
    void SetEnabled(bool on);

    // (0.15 - 0.2 overcast) x amount x the sun's height above the horizon.
    static float Strength(float lightY, float amount, float overcast);

    float halfSize = 2000.0f;
    float distance = 1500.0f;

    const CMatrix4f& GetFrame() const { return m_frame; }
    // The strength drawn last frame, 0 when hidden.
    float GetShown() const { return m_shown; }
    NGraphicsEngine::CRenderPass* GetPass() const { return m_pass; }

private:
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    NGraphicsEngine::CRenderBlockOpen* m_block = nullptr;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_matrices;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    CMatrix4f m_frame;
    float m_shown = 0.0f;
    bool m_drawnReported = false;
};
