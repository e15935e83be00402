#pragma once
#include "Base/AppSystem.h"

// Bridges game events to UI events.
class CVireoGui : public IAppSystem, public CSingle<CVireoGui>
{
public:
    const char* GetName() const override { return "CVireoGui"; }
};
