#pragma once
#include "Base/AppSystem.h"

#include <cstdint>

namespace Base
{
// A paused clock still moves the world a little, so that it never stands
// exactly still and no step divides by zero.
inline constexpr float kPausedFrameTime = 0.000001f;

// Frame time, frame rate and game time, advanced once per frame from a
// millisecond timer that the concrete clock provides.
class IClock
{
public:
    IClock() = default;
    virtual ~IClock() = default;
    virtual uint32_t GetTimeMs() = 0;
    // Year since 1900, month 1-12, day of month, hour, minute, second.
    virtual void GetLocalDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) = 0;

    // Once per frame, before anything reads the frame time.
    void Update();
    void Pause();
    void Resume();

    bool IsPaused() const { return m_paused; }
    float GetPreviousFps() const { return m_previousFps; }
    float GetPreviousFrameTime() const { return m_previousFrameTime; }
    float GetFps() const { return m_fps; }
    float GetFrameTime() const { return m_frameTime; }
    // What the world steps by: the frame time, kPausedFrameTime while paused.
    float GetStepFrameTime() const { return m_paused ? kPausedFrameTime : m_frameTime; }
    float GetRealFps() const { return m_realFps; }
    float GetRealFrameTime() const { return m_realFrameTime; }
    float GetRawFrameTime() const { return m_rawFrameTime; }
    float GetTimeScale() const { return m_timeScale; }
    void SetTimeScale(float scale) { m_timeScale = scale; }
    float GetSmoothingWindow() const { return m_smoothingWindow; }
    void SetSmoothingWindow(float window) { m_smoothingWindow = window; }
    float GetFixedStepRate() const { return m_fixedStepRate; }
    void SetFixedStepRate(float rate) { m_fixedStepRate = rate; }
    bool IsFixedStep() const { return m_fixedStep; }
    void SetFixedStep(bool fixedStep) { m_fixedStep = fixedStep; }
    uint32_t GetFrameDeltaClamp() const { return m_frameDeltaClamp; }
    void SetFrameDeltaClamp(uint32_t milliseconds) { m_frameDeltaClamp = milliseconds; }
    uint32_t GetTotalTime() const { return m_totalTime; }
    uint32_t GetLastTimerValue() const { return m_lastTimerValue; }
    uint32_t GetPauseStamp() const { return m_pauseStamp; }
    uint32_t GetGameTime() const { return m_gameTime; }
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    // Kept for the localised text; the clock itself does not use it.
    uint32_t GetLanguageValue() const { return m_languageValue; }
    void SetLanguageValue(uint32_t value) { m_languageValue = value; }

private:
    bool m_paused = false;
    float m_previousFps = 60.0f;
    float m_previousFrameTime = 1.0f / 60.0f;
    float m_fps = 60.0f;
    float m_frameTime = 1.0f / 60.0f;
    float m_realFps = 60.0f;
    float m_realFrameTime = 1.0f / 60.0f;
    float m_rawFrameTime = 1.0f / 60.0f;
    float m_timeScale = 1.0f;
    float m_smoothingWindow = 10.0f;
    float m_fixedStepRate = 25.0f;
    bool m_fixedStep = false;
    uint32_t m_frameDeltaClamp = 67;
    uint32_t m_totalTime = 0;
    uint32_t m_lastTimerValue = 0;
    uint32_t m_pauseStamp = 0;
    uint32_t m_gameTime = 0;
    uint32_t m_languageValue = 0;
    uint32_t m_frameCounter = 0;
    uint32_t m_previousTimerValue = 0;
    bool m_started = false;
};

// The application system that owns the frame clock: the system's millisecond
// timer and the local date.
class CClock : public IAppSystem, public CSingle<CClock>, public IClock
{
public:
    const char* GetName() const override { return "CClock"; }
    uint32_t GetTimeMs() override;
    void GetLocalDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) override;
};

// The running clock's step; withoutClock before the clock exists (each caller
// says what its update means then).
inline float StepFrameTime(float withoutClock)
{
    const CClock* clock = CClock::GetInstance();
    return clock ? clock->GetStepFrameTime() : withoutClock;
}
} // namespace Base
