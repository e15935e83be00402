/*
 * Feeds libsndfile from a window of bytes that grows while the sound arrives. Append extends the
 * window, and Decode opens the file once the header can be read, then asks for as many frames as
 * the bytes allow. The callbacks in SIo translate positions in the whole sound into places in the
 * window. For sequential PCM the window's front is dropped after each decode, so window start,
 * read position and received count have to move together. Failing and finishing are both final:
 * more bytes are then ignored.
 */
#include "platform/Sound/SoundStreamDecoder.h"

#include "platform/Sound/SoundResult.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace NPlatform
{
namespace
{
// An open is first tried once this much has arrived (or the whole sound).
constexpr uint64_t kFirstOpenBytes = 4096;

// Bytes per sample of the PCM encodings that decode straight from the bytes in
// order; 0 for the others.
int32_t SequentialSampleBytes(int32_t format)
{
    // The container is tested before the sample encoding, because a compressed one such as FLAC
    // also reports a PCM subtype, though its bytes are not plain samples.
    switch (format & SF_FORMAT_TYPEMASK)
    {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
        break;
    default:
        return 0;
    }
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}
} // namespace

// libsndfile reads the sound through these. A read is answered whole or not
// at all until every byte is there, so that a short read never looks like the
// end of the data to the decoder.
struct CSoundStreamDecoder::SIo
{
    static CSoundStreamDecoder& Self(void* user) { return *static_cast<CSoundStreamDecoder*>(user); }

    static sf_count_t Length(void* user) { return sf_count_t(Self(user).m_total); }

    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        CSoundStreamDecoder& self = Self(user);
        sf_count_t target = offset;
        if (whence == SEEK_CUR)
            target += sf_count_t(self.m_position);
        else if (whence == SEEK_END)
            target += sf_count_t(self.m_total);
        // Bytes before the window are gone, so a seek to them is refused. A target beyond the
        // received bytes but inside the sound is accepted; reads there give 0 until the bytes
        // come.
        if (target < sf_count_t(self.m_windowStart) || target > sf_count_t(self.m_total))
            return -1;
        self.m_position = uint64_t(target);
        return target;
    }

    static sf_count_t Read(void* out, sf_count_t count, void* user)
    {
        CSoundStreamDecoder& self = Self(user);
        const uint64_t end = self.m_windowStart + self.m_window.size();
        if (count <= 0 || self.m_position < self.m_windowStart || self.m_position >= end)
            return 0;
        const uint64_t available = end - self.m_position;
        // With 60 bytes in hand a read of 100 gives 0 while more are due, and 60 once the whole
        // sound is there.
        if (available < uint64_t(count) && !self.HasAllBytes())
            return 0;
        const auto n = size_t(std::min<uint64_t>(available, uint64_t(count)));
        std::memcpy(out, self.m_window.data() + (self.m_position - self.m_windowStart), n);
        self.m_position += n;
        return sf_count_t(n);
    }

    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return sf_count_t(Self(user).m_position); }
};

CSoundStreamDecoder::CSoundStreamDecoder(uint32_t totalBytes) : m_total(totalBytes) {}

CSoundStreamDecoder::~CSoundStreamDecoder() { Close(); }

void CSoundStreamDecoder::Close()
{
    if (m_file)
        sf_close(static_cast<SNDFILE*>(m_file));
    m_file = nullptr;
}

void CSoundStreamDecoder::Append(const uint8_t* data, size_t size)
{
    if (m_failed || m_finished || !data)
        return;
    // The received count is capped at the total here, which keeps this subtraction from wrapping
    // below zero.
    const auto n = size_t(std::min<uint64_t>(size, m_total - m_received));
    m_window.insert(m_window.end(), data, data + n);
    m_received += n;
}

uint32_t CSoundStreamDecoder::GetPendingBytes() const
{
    // A seek may have put the position past the received bytes; that counts as nothing pending
    // instead of wrapping.
    const uint64_t end = m_windowStart + m_window.size();
    return end > m_position ? uint32_t(end - m_position) : 0;
}

bool CSoundStreamDecoder::WantsBytes(uint32_t ahead) const
{
    if (HasAllBytes() || m_failed || m_finished)
        return false;
    return !m_file || !m_sequential || GetPendingBytes() < ahead;
}

bool CSoundStreamDecoder::TryOpen(std::string& error)
{
    if (m_total == 0)
    {
        error = "empty sound";
        m_failed = true;
        return false;
    }
    // After a failed try wait for twice the bytes: the header is longer.
    const uint64_t needed = std::min<uint64_t>(m_total, std::max(kFirstOpenBytes, m_openTriedAt * 2));
    // A try that failed with 5000 bytes is repeated at 10000. The cap at the total size guarantees
    // a last try with the whole sound.
    if (m_received < needed)
        return false;
    m_openTriedAt = m_received;
    // Each try reads the header again from byte 0. The window still begins there, as nothing is
    // dropped before an open has succeeded.
    m_position = 0;
    // One table serves all decoders; the user pointer passed with it tells the callbacks which one
    // is meant.
    static SF_VIRTUAL_IO io = {SIo::Length, SIo::Seek, SIo::Read, SIo::Write, SIo::Tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, this);
    if (!file)
    {
        // Until the whole sound is there a failed open may just mean a cut header, so it is no
        // error yet and Decode reports starving.
        if (HasAllBytes())
        {
            error = std::string("undecodable sound: ") + sf_strerror(nullptr);
            m_failed = true;
        }
        return false;
    }
    m_file = file;
    if (info.channels <= 0 || info.channels > 2 || info.samplerate <= 0 || info.frames < 0)
    {
        error = "undecodable sound: " + std::to_string(info.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz";
        Close();
        m_failed = true;
        return false;
    }
    m_channels = info.channels;
    m_rate = info.samplerate;
    m_frames = info.frames;
    // 16-bit stereo gives 2 * 2 = 4 bytes per frame. A result of 0 marks an encoding that must
    // wait for the whole sound.
    m_frameBytes = uint32_t(SequentialSampleBytes(info.format) * info.channels);
    m_sequential = m_frameBytes > 0;
    return true;
}

int32_t CSoundStreamDecoder::Decode(int16_t* out, uint32_t frames, uint32_t& written, std::string& error)
{
    written = 0;
    if (m_failed)
    {
        error = "the sound could not be decoded";
        return kSoundFormat;
    }
    if (m_finished)
        return kSoundOk;
    // This comes before the check for zero frames, so a call with no output buffer still opens the
    // file and makes channels and rate known.
    if (!m_file && !TryOpen(error))
        return m_failed ? kSoundFormat : kSoundOk;
    if (frames == 0 || !out)
        return kSoundOk;
    auto* file = static_cast<SNDFILE*>(m_file);
    uint32_t want = frames;
    if (!HasAllBytes())
    {
        if (!m_sequential)
            return kSoundOk;
        // Only whole frames are asked for: 10 pending bytes at 4 bytes per frame give 2 frames,
        // and the other 2 bytes wait for the next call.
        want = std::min(want, GetPendingBytes() / m_frameBytes);
        if (want == 0)
            return kSoundOk;
    }
    const sf_count_t got = sf_readf_short(file, out, sf_count_t(want));
    if (got < 0 || sf_error(file) != SF_ERR_NO_ERROR)
    {
        error = std::string("bad audio: ") + sf_strerror(file);
        Close();
        m_failed = true;
        return kSoundFormat;
    }
    written = uint32_t(got);
    m_decoded += uint64_t(got);
    // The end is a short read with all bytes there, or the header's frame count being reached. The
    // second also stops before chunks that follow the audio. A count of 0 is not taken as an end.
    if ((got < sf_count_t(want) && HasAllBytes()) || (m_frames > 0 && m_decoded >= uint64_t(m_frames)))
    {
        m_finished = true;
        Close();
        m_window.clear();
        m_window.shrink_to_fit();
        return kSoundOk;
    }
    DropConsumed();
    return kSoundOk;
}

// PCM is never read again behind the decoder's position.
void CSoundStreamDecoder::DropConsumed()
{
    if (!m_sequential || m_position <= m_windowStart)
        return;
    // The position can lie past the window's end after a seek, so the drop is limited to the bytes
    // held, and the start moves by just what was erased.
    const auto drop = size_t(std::min<uint64_t>(m_position - m_windowStart, m_window.size()));
    m_window.erase(m_window.begin(), m_window.begin() + std::ptrdiff_t(drop));
    m_windowStart += drop;
}
} // namespace NPlatform
