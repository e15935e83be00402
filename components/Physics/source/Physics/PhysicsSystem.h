#pragma once
#include "Base/AppSystem.h"

// The physics world and its stepping.
class CPhysicsSystem : public IAppSystem, public CSingle<CPhysicsSystem>
{
public:
    const char* GetName() const override { return "CPhysicsSystem"; }
};
