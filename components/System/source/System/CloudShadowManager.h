#pragma once
#include "Base/AppSystem.h"

// Moves the cloud shadows over the landscape.
class CCloudShadowManager : public IAppSystem, public CSingle<CCloudShadowManager>
{
public:
    const char* GetName() const override { return "CCloudShadowManager"; }
};
