#include "Game/AI/AIGameAdditions.h"

#include "Game/AnimalBehaviour/AISoundEventSystem.h"
#include "Game/AnimalBehaviour/AnimalAIRegistration.h"

std::unique_ptr<NVumAI::IAIAutoUpdate> MakeGameAISoundEvents()
{
    return std::make_unique<CAISoundEventSystem>();
}

void RegisterGameAnimalAIFactoryObjects(NVumAI::CAIFactory& factory)
{
    RegisterAnimalAIFactoryObjects(factory);
}
