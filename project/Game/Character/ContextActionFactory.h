#pragma once
#include "Base/AppSystem.h"

namespace NCharacterSystem
{
// Creates context actions by name.
class CContextActionFactory : public IAppSystem, public CSingle<CContextActionFactory>
{
public:
    const char* GetName() const override { return "CContextActionFactory"; }
};
} // namespace NCharacterSystem
