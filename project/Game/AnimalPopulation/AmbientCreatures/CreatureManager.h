#pragma once
#include "Base/AppSystem.h"

// Runs the ambient creatures.
class CCreatureManager : public IAppSystem, public CSingle<CCreatureManager>
{
public:
    const char* GetName() const override { return "CCreatureManager"; }
};
