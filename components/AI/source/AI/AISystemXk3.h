#pragma once
#include "AI/AISystem.h"

// The game's AI system: the framework with the game's own registrations,
// made before the settings content is read so that content can use them.
class CAISystemXk3 : public NVumAI::CAISystem
{
public:
    // What the game's animals bring (their goals, actions and senses); the
    // game hands it in, since this library names no game class.
    using TAnimalRegistration = void (*)(NVumAI::CAIFactory& factory);

    explicit CAISystemXk3(TAnimalRegistration animals = nullptr);

    const char* GetName() const override { return "CAISystemXk3"; }
    bool PostInitializeSystem(const CPropertyContainer*) override { return true; }
    // The whole AI update while the game runs; only on-foot pathfinding in
    // the PDA; nothing in the other states.
    virtual void UpdateForGameState(float dt);

    // The game's coded world-state keys and the factories that content
    // declarations name.
    static void RegisterGameAIFactoryObjects(NVumAI::CAIFactory& factory,
                                             TAnimalRegistration animals = nullptr);
};
