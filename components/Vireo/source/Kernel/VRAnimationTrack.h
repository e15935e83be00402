#pragma once

#include <cstdint>

namespace Vireo
{
class CElement;
class CElementHub;
struct CElementAttributeTrigger;

// Keyframe tracks: an "animationtrack" element holds the keys of one scalar
// channel (times, values and two Bezier control values per segment). The
// curve parameter runs linearly in time between two keys; the control values
// shape the value only. Before the first key a track holds its first value,
// after the last key its last.

// False when the track yields no value at this time: fewer than two keys, or
// a segment whose two keys share a time. Key arrays shorter than the stated
// count are read only as far as they go.
bool EvaluateAnimationTrack(const CElement* track, const int32_t* time, float* value);
// Segment i runs from key i to key i + 1; a segment at or past the last key
// yields the last value.
bool EvaluateAnimationSegment(const int32_t* time, int32_t segment, int32_t keyCount, const int32_t* keyTimes,
                              const float* keyValues, const float* control1, const float* control2,
                              float* value);

// Velocities: "positionvelocity" in units per second, "rotationvelocity" in
// degrees per second.
bool HasNonZeroVelocity(const CElement* element, const uint32_t* attributeIndex);
// Moves the element by its velocity over the elapsed milliseconds; true when
// it was moved.
bool ApplyVelocity(CElement* element, const uint32_t* attributeIndex, int32_t elapsed);

// The velocity listener hears both velocity attributes on every class that
// has them ("group" also covers the time contexts). A null record does nothing.
void RegisterVelocityTriggers(CElementHub* hub, CElementAttributeTrigger* listener);
void UnregisterVelocityTriggers(CElementHub* hub, CElementAttributeTrigger* listener);
} // namespace Vireo
