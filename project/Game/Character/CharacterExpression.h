#pragma once
#include <cstdint>
#include <string>

// One expression a character may give off: kind 2 plays a sound id.
struct SCharacterExpressionRecord
{
    int32_t kind = 0;
    int32_t second = 0;
    int32_t soundId = 0;
    std::string text;
    int32_t trailing = -1;
    bool flag = false;
};

// A character's own expression throttle: after one plays, the next waits at
// least the minimum pause plus a random part of the spread. Playing the
// sound itself comes with the sound side.
class CCharacterExpression
{
public:
    CCharacterExpression(float minimumPause, float pauseSpread)
        : m_minimumPause(minimumPause), m_pauseSpread(pauseSpread)
    {
    }
    virtual ~CCharacterExpression() = default;

    // Plays only once the pause has run out.
    bool TryPlay(const SCharacterExpressionRecord& expression);
    // Plays regardless and starts the pause.
    void Play(const SCharacterExpressionRecord& expression);
    void Update(float dt);

    float GetPauseTimer() const { return m_pauseTimer; }
    // What played last and how often anything did.
    const SCharacterExpressionRecord& GetLastPlayed() const { return m_lastPlayed; }
    uint32_t GetPlayCount() const { return m_playCount; }

private:
    float m_minimumPause;
    float m_pauseSpread;
    float m_pauseTimer = 0.0f;
    SCharacterExpressionRecord m_lastPlayed;
    uint32_t m_playCount = 0;
};
