#pragma once
#include "Base/AppSystem.h"

// Plays the world effects.
class CEffectSystem : public IAppSystem, public CSingle<CEffectSystem>
{
public:
    const char* GetName() const override { return "CEffectSystem"; }
};
