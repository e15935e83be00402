/*
 * Ties the animal goals to the AI: a goal's constructor turns its key name into the goal's
 * condition, and one factory object per goal class is handed to the AI system. The calls run in a
 * fixed order, which is the order of registration.
 */
#include "Game/AnimalBehaviour/AnimalGoals.h"

#include "AI/AISystem.h"

CAnimalGoal::CAnimalGoal(NVumAI::CAIFactory& factory, const char* keyName)
{
    NVumAI::CWorldStateKey* key = NVumAI::RegisterCodedWorldStateKey(factory, keyName);
    // A key that could not be registered leaves the goal without this condition.
    if (!key)
        return;
    key->dataType = NVumAI::CWorldStateKey::kBool;
    key->SetBool(false);
    // Type and value are set before this push, so the condition already reads bool false.
    conditions.push_back(*key);
}

namespace
{
template <class T> void RegisterAnimalGoalFactory(NVumAI::CAIFactory& factory)
{
    NVumAI::CAISystem::RegisterFactoryObject(factory, new NVumAI::TSpecificGoalFactory<T>(factory));
}
} // namespace

void RegisterAnimalGoalFactories(NVumAI::CAIFactory& factory)
{
    RegisterAnimalGoalFactory<CGoal_AnimalNotHungry>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalNotThreatened>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalNotSuspicious>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalStrollAround>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalNotTired>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalDontGoToLeader>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalNotNervous>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalAvoidPredator>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalFollowSpline>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalCall>(factory);
    RegisterAnimalGoalFactory<CGoal_AnimalNotAngry>(factory);
}
