#pragma once
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/CharacterComponent.h"

#include <cstdint>
#include <utility>
#include <vector>

class CCharacter;
class CCharacterInfo;

// The component of a human character: runs its frame in numbered phases
// and names the controller class of each full-body state, falling back to
// the first-person controller for the player.
class CCombatantComponent : public NCharacterSystem::ICharacterComponent
{
public:
    static constexpr int32_t kFirstPhase = -1;
    static constexpr int32_t kLastPhase = 4;

    // The pairs every human has, then the player's or the agent's own,
    // sorted by state id (stable, so a duplicate's first pair wins).
    void Init(NCharacterSystem::CCharacterBase& character) override;
    // Phases outside -1..4 do nothing.
    void Update(float dt, int32_t phase, NCharacterSystem::CCharacterBase& character) override;
    // The first pair's key for the state, else the default (0 for an agent:
    // no controller).
    uint32_t GetControllerForState(const NAnimationSystem::StateIdString& state) const override;
    bool IsActive() const override { return true; }

    uint32_t GetDefaultControllerKey() const { return m_defaultKey; }
    const std::vector<std::pair<NAnimationSystem::StateIdString, uint32_t>>& GetTable() const
    {
        return m_table;
    }

private:
    void Add(const char* controller, std::initializer_list<const char*> states);

    std::vector<std::pair<NAnimationSystem::StateIdString, uint32_t>> m_table;
    uint32_t m_defaultKey = 0;
};

// Prepares an agent's human character: its initialisation, a new inventory
// of its own and its combatant component.
void CreateCombatantComponents(const CCharacterInfo& description, CCharacter& character);
