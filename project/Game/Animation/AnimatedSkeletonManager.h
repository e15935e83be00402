#pragma once
#include "Base/AppSystem.h"

namespace NAnimation
{
// Keeps the animated skeletons.
class CAnimatedSkeletonManager : public IAppSystem, public CSingle<CAnimatedSkeletonManager>
{
public:
    const char* GetName() const override { return "CAnimatedSkeletonManager"; }
};
} // namespace NAnimation
