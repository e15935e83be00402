/*
 * Turns presentation time into the local time of scenes and components, and decides whether an
 * element is inside its time window. Pausing, resuming, restarting and seeking just change
 * attributes of the element; CalculateLocalTime picks these up at the next update, runs a
 * temporary STimeClock over them and stores a new offset after a jump. Lasting state sits in the
 * element, so nothing is kept here between calls. UpdateTimeContext joins the two halves, the
 * clock first and the window second.
 */
#include "Kernel/VRTimeContext.h"

#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRTimeContextClock.h"

namespace Vireo
{
using namespace NTimeContextIndex;

namespace
{
// On failure *value stays as it was, which ReadTimeValueOr relies on for its fallback.
bool ReadTimeValue(const CElement& element, int32_t index, int32_t* value)
{
    uint32_t stored = 0;
    if (!element.GetLong(index, &stored, -1, nullptr))
        return false;
    *value = int32_t(stored);
    return true;
}

int32_t ReadTimeValueOr(const CElement& element, int32_t index, int32_t fallback)
{
    int32_t value = fallback;
    ReadTimeValue(element, index, &value);
    return value;
}

void WriteTimeValue(CElement& element, int32_t index, int32_t value)
{
    const INT32 stored = value;
    element.SetLong(index, &stored);
}

// A missing flag counts as active, so UpdateTimeActive can remove the attribute to say "active".
bool ReadActivityFlag(const CElement& element, int32_t index)
{
    uint8_t value = 0;
    return element.GetByte(index, &value, -1, nullptr) ? value != 0 : true;
}

// "playmode" as the clock's loop count and ping-pong flag.
void SetPlayMode(STimeClock& clock, int32_t playMode)
{
    // With a loop of 1000 ms and an unwrapped time of 1500, mode 1 shows 500, modes 2 and 3 are on
    // the way back and also show 500, and the default holds the end at 1000. Mode 3 stops after
    // both passes, back at 0.
    switch (playMode)
    {
    case 1:
        clock.m_LoopCount = 0;
        clock.m_PingPong = false;
        break;
    case 2:
        clock.m_LoopCount = 0;
        clock.m_PingPong = true;
        break;
    case 3:
        clock.m_LoopCount = 2;
        clock.m_PingPong = true;
        break;
    default:
        clock.m_LoopCount = 1;
        clock.m_PingPong = false;
        break;
    }
}
} // namespace

bool IsTimeContext(const CElement* element) { return element->IsA(NClassBit::scene | NClassBit::component); }

// Indices 21 and up mean other attributes in classes outside "timecontext".
bool IsTimeContextPaused(const CElement* element)
{
    return element->IsA(NClassBit::timecontext) && element->HasAttribute(kPauseTime, -1, nullptr);
}

void EnsureTimeActiveDefault(CElement* element)
{
    // Index 5 is "timeactive" only for classes derived from "asset".
    if (!element->IsA(NClassBit::asset) || element->HasAttribute(NNodeIndex::kTimeActive, -1, nullptr))
        return;
    const BOOLEAN active = 1;
    element->SetBool(NNodeIndex::kTimeActive, &active);
}

void RestartTimeContext(CElement* element)
{
    if (!IsTimeContext(element))
        return;
    // The jump to 0 waits for the next update; dropping the pause as well makes a paused context
    // run again.
    WriteTimeValue(*element, kResetTime, 0);
    element->ResetAttribute(kPauseTime, -1);
}

void PauseTimeContext(CElement* element)
{
    if (!IsTimeContext(element) || IsTimeContextPaused(element))
        return;
    // A context no update has reached yet has no time: it pauses at 0.
    int32_t held = 0;
    // A jump not yet consumed is newer than the stored time, so it becomes the held time. It has
    // to be removed, or the next update would let it override the pause.
    if (ReadTimeValue(*element, kResetTime, &held))
        element->ResetAttribute(kResetTime, -1);
    else
        held = ReadTimeValueOr(*element, kTime, 0);
    WriteTimeValue(*element, kPauseTime, held);
}

void ResumeTimeContext(CElement* element)
{
    int32_t held = 0;
    if (!IsTimeContext(element) || !ReadTimeValue(*element, kPauseTime, &held))
        return;
    // The held time comes back as a jump. Held at 500 and next updated at 3000, an unlooped
    // context gets the offset -2500, so 3100 shows 600.
    WriteTimeValue(*element, kResetTime, held);
    element->ResetAttribute(kPauseTime, -1);
}

void SetTimeContextTime(CElement* element, const int32_t* time)
{
    if (!IsTimeContext(element))
        return;
    // A paused context stays paused and merely holds another time.
    WriteTimeValue(*element, IsTimeContextPaused(element) ? kPauseTime : kResetTime, *time);
}

int32_t CalculateLocalTime(CElement* element, const int32_t* presentationTime)
{
    // The clock's attributes exist only in classes derived from "timecontext".
    if (!element->IsA(NClassBit::timecontext))
        return *presentationTime;

    // The offset is seeded once from the element's time offset; after that a jump replaces it.
    int32_t offset = 0;
    if (!ReadTimeValue(*element, kOffset, &offset))
    {
        offset = ReadTimeValueOr(*element, NNodeIndex::kTimeOffset, 0);
        WriteTimeValue(*element, kOffset, offset);
    }

    STimeClock clock;
    clock.Init(0, 0, false);
    clock.m_LoopLength = ReadTimeValueOr(*element, kLoopTime, 0);
    SetPlayMode(clock, ReadTimeValueOr(*element, kPlayMode, 1));
    clock.m_Offset = offset;

    int32_t time = *presentationTime;
    int32_t held = 0;
    if (ReadTimeValue(*element, kPauseTime, &held))
    {
        clock.SetLocalTime(held);
    }
    else if (ReadTimeValueOr(*element, kInitialPlayState, 0) == 1)
    {
        // Later updates find the stored pause. Clearing the request keeps it from pausing the
        // context again after a resume.
        WriteTimeValue(*element, kPauseTime, 0);
        WriteTimeValue(*element, kInitialPlayState, 0);
        time = 0;
    }

    int32_t jump = 0;
    const bool jumped = ReadTimeValue(*element, kResetTime, &jump);
    if (jumped)
    {
        // This replaces a held time set above, because the clock has room for one pending time.
        clock.SetLocalTime(jump);
        element->ResetAttribute(kResetTime, -1);
    }

    // The clock turns the requested time into an offset during this call, so m_Offset must not be
    // stored before it.
    const int32_t local = clock.GetLocalTime(time);
    // A jump re-anchors the context; a pause leaves the anchor alone.
    if (jumped)
        WriteTimeValue(*element, kOffset, clock.m_Offset);
    return local;
}

bool UpdateTimeActive(CElement* element, const int32_t* parentTime)
{
    // Only classes derived from "element" have "active" at index 1, and only
    // those derived from "asset" have a time window at indices 4 to 6.
    if (!element->IsA(NClassBit::element))
        return true;
    uint8_t active = 1;
    if (element->GetByte(NNodeIndex::kActive, &active, -1, nullptr) && !active)
        return false;
    if (!element->IsA(NClassBit::asset))
        return true;

    // 64 bits keep offset plus duration from overflowing.
    const int64_t time = *parentTime;
    // Both ends belong to the window: offset 1000 and duration 500 are active from 1000 to 1500.
    // Without a duration the window has no end, and without an offset the duration counts from 0.
    bool inWindow = true;
    int32_t timeOffset = 0;
    const bool hasOffset = ReadTimeValue(*element, NNodeIndex::kTimeOffset, &timeOffset);
    int32_t duration = 0;
    if (hasOffset && time < timeOffset)
        inWindow = false;
    else if (ReadTimeValue(*element, NNodeIndex::kDuration, &duration) &&
             time > int64_t(timeOffset) + duration)
        inWindow = false;

    // Attribute writes and the invalidation below happen just when the state changes, not on every
    // update.
    if (ReadActivityFlag(*element, NNodeIndex::kTimeActive) == inWindow)
        return inWindow;
    if (inWindow)
    {
        // Back to the default, and a time context starts over at 0.
        element->ResetAttribute(NNodeIndex::kTimeActive, -1);
        RestartTimeContext(element);
    }
    else
    {
        const BOOLEAN outside = 0;
        element->SetBool(NNodeIndex::kTimeActive, &outside);
    }
    InvalidateGlobalActive(element);
    return inWindow;
}

bool UpdateTimeContext(CElement* element, const int32_t* parentTime, const int32_t* presentationTime,
                       int32_t* childTime)
{
    *childTime = *parentTime;
    // The clock runs from the presentation time, while the window below is tested in the parent's
    // time. Elements that are no time context pass the parent's time on.
    if (IsTimeContext(element))
    {
        *childTime = CalculateLocalTime(element, presentationTime);
        WriteTimeValue(*element, kTime, *childTime);
    }
    return UpdateTimeActive(element, parentTime);
}
} // namespace Vireo
