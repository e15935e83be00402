/*
 * Builds a human agent's character from its team data. CreateAgentCharacter first completes the
 * description from a paper-doll variant, then constructs the character from it, and finally
 * applies event names, armour, accuracy and health. Completion has to come first because the
 * constructor takes the description, with its model, skeleton and animation names, as its input. A
 * description that cannot be completed does not stop the build: the character is made from what it
 * already holds. The description belongs to the caller and is changed in place.
 */
#include "Game/Character/AgentCharacter.h"

#include "Base/Debug.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CombatantComponent.h"
#include "Graphics/CharacterPDType.h"
#include "Graphics/PDManager.h"

#include <algorithm>
#include <string>
#include <utility>

namespace
{
// Damage-table entry by factor: bullet twice (0 and 7), entry 2 untouched.
constexpr std::array<std::pair<int32_t, size_t>, 7> kAgentDamageEntries = {
    {{0, 0}, {7, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}}};
constexpr int32_t kSubtractiveMode = SArmourEntry::kSubtractive;
} // namespace

const std::string& DescriptionCharacterType(const CCharacterInfo& description)
{
    // The result refers to a field of the description, so it lives no longer than the description
    // and changes when that field is assigned.
    return description.appearanceType.empty() ? description.secondName : description.appearanceType;
}

bool CompleteCharacterDescription(CCharacterInfo& description)
{
    NPaperDoll::CPDManager* dolls = NPaperDoll::CPDManager::GetInstance();
    // A copy, because the description's own fields are written further down.
    const std::string characterType = DescriptionCharacterType(description);
    if (!dolls || characterType.empty())
        return false;
    // The seed counts only when the description asks for it: a seed of 7 with useSeedAndCount off
    // still draws with 0.
    const int32_t seed = description.useSeedAndCount ? description.seed : 0;
    const std::shared_ptr<NPaperDoll::CCharacterPDVariant> variant =
        dolls->CreateCharacterVariant(characterType, seed);
    // Every refusal has to stay above the first write to the description, so that a failed call
    // leaves it as it was.
    if (!variant || !variant->built || !variant->type)
        return false;
    const NPaperDoll::CCharacterPDType& definition = *variant->type;
    // The manager's stand-in for an unreadable file defines nothing.
    if (definition.baseModelName.empty() && definition.baseSkeletonName.empty() &&
        definition.animationLayers.empty())
        return false;
    // The body draws the appearance of this type, with the draw's seed.
    description.appearanceType = characterType;
    // A draw with seed 0 keeps any appearance seed the description already had.
    if (seed != 0)
        description.appearanceSeed = seed;
    // An empty name in the definition means there is nothing to replace, so the description's own
    // value stays. The skeleton and the layers follow the same rule.
    if (!definition.baseModelName.empty())
        description.modelFile = definition.baseModelName;
    if (!definition.baseSkeletonName.empty())
        description.skeleton = definition.baseSkeletonName;
    // The type's layers in the animation control's order: full body, upper
    // body, right arm, left arm. Its props are the attachments: the
    // appearance makes their instances.
    static const std::array<std::pair<std::string CCharacterInfo::*, std::string CCharacterInfo::*>, 4> kLayers = {{
        {&CCharacterInfo::baseStateMachine, &CCharacterInfo::fullBodyAnimationSet},
        {&CCharacterInfo::upperBodyStateMachine, &CCharacterInfo::upperBodyAnimationSet},
        {&CCharacterInfo::rightArmStateMachine, &CCharacterInfo::rightArmAnimationSet},
        {&CCharacterInfo::leftArmStateMachine, &CCharacterInfo::leftArmAnimationSet},
    }};
    // Extra layers are ignored and missing ones leave their fields alone: six layers fill all four
    // pairs, while two fill the full and upper body and leave both arms as described.
    const size_t layers = std::min(definition.animationLayers.size(), kLayers.size());
    for (size_t i = 0; i < layers; ++i)
    {
        const NPaperDoll::SAnimationLayer& layer = definition.animationLayers[i];
        if (!layer.animationStateMachine.empty())
            description.*kLayers[i].first = layer.animationStateMachine;
        // Only the first animation set of a layer is used. It is replaced independently of the
        // state machine, so a layer may supply just one of the two.
        if (!layer.animationSets.empty() && !layer.animationSets[0].empty())
            description.*kLayers[i].second = layer.animationSets[0];
    }
    DebugPrintf("CompleteDescription: %s from its paper doll %s: skeleton %s, state machine %s, animation set %s\n",
                description.name.c_str(), characterType.c_str(), description.skeleton.c_str(),
                description.baseStateMachine.c_str(), description.fullBodyAnimationSet.c_str());
    // What this draw wears: the layer chosen for each replaced texture, and
    // how many bones its scales reach.
    std::string layersText;
    for (const auto& [texture, layer] : variant->baseLayers)
        layersText += (layersText.empty() ? "" : ", ") + layer.name + " on " + texture;
    DebugPrintf("CompleteDescription: %s seed %d wears %s; %zu bone transforms\n", description.name.c_str(), seed,
                layersText.empty() ? "no material layers" : layersText.c_str(), variant->boneTransforms.size());
    return true;
}

void CompleteDescription(SAgentCharacterData& agent)
{
    if (agent.description)
        CompleteCharacterDescription(*agent.description);
}

std::shared_ptr<CCharacter> CreateAgentCharacter(SAgentCharacterData& agent)
{
    if (!agent.description)
        return nullptr;
    // The result is not checked, since the description may be complete enough without a paper
    // doll.
    CompleteDescription(agent);
    auto character = std::make_shared<CCharacter>(*agent.description);
    character->SetTargetKind(agent.agentType);
    if (const SAgentEventNames* names = agent.eventNames)
    {
        // Empty names are skipped so that they do not overwrite what the new character already
        // has.
        if (!names->activation.empty())
            character->SetActivationEvent(names->activation);
        if (!names->deactivation.empty())
            character->SetDeactivationEvent(names->deactivation);
        if (!names->damage.empty())
            character->SetKillEventNames(names->damage.c_str());
        // The index is the event's slot, so the array's order matters: 0 is hit and 3 is
        // destroyed.
        for (size_t i = 0; i < names->character.size(); ++i)
            if (!names->character[i].empty())
                character->SetCharacterEventNames(i, names->character[i].c_str());
    }
    // Each pair is an armour entry and the factor it takes. For example {3, 2} puts the impact
    // factor, damageFactors[2], into entry 3, and entries 0 and 7 both get the bullet factor.
    for (const auto& [entry, factor] : kAgentDamageEntries)
        character->SetArmour(entry, SArmourEntry{entry, kSubtractiveMode, agent.damageFactors[factor], 1.0f});
    character->SetMaxAccuracy(std::clamp(agent.maxAccuracy, 0.0f, 1.0f));
    character->SetMaxHealth(agent.health);
    // Health is lowered to the agent's value but never raised: with agent health 50, a character
    // at 100 drops to 50 and one at 30 stays at 30.
    character->SetHealth(std::min(character->GetHealth(), agent.health));
    CreateCombatantComponents(*agent.description, *character);
    return character;
}
