#pragma once
#include "Base/AppSystem.h"

namespace NPaperDoll
{
// Assembles paper-doll models from parts.
class CPDManager : public IAppSystem, public CSingle<CPDManager>
{
public:
    const char* GetName() const override { return "CPDManager"; }
};
} // namespace NPaperDoll
