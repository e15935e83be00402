#pragma once
#include "Base/AppSystem.h"

// Keeps the exported entities and their containers.
class CExportedEntityManager : public IAppSystem, public CSingle<CExportedEntityManager>
{
public:
    const char* GetName() const override { return "CExportedEntityManager"; }
};
