#pragma once
#include "Base/Matrix.h"
#include "Game/Effects/EffectComponent.h"

#include <cstdint>
#include <string>

namespace NParticleSystem
{
class CParticleManager;
class CParticleSystemData;
} // namespace NParticleSystem

// One particle variation: the effect file's key and how the effect's inputs
// drive the running system.
struct SParticleComponentVariation
{
    std::string name;
    // lookup3 of the lower-cased base name. The data is looked up by it on
    // every use: a location may unload it while the effect plays.
    uint32_t key = 0xffffffffu;
    bool killWhenFinished = true;
    float duration = 0.0f;
    int32_t inputStartVelocity = -1;
    int32_t inputVelocitySpread = -1;
    int32_t inputParticlesPerSecond = -1;
    int32_t inputScale = -1;
    int32_t inputVelocityScale = -1;
    float lowerLimit = 20.0f;
    float upperLimit = 100.0f;
    float lowLimitOffset = 0.0f;
    float multiplierVelocityScale = 1.0f;
    float inputMaxStartVelocity = 0.0f;
    float inputMaxVelocitySpread = 0.0f;
    float upperLimitOffset = 0.0f;

    // False (not stored) without "name".
    bool Read(const CPropertyContainer& node);
    // The input value v mapped onto 0..1 by the limits.
    float Map(float v) const;
    // The key of a particle file name: folders and extension cut, lower-cased.
    static uint32_t KeyOfName(const std::string& name);
};

// A particle system of the particle manager that follows the effect.
class CECI_VisualParticleSystem final : public CEffectComponentInstance
{
public:
    explicit CECI_VisualParticleSystem(const SParticleComponentVariation& variation)
        : CEffectComponentInstance(EFFECT_COMPONENT_VISUAL_PARTICLE_SYSTEM), m_variation(variation)
    {
    }
    ~CECI_VisualParticleSystem() override;

    bool Start() override;
    // 0: every system of this owner ends; 1: those of this data.
    void Signal(int32_t signal) override;
    bool IsPlaying() const override;
    void OnInputChanged(int32_t inputId) override;
    void CollectInputValues(int32_t inputId, std::vector<float>& values) const override;
    void SetTransform() override;
    void SetVelocity() override;

    const CMatrix4f& GetOwnerTransform() const { return m_owner; }
    bool WasStarted() const { return m_started; }
    const SParticleComponentVariation& GetVariation() const { return m_variation; }

private:
    NParticleSystem::CParticleSystemData* FindData() const;

    SParticleComponentVariation m_variation;
    // The matrix the running system follows.
    CMatrix4f m_owner;
    bool m_started = false;
};

class CECD_VisualParticleSystem final
    : public TEffectComponentDescription<SParticleComponentVariation, CECI_VisualParticleSystem>
{
public:
    using TEffectComponentDescription::TEffectComponentDescription;
};

// Systems that follow owner copy its matrix and follow their copy: the
// owner is about to go, and stopped systems live on while their particles
// fade.
void DetachParticleSystemsOfOwner(NParticleSystem::CParticleManager& manager, const CMatrix4f* owner);
