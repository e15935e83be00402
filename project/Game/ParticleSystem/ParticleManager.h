#pragma once
#include "Base/AppSystem.h"

namespace NParticleSystem
{
// Owns the particle systems.
class CParticleManager : public IAppSystem, public CSingle<CParticleManager>
{
public:
    const char* GetName() const override { return "CParticleManager"; }
};
} // namespace NParticleSystem
