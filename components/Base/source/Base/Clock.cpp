/*
 * Turns a millisecond timer into smoothed frame times, frame rates and running totals. Each Update
 * measures the time since the last one and feeds two averages: a real one, and a scaled, clamped
 * one that a fixed step replaces.
 */
#include "Base/Clock.h"

#include "platform/System/Time.h"

#include <algorithm>
#include <ctime>

namespace Base
{
namespace
{
constexpr float kMinFrameTime = 0.0001f;

float RateOf(float frameTime) { return frameTime > kMinFrameTime ? 1.0f / frameTime : 1.0f / kMinFrameTime; }
} // namespace

void IClock::Update()
{
    m_previousFps = m_fps;
    m_previousFrameTime = m_frameTime;
    if (!m_started)
    {
        // The first update measures from here, so time before it is not counted.
        m_previousTimerValue = GetTimeMs();
        m_started = true;
    }
    ++m_frameCounter;
    const uint32_t now = GetTimeMs();
    // Unsigned difference: right across the timer's wrap-around.
    const uint32_t diff = now - m_previousTimerValue;
    m_lastTimerValue = now;
    m_previousTimerValue = now;

    // A window of 10 moves the average by 1/11 of the gap each frame.
    const float filter = m_smoothingWindow + 1.0f;
    m_rawFrameTime = static_cast<float>(diff) / 1000.0f;
    m_realFrameTime += (m_rawFrameTime - m_realFrameTime) / filter;
    m_realFps = RateOf(m_realFrameTime);

    m_totalTime += diff;
    if (!m_paused)
        m_gameTime = m_totalTime;

    // Set outright, without smoothing: 25 steps a second at scale 1 give 0.04 s.
    if (m_fixedStep)
    {
        m_fps = m_fixedStepRate;
        m_frameTime = m_timeScale / m_fixedStepRate;
        return;
    }
    // A long frame (a loading hitch) adds at most one clamped step to the average.
    const uint32_t clamped = std::min(diff, m_frameDeltaClamp);
    m_frameTime += (static_cast<float>(clamped) / 1000.0f * m_timeScale - m_frameTime) / filter;
    m_fps = RateOf(m_frameTime);
}

void IClock::Pause()
{
    if (m_paused)
        return;
    // The stamp is the last Update's timer value; a repeated Pause keeps the first one.
    m_pauseStamp = m_lastTimerValue;
    m_paused = true;
}

void IClock::Resume() { m_paused = false; }

uint32_t CClock::GetTimeMs() { return NPlatform::GetTimeMs(); }

void CClock::GetLocalDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    year = local.tm_year;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
}
} // namespace Base
