#pragma once
#include "Base/AppSystem.h"

// Keeps the area sets of the world.
class CAreaSetsManager : public IAppSystem, public CSingle<CAreaSetsManager>
{
public:
    const char* GetName() const override { return "CAreaSetsManager"; }
};
