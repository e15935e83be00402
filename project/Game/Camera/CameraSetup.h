#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

// One camera of the camera settings file: what the eye hangs on, what it
// looks at, and the parts that move it. Angles are radians once read.
struct SCameraSetup
{
    int32_t cameraId = 0;
    std::string focusName;
    int32_t focusId = 0;
    CVector3f focusOffset;
    int32_t focusSmoothingType = 0;
    float focusSmoothingRate = 10.0f;
    bool focusSmoothingFlag = false;
    CVector3f focusLagLimit{-1.0f, -1.0f, -1.0f};
    std::string attachName;
    int32_t attachId = 0;
    CVector3f attachOffset;
    int32_t attachSmoothingType = 0;
    float attachSmoothingRate = 10.0f;
    bool attachSmoothingFlag = false;
    CVector3f attachLagLimit{-1.0f, -1.0f, -1.0f};
    int32_t startOrientation = 1;
    int32_t collisionType = 0;
    float fov;
    // Minimum, maximum; each pair is off unless maximum > minimum.
    float distanceLimit[2] = {0.0f, -1.0f};
    float yawLimits[2];
    float pitchLimits[2];
    int32_t crosshairMode = 2;
    bool disabled = false;
    bool extraFlag = false;
    float inputScale = 1.0f;
    int32_t movementMode = 0;
    // 0 the attach target's up axis, 1 the terrain normal, 2 world up.
    int32_t upMode = 0;
    float returnDuration = 0.0f;
    float returnDelay = 0.0f;
    bool autoReturn = false;
    std::vector<int32_t> positionFilterTypes;
    std::vector<int32_t> offsetFilterTypes;
    int32_t inputType = 1;
    int32_t movementType = 1;
    int32_t crosshairMovementType = 1;
    float extraFloat = 50.0f;
    float extraPairs[3][2];
    float dynamicCrosshairMax[2] = {0.15f, 0.3f};
    float dynamicCrosshairMin[2] = {-0.15f, 0.05f};
    float staticCrosshairPosition[2] = {0.0f, 0.0f};
    float staticCrosshairScale[2] = {1.0f, 1.0f};
    CVector3f pitchFilterEyeShift;
    CVector3f pitchFilterFocusShift;
    bool pitchFilterBelow = true;
    float pitchFilterThreshold;
    float dollySpeedRange[2] = {10.0f, 50.0f};
    float dollySpring[2] = {10.0f, 10.0f};
    float dollyFov;
    float extraFloat2 = 10.0f;
    float speedFilterSpring[2] = {10.0f, 10.0f};
    float speedFilterSpeedRange[2] = {10.0f, 50.0f};
    CVector3f speedFilterFocusShift;
    CVector3f speedFilterEyeShift;
    int32_t extraInteger = 0;

    SCameraSetup();
    // Overlays the values the child holds; the rest keep their defaults.
    void Read(const CPropertyContainer& child);
    // A set-up names a target by id or, for ids <= 0, by object name.
    bool HasFocusTarget() const { return focusId != 0 || !focusName.empty(); }
    bool HasAttachTarget() const { return attachId != 0 || !attachName.empty(); }
};

struct SCameraTransitionPair
{
    int32_t fromId = -1;
    int32_t toId = -1;
    bool flag = false;
};

// How the view passes from one camera to the next.
struct SCameraTransition
{
    enum EType : int32_t
    {
        E_CUT = 0,
        E_FADE = 1,
        E_LINEAR = 2,
        E_DECELERATE = 3,
        E_ACCELERATE = 4,
    };

    int32_t fromId = -1;
    int32_t toId = -1;
    bool armed = true;
    bool keepOldCameraRunning = true;
    int32_t type = E_LINEAR;
    float duration = 0.5f;
    // The blend factor, or the seconds of a fade.
    float progress = 0.0f;
    int32_t fadePhase = 4;
    int32_t fovMode = 1;
    float fovDuration = 0.5f;
    float fovProgress = 0.0f;
    // Degrees; a larger change of heading cuts.
    float maximumTurn = 360.0f;
    float startDelay = 0.0f;
    float delayAccumulator = 0.0f;
    std::vector<SCameraTransitionPair> pairs;

    void Read(const CPropertyContainer& child);
    bool Matches(int32_t from, int32_t to) const;
    // The defaults, armed, with no pairs.
    void Reset();
    // 0 fade out starts, 1 old view, 2 fade in starts, 3 new view, 4 done:
    // black is held for one second between the two halves.
    int32_t FadePhase(float dt);
    // The blend factor after this step.
    float AdvancePosition(float distance, float dt);
    float AdvanceFov(float difference, float dt);

private:
    // True while the start delay still holds the blend.
    bool HoldForDelay(float progressValue, float dt);
};
