#pragma once
#include "Game/Character/CharacterComponent.h"

#include <cstdint>
#include <utility>
#include <vector>

class CAnimalCharacter;

// The character component of every animal body: names the controller that
// drives the body in each state and steps the body through the phases of
// its frame.
class CAnimalComponent final : public NCharacterSystem::ICharacterComponent
{
public:
    // lookup3 of the controller class names.
    static uint32_t AnimalControllerKey();
    static uint32_t LandBirdControllerKey();
    static uint32_t FloatingControllerKey();

    explicit CAnimalComponent(CAnimalCharacter& body) : m_body(body) {}

    // The main controller by the body's animal kind; the floating one always.
    void Init(NCharacterSystem::CCharacterBase& character) override;
    void Update(float dt, int32_t phase, NCharacterSystem::CCharacterBase& character) override;
    // A dead body drifts under the floating controller.
    uint32_t GetControllerKey(const NAnimationSystem::StateIdString& state) const;
    uint32_t GetControllerForState(const NAnimationSystem::StateIdString& state) const override
    {
        return GetControllerKey(state);
    }
    bool IsActive() const override { return true; }
    bool RunsInJobs() const { return true; }
    bool TakesPartialUpdateJobs(const NCharacterSystem::CCharacterBase&) const override
    {
        return RunsInJobs();
    }

    uint32_t GetMainControllerKey() const { return m_mainController; }

private:
    void PhaseAnimation(float dt);
    void PhasePose(float dt);
    void PhaseFrame(float dt);
    void PhaseGroundProbe();
    void PhaseBones();

    CAnimalCharacter& m_body;
    // Sorted by state id; the animals add none.
    std::vector<std::pair<uint32_t, uint32_t>> m_stateControllers;
    uint32_t m_mainController = 0;
    uint32_t m_floatingController = 0;
};
