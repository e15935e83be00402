#pragma once
#include "AI/AISystem.h"
#include "AI/Factory.h"

// The game's AI system: the framework with the game's own registrations,
// made before the settings content is read so that content can use them
// (except the coded world-state keys, which content never replaces).
class CAISystemXk3 : public NVumAI::CAISystem
{
public:
    // The game's ray casts get half the library's default per update.
    static constexpr int32_t kRaycastBudgetUs = 250;

    CAISystemXk3();

    bool PostInitializeSystem(const CPropertyContainer*) override { return true; }
    // The whole AI update while the game runs; only on-foot pathfinding in
    // the PDA; nothing in the other states. The game states' only AI entry.
    virtual void UpdateForGameState(float dt);

    // The game's coded world-state keys, the factories that content
    // declarations name, then what the animals bring (goals, actions).
    static void RegisterGameAIFactoryObjects(NVumAI::CAIFactory& factory);
};

// Blackboard keys the game's AI code shares, built once on first use.
struct SGameBlackboardKeys
{
    NVumAI::TFactoryKey desiredAtPosition;
    NVumAI::TFactoryKey replanningRequested;
    NVumAI::TFactoryKey animalPointOfInterest;
    NVumAI::TFactoryKey animalThreatType;
    NVumAI::TFactoryKey animalThreatCertaintyLevel;
    NVumAI::TFactoryKey animalScaleOfAttentive;
    NVumAI::TFactoryKey animalHungry;
    NVumAI::TFactoryKey animalWalking;
    NVumAI::TFactoryKey animalGoToLeaderPos;
    NVumAI::TFactoryKey animalHearCall;
    NVumAI::TFactoryKey namedPointsString;
    NVumAI::TFactoryKey preferredHostileTarget;
    NVumAI::TFactoryKey isHeatAgent;
};
const SGameBlackboardKeys& GetGameBlackboardKeys();

// The coded world-state keys, in registration order, with their data type
// and default (the inspector prints them).
struct SGameCodedKey
{
    const char* name;
    int32_t dataType;
    int32_t value;
};
const SGameCodedKey (&GetGameCodedKeys())[12];
