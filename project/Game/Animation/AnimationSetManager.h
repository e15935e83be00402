#pragma once
#include "Base/AppSystem.h"

namespace NAnimationSystem
{
// Keeps the animation sets.
class CAnimationSetManager : public IAppSystem, public CSingle<CAnimationSetManager>
{
public:
    const char* GetName() const override { return "CAnimationSetManager"; }
};
} // namespace NAnimationSystem
