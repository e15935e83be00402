/*
 * Builds the sound event updater for the animal AI, giving it a lookup for the player's character,
 * and passes the registration of the animal AI's object types on to the factory.
 */
#include "Game/AI/AIGameAdditions.h"

#include "Game/AnimalBehaviour/AISoundEventSystem.h"
#include "Game/AnimalBehaviour/AnimalAIRegistration.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"

namespace
{
// The player's character never raises AI sound events.
const CRtti* PlayerCharacterForSounds()
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    const std::shared_ptr<CPlayer> player = characters ? characters->GetPlayer() : nullptr;
    const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    return character.get();
}
} // namespace

std::unique_ptr<NVumAI::IAIAutoUpdate> MakeGameAISoundEvents()
{
    // Passes the function, not its result, so no character needs to exist yet.
    return std::make_unique<CAISoundEventSystem>(&PlayerCharacterForSounds);
}

void RegisterGameAnimalAIFactoryObjects(NVumAI::CAIFactory& factory)
{
    RegisterAnimalAIFactoryObjects(factory);
}
