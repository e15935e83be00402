/*
 * Lets a script read and steer the clock that governs one element. The constructor settles which
 * element owns that clock and keeps its handle; later calls resolve the handle afresh through the
 * kernel, so with no element behind it the reads give false or 0. Times are float seconds here and
 * whole milliseconds in the kernel.
 */
#include "Framework/VRLuaTimeContext.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTimeContext.h"

#include <cstdio>

namespace Vireo
{
CLuaTimeContext::CLuaTimeContext(CKernel* kernel, CPresentation* presentation, const ELEMENTREF& element)
    : m_Kernel(kernel), m_Element(element)
{
    const ELEMENTREF root = presentation ? presentation->GetRoot() : ELEMENTREF(-1);
    m_TimeContext = root;
    // Starts at the element itself; the root ends the walk untested, since it is already the
    // fallback.
    for (const CElement* walk = kernel->GetElement(element); walk; walk = walk->GetParent())
    {
        if (walk->GetId() == root)
            break;
        if (IsTimeContext(walk))
        {
            m_TimeContext = walk->GetId();
            break;
        }
    }
}

CElement* CLuaTimeContext::Governing() const { return m_Kernel->GetElement(m_TimeContext); }

bool CLuaTimeContext::IsPaused() const
{
    const CElement* element = Governing();
    return element && IsTimeContextPaused(element);
}

float CLuaTimeContext::GetTime() const
{
    const CElement* element = Governing();
    uint32_t time = 0;
    if (!element || !element->GetLong(NAttributeName::timecontext::k_time.AsKey(), &time, 1, nullptr))
        return 0.0f;
    // The stored bits are read as signed: 4294966796 becomes -500, thus -0.5 seconds.
    return float(int32_t(time)) / 1000.0f;
}

void CLuaTimeContext::Play()
{
    if (CElement* element = Governing())
        ResumeTimeContext(element);
}

void CLuaTimeContext::Pause()
{
    if (CElement* element = Governing())
        PauseTimeContext(element);
}

void CLuaTimeContext::GoToTime(float seconds)
{
    CElement* element = Governing();
    const double milliseconds = double(seconds) * 1000.0;
    // The range test is negated so that NaN fails it too; casting NaN or an out-of-range double to
    // int32_t is undefined.
    if (!element || !(milliseconds > -2147483648.0 && milliseconds < 2147483647.0))
        return;
    const int32_t time = int32_t(milliseconds);
    SetTimeContextTime(element, &time);
}

const char* CLuaTimeContext::ToString()
{
    std::snprintf(m_Text, sizeof(m_Text), "TimeContext: time: %1.3f, paused: %s", double(GetTime()),
                  IsPaused() ? "TRUE" : "FALSE");
    return m_Text;
}
} // namespace Vireo
