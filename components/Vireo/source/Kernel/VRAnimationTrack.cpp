/*
 * Evaluates keyframed curves, writes the resulting numbers into element attributes, and moves
 * elements by their stored velocities. For a track, the evaluator finds the segment around a time
 * and blends its two key values with two control values; ApplyTrackValue then converts such a
 * float to whatever type the target attribute has. The velocity helpers are separate from the
 * tracks: they test a velocity vector, add it to position or rotation, and subscribe a listener to
 * the two velocity attributes. Nothing here keeps state between calls, so the elements and the hub
 * hold all of it.
 */
#include "Kernel/VRAnimationTrack.h"

#include "Kernel/VRAnimationTrackContext.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"

#include <algorithm>
#include <cmath>

namespace Vireo
{
namespace
{
// Attribute indices of "animationtrack".
constexpr int32_t kTrackKeyTime = 2;
constexpr int32_t kTrackKeyValue = 4;
constexpr int32_t kTrackKeyCount = 5;
constexpr int32_t kTrackKeyC1 = 6;
constexpr int32_t kTrackKeyC2 = 7;
// Attribute indices of nodes.
constexpr uint32_t kTrackRotation = 11;
constexpr uint32_t kTrackPositionVelocity = 12;
constexpr uint32_t kTrackRotationVelocity = 16;
constexpr uint32_t kTrackPosition = 17;

// Pi / 180, applied to the rotation velocity only.
constexpr float kTrackDegreesToRadians = 0.0174532924f;

// Truncation toward zero that stays defined for any float: NaN gives 0,
// values beyond the range give its nearest end.
int64_t TruncateTrackValue(float value)
{
    // NaN must be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a float while INT64_MAX is not, so the upper test uses >= to turn away 2^63
    // itself.
    constexpr float kLimit = 9223372036854775808.0f; // 2^63
    if (value >= kLimit)
        return INT64_MAX;
    if (value <= -kLimit)
        return INT64_MIN;
    return int64_t(value);
}

int32_t TruncateTrackValue32(float value)
{
    // Clamping happens on the integer because INT32_MAX has no exact float form. For example 3e9
    // becomes 2147483647 and -2.7 becomes -2.
    return int32_t(std::clamp<int64_t>(TruncateTrackValue(value), INT32_MIN, INT32_MAX));
}

// The element count of an array read through the track, ancestors included.
int32_t TrackArray(const CElement* track, int32_t attribute, void** elements)
{
    int32_t count = 0;
    if (!track->GetArray(attribute, elements, &count, 0, nullptr))
    {
        *elements = nullptr;
        // A count of 0 makes the evaluator's minimum drop too low to continue, so the null pointer
        // is never read.
        return 0;
    }
    return count;
}

// Element "component" of the target's own array, when the array has it.
template <class T> T* OwnArrayElement(CElement* target, int32_t attribute, int32_t component)
{
    void* elements = nullptr;
    int32_t bytes = 0;
    if (!target->GetArrayBytes(attribute, &elements, &bytes, 1, nullptr) || !elements)
        return nullptr;
    // The size comes in bytes, so it is divided down to whole elements: 12 bytes of floats allow
    // components 0 to 2.
    if (component < 0 || component >= bytes / int32_t(sizeof(T)))
        return nullptr;
    return static_cast<T*>(elements) + component;
}

// How far past the first key a time is, as the 0..1 curve parameter
// (outside that range before and after the segment).
float SegmentParameter(int32_t time, int32_t t0, int32_t t1)
{
    // Widening to 64 bits keeps the differences of far-apart times from overflowing. The caller
    // must rule out t0 == t1, which would divide by zero.
    const double remaining = double(int64_t(t1) - int64_t(time)) / double(int64_t(t1) - int64_t(t0));
    const float f = float(remaining);
    return float(1.0f - f);
}
} // namespace

// The caller guarantees that the key arrays reach segment + 1 and the control arrays reach
// segment; only the time and value pointers are checked. A false result leaves the value
// untouched.
bool EvaluateAnimationSegment(const int32_t* time, int32_t segment, int32_t keyCount, const int32_t* keyTimes,
                              const float* keyValues, const float* control1, const float* control2,
                              float* value)
{
    if (!time || !value || keyCount < 1 || segment < 0)
        return false;
    // No segment starts at the last key, so the curve holds that key's value from there on.
    if (segment >= keyCount - 1)
    {
        *value = keyValues[keyCount - 1];
        return true;
    }
    const int32_t t0 = keyTimes[segment];
    const int32_t t1 = keyTimes[segment + 1];
    if (t0 == t1)
        return false;

    const float s = SegmentParameter(*time, t0, t1);
    if (s < 0.0f)
    {
        *value = keyValues[segment];
        return true;
    }
    if (s > 1.0f)
    {
        *value = keyValues[segment + 1];
        return true;
    }
    // Cubic Bezier weights, which sum to 1. At s = 0.5 they are 0.125, 0.375, 0.375 and 0.125, so
    // keys 0 and 10 with controls 0 and 10 give 5. Only the value is curved; time runs linearly
    // through the segment.
    const float c = 1.0f - s;
    const float w0 = float(double(c) * c * c);
    const float w1 = float(3.0 * s * c * c);
    const float w2 = float(3.0 * s * s * c);
    const float w3 = float(double(s) * s * s);
    const double sum = double(keyValues[segment]) * w0 + double(control1[segment]) * w1 +
                       double(control2[segment]) * w2 + double(keyValues[segment + 1]) * w3;
    *value = float(sum);
    return true;
}

bool EvaluateAnimationTrack(const CElement* track, const int32_t* time, float* value)
{
    if (!track || !time || !value)
        return false;
    uint32_t stated = 0;
    track->GetLong(kTrackKeyCount, &stated, 1, nullptr);

    void* times = nullptr;
    void* values = nullptr;
    void* c1 = nullptr;
    void* c2 = nullptr;
    // Segment i needs times and values up to i + 1 and control values at i.
    int32_t count = int32_t(stated);
    // The count shrinks to what every array can serve, whatever the track states. N control values
    // cover N segments and therefore N + 1 keys: 4 keys with 2 control values leave 3 usable keys.
    count = std::min(count, TrackArray(track, kTrackKeyTime, &times));
    count = std::min(count, TrackArray(track, kTrackKeyValue, &values));
    count = std::min(count, TrackArray(track, kTrackKeyC1, &c1) + 1);
    count = std::min(count, TrackArray(track, kTrackKeyC2, &c2) + 1);
    if (count <= 1)
        return false;

    const int32_t* keyTimes = static_cast<const int32_t*>(times);
    // Stays in place when the time is past every key, which yields the last value.
    int32_t segment = count - 1;
    for (int32_t k = 1; k < count; ++k)
    {
        // Takes the first key at or after the time, so with keys 0, 100, 200 a time of 100 picks
        // segment 0 and ends exactly on key 1. Times before the first key also pick segment 0,
        // where the negative parameter holds the first value.
        if (*time <= keyTimes[k])
        {
            segment = k - 1;
            break;
        }
    }
    return EvaluateAnimationSegment(time, segment, count, keyTimes, static_cast<const float*>(values),
                                    static_cast<const float*>(c1), static_cast<const float*>(c2), value);
}

// The component selects a vector axis, a color channel or an array index and is ignored for plain
// numbers. Out-of-range components change nothing.
void CAnimationTrackContext::ApplyTrackValue(CElement* target, int32_t attribute, int32_t component,
                                             float value)
{
    if (!target)
        return;
    switch (target->GetAttributeType(attribute, 1))
    {
    case VT_INT32:
    {
        const INT32 number = TruncateTrackValue32(value);
        target->SetLong(attribute, &number);
        return;
    }
    case VT_UINT32:
    {
        // Goes through 64 bits and keeps the low 32, so -1 becomes 4294967295 rather than clamping
        // to 0.
        const UINT32 number = UINT32(uint64_t(TruncateTrackValue(value)));
        target->SetULong(attribute, &number);
        return;
    }
    case VT_FLOAT:
        target->SetFloat(attribute, &value);
        return;
    case VT_VECTOR:
    {
        float vector[4];
        if (component < 0 || component > 2 || !target->GetVector4(attribute, vector, 1, nullptr))
            return;
        // An unchanged component skips the setter; the color case below does the same.
        if (vector[component] == value)
            return;
        vector[component] = value;
        target->SetVector4(attribute, vector);
        return;
    }
    case VT_COLOR:
    {
        uint32_t packed = 0;
        if (component < 0 || component > 3 || !target->GetLong(attribute, &packed, 1, nullptr))
            return;
        // Channel 0 is the lowest byte. Writing 255 to channel 1 of 0x11223344 gives 0x1122FF44,
        // and values above 255 keep only their low 8 bits.
        const int shift = component * 8;
        const uint32_t channel = uint32_t(TruncateTrackValue(value)) & 0xFFu;
        if (((packed >> shift) & 0xFFu) == channel)
            return;
        const UINT32 color = (packed & ~(0xFFu << shift)) | channel << shift;
        target->SetColor(attribute, &color);
        return;
    }
    case VT_UINT8_ARRAY:
        if (UINT8* element = OwnArrayElement<UINT8>(target, attribute, component);
            element && float(*element) != value)
        {
            *element = UINT8(TruncateTrackValue(value));
            // The element was written in place, bypassing the setters, so the change has to be
            // announced here.
            target->NotifyAttributeChanged(attribute, 1);
        }
        return;
    case VT_FLOAT_ARRAY:
        if (FLOAT* element = OwnArrayElement<FLOAT>(target, attribute, component);
            element && *element != value)
        {
            *element = value;
            target->NotifyAttributeChanged(attribute, 1);
        }
        return;
    default:
        return; // no defined meaning for the other types
    }
}

// Only x, y and z count; an element without the vector reports false.
bool HasNonZeroVelocity(const CElement* element, const uint32_t* attributeIndex)
{
    float velocity[4];
    if (!element || !attributeIndex || !element->GetVector4(int32_t(*attributeIndex), velocity, 1, nullptr))
        return false;
    return velocity[0] != 0.0f || velocity[1] != 0.0f || velocity[2] != 0.0f;
}

bool ApplyVelocity(CElement* element, const uint32_t* attributeIndex, int32_t elapsed)
{
    if (!element || !attributeIndex)
        return false;
    // Elapsed time is scaled by a thousandth, so 500 gives 0.5. A rotation velocity of 90 then
    // adds about 0.785 radians.
    float factor = float(elapsed * 0.001);
    int32_t moved = 0;
    if (*attributeIndex == kTrackPositionVelocity)
        moved = kTrackPosition;
    else if (*attributeIndex == kTrackRotationVelocity)
    {
        moved = kTrackRotation;
        factor *= kTrackDegreesToRadians;
    }
    else
        return false;

    float velocity[4];
    float target[4];
    if (!element->GetVector4(int32_t(*attributeIndex), velocity, 1, nullptr) ||
        !element->GetVector4(moved, target, 1, nullptr))
        return false;
    for (int c = 0; c < 3; ++c)
        target[c] += velocity[c] * factor;
    // The fourth component goes back as it was read.
    element->SetVector4(moved, target);
    return true;
}

namespace
{
constexpr uint32_t kTrackVelocityClassKeys[] = {
    NClassName::k_camera, NClassName::k_light, NClassName::k_model,
    NClassName::k_text,   NClassName::k_group, NClassName::k_component,
};
constexpr uint32_t kTrackVelocityIndices[] = {kTrackPositionVelocity, kTrackRotationVelocity};
} // namespace

// Registers the listener once per class and attribute pair, 12 times in total. The loops bind
// references to the constant tables, so the pointers handed to the hub stay valid for the whole
// run.
void RegisterVelocityTriggers(CElementHub* hub, CElementAttributeTrigger* listener)
{
    if (!hub || !listener)
        return;
    for (const uint32_t index : kTrackVelocityIndices)
    {
        for (const uint32_t classKey : kTrackVelocityClassKeys)
            hub->RegisterTrigger(&classKey, &index, listener);
    }
}

// Walks the same tables as the registration, so a class or index added there is removed here too.
// Pass the same hub and listener.
void UnregisterVelocityTriggers(CElementHub* hub, CElementAttributeTrigger* listener)
{
    if (!hub || !listener)
        return;
    for (const uint32_t index : kTrackVelocityIndices)
    {
        for (const uint32_t classKey : kTrackVelocityClassKeys)
            hub->RemoveAttributeListener(&classKey, &index, listener);
    }
}
} // namespace Vireo
