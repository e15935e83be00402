#pragma once
#include "Base/AppSystem.h"

// Keeps the targets the player can aim at.
class CTargetSystem : public IAppSystem, public CSingle<CTargetSystem>
{
public:
    const char* GetName() const override { return "CTargetSystem"; }
};
