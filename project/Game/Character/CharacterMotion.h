#pragma once
#include "Base/Quaternion.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>

// A request for one of the character's bone controllers, written by the
// camera and the aiming code.
struct SBoneControllerRequest
{
    bool on = false;
    float gain = 0.0f;
    CQuaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3f translation{0.0f, 0.0f, 0.0f};
};

// A character's movement and control record: what its controllers want
// (inputs, aim, lean, the bone-controller requests) and what the animation
// states carry from one update to the next. Written by the character's own
// update and controller only, so it takes no lock. The controllers know it
// as the control state.
struct SCharacterMotion
{
    CVector3f hitPoint;
    float turnInput = 0.0f; // -1 .. 1
    float slopeInput = 0.0f;
    CVector3f aimPoint;
    // Where the shot line ends: the aim point unless a mounted weapon shoots.
    CVector3f shootPoint{0.0f, 0.0f, 0.0f};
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

    // The human character's: the world point to look at, the aim request
    // and the look-at blend it drives (0..1).
    CVector3f lookPoint{0.0f, 0.0f, 0.0f};
    bool aimRequested = false;
    float aimBlend = 0.0f;
    // "WholeBodyParent", "Spine", "AttachCameraPos".
    static constexpr size_t kBoneControllerCount = 3;
    std::array<SBoneControllerRequest, kBoneControllerCount> boneRequests{};
    // The physics proxy's velocity, refreshed every frame.
    CVector3f proxyVelocity{0.0f, 1.0f, 0.0f};
    // Cleared on death, on reset and when a hit staggers the character.
    std::array<bool, 4> actionFlags{};
    // The inventory slot to wield next, and the one wielded when the last
    // put-away ended.
    int32_t pendingItemSlot = 0;
    int32_t lastWieldedSlot = 0;
    // Walking (true) or running.
    bool walk = true;
    // Playback speed of the full-body walk or run.
    float locomotionSpeed = 1.0f;
    float locomotionPhase = 0.0f;
    bool locomotionPhaseValid = false;
    // Drawn once when a character creates its control state.
    float randomTimer = 8.0f;

    // The player's look: the view relative to the body and where input
    // drives it (radians), the camera's yaw against the body, the look mode
    // (0..7), the raw and smoothed aim inputs, and moving on without input.
    float viewYaw = 0.0f;
    float targetViewYaw = 0.0f;
    float targetViewPitch = 0.0f;
    float yawOffset = 0.0f;
    int32_t lookModeIndex = 0;
    bool freeLookActive = false;
    bool automove = false;
    CVector2f aimInput;
    CVector2f smoothedAimInput;

    // The player's controller on foot: the view's roll and its target, the
    // head as the head tracker and the feet see it, the free-look pitch and
    // head translation, the upper body's twist, the smoothed ground velocity
    // (world space), and the head bob the animation drives (flag, time)
    // and the controller shapes.
    float viewRoll = 0.0f;
    float targetViewRoll = 0.0f;
    float headYaw = 0.0f;
    float headPitch = 0.0f;
    float headRoll = 0.0f;
    float freeLookPitchOffset = 0.0f;
    CVector3f freeLookOffset{0.0f, 0.0f, 0.0f};
    CVector3f targetFreeLookOffset{0.0f, 0.0f, 0.0f};
    float spineYaw = 0.0f;
    float spinePitch = 0.0f;
    float spineRoll = 0.0f;
    CVector3f navigationVelocity{0.0f, 0.0f, 0.0f};
    bool headBob = false;
    float headBobTime = 0.0f;
    float headBobAmount = 0.0f;
    CVector3f headBobOffset{0.0f, 0.0f, 0.0f};
    CQuaternion headBobRotation{0.0f, 0.0f, 0.0f, 1.0f};

    // Once per character step: raises the tick flag for one step each time
    // the period runs out.
    void UpdateTick(float dt);
    // 8 + 16 x uniform(0, 1) from the platform's generator.
    void DrawRandomTimer();
};

// The same record under the name its controllers use.
using SCharacterControlState = SCharacterMotion;
