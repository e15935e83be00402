/*
 * Builds the bodies of animal agents and puts them into and out of the game world. A request for
 * an animal kind completes the agent's description, creates the matching species character and
 * applies the team's armour and health, while other kinds go to the next maker in the chain.
 * Entering and leaving the world also pass through that next maker for animals, with the
 * registration at the character manager done first.
 */
#include "Game/AnimalBehaviour/AnimalBodyMaker.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/BirdCharacter.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"
#include "Game/AnimalBehaviour/WolfCharacter.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"
#include "Game/World/WorldInterface.h"

#include <algorithm>

namespace
{
// This range has to match the cases in MakeSpeciesCharacter. A kind accepted here without a case
// there would give an empty body and never reach the next maker.
bool IsAnimalKind(int32_t kind) { return kind >= 1 && kind <= 3; }

// Null when the body has no character or a character of another sort. The kind check is what makes
// the static_cast valid. The local shared_ptr ends on return, so the raw pointer relies on the
// body still holding the character.
CAnimalCharacter* AsAnimal(IAgentBody& body)
{
    std::shared_ptr<CRtti> character = body.GetCharacter();
    if (!character || !character->IsKindOf(CAnimalCharacter::StaticClassId()))
        return nullptr;
    return static_cast<CAnimalCharacter*>(character.get());
}
} // namespace

std::shared_ptr<IAgentBody> CAnimalBodyMaker::CreateBody(SAgentCharacterData& agent, int32_t bodyKind)
{
    if (!IsAnimalKind(bodyKind))
        return m_others.CreateBody(agent, bodyKind);
    // Has to happen before the creation below, which picks the species from the description's kind
    // and not from bodyKind.
    if (agent.description)
        agent.description->characterKind = bodyKind;
    return CreateAnimalCharacter(agent, m_world);
}

void CAnimalBodyMaker::AddToWorld(IAgentBody& body)
{
    CAnimalCharacter* animal = AsAnimal(body);
    if (!animal)
    {
        m_others.AddToWorld(body);
        return;
    }
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->AddCharacter(&animal->GetBase());
    m_others.AddToWorld(body);
    // The game world runs the species' object update (what it sees, a
    // corpse looked at, a bird's feathers); the character manager runs the
    // body's frame.
    if (IGameWorld* world = IGameWorld::GetInstance())
        if (std::shared_ptr<CGameObject> object = body.GetGameObject())
            world->AddToUpdateList(object);
}

void CAnimalBodyMaker::RemoveFromWorld(IAgentBody& body)
{
    CAnimalCharacter* animal = AsAnimal(body);
    if (!animal)
    {
        m_others.RemoveFromWorld(body);
        return;
    }
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->RemoveCharacter(&animal->GetBase());
    m_others.RemoveFromWorld(body);
}

std::shared_ptr<CAnimalCharacter> MakeSpeciesCharacter(const SAnimalDescription& description,
                                                       const IAnimalWorld& world)
{
    switch (description.info.characterKind)
    {
    case 1:
        return std::make_shared<CDeerCharacter>(description, world);
    case 2:
        return std::make_shared<CBirdCharacter>(description, world);
    case 3:
        return std::make_shared<CWolfCharacter>(description, world);
    default:
        return nullptr;
    }
}

std::shared_ptr<CAnimalCharacter> CreateAnimalCharacter(SAgentCharacterData& agent, const IAnimalWorld& world)
{
    if (!agent.description)
        return nullptr;
    // The model, skeleton, machines and sets come from its paper doll.
    CompleteDescription(agent);
    // Copied only after CompleteDescription, so that the species constructor sees the completed
    // values.
    SAnimalDescription description;
    description.info = *agent.description;
    std::shared_ptr<CAnimalCharacter> character = MakeSpeciesCharacter(description, world);
    if (!character)
        return nullptr;
    // The team's bullet armour and health.
    character->SetArmour(0, SArmourEntry{0, SArmourEntry::kSubtractive, agent.damageFactors[0], 1.0f});
    character->SetMaxHealth(agent.health);
    // Lowers the health to the team's value but never raises it: 100 with a team value of 60
    // becomes 60, while 50 stays 50.
    character->SetHealth(std::min(character->GetHealth(), agent.health));
    CreateAnimalComponents(description, *character);
    return character;
}

IAgentBodyMaker& GetGameAnimalBodyMaker()
{
    // Built on the first call and kept for the rest of the run. It stores references, so both the
    // world and the next maker have to stay alive as long.
    static CAnimalBodyMaker maker(GetGameAnimalWorld(), GetGameAgentBodyMaker());
    return maker;
}
