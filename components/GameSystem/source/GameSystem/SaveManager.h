#pragma once
#include "Base/AppSystem.h"

// Writes and reads the save files.
class CSaveManager : public IAppSystem, public CSingle<CSaveManager>
{
public:
    const char* GetName() const override { return "CSaveManager"; }
};
