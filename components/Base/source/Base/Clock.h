#pragma once
#include "Base/AppSystem.h"

namespace Base
{
// The application system that owns the frame clock.
class CClock : public IAppSystem, public CSingle<CClock>
{
public:
    const char* GetName() const override { return "CClock"; }
};
} // namespace Base
