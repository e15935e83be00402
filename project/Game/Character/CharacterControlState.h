#pragma once
#include "Base/Vector.h"

#include <array>

// What a game character's controller keeps for it between frames. The
// player's and the animals' controllers write it; the character's states
// and motion read it.
struct SCharacterControlState
{
    // Set while the character turns to its target; cleared when it gets there.
    bool turning = false;
    // Scales the forward part of the re-expressed root velocity (motion mode 6).
    float forwardScale = 1.0f;

    // Move input (x right, y back), its magnitude (0..1) and heading
    // (atan2(x, y), pi for none), and last frame's.
    CVector2f moveInput;
    float moveMagnitude = 0.0f;
    float moveHeading = 0.0f;
    CVector2f previousMoveInput;
    float previousMoveMagnitude = 0.0f;
    float previousMoveHeading = 0.0f;
    // On the ground plane (x, z as x, y).
    CVector2f velocity;
    float turnAmount = 0.0f;
    float walkSpeed = 0.0f;
    float runSpeed = 0.0f;
    // Postures the animal AI asks for.
    bool stott = false;
    bool trot = false;
    bool charge = false;
    bool flying = false;
    // A land bird's walking speed wobble.
    float wobblePrevious = 0.0f;
    float wobbleNext = 0.0f;
    float wobblePeriod = 0.0f;
    float wobbleElapsed = 0.0f;
    // Wound animation weights by wound kind 0..4.
    std::array<float, 5> woundWeights{};
    // A floating body's swell and the shore it drifts to.
    float driftTime = 0.0f;
    float targetDriftSpeed = 0.0f;
    float driftStrength = 0.0f;
    CVector3f shoreTarget{0.0f, 0.0f, 0.0f};
};
