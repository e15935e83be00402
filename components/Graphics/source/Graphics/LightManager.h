#pragma once
#include "Base/AppSystem.h"

namespace NGraphicsEngine
{
// Owns the sun and the pooled lights.
class CLightManager : public IAppSystem, public CSingle<CLightManager>
{
public:
    const char* GetName() const override { return "CLightManager"; }
};
} // namespace NGraphicsEngine
