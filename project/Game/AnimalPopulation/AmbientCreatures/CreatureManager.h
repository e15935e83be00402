#pragma once
#include "Base/AppSystem.h"
#include "Base/Vector.h"

#include <cstdint>

class IProjectileSource;

// Runs the ambient creatures.
class CCreatureManager : public IAppSystem, public CSingle<CCreatureManager>
{
public:
    const char* GetName() const override { return "CCreatureManager"; }

    // A projectile's ground hit, tested against the creatures near it (none
    // are kept yet).
    void HitTest(const CVector3f& position, int32_t shotId, IProjectileSource* weapon)
    {
        (void)position;
        (void)shotId;
        (void)weapon;
    }
};
