#pragma once
#include "Game/Effects/EffectComponent.h"

// One variation of a rumble component: what it adds to the left and right
// motors and their fall-offs.
struct SHapticsRumbleVariation
{
    float left = 0.0f;
    float leftFalloff = 0.0f;
    float right = 0.0f;
    float rightFalloff = 0.0f;

    bool Read(const CPropertyContainer& node);
};

// Would add to the rumble target's accumulators; the game has no rumble
// target, so it never starts.
class CECI_HapticsRumble final : public CEffectComponentInstance
{
public:
    explicit CECI_HapticsRumble(const SHapticsRumbleVariation& variation)
        : CEffectComponentInstance(EFFECT_COMPONENT_HAPTICS_RUMBLE), m_variation(variation)
    {
    }

    bool Start() override { return false; }
    void Signal(int32_t signal) override { (void)signal; }
    bool IsPlaying() const override { return false; }
    const SHapticsRumbleVariation& GetVariation() const { return m_variation; }

private:
    SHapticsRumbleVariation m_variation;
};

class CECD_HapticsRumble final
    : public TEffectComponentDescription<SHapticsRumbleVariation, CECI_HapticsRumble>
{
public:
    using TEffectComponentDescription::TEffectComponentDescription;
};
