#pragma once
#include "Base/AppSystem.h"

// The game world's time of day.
class CWorldTime : public IAppSystem, public CSingle<CWorldTime>
{
public:
    const char* GetName() const override { return "CWorldTime"; }
};
