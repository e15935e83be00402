#pragma once
#include "AI/Factory.h"

#include <memory>

namespace NVumAI
{
class IAIAutoUpdate;
}

// What the game's animals add to its AI system: their sound events and their
// goals and actions. The animal areas sit above the AI; these are made where
// the game is put together.
std::unique_ptr<NVumAI::IAIAutoUpdate> MakeGameAISoundEvents();
void RegisterGameAnimalAIFactoryObjects(NVumAI::CAIFactory& factory);
