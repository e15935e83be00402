/*
 * Advances a damped spring by averaging old and new rates over the step, and turns generator draws
 * into signed floats.
 */
#include "Game/Equipment/Item/ItemMath.h"
#include "Base/Lcg.h"

#include <cmath>

float SSpringStep::Step(float target, float dt)
{
    const float k = frequency * frequency;
    const float a = (target - position) * k - 2.0f * std::sqrt(k) * damping * velocity;
    const float v = velocity + (acceleration + a) * 0.5f * dt;
    position += dt * (v + velocity) * 0.5f;
    acceleration = a;
    velocity = v;
    return position;
}

float SignedRandomFloat(uint32_t& seed)
{
    // A draw of 0 gives -1 and 32767 gives 1.
    return float(LcgDraw(seed)) / 32767.0f * 2.0f - 1.0f;
}
