#pragma once
#include "Game/Effects/EffectComponent.h"
#include "Graphics/LightManager.h"

#include <memory>
#include <vector>

// One variation of a light component: the light type and its keyframes in
// node order.
struct SLightSourceVariation
{
    int32_t lightType = 0;
    std::vector<NGraphicsEngine::SLightKeyframe> keyframes;

    // False (not stored) without a keyframe.
    bool Read(const CPropertyContainer& node);
};

// A keyframed light at the effect, through the light manager.
class CECI_LightSource final : public CEffectComponentInstance
{
public:
    explicit CECI_LightSource(const SLightSourceVariation& variation)
        : CEffectComponentInstance(EFFECT_COMPONENT_LIGHT_SOURCE), m_variation(variation)
    {
    }
    ~CECI_LightSource() override;

    // Only lights of type 0 start.
    bool Start() override;
    // Any signal lets the light finish.
    void Signal(int32_t signal) override;
    bool IsPlaying() const override { return !m_light.expired(); }
    void SetTransform() override;

    std::shared_ptr<NGraphicsEngine::CManagedLight> GetLight() const { return m_light.lock(); }

private:
    SLightSourceVariation m_variation;
    std::weak_ptr<NGraphicsEngine::CManagedLight> m_light;
};

class CECD_LightSource final : public TEffectComponentDescription<SLightSourceVariation, CECI_LightSource>
{
public:
    using TEffectComponentDescription::TEffectComponentDescription;
};
