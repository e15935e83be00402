#include "Game/Character/CharacterMotion.h"

void SCharacterMotion::UpdateTick(float dt)
{
    tickTimeLeft -= dt;
    tick = tickTimeLeft < 0.0f;
    if (tick)
        tickTimeLeft = tickPeriod;
}
