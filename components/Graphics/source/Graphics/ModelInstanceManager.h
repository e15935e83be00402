#pragma once
#include "Base/AppSystem.h"

// Keeps the placed model instances.
class CModelInstanceManager : public IAppSystem, public CSingle<CModelInstanceManager>
{
public:
    const char* GetName() const override { return "CModelInstanceManager"; }
};
