/*
 * Runs the motion record's repeating tick countdown and draws its random timer.
 */
#include "Game/Character/CharacterMotion.h"

#include "platform/System/Random.h"

void SCharacterMotion::UpdateTick(float dt)
{
    tickTimeLeft -= dt;
    tick = tickTimeLeft < 0.0f;
    if (tick)
        tickTimeLeft = tickPeriod;
}

void SCharacterMotion::DrawRandomTimer()
{
    const float r = static_cast<float>(NPlatform::Rand());
    // A draw of 0 gives 8 and 32767 gives 24.
    randomTimer = ((r / 16383.5f - 1.0f) + 2.0f) * 8.0f;
}
