#pragma once

#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CElement;
class CKernel;
class CPresentation;

// A script's handle on the play state and clock of the time context that
// governs an element: the nearest "scene" or "component" at or above it,
// else the presentation's root. It names that element by handle, so it
// does nothing once the element is gone.
class CLuaTimeContext
{
public:
    CLuaTimeContext(CKernel* kernel, CPresentation* presentation, const ELEMENTREF& element);

    bool IsPaused() const;
    // Seconds; 0 while the time context holds no time of its own.
    float GetTime() const;
    void Play();
    void Pause();
    // Milliseconds, truncated.
    void GoToTime(float seconds);
    // Lives in this object until the next call.
    const char* ToString();

    const ELEMENTREF& GetTimeContextElement() const { return m_TimeContext; }

private:
    CElement* Governing() const;

    CKernel* m_Kernel;
    ELEMENTREF m_Element;
    ELEMENTREF m_TimeContext = ELEMENTREF(-1);
    char m_Text[64] = {};
};
} // namespace Vireo
