#pragma once
#include <cstdint>

// A damped spring: frequency, damping ratio, then its moving state.
struct SSpringStep
{
    float frequency = 0.0f;
    float damping = 0.0f;
    float acceleration = 0.0f;
    float velocity = 0.0f;
    float position = 0.0f;

    // One step towards the target; returns the new position.
    float Step(float target, float dt);
};

// The C run-time generator scaled to [-1, 1]; advances the seed.
float SignedRandomFloat(uint32_t& seed);
