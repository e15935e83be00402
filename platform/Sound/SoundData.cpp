/*
 * Parses and writes the binary sample-bank and sound-project formats, and decodes or encodes
 * sounds through libsndfile. The parsers pull fields from a reader whose first error turns later
 * reads into zeros, so they loop on without checks, test once at the end and only then fill the
 * caller's result. The writers append the same fields in the same order to a growing byte vector,
 * which ties each read routine to its write twin: a field changed in one must change in the other.
 * Sound data takes a separate path, in which libsndfile calls back into a memory file that holds a
 * read buffer or an output vector.
 */
#include "platform/Sound/SoundData.h"

#include "platform/Sound/SoundResult.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace NPlatform
{
namespace
{
// Reads fixed-width little-endian fields; the first failure sticks, so a
// parser checks once per record instead of after every field.
class CSoundDataReader
{
public:
    // Borrows the bytes without copying them, so the buffer must outlive the reader.
    CSoundDataReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Ok() const { return m_error.empty(); }
    bool Truncated() const { return m_truncated; }
    const std::string& Error() const { return m_error; }
    size_t Remaining() const { return m_size - m_pos; }

    // Keeps only the first reason, since later failures are mostly results of it. The reported
    // position is where a short read would have begun, or just past the field whose value was
    // refused.
    void Fail(const std::string& reason)
    {
        if (m_error.empty())
            m_error = reason + " at byte " + std::to_string(m_pos);
    }

    uint8_t U8()
    {
        uint8_t value = 0;
        Bytes(&value, 1, "byte");
        return value;
    }
    uint16_t U16()
    {
        // Zeroed so that a failed read yields 0 instead of stale stack bytes. Bytes 34 12 (hex)
        // give 0x1234.
        uint8_t b[2] = {};
        Bytes(b, 2, "16-bit field");
        return uint16_t(b[0] | (b[1] << 8));
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Bytes(b, 4, "32-bit field");
        // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not
        // fit in a signed int.
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    float F32()
    {
        // Copies the bit pattern instead of converting the number. NaN and infinity pass through
        // unchecked.
        const uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // u16 length including a terminating zero, then the bytes.
    std::string Name()
    {
        const uint16_t length = U16();
        if (!Ok())
            return {};
        // Length 0 is malformed, as even an empty name stores 1 for its terminator. It does not
        // count as truncation because more bytes could not cure it, while a length past the data
        // might only be waiting for them.
        if (length == 0 || length > Remaining())
        {
            m_truncated = length != 0;
            Fail("name length " + std::to_string(length) + " past the data");
            return {};
        }
        const char* text = reinterpret_cast<const char*>(m_data + m_pos);
        // The terminator must be the last byte and the only zero, so the string returned has
        // exactly length - 1 characters and reads the same as a C string.
        if (text[length - 1] != '\0' || std::memchr(text, '\0', length - 1))
        {
            Fail("unterminated name");
            return {};
        }
        m_pos += length;
        return std::string(text, length - 1);
    }

    // A count of records of at least minRecordSize bytes each: a count the
    // remaining bytes cannot hold is refused before anything is allocated.
    uint32_t Count(size_t minRecordSize, const char* what)
    {
        const uint32_t count = U32();
        // Dividing avoids the overflow that count * minRecordSize could hit. With 20 bytes left
        // and records of 8, at most 2 are accepted and a count of 3 is refused. A minimum below
        // the true record size only makes the check looser.
        if (Ok() && minRecordSize > 0 && count > Remaining() / minRecordSize)
        {
            Fail(std::string(what) + " count " + std::to_string(count) + " past the data");
            return 0;
        }
        // Returns 0 after any failure, so callers can pass the result straight to resize.
        return Ok() ? count : 0;
    }

private:
    // Copies all of count or nothing: on a short read the position stays put and out keeps the
    // caller's zeros.
    void Bytes(uint8_t* out, size_t count, const char* what)
    {
        if (!Ok())
            return;
        if (count > Remaining())
        {
            m_truncated = true;
            Fail(std::string("truncated ") + what);
            return;
        }
        std::memcpy(out, m_data + m_pos, count);
        m_pos += count;
    }

    const uint8_t* m_data;
    size_t m_size;
    // Never exceeds m_size, which keeps the subtraction in Remaining from wrapping.
    size_t m_pos = 0;
    std::string m_error;
    // Set only when the first failure was a lack of bytes. ParseSampleBankTable uses it to tell an
    // incomplete buffer from a malformed one.
    bool m_truncated = false;
};

// Builds a file in memory with the encodings CSoundDataReader expects. Nothing here can report an
// error.
class CSoundDataWriter
{
public:
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16(uint16_t value)
    {
        U8(uint8_t(value));
        U8(uint8_t(value >> 8));
    }
    void U32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            U8(uint8_t(value >> shift));
    }
    void F32(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        U32(bits);
    }
    void Name(const std::string& text)
    {
        // The stored length counts the terminator: "ab" becomes 03 00 61 62 00.
        U16(uint16_t(text.size() + 1));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        U8(0);
    }
    void Bytes(const std::vector<uint8_t>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // Overwrites four bytes that are already written, so at + 4 must not exceed Size(). It serves
    // fields whose value is known only later.
    void PatchU32(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
    size_t Size() const { return m_bytes.size(); }
    // Moves the buffer out, so it must be the last call on a writer.
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// Stores the reason and returns kSoundFormat, so a parser can fail in a single return statement.
int32_t FormatError(std::string& error, const std::string& reason)
{
    error = reason;
    return kSoundFormat;
}

// Consumes the first 8 bytes. Truncation is tested before the values because a short read gives
// zeros, which would otherwise be reported as a wrong magic. Only the exact current version is
// accepted.
bool ReadHeader(CSoundDataReader& reader, uint32_t magic, const char* kind, std::string& error)
{
    const uint32_t fileMagic = reader.U32();
    const uint32_t version = reader.U32();
    if (!reader.Ok())
        return FormatError(error, std::string("truncated ") + kind + " header"), false;
    if (fileMagic != magic)
        return FormatError(error, std::string("not a ") + kind), false;
    if (version != kSoundDataVersion)
        return FormatError(error, std::string(kind) + " version " + std::to_string(version) + " is not " +
                                      std::to_string(kSoundDataVersion)),
               false;
    return true;
}

// libsndfile reads and writes through these over a byte vector.
struct SMemoryFile
{
    const uint8_t* data = nullptr;
    std::vector<uint8_t>* out = nullptr; // set when writing
    // When writing, this is the furthest byte written so far, which may lie beyond pos after a
    // seek back.
    sf_count_t size = 0;
    sf_count_t pos = 0;
};

sf_count_t MemoryFileLength(void* user) { return static_cast<SMemoryFile*>(user)->size; }

sf_count_t MemoryFileSeek(sf_count_t offset, int whence, void* user)
{
    auto& file = *static_cast<SMemoryFile*>(user);
    // A whence other than SEEK_CUR or SEEK_END counts from the start.
    sf_count_t base = whence == SEEK_CUR ? file.pos : whence == SEEK_END ? file.size : 0;
    const sf_count_t target = base + offset;
    // When reading, the end itself is a valid target but nothing past it. When writing, seeking
    // past the end is allowed, and the next write fills the gap with zeros through resize.
    if (target < 0 || (!file.out && target > file.size))
        return -1;
    file.pos = target;
    return file.pos;
}

sf_count_t MemoryFileRead(void* ptr, sf_count_t count, void* user)
{
    auto& file = *static_cast<SMemoryFile*>(user);
    // Fetched from the vector on each call because a write may have reallocated it.
    const uint8_t* source = file.out ? file.out->data() : file.data;
    // A position past the end, possible while writing, leaves 0 bytes available instead of a
    // negative count.
    const sf_count_t available = file.pos < file.size ? file.size - file.pos : 0;
    const sf_count_t n = count < available ? count : available;
    if (n > 0)
        std::memcpy(ptr, source + file.pos, size_t(n));
    file.pos += n;
    return n;
}

sf_count_t MemoryFileWrite(const void* ptr, sf_count_t count, void* user)
{
    auto& file = *static_cast<SMemoryFile*>(user);
    if (!file.out)
        return 0;
    const size_t end = size_t(file.pos + count);
    // Grows only when the write passes the end; a write after seeking back, such as a header
    // update, replaces bytes in place.
    if (end > file.out->size())
        file.out->resize(end);
    std::memcpy(file.out->data() + file.pos, ptr, size_t(count));
    file.pos += count;
    if (file.pos > file.size)
        file.size = file.pos;
    return count;
}

sf_count_t MemoryFileTell(void* user) { return static_cast<SMemoryFile*>(user)->pos; }

// The callbacks must stand in SF_VIRTUAL_IO's member order: length, seek, read, write, tell. The
// table holds no state, so all open sounds share it; what differs per sound is the SMemoryFile
// passed as user data.
SF_VIRTUAL_IO g_memoryFileIo = {MemoryFileLength, MemoryFileSeek, MemoryFileRead, MemoryFileWrite,
                                MemoryFileTell};

struct SSndFileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SSndFileCloser>;

// libsndfile keeps the address of file for its callbacks, so file must stay in place until the
// returned handle is closed. Callers declare it before the handle, which makes it the later one to
// be destroyed.
SndFilePtr OpenEncoded(SMemoryFile& file, SF_INFO& info, std::string& error)
{
    // libsndfile wants the format field zero when opening for reading.
    info = {};
    SndFilePtr handle(sf_open_virtual(&g_memoryFileIo, SFM_READ, &info, &file));
    if (!handle)
    {
        // There is no handle to ask after a failed open; a null argument fetches the library's
        // last open error.
        error = std::string("undecodable sound: ") + sf_strerror(nullptr);
        return nullptr;
    }
    // The limit of 8 channels also bounds DecodeSound's growth per chunk: 65536 frames of 8
    // samples of 2 bytes are 1 MiB.
    if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0 || info.frames < 0)
    {
        error = "undecodable sound: " + std::to_string(info.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz";
        return nullptr;
    }
    return handle;
}

void ReadCurve(CSoundDataReader& reader, std::vector<SSoundCurvePoint>& curve)
{
    // 8 is the exact size of a point, two 32-bit floats.
    const uint32_t count = reader.Count(8, "curve point");
    curve.resize(count);
    for (auto& point : curve)
    {
        point.x = reader.F32();
        point.y = reader.F32();
    }
}

void WriteCurve(CSoundDataWriter& writer, const std::vector<SSoundCurvePoint>& curve)
{
    writer.U32(uint32_t(curve.size()));
    for (const auto& point : curve)
    {
        writer.F32(point.x);
        writer.F32(point.y);
    }
}

// bankCount is the length of the project's bank list, which must therefore be read before any
// event. Failures stay in the reader for ParseSoundProject to report, and the half-filled event is
// dropped with the rest.
void ReadEvent(CSoundDataReader& reader, SSoundEventDesc& event, size_t bankCount)
{
    event.name = reader.Name();
    const uint8_t flags = reader.U8();
    // Each flag is one bit, matched in WriteEvent: 5 means 3D and streamed. Higher bits are
    // ignored.
    event.is3D = flags & 1;
    event.looping = flags & 2;
    event.streamed = flags & 4;
    event.lookupTemplate = flags & 8;
    const uint8_t rule = reader.U8();
    if (rule > 1)
        reader.Fail("unknown maximum-playbacks rule " + std::to_string(rule));
    event.maxPlaybackRule = ESoundMaxPlaybackRule(rule);
    event.maxPlaybacks = reader.U32();
    event.volume = reader.F32();
    event.minDistance = reader.F32();
    event.maxDistance = reader.F32();
    event.memoryBytes = reader.U32();
    // Stored as unsigned bits and cast back, so a negative time survives the round trip.
    event.fadeOutMs = int32_t(reader.U32());

    event.samples.resize(reader.Count(8, "sample reference"));
    for (auto& sample : event.samples)
    {
        sample.bank = reader.U32();
        sample.subsound = reader.U32();
        // Only the bank index can be checked here; the subsound index depends on the bank's own
        // table. The Ok test keeps zeros from a failed read from being judged as an index.
        if (reader.Ok() && sample.bank >= bankCount)
            reader.Fail("sample bank index " + std::to_string(sample.bank) + " past the bank list");
    }
    // The smallest parameter takes 19 bytes: 3 for an empty name, 8 for the range and 4 for each
    // empty curve's count. The 18 used here therefore refuses no valid count.
    event.parameters.resize(reader.Count(18, "parameter"));
    for (auto& parameter : event.parameters)
    {
        parameter.name = reader.Name();
        parameter.minimum = reader.F32();
        parameter.maximum = reader.F32();
        ReadCurve(reader, parameter.volumeCurve);
        ReadCurve(reader, parameter.pitchCurve);
    }
    event.sustainPoints.resize(reader.Count(4, "sustain point"));
    for (float& point : event.sustainPoints)
        point = reader.F32();
    event.syncPoints.resize(reader.Count(7, "sync point"));
    for (auto& sync : event.syncPoints)
    {
        sync.name = reader.Name();
        sync.positionMs = reader.U32();
    }
}

// Must match ReadEvent field for field: the format has no tags or padding, so a difference would
// shift everything after it.
void WriteEvent(CSoundDataWriter& writer, const SSoundEventDesc& event)
{
    writer.Name(event.name);
    writer.U8(uint8_t((event.is3D ? 1 : 0) | (event.looping ? 2 : 0) | (event.streamed ? 4 : 0) |
                      (event.lookupTemplate ? 8 : 0)));
    writer.U8(uint8_t(event.maxPlaybackRule));
    writer.U32(event.maxPlaybacks);
    writer.F32(event.volume);
    writer.F32(event.minDistance);
    writer.F32(event.maxDistance);
    writer.U32(event.memoryBytes);
    writer.U32(uint32_t(event.fadeOutMs));
    writer.U32(uint32_t(event.samples.size()));
    for (const auto& sample : event.samples)
    {
        writer.U32(sample.bank);
        writer.U32(sample.subsound);
    }
    writer.U32(uint32_t(event.parameters.size()));
    for (const auto& parameter : event.parameters)
    {
        writer.Name(parameter.name);
        writer.F32(parameter.minimum);
        writer.F32(parameter.maximum);
        WriteCurve(writer, parameter.volumeCurve);
        WriteCurve(writer, parameter.pitchCurve);
    }
    writer.U32(uint32_t(event.sustainPoints.size()));
    for (float point : event.sustainPoints)
        writer.F32(point);
    writer.U32(uint32_t(event.syncPoints.size()));
    for (const auto& sync : event.syncPoints)
    {
        writer.Name(sync.name);
        writer.U32(sync.positionMs);
    }
}

using ReverbField = float SSoundReverbProperties::*;
// The array order is the order of the floats in the file, shared by the parser and the writer.
// Adding, removing or moving an entry changes the format, so kSoundDataVersion has to change with
// it.
constexpr ReverbField kReverbFields[] = {
    &SSoundReverbProperties::density,
    &SSoundReverbProperties::diffusion,
    &SSoundReverbProperties::gain,
    &SSoundReverbProperties::gainHF,
    &SSoundReverbProperties::decayTime,
    &SSoundReverbProperties::decayHFRatio,
    &SSoundReverbProperties::reflectionsGain,
    &SSoundReverbProperties::reflectionsDelay,
    &SSoundReverbProperties::lateReverbGain,
    &SSoundReverbProperties::lateReverbDelay,
    &SSoundReverbProperties::airAbsorptionGainHF,
    &SSoundReverbProperties::roomRolloffFactor,
};
constexpr size_t kReverbFloatCount = std::size(kReverbFields);
} // namespace

// With the whole file present, available equals size, so kSoundNotReady cannot come back from
// here.
int32_t ParseSampleBank(const uint8_t* data, size_t size, SSampleBankDesc& out, std::string& error)
{
    return ParseSampleBankTable(data, size, size, out, error);
}

int32_t ParseSampleBankTable(const uint8_t* data, size_t available, size_t size, SSampleBankDesc& out,
                             std::string& error)
{
    out = {};
    CSoundDataReader reader(data, available);
    // A short header means "not ready" only while more of the file is still to come; a wrong magic
    // or version is final however little has been read.
    if (!ReadHeader(reader, kSampleBankMagic, "sample bank", error))
        return reader.Truncated() && available < size ? kSoundNotReady : kSoundFormat;
    // Counts are checked against the whole file, not the part read so far.
    const uint32_t count = reader.U32();
    // 12 is the header plus this count. An entry needs at least 11 bytes, so dividing by 10
    // refuses no valid table: a 112-byte file may claim up to 10 entries. The min keeps the
    // subtraction from wrapping for a size under 12.
    if (reader.Ok() && count > (size - std::min(size, size_t(12))) / 10)
        reader.Fail("subsound count " + std::to_string(count) + " past the data");
    std::vector<SSampleBankEntry> entries(reader.Ok() ? count : 0);
    for (auto& entry : entries)
    {
        entry.name = reader.Name();
        entry.offset = reader.U32();
        entry.size = reader.U32();
        // Compared against the whole file, since the sound data may not have been read yet.
        // Testing the offset first lets the size be compared with what is left, without a sum that
        // could overflow.
        if (reader.Ok() && (entry.offset > size || entry.size > size - entry.offset))
            reader.Fail("subsound \"" + entry.name + "\" lies past the end of the bank");
    }
    // Asks for more bytes only if the table broke off. A refused count or range is a format error
    // at once, as further bytes would not change it.
    if (!reader.Ok() && reader.Truncated() && available < size)
        return kSoundNotReady;
    if (!reader.Ok())
        return FormatError(error, reader.Error());
    out.entries = std::move(entries);
    return kSoundOk;
}

// Works in two passes, because the offsets depend on the length of the whole table. The first
// writes the table with zero offsets and notes where they stand; the second appends each sound and
// patches its offset. For a single sound named "a", the field is at byte 16 and the data starts at
// 24.
std::vector<uint8_t> WriteSampleBank(const std::vector<SSampleBankSource>& sounds)
{
    CSoundDataWriter writer;
    writer.U32(kSampleBankMagic);
    writer.U32(kSoundDataVersion);
    writer.U32(uint32_t(sounds.size()));
    std::vector<size_t> offsetFields;
    for (const auto& sound : sounds)
    {
        writer.Name(sound.name);
        offsetFields.push_back(writer.Size());
        writer.U32(0);
        writer.U32(uint32_t(sound.encoded.size()));
    }
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        writer.PatchU32(offsetFields[i], uint32_t(writer.Size()));
        writer.Bytes(sounds[i].encoded);
    }
    return writer.Take();
}

// Opens the sound without decoding its samples, so frames is what libsndfile derives from the file
// and may exceed what can be decoded. On failure out is left untouched.
int32_t ProbeSound(const uint8_t* data, size_t size, SSoundFormatInfo& out, std::string& error)
{
    SMemoryFile file{data, nullptr, sf_count_t(size), 0};
    SF_INFO info;
    SndFilePtr handle = OpenEncoded(file, info, error);
    if (!handle)
        return kSoundFormat;
    out = {info.channels, info.samplerate, info.frames};
    return kSoundOk;
}

int32_t DecodeSound(const uint8_t* data, size_t size, SDecodedSound& out, std::string& error)
{
    out = {};
    SMemoryFile file{data, nullptr, sf_count_t(size), 0};
    SF_INFO info;
    SndFilePtr handle = OpenEncoded(file, info, error);
    if (!handle)
        return kSoundFormat;
    // A header may claim more frames than the data holds: decode in chunks
    // until the data ends, so that a lie costs no allocation.
    constexpr sf_count_t kChunkFrames = 65536;
    constexpr sf_count_t kMaxDecodedSamples = sf_count_t(1) << 27; // 256 MiB of samples
    out.channels = info.channels;
    out.rate = info.samplerate;
    sf_count_t total = 0;
    for (;;)
    {
        // Makes room for one more full chunk after the frames decoded so far; the surplus is cut
        // off after the loop.
        out.samples.resize(size_t(total + kChunkFrames) * size_t(info.channels));
        const sf_count_t got = sf_readf_short(
            handle.get(), out.samples.data() + size_t(total) * size_t(info.channels), kChunkFrames);
        // The error state is checked as well as the count, because a decoding failure can look
        // like an ordinary short read.
        if (got < 0 || sf_error(handle.get()) != SF_ERR_NO_ERROR)
        {
            error = std::string("bad audio: ") + sf_strerror(handle.get());
            out = {};
            return kSoundFormat;
        }
        total += got;
        // A short chunk marks the end of the data. A sound of exactly 65536 frames takes a second
        // pass that reads 0.
        if (got < kChunkFrames)
            break;
        // For stereo, 1024 full chunks reach the limit exactly and pass; a further full chunk is
        // refused.
        if (total * info.channels > kMaxDecodedSamples)
        {
            error = "bad audio: decodes to more than " + std::to_string(kMaxDecodedSamples) + " samples";
            out = {};
            return kSoundFormat;
        }
    }
    out.samples.resize(size_t(total) * size_t(info.channels));
    out.samples.shrink_to_fit();
    return kSoundOk;
}

bool EncodeWav(const SDecodedSound& sound, std::vector<uint8_t>& out)
{
    out.clear();
    SMemoryFile file{nullptr, &out, 0, 0};
    SF_INFO info{};
    info.channels = sound.channels;
    info.samplerate = sound.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndFilePtr handle(sf_open_virtual(&g_memoryFileIo, SFM_WRITE, &info, &file));
    if (!handle)
        return false;
    // Whole frames only: 5 samples in 2 channels give 2 frames, and the odd sample is not written.
    const sf_count_t frames = sf_count_t(sound.GetFrames());
    const bool written = sf_writef_short(handle.get(), sound.samples.data(), frames) == frames;
    // Must come before file.size is used and while file still exists, since closing calls back
    // into the memory file.
    handle.reset(); // writes the final header
    out.resize(size_t(file.size));
    return written;
}

int32_t ParseSoundProject(const uint8_t* data, size_t size, SSoundProjectDesc& out, std::string& error)
{
    out = {};
    CSoundDataReader reader(data, size);
    if (!ReadHeader(reader, kSoundProjectMagic, "sound project", error))
        return kSoundFormat;
    // Built in a local and moved to out only on success, so a failed parse leaves out empty rather
    // than half filled.
    SSoundProjectDesc project;
    project.name = reader.Name();
    project.sampleBanks.resize(reader.Count(3, "sample bank"));
    for (auto& bank : project.sampleBanks)
        bank = reader.Name();
    project.groups.resize(reader.Count(7, "event group"));
    for (auto& group : project.groups)
    {
        group.name = reader.Name();
        // The smallest event takes 45 bytes: 29 for an empty name and the fixed fields, 16 for
        // four zero counts. The bound of 40 stays below that; a new minimum must too.
        group.events.resize(reader.Count(40, "event"));
        for (auto& event : group.events)
            ReadEvent(reader, event, project.sampleBanks.size());
    }
    // An empty name (3), the index (4) and 12 floats (48) make 55 bytes. The float count follows
    // kReverbFields by itself.
    project.reverbs.resize(reader.Count(3 + 4 + kReverbFloatCount * 4, "reverb preset"));
    for (auto& reverb : project.reverbs)
    {
        reverb.name = reader.Name();
        reverb.index = reader.U32();
        for (ReverbField field : kReverbFields)
            reverb.properties.*field = reader.F32();
    }
    // A project must end exactly at its last preset; leftover bytes mean the counts and the data
    // disagree.
    if (reader.Ok() && reader.Remaining() != 0)
        reader.Fail("trailing bytes");
    if (!reader.Ok())
        return FormatError(error, reader.Error());
    out = std::move(project);
    return kSoundOk;
}

// Writes banks, groups and presets in the order ParseSoundProject reads them. Indices are not
// checked here, so a sample reference to a missing bank shows up only when the file is parsed.
std::vector<uint8_t> WriteSoundProject(const SSoundProjectDesc& project)
{
    CSoundDataWriter writer;
    writer.U32(kSoundProjectMagic);
    writer.U32(kSoundDataVersion);
    writer.Name(project.name);
    writer.U32(uint32_t(project.sampleBanks.size()));
    for (const auto& bank : project.sampleBanks)
        writer.Name(bank);
    writer.U32(uint32_t(project.groups.size()));
    for (const auto& group : project.groups)
    {
        writer.Name(group.name);
        writer.U32(uint32_t(group.events.size()));
        for (const auto& event : group.events)
            WriteEvent(writer, event);
    }
    writer.U32(uint32_t(project.reverbs.size()));
    for (const auto& reverb : project.reverbs)
    {
        writer.Name(reverb.name);
        writer.U32(reverb.index);
        for (ReverbField field : kReverbFields)
            writer.F32(reverb.properties.*field);
    }
    return writer.Take();
}
} // namespace NPlatform
