#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CCharacter;
class CCharacterInfo;

// The optional event names of an agent's body; empty means none.
struct SAgentEventNames
{
    std::string activation;
    std::string deactivation;
    std::string damage;
    // Hit, damaged, undamaged and destroyed.
    std::array<std::string, 4> character;
};

// What the AI's team data gives an agent's body.
struct SAgentCharacterData
{
    static constexpr size_t kDamageFactors = 6;
    // Becomes the character's target kind; 2 gets no target record and the
    // reduced description completion.
    int32_t agentType = 0;
    float health = 50.0f;
    // "MaxAccuracy", clamped to 0..1.
    float maxAccuracy = 1.0f;
    // Bullet, explosion, impact, fire, melee, electricity.
    std::array<float, kDamageFactors> damageFactors{};
    CCharacterInfo* description = nullptr;
    const SAgentEventNames* eventNames = nullptr;
};

// The paper-doll character type a description names: its appearance type,
// else the second name the spawner gives an animal (its paper-doll file).
const std::string& DescriptionCharacterType(const CCharacterInfo& description);
// Completes a description from its character type's definition: the type
// becomes the appearance, and its model, skeleton, state machines and
// animation sets replace the description's. False, and the description
// untouched, when it names no type or the type cannot be read.
bool CompleteCharacterDescription(CCharacterInfo& description);
void CompleteDescription(SAgentCharacterData& agent);
// The body of a human agent, ready for the world; empty without a
// description. (Animal bodies: CreateAnimalCharacter, AnimalBodyMaker.h.)
std::shared_ptr<CCharacter> CreateAgentCharacter(SAgentCharacterData& agent);
