#pragma once
#include "Base/AppSystem.h"

namespace NAnimation
{
// Keeps the running animation instances.
class CAnimationInstanceManager : public IAppSystem, public CSingle<CAnimationInstanceManager>
{
public:
    const char* GetName() const override { return "CAnimationInstanceManager"; }
};
} // namespace NAnimation
