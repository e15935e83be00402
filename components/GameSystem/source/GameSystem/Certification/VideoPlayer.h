#pragma once
#include <cstddef>
#include <cstdint>

// Plays a movie held in memory; the post effects draw it while it plays.
class IVideoPlayer
{
public:
    virtual ~IVideoPlayer() = default;
    // Takes the movie (the data stays the caller's until the player stops);
    // false when the player cannot play it.
    virtual bool Open(const uint8_t* data, size_t size) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
};

// A player without picture or sound: a movie of our own headless format
// ("TMOV", then its length in milliseconds as a little-endian 32-bit word)
// plays for its length on the process's millisecond timer.
class CHeadlessVideoPlayer final : public IVideoPlayer
{
public:
    static constexpr size_t kHeaderSize = 8;

    bool Open(const uint8_t* data, size_t size) override;
    void Stop() override { m_playing = false; }
    bool IsPlaying() const override;

    uint32_t GetDurationMs() const { return m_durationMs; }

private:
    uint32_t m_startMs = 0;
    uint32_t m_durationMs = 0;
    bool m_playing = false;
};
