#pragma once
#include "Base/AppSystem.h"

// Keeps the roads of the landscape.
class CRoadManager : public IAppSystem, public CSingle<CRoadManager>
{
public:
    const char* GetName() const override { return "CRoadManager"; }
};
