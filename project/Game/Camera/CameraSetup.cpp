/*
 * Fills camera set-ups and camera transitions from property containers, and steps a transition
 * from the old view to the new one. Reading lays the stored values over the defaults, with a
 * set-up's angles turned from degrees into radians. The stepping methods keep their state in the
 * transition itself: FadePhase counts progress in seconds, while AdvancePosition runs the same
 * member from 0 to 1, so one run must stay with one of the two. Progress has to be back at 0
 * before another run, which Reset does while also dropping everything that was read.
 */
#include "Game/Camera/CameraSetup.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr float kDegrees = kPiF / 180.0f;

// The settings file stores these as hashed keys; their texts are not kept.
namespace NSetupKey
{
constexpr uint32_t kCameraId = 0xc7a62efe;
constexpr uint32_t kFocusName = 0x72f0eb45;
constexpr uint32_t kFocusId = 0x3e727c53;
constexpr uint32_t kFocusOffset = 0x15ed1fea;
constexpr uint32_t kFocusSmoothingType = 0x308000fd;
constexpr uint32_t kFocusSmoothingRate = 0xb31052f6;
constexpr uint32_t kFocusSmoothingFlag = 0x4947faa0;
constexpr uint32_t kFocusLagLimit = 0x6b037c65;
constexpr uint32_t kAttachName = 0x590a2878;
constexpr uint32_t kAttachId = 0x0a4c2bdc;
constexpr uint32_t kAttachOffset = 0x80cf2614;
constexpr uint32_t kAttachSmoothingType = 0x50692f83;
constexpr uint32_t kAttachSmoothingRate = 0x8e260e93;
constexpr uint32_t kAttachSmoothingFlag = 0x474446e8;
constexpr uint32_t kAttachLagLimit = 0x51742451;
constexpr uint32_t kStartOrientation = 0xa0a4ff07;
constexpr uint32_t kCollisionType = 0x294585fd;
constexpr uint32_t kFov = 0x4995a552;
constexpr uint32_t kYawLimits = 0x82bbc61c;
constexpr uint32_t kPitchLimits = 0x8fc27e6c;
constexpr uint32_t kCrosshairMode = 0xac8f3c89;
constexpr uint32_t kDisabled = 0x578ccc44;
constexpr uint32_t kExtraFlag = 0xe57bf9c2;
constexpr uint32_t kInputScale = 0x24868714;
constexpr uint32_t kMovementMode = 0x6f2be972;
constexpr uint32_t kUpMode = 0x31a9d4bb;
constexpr uint32_t kReturnDuration = 0xc4afb170;
constexpr uint32_t kReturnDelay = 0xc26c0ec2;
constexpr uint32_t kAutoReturn = 0xd72b460e;
constexpr uint32_t kMovementType = 0xf2166f3a;
constexpr uint32_t kCrosshairMovementType = 0x9804820f;
constexpr uint32_t kExtraFloat = 0xfdfd7688;
constexpr uint32_t kExtraPairs[3] = {0x91d99fa5, 0xc50b11d7, 0xe0d6e82a};
constexpr uint32_t kDynamicCrosshairMax = 0x2b5d4903;
constexpr uint32_t kDynamicCrosshairMin = 0xc7a605bf;
constexpr uint32_t kStaticCrosshairPosition = 0xee146062;
constexpr uint32_t kStaticCrosshairScale = 0xf2df536d;
constexpr uint32_t kPitchFilterEyeShift = 0xa3479047;
constexpr uint32_t kPitchFilterFocusShift = 0x88e5bdb6;
constexpr uint32_t kPitchFilterBelow = 0x8322ba92;
constexpr uint32_t kPitchFilterThreshold = 0x09820d57;
constexpr uint32_t kDollySpeedRange = 0xda8d05c5;
constexpr uint32_t kDollySpring = 0x32b272f4;
constexpr uint32_t kDollyFov = 0xa0d48837;
constexpr uint32_t kExtraFloat2 = 0xd8742bbc;
constexpr uint32_t kSpeedFilterSpring = 0x8a169646;
constexpr uint32_t kSpeedFilterSpeedRange = 0x3b068b05;
constexpr uint32_t kSpeedFilterFocusShift = 0x6881cd1a;
constexpr uint32_t kSpeedFilterEyeShift = 0x5844ef82;
constexpr uint32_t kExtraInteger = 0xa0684a56;
} // namespace NSetupKey

namespace NTransitionKey
{
constexpr uint32_t kFromId = 0x2552591e;
constexpr uint32_t kToId = 0x122090c8;
constexpr uint32_t kKeepOld = 0x0fb15953;
constexpr uint32_t kType = 0xc21dce93;
constexpr uint32_t kDuration = 0xe380ec1d;
constexpr uint32_t kFovMode = 0x77fd4815;
constexpr uint32_t kFovDuration = 0xaa773667;
constexpr uint32_t kMaximumTurn = 0x27fa2873;
constexpr uint32_t kStartDelay = 0x2d94e355;
} // namespace NTransitionKey

// A missing key leaves out untouched. The scale goes on the stored pair only, since the default in
// out is already in its final unit.
void ReadPair(const CPropertyContainer& child, uint32_t key, float out[2], float scale = 1.0f)
{
    CVector2f value;
    if (!child.GetVec2(key, value))
        return;
    out[0] = value.x * scale;
    out[1] = value.y * scale;
}

// Reads into a local first, so that a missing key leaves the radians in out unscaled; a stored 90
// becomes about 1.571.
void ReadDegrees(const CPropertyContainer& child, uint32_t key, float& out)
{
    float value = 0.0f;
    if (child.GetFloat(key, value))
        out = value * kDegrees;
}

// "Name_0", "Name_1", ... until a key is missing.
void ReadNumberedInts(const CPropertyContainer& child, const char* format, std::vector<int32_t>& out)
{
    // Unlike the readers above, this drops what out held, so a child without number 0 gives an
    // empty list. Numbers 0, 1 and 3 give two entries, as the gap at 2 ends the loop.
    out.clear();
    for (int index = 0;; ++index)
    {
        char name[64];
        std::snprintf(name, sizeof(name), format, index);
        int32_t value = 0;
        if (!child.GetInt(MakeKeyFromString(name), value))
            return;
        out.push_back(value);
    }
}
} // namespace

// The yaw pair runs from 180 to -180 degrees, its maximum below its minimum, which switches the
// yaw limit off until a child brings its own; pitch starts limited to 45 degrees either way.
SCameraSetup::SCameraSetup()
    : fov(50.0f * kDegrees), yawLimits{180.0f * kDegrees, -180.0f * kDegrees}, pitchLimits{-45.0f * kDegrees,
                                                                                           45.0f * kDegrees},
      extraPairs{{10.0f, 50.0f}, {25.0f, 20.0f}, {10.0f * kDegrees, 45.0f * kDegrees}},
      pitchFilterThreshold(20.0f * kDegrees), dollyFov(65.0f * kDegrees)
{
}

void SCameraSetup::Read(const CPropertyContainer& child)
{
    using namespace NSetupKey;
    // The getters' results are not checked, so a key that matches nothing goes unnoticed here and
    // the member keeps its earlier value.
    child.GetInt(kCameraId, cameraId);
    child.GetString(kFocusName, focusName);
    child.GetInt(kFocusId, focusId);
    child.GetVec3(kFocusOffset, focusOffset);
    child.GetInt(kFocusSmoothingType, focusSmoothingType);
    child.GetFloat(kFocusSmoothingRate, focusSmoothingRate);
    child.GetBool(kFocusSmoothingFlag, focusSmoothingFlag);
    child.GetVec3(kFocusLagLimit, focusLagLimit);
    child.GetString(kAttachName, attachName);
    child.GetInt(kAttachId, attachId);
    child.GetVec3(kAttachOffset, attachOffset);
    child.GetInt(kAttachSmoothingType, attachSmoothingType);
    child.GetFloat(kAttachSmoothingRate, attachSmoothingRate);
    child.GetBool(kAttachSmoothingFlag, attachSmoothingFlag);
    child.GetVec3(kAttachLagLimit, attachLagLimit);
    child.GetInt(kStartOrientation, startOrientation);
    child.GetInt(kCollisionType, collisionType);
    ReadDegrees(child, kFov, fov);
    ReadPair(child, MakeKeyFromString("DistanceLimit"), distanceLimit);
    ReadPair(child, kYawLimits, yawLimits, kDegrees);
    ReadPair(child, kPitchLimits, pitchLimits, kDegrees);
    child.GetInt(kCrosshairMode, crosshairMode);
    child.GetBool(kDisabled, disabled);
    child.GetBool(kExtraFlag, extraFlag);
    // Read for its key only: the input scale is always 1.
    child.GetFloat(kInputScale, inputScale);
    inputScale = 1.0f;
    child.GetInt(kMovementMode, movementMode);
    child.GetInt(kUpMode, upMode);
    child.GetFloat(kReturnDuration, returnDuration);
    child.GetFloat(kReturnDelay, returnDelay);
    child.GetBool(kAutoReturn, autoReturn);
    ReadNumberedInts(child, "PositionFilterType_%i", positionFilterTypes);
    ReadNumberedInts(child, "OffsetFilterType_%i", offsetFilterTypes);
    child.GetInt(MakeKeyFromString("Input"), inputType);
    child.GetInt(kMovementType, movementType);
    child.GetInt(kCrosshairMovementType, crosshairMovementType);
    child.GetFloat(kExtraFloat, extraFloat);
    ReadPair(child, kExtraPairs[0], extraPairs[0]);
    ReadPair(child, kExtraPairs[1], extraPairs[1]);
    // Only this one of the three extra pairs is stored in degrees; its default is in radians too.
    ReadPair(child, kExtraPairs[2], extraPairs[2], kDegrees);
    ReadPair(child, kDynamicCrosshairMax, dynamicCrosshairMax);
    ReadPair(child, kDynamicCrosshairMin, dynamicCrosshairMin);
    ReadPair(child, kStaticCrosshairPosition, staticCrosshairPosition);
    ReadPair(child, kStaticCrosshairScale, staticCrosshairScale);
    child.GetVec3(kPitchFilterEyeShift, pitchFilterEyeShift);
    child.GetVec3(kPitchFilterFocusShift, pitchFilterFocusShift);
    child.GetBool(kPitchFilterBelow, pitchFilterBelow);
    ReadDegrees(child, kPitchFilterThreshold, pitchFilterThreshold);
    ReadPair(child, kDollySpeedRange, dollySpeedRange);
    ReadPair(child, kDollySpring, dollySpring);
    ReadDegrees(child, kDollyFov, dollyFov);
    child.GetFloat(kExtraFloat2, extraFloat2);
    ReadPair(child, kSpeedFilterSpring, speedFilterSpring);
    ReadPair(child, kSpeedFilterSpeedRange, speedFilterSpeedRange);
    child.GetVec3(kSpeedFilterFocusShift, speedFilterFocusShift);
    child.GetVec3(kSpeedFilterEyeShift, speedFilterEyeShift);
    child.GetInt(kExtraInteger, extraInteger);
}

void SCameraTransition::Read(const CPropertyContainer& child)
{
    using namespace NTransitionKey;
    // Reading arms the transition but leaves progress, fovProgress and fadePhase alone, so it does
    // not rewind a run under way.
    armed = true;
    const uint32_t mappingKey = MakeKeyFromString("Mapping");
    if (child.GetEntryKind(mappingKey) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& mapping = child.GetChild(mappingKey);
        for (auto at = mapping.FirstChild(); at != mapping.End(); at = mapping.NextChild(at))
        {
            const CPropertyContainer& entry = mapping.ChildAt(at);
            // A new pair for each entry, so that an id missing from one entry is -1 and not the
            // previous entry's.
            SCameraTransitionPair pair;
            entry.GetInt(kFromId, pair.fromId);
            entry.GetInt(kToId, pair.toId);
            entry.GetBool(kKeepOld, pair.flag);
            // Pairs are appended to those already held; Reset is what empties the list.
            pairs.push_back(pair);
        }
    }
    child.GetInt(kFromId, fromId);
    child.GetInt(kToId, toId);
    child.GetBool(kKeepOld, keepOldCameraRunning);
    child.GetInt(kType, type);
    child.GetFloat(kDuration, duration);
    child.GetInt(kFovMode, fovMode);
    child.GetFloat(kFovDuration, fovDuration);
    child.GetFloat(kMaximumTurn, maximumTurn);
    child.GetFloat(kStartDelay, startDelay);
}

// Searches the pairs only, not the transition's own fromId and toId. Both ids must be equal: -1 is
// no wildcard.
bool SCameraTransition::Matches(int32_t from, int32_t to) const
{
    for (const SCameraTransitionPair& pair : pairs)
        if (pair.fromId == from && pair.toId == to)
            return true;
    return false;
}

void SCameraTransition::Reset() { *this = SCameraTransition(); }

// The run lasts duration + 1 seconds. With a duration of 2 and steps of 0.1 the first call gives
// 0, the next ones 1 until progress passes 2; that call gives 2, later ones 3, and from 3 seconds
// on 4.
int32_t SCameraTransition::FadePhase(float dt)
{
    const float half = duration * 0.5f;
    // Exactly 0 marks the first call, so phase 0 is given once as long as dt is above 0.
    if (progress == 0.0f)
        fadePhase = 0;
    else if (progress <= half + 1.0f)
        fadePhase = 1;
    progress += dt;
    // Phase 2 lasts one call: on the next one neither branch above touches fadePhase, so the 2
    // becomes 3 here.
    if (progress > half + 1.0f)
        fadePhase = fadePhase == 1 ? 2 : 3;
    // Progress is pinned to the end, so further calls keep giving 4.
    if (progress >= duration + 1.0f)
    {
        fadePhase = 4;
        progress = duration + 1.0f;
    }
    return fadePhase;
}

// Holds only a blend still at 0. A delay of 0.25 with steps of 0.1 gives true at 0.1 and 0.2, then
// false at 0.3.
bool SCameraTransition::HoldForDelay(float progressValue, float dt)
{
    if (!(startDelay > 0.0f) || progressValue != 0.0f)
        return false;
    delayAccumulator += dt;
    if (delayAccumulator < startDelay)
        return true;
    // Cleared so that a later run waits its whole delay again; the time beyond the delay is not
    // passed on to the blend.
    delayAccumulator = 0.0f;
    return false;
}

// Progress is a share of the way, while step is a length; the division by distance at the end
// turns one into the other.
float SCameraTransition::AdvancePosition(float distance, float dt)
{
    if (progress >= 1.0f || !armed)
        return 1.0f;
    if (duration == 0.0f)
        return ClampF(progress, 0.0f, 1.0f);
    // Tested before the type, so a type that finishes at once still waits out the start delay.
    if (HoldForDelay(progress, dt))
        return 0.0f;
    float step = 0.0f;
    switch (type)
    {
    case E_LINEAR:
        // The distance cancels out below: a duration of 0.5 and a dt of 0.1 add 0.2 per call,
        // however long the way is.
        step = dt * distance / duration;
        break;
    case E_DECELERATE:
        // The step shrinks with the way left, so the floor of dt, one unit per second, is what
        // brings the blend home. With distance 10, duration 0.5 and dt 0.1, progress 0.5 gives a
        // step of 1, but 0.99 gives 0.02, raised to 0.1.
        step = std::max(dt * (1.0f - progress) * distance / duration, dt);
        break;
    case E_ACCELERATE:
        // At progress 0 the product is 0, so the floor starts the movement: over a distance of 10
        // a dt of 0.1 brings progress to 0.01.
        step = std::max(dt * progress * distance / duration, dt);
        break;
    default:
        // Cuts, fades and unknown types finish in a single call.
        progress = 1.0f;
        return 1.0f;
    }
    // Without a distance there is nothing to blend, and finishing here avoids a division by 0.
    progress = distance == 0.0f ? 1.0f : progress + step / distance;
    progress = ClampF(progress, 0.0f, 1.0f);
    return progress;
}

// The difference only tells whether there is anything to change; its size does not alter the pace.
// At 0 the result is 1 and fovProgress stays as it was.
float SCameraTransition::AdvanceFov(float difference, float dt)
{
    if (fovProgress >= 1.0f || !armed || difference == 0.0f)
        return 1.0f;
    if (HoldForDelay(fovProgress, dt))
        return 0.0f;
    // A duration of 0 (or less) takes the new field of view at once.
    fovProgress = fovDuration > 0.0f ? MoveTowardsF(fovProgress, 1.0f, 1.0f / fovDuration, dt) : 1.0f;
    return fovProgress;
}
