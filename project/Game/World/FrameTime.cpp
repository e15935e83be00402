#include "Game/World/FrameTime.h"

#include "Base/Clock.h"

namespace
{
constexpr float kStatePausedFrameTime = 0.000001f;
}

float GetStateFrameTime()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (!clock)
        return 1.0f / 60.0f;
    return clock->IsPaused() ? kStatePausedFrameTime : clock->GetFrameTime();
}
