#pragma once
#include "Base/AppSystem.h"

namespace NAnimationSystem
{
// Creates the constraint graph nodes by name.
class CConstraintFactory : public IAppSystem, public CSingle<CConstraintFactory>
{
public:
    const char* GetName() const override { return "CConstraintFactory"; }
};
} // namespace NAnimationSystem
