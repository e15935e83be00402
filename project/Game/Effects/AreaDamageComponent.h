#pragma once
#include "Game/Effects/EffectComponent.h"

#include <memory>

class CAreaDamage;

// One variation of an area-damage component.
struct SAreaDamageVariation
{
    float radius = 0.0f;
    float minDamage = 0.0f;
    float maxDamage = 0.0f;
    // Seconds between applications; the volume takes its reciprocal.
    float interval = 0.0f;
    int32_t faction = 0;
    int32_t damageType = 0;
    bool damagePlayer = false;
    bool damageNpc = false;
    bool damageVehicle = false;
    bool damageSros = false;

    bool Read(const CPropertyContainer& node);
    // 1 / interval, 0 for an interval of 0.
    float GetRate() const;
};

// Places a damage volume at the effect while it plays.
class CECI_AreaDamage final : public CEffectComponentInstance
{
public:
    explicit CECI_AreaDamage(const SAreaDamageVariation& variation);
    ~CECI_AreaDamage() override;

    bool Start() override;
    // Any signal takes the volume out of the world.
    void Signal(int32_t signal) override;
    bool IsPlaying() const override { return m_damage != nullptr; }
    void SetTransform() override;

    const std::shared_ptr<CAreaDamage>& GetDamageObject() const { return m_damage; }

private:
    void ReleaseDamage();

    SAreaDamageVariation m_variation;
    std::shared_ptr<CAreaDamage> m_damage;
};

class CECD_AreaDamage final : public TEffectComponentDescription<SAreaDamageVariation, CECI_AreaDamage>
{
public:
    using TEffectComponentDescription::TEffectComponentDescription;
};
