#pragma once
#include "Base/AppSystem.h"

// Spawns AI teams and their agents.
class CSpawnSystem : public IAppSystem, public CSingle<CSpawnSystem>
{
public:
    const char* GetName() const override { return "CSpawnSystem"; }
};
