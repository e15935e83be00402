#pragma once
#include "Base/Vector.h"
#include "Game/Effects/EffectComponent.h"

// One variation of a force-pulse component.
struct SForcePulseVariation
{
    float forcePower = 0.0f;
    // Kept; the pulse does not use it.
    float damageFactor = 0.0f;
    float physicalImpulse = 0.0f;
    CVector3f halfExtent{0.0f, 0.0f, 0.0f};

    bool Read(const CPropertyContainer& node);
};

// Fires one pulse at the effect, in Start.
class CECI_PhysicalForcePulse final : public CEffectComponentInstance
{
public:
    explicit CECI_PhysicalForcePulse(const SForcePulseVariation& variation)
        : CEffectComponentInstance(EFFECT_COMPONENT_PHYSICAL_FORCE_PULSE), m_variation(variation)
    {
    }

    bool Start() override;
    void Signal(int32_t signal) override { (void)signal; }
    bool IsPlaying() const override { return false; }

private:
    SForcePulseVariation m_variation;
};

class CECD_PhysicalForcePulse final
    : public TEffectComponentDescription<SForcePulseVariation, CECI_PhysicalForcePulse>
{
public:
    using TEffectComponentDescription::TEffectComponentDescription;
};
