#include "Game/Character/AgentCharacter.h"

#include "Game/AnimalBehaviour/AnimalBodyMaker.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CombatantComponent.h"
#include "Graphics/PDManager.h"

#include <algorithm>

namespace
{
// Damage-table entry by factor: bullet twice (0 and 7), entry 2 untouched.
constexpr std::array<std::pair<int32_t, size_t>, 7> kAgentDamageEntries = {
    {{0, 0}, {7, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}}};
constexpr int32_t kSubtractiveMode = 1;
} // namespace

void CompleteDescription(SAgentCharacterData& agent)
{
    CCharacterInfo* description = agent.description;
    NPaperDoll::CPDManager* dolls = NPaperDoll::CPDManager::GetInstance();
    if (!description || !dolls || description->appearanceType.empty())
        return;
    // The variant's character definition comes with the paper-doll types;
    // until then the description keeps its own names.
    const int32_t seed = description->useSeedAndCount ? description->seed : 0;
    (void)dolls->CreateCharacterVariant(description->appearanceType, seed);
}

std::shared_ptr<CCharacter> CreateAgentCharacter(SAgentCharacterData& agent)
{
    if (!agent.description)
        return nullptr;
    CompleteDescription(agent);
    auto character = std::make_shared<CCharacter>(*agent.description);
    character->SetTargetKind(agent.agentType);
    if (const SAgentEventNames* names = agent.eventNames)
    {
        if (!names->activation.empty())
            character->SetActivationEvent(names->activation);
        if (!names->deactivation.empty())
            character->SetDeactivationEvent(names->deactivation);
        if (!names->damage.empty())
            character->SetKillEventNames(names->damage.c_str());
        for (size_t i = 0; i < names->character.size(); ++i)
            if (!names->character[i].empty())
                character->SetCharacterEventNames(i, names->character[i].c_str());
    }
    for (const auto& [entry, factor] : kAgentDamageEntries)
        character->SetArmour(entry, SArmourEntry{entry, kSubtractiveMode, agent.damageFactors[factor], 1.0f});
    character->SetMaxAccuracy(std::clamp(agent.maxAccuracy, 0.0f, 1.0f));
    character->SetMaxHealth(agent.health);
    character->SetHealth(std::min(character->GetHealth(), agent.health));
    CreateCombatantComponents(*agent.description, *character);
    return character;
}

std::shared_ptr<CAnimalCharacter> CreateAnimalCharacter(SAgentCharacterData& agent)
{
    if (!agent.description)
        return nullptr;
    CompleteDescription(agent);
    SAnimalDescription description;
    description.info = *agent.description;
    std::shared_ptr<CAnimalCharacter> character = MakeSpeciesCharacter(description, GetGameAnimalWorld());
    if (!character)
        return nullptr;
    character->SetArmour(0, SArmourEntry{0, kSubtractiveMode, agent.damageFactors[0], 1.0f});
    character->SetMaxHealth(agent.health);
    character->SetHealth(std::min(character->GetHealth(), agent.health));
    CreateAnimalComponents(description, *character);
    return character;
}
