#pragma once
#include "Base/AppSystem.h"

// Owns the items and the inventory.
class CItemManager : public IAppSystem, public CSingle<CItemManager>
{
public:
    const char* GetName() const override { return "CItemManager"; }
};
