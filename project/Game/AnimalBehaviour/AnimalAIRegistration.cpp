#include "Game/AnimalBehaviour/AnimalAIRegistration.h"

#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalGoals.h"

void RegisterAnimalAIFactoryObjects(NVumAI::CAIFactory& factory)
{
    RegisterAnimalGoalFactories(factory);
    RegisterAnimalActionPrototypes(factory);
}
