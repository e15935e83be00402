#pragma once
#include "Game/AnimalBehaviour/AnimalCharacter.h"

// The four-legged game animals ("quadruped"): they lie, sleep and get up,
// lean to the slope by two rays of 8 m, keep the death act they chose and
// flinch where a shot struck them.
class CDeerCharacter : public CAnimalCharacter
{
    RTTI_CLASS_IDENTITY("CDeerCharacter", CAnimalCharacter)

public:
    using CAnimalCharacter::CAnimalCharacter;
    const char* GetClassName() const override { return "CDeerCharacter"; }

    static constexpr float kLeanRayLength = 8.0f;

    bool IsEating() const override;
    bool IsStandingIdle(bool ignoreBlend) const override;
    bool IsLookingAt() const override;
    bool IsRunning() const override;
    bool IsLying() const override;
    bool IsLayingDown() const override;
    bool IsGettingUp() const override;
    bool IsSleeping() const override;
    bool IsLyingAwake() const override;
    bool CanCall() const override;
    void Call() override;
    void UpdateDead(float dt) override;
    void UpdatePoseBegin(float dt) override;
    void OnHitReaction(const CVector3f& direction, const std::string& body, const std::string& part) override;
    bool Update(float dt) override;

    // Empty until the body starts to die.
    const NAnimationSystem::EventIdString& GetDeathAct() const { return m_deathAct; }

private:
    NAnimationSystem::EventIdString m_deathAct;
};

// The queries the four-legged and the birds answer alike.
namespace NSpeciesStates
{
bool IsQuadrupedRunning(const NAnimationSystem::StateIdString& state);
bool IsLyingState(const NAnimationSystem::StateIdString& state, bool withHurt);
} // namespace NSpeciesStates
