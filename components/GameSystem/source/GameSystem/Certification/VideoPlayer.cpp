/*
 * Imitates playback by timing alone: Open checks the header and notes the start time, and
 * IsPlaying compares the elapsed milliseconds with the stated length.
 */
#include "GameSystem/Certification/VideoPlayer.h"

#include "platform/System/Time.h"

#include <cstring>

bool CHeadlessVideoPlayer::Open(const uint8_t* data, size_t size)
{
    m_playing = false;
    if (!data || size < kHeaderSize || std::memcmp(data, "TMOV", 4) != 0)
        return false;
    // Lowest byte first: E8 03 00 00 gives 1000 ms.
    m_durationMs =
        uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
    m_startMs = NPlatform::GetTimeMs();
    m_playing = true;
    return true;
}

bool CHeadlessVideoPlayer::IsPlaying() const
{
    // Unsigned difference: the timer may wrap while the movie plays.
    return m_playing && NPlatform::GetTimeMs() - m_startMs < m_durationMs;
}
