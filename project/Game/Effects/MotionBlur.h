#pragma once
#include "Base/AppSystem.h"

// The camera motion blur.
class CMotionBlur : public IAppSystem, public CSingle<CMotionBlur>
{
public:
    const char* GetName() const override { return "CMotionBlur"; }
};
