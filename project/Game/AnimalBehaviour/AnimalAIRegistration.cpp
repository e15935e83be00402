/*
 * Fills the AI factory with the animal senses, goals, actions and steering types in one call, and
 * fixes the order in which they are registered.
 */
#include "Game/AnimalBehaviour/AnimalAIRegistration.h"

#include "AI/AISystem.h"
#include "Game/AnimalBehaviour/AIAnimalSteering.h"
#include "Game/AnimalBehaviour/AIPathfindingOnFootSteering.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalGoals.h"
#include "Game/AnimalBehaviour/NeedSenses.h"

void RegisterAnimalAIFactoryObjects(NVumAI::CAIFactory& factory)
{
    // Senses before goals: their keys' defaults are what the goals find.
    RegisterAnimalSensePrototypes(factory);
    RegisterAnimalGoalFactories(factory);
    RegisterAnimalActionPrototypes(factory);
    // The two steering types need no registration function of their own: the template argument
    // alone tells each prototype its class.
    NVumAI::CAISystem::RegisterFactoryObject(
        factory, new NVumAI::TSpecificSteeringPrototype<CAIPathfindingOnFootSteering>);
    NVumAI::CAISystem::RegisterFactoryObject(factory,
                                             new NVumAI::TSpecificSteeringPrototype<CAIAnimalSteering>);
}
