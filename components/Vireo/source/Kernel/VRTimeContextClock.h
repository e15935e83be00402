#pragma once

#include <cstdint>

namespace Vireo
{
// Maps a presentation time to the local time of one time context: shifted
// by an offset, scaled by a rate, clamped to a number of loops and wrapped
// inside the loop or played back and forth. Built on the stack for one
// calculation; it knows nothing of elements.
struct STimeClock
{
    void Init(const int32_t& loopLength, int32_t loopCount, bool pingPong);
    // The next calculation shows this local time at its input time.
    void SetLocalTime(const int32_t& time);
    void Calculate(const int32_t& time);
    const int32_t& GetLocalTime(const int32_t& time);

    int32_t m_LoopLength = 0; // 0: no looping
    int32_t m_LoopCount = 0;  // 0: no end
    bool m_PingPong = false;  // odd-numbered loops run backwards
    float m_Rate = 1.0f;
    int32_t m_Offset = 0; // while m_PendingSet, the requested local time
    bool m_PendingSet = false;
    int32_t m_LocalTime = 0;
    bool m_InRange = true; // the last calculation fell inside the playable range
};
} // namespace Vireo
