#pragma once
#include "AI/Goal.h"

// An animal's motivations: each goal wants one bool world-state key false,
// and is satisfied exactly while it is. Priorities, disable times and events
// come from the agent's settings.
class CAnimalGoal : public NVumAI::CAgentGoalBase
{
protected:
    // Registers the key (every time: its default becomes bool false) and
    // wants it false.
    CAnimalGoal(NVumAI::CAIFactory& factory, const char* keyName);
};

#define ANIMAL_GOAL_CLASS(ClassName, KeyName)                                                                \
    class ClassName final : public CAnimalGoal                                                               \
    {                                                                                                        \
        RTTI_CLASS_IDENTITY(#ClassName, NVumAI::CAgentGoalBase)                                              \
                                                                                                             \
    public:                                                                                                  \
        static constexpr const char* kKeyName = KeyName;                                                     \
        explicit ClassName(NVumAI::CAIFactory& factory) : CAnimalGoal(factory, kKeyName) {}                  \
    };

ANIMAL_GOAL_CLASS(CGoal_AnimalNotHungry, "Hungry")
ANIMAL_GOAL_CLASS(CGoal_AnimalNotThreatened, "Defensive")
ANIMAL_GOAL_CLASS(CGoal_AnimalNotSuspicious, "Attentive")
ANIMAL_GOAL_CLASS(CGoal_AnimalStrollAround, "Strolling")
ANIMAL_GOAL_CLASS(CGoal_AnimalNotTired, "Tired")
ANIMAL_GOAL_CLASS(CGoal_AnimalDontGoToLeader, "GoToLeader")
ANIMAL_GOAL_CLASS(CGoal_AnimalNotNervous, "Nervous")
ANIMAL_GOAL_CLASS(CGoal_AnimalAvoidPredator, "PredatorClose")
ANIMAL_GOAL_CLASS(CGoal_AnimalFollowSpline, "HasSplineToFollow")
ANIMAL_GOAL_CLASS(CGoal_AnimalCall, "WantsToCall")
ANIMAL_GOAL_CLASS(CGoal_AnimalNotAngry, "Angry")
#undef ANIMAL_GOAL_CLASS

// One goal factory per class, in the order the AI start-up registers them.
void RegisterAnimalGoalFactories(NVumAI::CAIFactory& factory);
