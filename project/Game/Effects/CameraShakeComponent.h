#pragma once
#include "Game/Effects/EffectComponent.h"

// One variation of a camera-shake component.
struct SCameraShakeVariation
{
    // Weakens with the camera's distance from the effect.
    bool spatial = true;
    float speed = 5.0f;
    float scale = 0.5f;
    float distanceScale = 0.1f;
    float magnitude = 0.2f;
    float magnitudeDelta = -0.1f;

    bool Read(const CPropertyContainer& node);
};

// Shakes the camera once, in Start.
class CECI_CameraShake final : public CEffectComponentInstance
{
public:
    explicit CECI_CameraShake(const SCameraShakeVariation& variation)
        : CEffectComponentInstance(EFFECT_COMPONENT_CAMERA_SHAKE), m_variation(variation)
    {
    }

    bool Start() override;
    void Signal(int32_t signal) override { (void)signal; }
    bool IsPlaying() const override { return false; }

private:
    SCameraShakeVariation m_variation;
};

class CECD_CameraShake final : public TEffectComponentDescription<SCameraShakeVariation, CECI_CameraShake>
{
public:
    using TEffectComponentDescription::TEffectComponentDescription;
};
