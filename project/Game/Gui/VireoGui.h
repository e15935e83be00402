#pragma once
#include "Base/AppSystem.h"

// Bridges game events to UI events.
class CVireoGui : public IAppSystem, public CSingle<CVireoGui>
{
public:
    const char* GetName() const override { return "CVireoGui"; }
    // The bridge's per-frame step, after the UI's render job.
    void Update() {}
};
