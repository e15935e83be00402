#pragma once
#include "Base/AppSystem.h"

// The factions and their relations.
class CFactionHandler : public IAppSystem, public CSingle<CFactionHandler>
{
public:
    const char* GetName() const override { return "CFactionHandler"; }
};
