#pragma once
#include "Base/AppSystem.h"

// Simulates the animal populations.
class CAnimalPopulationManager : public IAppSystem, public CSingle<CAnimalPopulationManager>
{
public:
    const char* GetName() const override { return "CAnimalPopulationManager"; }
};
