/*
 * Takes the frame time from the clock, handing it 1/60.
 */
#include "Game/World/FrameTime.h"

#include "Base/Clock.h"

float GetStateFrameTime()
{
    return Base::StepFrameTime(1.0f / 60.0f);
}
