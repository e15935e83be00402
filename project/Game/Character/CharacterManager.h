#pragma once
#include "Base/AppSystem.h"

// Owns the characters and their per-frame update.
class CCharacterManager : public IAppSystem, public CSingle<CCharacterManager>
{
public:
    const char* GetName() const override { return "CCharacterManager"; }
};
