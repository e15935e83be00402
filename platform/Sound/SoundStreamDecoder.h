#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Decodes an encoded sound (one subsound of a sample bank) while its bytes
// are still arriving from a stream. Bytes are appended in file order; decoding
// yields what the bytes so far allow and reports starving until more come.
// PCM data decodes as it arrives and the bytes behind it are dropped; other
// encodings wait for the whole sound (their decoders read ahead and back).
namespace NPlatform
{
class CSoundStreamDecoder
{
public:
    // totalBytes: the size of the whole encoded sound.
    explicit CSoundStreamDecoder(uint32_t totalBytes);
    ~CSoundStreamDecoder();
    CSoundStreamDecoder(const CSoundStreamDecoder&) = delete;
    CSoundStreamDecoder& operator=(const CSoundStreamDecoder&) = delete;

    // Takes the next bytes of the sound; bytes past its size are ignored.
    void Append(const uint8_t* data, size_t size);
    // Bytes received but not yet decoded.
    uint32_t GetPendingBytes() const;
    // Whether to take more bytes now: PCM being decoded wants `ahead` bytes
    // in hand; a header still unread and other encodings want everything.
    bool WantsBytes(uint32_t ahead) const;
    uint32_t GetTotalBytes() const { return m_total; }
    bool HasAllBytes() const { return m_received >= m_total; }

    // Up to `frames` interleaved 16-bit frames. kSoundOk with 0 frames written
    // while starving; kSoundFormat (with a reason) once the data proves bad.
    int32_t Decode(int16_t* out, uint32_t frames, uint32_t& written, std::string& error);

    bool IsOpen() const { return m_file != nullptr; }
    bool IsFinished() const { return m_finished; }
    bool HasFailed() const { return m_failed; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetRate() const { return m_rate; }
    int64_t GetFrames() const { return m_frames; } // as the header says
    uint64_t GetDecodedFrames() const { return m_decoded; }

private:
    struct SIo;
    bool TryOpen(std::string& error);
    void Close();
    void DropConsumed();

    const uint32_t m_total;
    std::vector<uint8_t> m_window; // received bytes from m_windowStart on
    uint64_t m_windowStart = 0;
    uint64_t m_received = 0;
    uint64_t m_position = 0; // the decoder's read position in the sound
    uint64_t m_openTriedAt = 0;
    void* m_file = nullptr; // SNDFILE
    bool m_sequential = false;
    uint32_t m_frameBytes = 0; // of sequential data
    bool m_finished = false;
    bool m_failed = false;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    int64_t m_frames = 0;
    uint64_t m_decoded = 0;
};
} // namespace NPlatform
