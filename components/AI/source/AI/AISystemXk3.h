#pragma once
#include "AI/AISystem.h"

// The game's AI system: the framework with the game's own registrations,
// made before the settings content is read so that content can use them.
class CAISystemXk3 : public NVumAI::CAISystem
{
public:
    CAISystemXk3();

    const char* GetName() const override { return "CAISystemXk3"; }
    bool PostInitializeSystem(const CPropertyContainer*) override { return true; }
    // The whole AI update while the game runs; only on-foot pathfinding in
    // the PDA; nothing in the other states.
    virtual void UpdateForGameState(float dt);

    // The game's coded world-state keys and the factories that content
    // declarations name.
    static void RegisterGameAIFactoryObjects(NVumAI::CAIFactory& factory);
};
