/*
 * Plays one subsound of a stream through a queue of small OpenAL buffers. Service waits for the
 * stream to open, picks the subsound and moves encoded bytes into the decoder. From there decoded
 * frames take one of two ways: Feed queues them on a source, or Skip throws them away to keep time
 * for a copy without one. Detach leads from the first way to the second. Both add to the same
 * count of played frames, from which the position is worked out. A failure is final, even across
 * Restart.
 */
#include "platform/Sound/SoundStreamPlayer.h"

#include "platform/Sound/SoundOutput.h"
#include "platform/Sound/SoundResult.h"
#include "platform/Sound/SoundSystem.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

namespace NPlatform
{
namespace
{
// A source holds about a third of a second ahead at 48 kHz.
constexpr uint32_t kBufferFrames = 2048;
constexpr size_t kQueuedBuffers = 8;
// Encoded bytes taken from the stream ahead of the decoder: what its buffer
// held since the last update, even when the updates come seconds apart (a
// headless run).
constexpr uint32_t kAheadBytes = 1024 * 1024;
} // namespace

CSoundStreamPlayer::CSoundStreamPlayer(COpenALOutput& output, CSoundStream& stream, bool owned,
                                       int32_t subsound)
    : m_output(output), m_stream(stream), m_owned(owned), m_subsound(subsound)
{
}

CSoundStreamPlayer::~CSoundStreamPlayer()
{
    DeleteBuffers();
    if (m_owned)
        m_stream.Release();
}

// Queued buffers join the free list so that one call deletes them all. OpenAL refuses to delete
// buffers still queued on a source, so Detach has to come first. With the output closed the names
// are just forgotten.
void CSoundStreamPlayer::DeleteBuffers()
{
    if (m_free.empty() && m_queue.empty())
        return;
    m_output.MakeCurrent();
    for (const SQueued& queued : m_queue)
        m_free.push_back(queued.buffer);
    m_queue.clear();
    if (m_output.IsOpen())
        alDeleteBuffers(ALsizei(m_free.size()), m_free.data());
    m_free.clear();
}

void CSoundStreamPlayer::Fail(const std::string& reason)
{
    m_status = EStatus::Failed;
    m_starving = false;
    m_error = reason;
}

CSoundStreamPlayer::EStatus CSoundStreamPlayer::Service()
{
    if (m_status == EStatus::Failed)
        return m_status;
    // The subsound is chosen once. While the stream is opening or not ready, the status stays as
    // it is and the next call asks again.
    if (!m_selected)
    {
        const ESoundOpenState open = m_stream.GetOpenState();
        if (open == ESoundOpenState::Error)
        {
            Fail(std::string("the stream did not open: ") + SoundResultText(m_stream.GetOpenResult()));
            return m_status;
        }
        if (open == ESoundOpenState::Opening)
            return m_status;
        SSoundSubSoundInfo info;
        const int32_t result = m_stream.GetSubSound(m_subsound, info);
        if (result == kSoundNotReady)
            return m_status;
        if (result != kSoundOk)
        {
            Fail("the stream has no subsound " + std::to_string(m_subsound));
            return m_status;
        }
        m_decoder = std::make_unique<CSoundStreamDecoder>(info.encodedBytes);
        m_selected = true;
        m_status = EStatus::Ready;
    }
    else if (m_stream.GetOpenState() == ESoundOpenState::Error)
    {
        Fail(std::string("the stream failed: ") + SoundResultText(m_stream.GetOpenResult()));
        return m_status;
    }
    uint8_t chunk[8192];
    while (m_decoder->WantsBytes(kAheadBytes))
    {
        const uint32_t got = m_stream.ReadBuffered(chunk, sizeof chunk);
        if (got == 0)
            break;
        m_decoder->Append(chunk, got);
    }
    // Decoding zero frames makes the decoder try its header, so format errors and the channel
    // count show up before a source needs them.
    uint32_t none = 0;
    std::string reason;
    if (m_decoder->Decode(nullptr, 0, none, reason) != kSoundOk)
        Fail("the subsound does not decode: " + reason);
    // Starving ends as soon as there is something to play, also while paused.
    if (m_starving && m_decoder->IsOpen() && (m_decoder->GetPendingBytes() > 0 || m_decoder->HasAllBytes()))
        m_starving = false;
    return m_status;
}

void CSoundStreamPlayer::Refill(uint32_t source)
{
    if (Service() != EStatus::Ready)
        return;
    Feed(source);
    if (m_queue.empty())
        return;
    m_output.MakeCurrent();
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // A source that ran out of buffers stops by itself and does not resume when new ones are
    // queued. Sources that are paused or were not started yet are left as they are.
    if (state == AL_STOPPED)
        alSourcePlay(source);
}

// Buffers still queued are not touched, and their frames would later be added to the zeroed count.
// Detach therefore belongs before this call.
void CSoundStreamPlayer::Restart()
{
    m_playedFrames = 0;
    m_skipCarry = 0.0;
    m_starving = false;
    m_begun = false;
    if (!m_selected || m_status == EStatus::Failed)
        return;
    m_stream.Rewind();
    // A decoder cannot go back, since it may have dropped the bytes behind it, so a fresh one of
    // the same size takes over.
    m_decoder = std::make_unique<CSoundStreamDecoder>(m_decoder->GetTotalBytes());
}

uint32_t CSoundStreamPlayer::DecodeInto(uint32_t frames)
{
    if (m_status != EStatus::Ready || !m_decoder)
        return 0;
    const int32_t channels = std::max(m_decoder->GetChannels(), 1);
    // The decoder may open its file only during the call below, and until then it reports 0
    // channels. Room for two is therefore kept: 2048 frames need 4096 samples.
    m_scratch.resize(size_t(frames) * size_t(std::max(channels, 2)));
    uint32_t written = 0;
    std::string reason;
    if (m_decoder->Decode(m_scratch.data(), frames, written, reason) != kSoundOk)
    {
        Fail("the subsound does not decode: " + reason);
        return 0;
    }
    return written;
}

void CSoundStreamPlayer::Feed(uint32_t source)
{
    if (m_status != EStatus::Ready)
        return;
    m_output.MakeCurrent();
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // OpenAL hands buffers back in the order they were queued, so the front of the queue describes
    // the one just taken off.
    for (; processed > 0 && !m_queue.empty(); --processed)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        m_playedFrames += m_queue.front().frames;
        m_queue.pop_front();
        m_free.push_back(buffer);
    }
    while (m_queue.size() < kQueuedBuffers)
    {
        const uint32_t frames = DecodeInto(kBufferFrames);
        if (frames == 0)
            break;
        ALuint buffer = 0;
        if (!m_free.empty())
        {
            buffer = m_free.back();
            m_free.pop_back();
        }
        else
            alGenBuffers(1, &buffer);
        const int32_t channels = m_decoder->GetChannels();
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, m_scratch.data(),
                     ALsizei(frames * uint32_t(channels) * sizeof(int16_t)), m_decoder->GetRate());
        alSourceQueueBuffers(source, 1, &buffer);
        m_queue.push_back({buffer, frames});
        m_begun = true;
    }
    // An empty queue counts as starving only after playback has begun and while more sound is due,
    // not before the first buffer or after the end.
    m_starving = m_begun && m_status == EStatus::Ready && m_queue.empty() && !m_decoder->IsFinished();
}

void CSoundStreamPlayer::Detach(uint32_t source)
{
    if (m_queue.empty())
        return;
    m_output.MakeCurrent();
    alSourceStop(source);
    // Stopping marks all queued buffers as processed, so each can be taken off. Their frames count
    // as played in full, because the decoder is already past them and Skip goes on from there.
    for (const SQueued& queued : m_queue)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        m_playedFrames += queued.frames;
        m_free.push_back(buffer);
    }
    m_queue.clear();
}

void CSoundStreamPlayer::Skip(double seconds)
{
    if (m_status != EStatus::Ready || !m_decoder->IsOpen())
    {
        // The decoder also closes its file at the end of the sound, so a closed file alone does
        // not mean starving.
        m_starving = m_begun && m_status == EStatus::Ready && !IsFinished();
        return;
    }
    // The fraction of a frame is kept for the next call: 0.016 s at 44100 Hz is 705.6 frames, so
    // 705 are skipped now and 706 the next time. Negative times count as zero.
    m_skipCarry += std::max(seconds, 0.0) * m_decoder->GetRate();
    auto frames = uint64_t(m_skipCarry);
    m_skipCarry -= double(frames);
    bool starved = false;
    while (frames > 0)
    {
        const uint32_t got = DecodeInto(uint32_t(std::min<uint64_t>(frames, kBufferFrames)));
        // Frames that could not be decoded are not made up later, so the clock stands still while
        // the stream starves.
        if (got == 0)
        {
            starved = true;
            break;
        }
        m_playedFrames += got;
        frames -= got;
        m_begun = true;
    }
    m_starving = m_begun && starved && m_status == EStatus::Ready && !m_decoder->IsFinished();
}

double CSoundStreamPlayer::GetPlayedSeconds(uint32_t source) const
{
    const int32_t rate = m_decoder ? m_decoder->GetRate() : 0;
    if (rate <= 0)
        return 0.0;
    // The offset counts from the start of the source's queue, and a buffer's frames join the
    // played count only when it is taken off, so nothing is counted twice. With 4096 frames played
    // and an offset of 704, the position at 48000 Hz is 0.1 s.
    ALint offset = 0;
    if (source && !m_queue.empty())
    {
        m_output.MakeCurrent();
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    }
    return double(m_playedFrames + uint64_t(std::max(offset, 0))) / rate;
}
} // namespace NPlatform
