#pragma once
#include "AI/AISystem.h"

// The game's AI system: the framework with the game's own factories.
class CAISystemXk3 : public NVumAI::CAISystem
{
public:
    const char* GetName() const override { return "CAISystemXk3"; }
};
