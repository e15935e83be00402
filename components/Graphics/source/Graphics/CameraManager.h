#pragma once
#include "Base/AppSystem.h"

namespace NGraphicsEngine
{
// Owns the cameras and the current one.
class CCameraManager : public IAppSystem, public CSingle<CCameraManager>
{
public:
    const char* GetName() const override { return "CCameraManager"; }
};
} // namespace NGraphicsEngine
