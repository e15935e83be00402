#pragma once
#include "platform/Sound/SoundStreamDecoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Plays one subsound of a stream: its bytes are decoded as they arrive and
// queued on an OpenAL source a few buffers ahead; without a source the sound
// is decoded and thrown away at the pace it would be heard.
namespace NPlatform
{
class COpenALOutput;
class CSoundStream;

class CSoundStreamPlayer
{
public:
    enum class EStatus : uint8_t
    {
        Opening, // the stream reads its table, or the subsound's first bytes
        Ready,
        Failed,
    };

    // An owned stream is released with the player.
    CSoundStreamPlayer(COpenALOutput& output, CSoundStream& stream, bool owned, int32_t subsound);
    ~CSoundStreamPlayer();
    CSoundStreamPlayer(const CSoundStreamPlayer&) = delete;
    CSoundStreamPlayer& operator=(const CSoundStreamPlayer&) = delete;

    // Selects the subsound once the stream is open and moves arrived bytes into
    // the decoder.
    EStatus Service();
    EStatus GetStatus() const { return m_status; }
    // Why it failed.
    const std::string& GetError() const { return m_error; }
    // Plays the sound again from its start.
    void Restart();

    // With a source: takes back the buffers it played and queues new ones.
    void Feed(uint32_t source);
    // Before a source goes: its queue is emptied; what it had not played is skipped.
    void Detach(uint32_t source);
    // Without a source: decodes and drops this much sound.
    void Skip(double seconds);

    double GetPlayedSeconds(uint32_t source) const;
    // Began to play, not finished, and nothing to play now. Before its first
    // bytes a stream is late, not starving.
    bool IsStarving() const { return m_starving; }
    // Takes what the stream holds and tops up the source's queue; a source
    // that ran dry plays on. For a mixer that renders between updates.
    void Refill(uint32_t source);
    // Every frame decoded and played.
    bool IsFinished() const { return m_decoder && m_decoder->IsFinished() && m_queue.empty(); }
    bool Uses(const CSoundStream* stream) const { return stream == &m_stream; }
    bool IsOwned() const { return m_owned; }

private:
    struct SQueued
    {
        uint32_t buffer;
        uint32_t frames;
    };
    uint32_t DecodeInto(uint32_t frames);
    void Fail(const std::string& reason);
    void DeleteBuffers();

    COpenALOutput& m_output;
    CSoundStream& m_stream;
    const bool m_owned;
    const int32_t m_subsound;
    EStatus m_status = EStatus::Opening;
    std::string m_error;
    bool m_selected = false;
    bool m_starving = false;
    bool m_begun = false; // something was played or skipped
    std::unique_ptr<CSoundStreamDecoder> m_decoder;
    std::vector<int16_t> m_scratch;
    std::vector<uint32_t> m_free; // buffers not on the source
    std::deque<SQueued> m_queue;  // on the source, oldest first
    uint64_t m_playedFrames = 0;
    double m_skipCarry = 0.0;
};
} // namespace NPlatform
