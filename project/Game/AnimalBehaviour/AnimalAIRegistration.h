#pragma once
#include "AI/Factory.h"

// What the game's animals add to the AI factory at start-up: the goal
// factories, then the action prototypes. Handed to the game's AI system.
void RegisterAnimalAIFactoryObjects(NVumAI::CAIFactory& factory);
