#pragma once
#include "Base/AppSystem.h"

namespace NRuleSystem
{
// The mission rules.
class CRuleSystem : public IAppSystem, public CSingle<CRuleSystem>
{
public:
    const char* GetName() const override { return "CRuleSystem"; }
};
} // namespace NRuleSystem
