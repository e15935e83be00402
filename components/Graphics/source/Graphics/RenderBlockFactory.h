#pragma once
#include "Base/AppSystem.h"

namespace NGraphicsEngine
{
// Creates render blocks by type.
class CRenderBlockFactory : public IAppSystem, public CSingle<CRenderBlockFactory>
{
public:
    const char* GetName() const override { return "CRenderBlockFactory"; }
};
} // namespace NGraphicsEngine
