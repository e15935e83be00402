#pragma once

#include <cstdint>

namespace Vireo
{
class CElement;

// Attributes of the class "timecontext" (the base of "scene" and
// "component"), by fixed index.
namespace NTimeContextIndex
{
inline constexpr int32_t kPauseTime = 21;        // present while paused: the held local time
inline constexpr int32_t kInitialPlayState = 22; // 1: start paused; consumed on first use
inline constexpr int32_t kPlayMode = 23;
inline constexpr int32_t kLoopTime = 24;
inline constexpr int32_t kTime = 25;      // local time of the last update
inline constexpr int32_t kResetTime = 26; // pending jump, consumed by the next update
inline constexpr int32_t kOffset = 27;    // added to the presentation time
} // namespace NTimeContextIndex

// Time windows and local clocks of a presentation's timelines. Every read and
// write is local to the element, and every write goes through it so that the
// hub's listeners see it. Times are 32-bit milliseconds.

// Elements of the classes "scene" and "component" (not "timecontext" itself).
bool IsTimeContext(const CElement* element);
bool IsTimeContextPaused(const CElement* element);
void EnsureTimeActiveDefault(CElement* element);

// These act on time contexts only and do nothing on other elements.
void RestartTimeContext(CElement* element);
void PauseTimeContext(CElement* element);
void ResumeTimeContext(CElement* element);
void SetTimeContextTime(CElement* element, const int32_t* time);

// The local time of a time context at this presentation time; consumes a
// pending jump and a first-use start-paused request.
int32_t CalculateLocalTime(CElement* element, const int32_t* presentationTime);
// Whether the element is active at its parent's time; keeps "timeactive"
// and throws away the cached activity of the subtree when that changes.
bool UpdateTimeActive(CElement* element, const int32_t* parentTime);
// One step of the scene graph walk: the time the children run on, and
// whether the element and its subtree take part at all.
bool UpdateTimeContext(CElement* element, const int32_t* parentTime, const int32_t* presentationTime,
                       int32_t* childTime);
} // namespace Vireo
