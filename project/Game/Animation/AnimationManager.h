#pragma once
#include "Base/AppSystem.h"

namespace NAnimationSystem
{
// Owns the animation resources.
class IAnimationManager : public IAppSystem, public CSingle<IAnimationManager>
{
public:
    const char* GetName() const override { return "IAnimationManager"; }
};
} // namespace NAnimationSystem
