/*
 * Reads typed values from byte streams, swapping their byte order on request, and implements the
 * stream over a memory block. Scalar and array readers go through two helpers that judge success
 * by the byte count, not by the status Read returns. CRamStream clamps Read and Write to BytesLeft
 * before copying, while Seek and Skip may leave the position beyond the block. The byte-order
 * switch is process-wide and consulted on each call.
 */
#include "Base/Stream.h"

#include "Base/Debug.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace NLibrary
{
bool g_readBigEndian = false;
bool g_writeBigEndian = false;
bool g_syncLoadLock = false;

namespace
{
const size_t kMaxStringLength = 1024;

// elementSize x count, or false when it does not fit.
bool RequestBytes(size_t elementSize, size_t count, size_t& bytes)
{
    if (elementSize != 0 && count > std::numeric_limits<size_t>::max() / elementSize)
        return false;
    bytes = elementSize * count;
    return true;
}

void SwapEach(void* data, size_t count, size_t width)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, bytes += width)
        std::reverse(bytes, bytes + width);
}

void SetOut(size_t* bytesOut, size_t value)
{
    if (bytesOut)
        *bytesOut = value;
}

// Reads into a local buffer first, so a short read leaves value as it was and returns the 0 to 3
// bytes that came.
template <class T> size_t ReadScalar(CStream& stream, T& value)
{
    static_assert(sizeof(T) == 4);
    uint8_t bytes[4];
    size_t read = 0;
    stream.Read(bytes, 1, 4, &read);
    if (read != 4)
        return read;
    if (g_readBigEndian)
        std::reverse(bytes, bytes + 4);
    std::memcpy(&value, bytes, 4);
    return read;
}

size_t ReadSwapped(CStream& stream, void* values, size_t count, size_t width)
{
    size_t read = 0;
    stream.Read(values, width, count, &read);
    // Swaps whole values in place: 10 bytes at width 4 make 2 swaps.
    if (g_readBigEndian)
        SwapEach(values, read / width, width);
    return read;
}
} // namespace

CRamStream::CRamStream(void* buffer, size_t size, std::string name)
    : m_data(static_cast<const uint8_t*>(buffer)), m_writable(static_cast<uint8_t*>(buffer)), m_size(size),
      m_highWater(static_cast<int64_t>(size))
{
    m_name = std::move(name);
}

// Leaves m_writable null, which is what makes Write refuse.
CRamStream::CRamStream(const void* buffer, size_t size, std::string name)
    : m_data(static_cast<const uint8_t*>(buffer)), m_size(size), m_highWater(static_cast<int64_t>(size))
{
    m_name = std::move(name);
}

size_t CRamStream::BytesLeft() const
{
    // Returning 0 here keeps the subtraction below from wrapping when the position stands past the
    // end.
    if (m_position < 0 || static_cast<uint64_t>(m_position) >= m_size)
        return 0;
    return m_size - static_cast<size_t>(m_position);
}

int CRamStream::Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut)
{
    SetOut(bytesOut, 0);
    size_t request = 0;
    if (!m_data || !RequestBytes(elementSize, count, request))
        return READ_ERROR;
    const size_t copied = std::min(request, BytesLeft());
    if (copied)
        std::memcpy(buffer, m_data + m_position, copied);
    m_position += static_cast<int64_t>(copied);
    m_highWater = std::max(m_highWater, m_position);
    SetOut(bytesOut, copied);
    // Reaching the end gives READ_END even when the request was met in full, so callers need
    // bytesOut to tell whether everything came.
    return static_cast<uint64_t>(m_position) < m_size ? READ_OK : READ_END;
}

int CRamStream::Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut)
{
    SetOut(bytesOut, 0);
    size_t request = 0;
    if (!m_writable || !RequestBytes(elementSize, count, request))
        return 1;
    // What does not fit is dropped; the caller sees it in bytesOut.
    const size_t copied = std::min(request, BytesLeft());
    if (copied)
        std::memcpy(m_writable + m_position, data, copied);
    m_position += static_cast<int64_t>(copied);
    m_highWater = std::max(m_highWater, m_position);
    SetOut(bytesOut, copied);
    return 0;
}

void CRamStream::Seek(int64_t position)
{
    if (position >= 0)
        m_position = position;
}

void CRamStream::Skip(int64_t offset)
{
    // Refuses a move to before the start and one that would overflow the position.
    if (offset < -m_position || (offset > 0 && m_position > std::numeric_limits<int64_t>::max() - offset))
        return;
    m_position += offset;
    m_highWater = std::max(m_highWater, m_position);
}

// In a block of 100 bytes, offset 8 gives position 92 and offset 0 the end; an offset above the
// size is ignored.
void CRamStream::SeekFromEnd(int64_t offset)
{
    if (offset >= 0 && static_cast<uint64_t>(offset) <= m_size)
        m_position = static_cast<int64_t>(m_size) - offset;
}

size_t ReadInt32(CStream& stream, int32_t& value) { return ReadScalar(stream, value); }
size_t ReadInt32(CStream& stream, uint32_t& value) { return ReadScalar(stream, value); }
size_t ReadFloat(CStream& stream, float& value) { return ReadScalar(stream, value); }

size_t ReadUInt16Array(CStream& stream, uint16_t* values, size_t count)
{
    return ReadSwapped(stream, values, count, 2);
}
size_t ReadInt32Array(CStream& stream, int32_t* values, size_t count)
{
    return ReadSwapped(stream, values, count, 4);
}
size_t ReadFloatArray(CStream& stream, float* values, size_t count)
{
    return ReadSwapped(stream, values, count, 4);
}

size_t ReadWords32(CStream& stream, void* items, size_t count, size_t wordsPerItem)
{
    size_t words = 0;
    if (!RequestBytes(count, wordsPerItem, words))
        return 0;
    return ReadSwapped(stream, items, words, 4);
}

size_t ReadRecords(CStream& stream, void* records, size_t count, size_t recordSize, void (*swap)(void*))
{
    size_t read = 0;
    stream.Read(records, recordSize, count, &read);
    // Whole records alone reach swap, and recordSize must not be zero because it divides here.
    // Without the switch, swap is not called.
    if (g_readBigEndian)
    {
        uint8_t* record = static_cast<uint8_t*>(records);
        for (size_t i = 0; i < read / recordSize; ++i, record += recordSize)
            swap(record);
    }
    return read;
}

// The result leaves out the 4 length bytes: a 5-byte string returns 5 after consuming 9. A stream
// that ends inside the text leaves the part that came.
size_t ReadString(CStream& stream, std::string& text)
{
    int32_t length = 0;
    const size_t read = ReadInt32(stream, length);
    if (read != 4)
        return read;
    // Tested before the resize, so a wild length cannot cause a huge allocation.
    if (length < 0 || static_cast<size_t>(length) > kMaxStringLength)
    {
        DebugPrintf("file contains possible corrupt string with strlen(%d)\n", length);
        return 1;
    }
    if (length == 0)
        return 1;
    text.resize(static_cast<size_t>(length));
    size_t got = 0;
    stream.Read(text.data(), 1, text.size(), &got);
    text.resize(got);
    return got;
}

// Moves before it reads, so the first byte must be taken from current directly: over "ab" the
// calls return 'b', then -1. At the end current stays put and further calls return -1 again.
int NextByte(SByteCursor& cursor)
{
    const uint8_t* end = cursor.begin + cursor.size;
    if (cursor.current >= end)
        return -1;
    ++cursor.current;
    if (cursor.current == end)
        return -1;
    return *cursor.current;
}
} // namespace NLibrary
