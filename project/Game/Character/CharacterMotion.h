#pragma once
#include "Base/Vector.h"

#include <cstdint>

// A character's movement record: what its controllers want (inputs, aim,
// lean) and what the animation states carry from one update to the next.
// Written by the character's own update only, so it takes no lock.
struct SCharacterMotion
{
    CVector3f hitPoint;
    float turnInput = 0.0f; // -1 .. 1
    float slopeInput = 0.0f;
    CVector3f aimPoint;
    float viewPitch = 0.0f;      // radians
    float inputAngle = 0.0f;     // radians, atan2 of the movement input
    float inputMagnitude = 0.0f; // 0 .. 1
    CVector2f movementInput;
    CVector2f rawInput;
    bool dashEnabled = false;
    float rotationInput = 1.0f; // -1 .. 1
    int32_t matchedPoseIndex = 0;
    float leanInput = 0.0f; // -1 .. 1
    float lean = 0.0f;      // -1 .. 1
    float fallBlend = 0.0f;
    float fallLoopTime = 0.0f; // seconds
    bool fallResume = false;
    float jumpAnimationTime = 0.0f; // seconds
    float auxiliaryWeights[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float tickTimeLeft = 0.0f; // seconds
    float tickPeriod = 0.5f;   // seconds
    bool tick = false;
    float stillTimer = 0.0f; // seconds

    // Once per character step: raises the tick flag for one step each time
    // the period runs out.
    void UpdateTick(float dt);
};
