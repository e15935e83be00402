#pragma once
#include "Base/AppSystem.h"

// Looks up the localised texts.
class CLocator : public IAppSystem, public CSingle<CLocator>
{
public:
    const char* GetName() const override { return "CLocator"; }
};
