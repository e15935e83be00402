#pragma once
#include "Base/AppSystem.h"

// The world and its objects.
class CGameWorld : public IAppSystem, public CSingle<CGameWorld>
{
public:
    const char* GetName() const override { return "CGameWorld"; }
};
