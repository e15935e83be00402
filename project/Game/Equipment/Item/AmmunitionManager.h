#pragma once
#include "Base/AppSystem.h"

// Steps the projectiles in flight.
class CAmmunitionManager : public IAppSystem, public CSingle<CAmmunitionManager>
{
public:
    const char* GetName() const override { return "CAmmunitionManager"; }
};
