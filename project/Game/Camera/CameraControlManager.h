#pragma once
#include "Base/AppSystem.h"

// Switches and drives the camera controllers.
class CCameraControlManager : public IAppSystem, public CSingle<CCameraControlManager>
{
public:
    const char* GetName() const override { return "CCameraControlManager"; }
};
