/*
 * Provides byte streams over a stdio file or a block of memory, with byte-order handling and a
 * read buffer on top. CByteOrderStream builds its value calls on plain Read and Write, so swapping
 * does not depend on the source below. CBufferedInputStream overrides Read, Seek and Tell
 * together, because the file runs ahead of the reader by the bytes still in the buffer. Transfers
 * answer the number of bytes moved, and a short count tells the caller of an end or a failure.
 */
#include "Framework/VRBufferedInputStream.h"

#include "Kernel/VRMemoryPool.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Vireo
{
namespace
{
constexpr uint8_t kMachineOrder = 0; // little-endian

// Moves one value's bytes in reverse order, one at a time.
template <class TByte, class TMove> int32_t MoveReversed(TByte* bytes, int32_t size, TMove move)
{
    // The last address is handled first: file bytes 12 34 56 78 land in memory as 78 56 34 12,
    // which a little-endian machine reads as 0x12345678. A result below size marks an incomplete
    // value.
    int32_t moved = 0;
    for (int32_t i = size - 1; i >= 0; --i)
    {
        const int32_t one = move(bytes + i);
        if (one <= 0)
            break;
        moved += one;
    }
    return moved;
}
} // namespace

bool CByteOrderStream::Swaps() const { return m_DataOrder != kMachineOrder; }

CFileStream::~CFileStream() { Close(); }

void CFileStream::ModeText(uint32_t flags, char (&mode)[10])
{
    size_t length = 0;
    // The table's order is the order of the letters, which puts b after the access letter as fopen
    // expects: OPEN_READ with OPEN_BINARY gives "rb".
    const std::pair<uint32_t, char> letters[] = {
        {OPEN_READ, 'r'}, {OPEN_WRITE, 'w'}, {OPEN_APPEND, 'a'}, {OPEN_BINARY, 'b'}};
    for (const auto& [flag, letter] : letters)
        if (flags & flag)
            mode[length++] = letter;
    mode[length] = 0;
}

std::FILE* CFileStream::Open(const char* path, uint32_t flags)
{
    // Closing first keeps an earlier handle from leaking when the stream is opened again.
    Close();
    if (!path)
        return nullptr;
    char mode[10];
    ModeText(flags, mode);
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    m_File = std::fopen(name.c_str(), mode);
    return m_File;
}

void CFileStream::Close()
{
    if (!m_File)
        return;
    std::fclose(m_File);
    m_File = nullptr;
}

int32_t CFileStream::Read(void* buffer, int32_t size)
{
    // A negative size would become a huge size_t in fread, so it is stopped here.
    if (!m_File || size <= 0)
        return 0;
    return int32_t(std::fread(buffer, 1, size_t(size), m_File));
}

int32_t CFileStream::Write(const void* buffer, int32_t size)
{
    if (!m_File || size <= 0)
        return 0;
    return int32_t(std::fwrite(buffer, 1, size_t(size), m_File));
}

int32_t CFileStream::Seek(int32_t origin, int64_t offset)
{
    if (!m_File)
        return -1;
    const int whence = origin == SEEK_ORIGIN_START ? SEEK_SET
                       : origin == SEEK_ORIGIN_END ? SEEK_END
                                                   : SEEK_CUR;
    return std::fseek(m_File, long(offset), whence);
}

int64_t CFileStream::Tell() { return m_File ? int64_t(std::ftell(m_File)) : -1; }

// The bytes are not copied, so they must outlive the stream. Null data or a negative size gives an
// empty stream.
CMemoryInputStream::CMemoryInputStream(const void* data, int64_t size)
    : m_Data(static_cast<const uint8_t*>(data)), m_Size(data && size > 0 ? size : 0)
{
}

int32_t CMemoryInputStream::Read(void* buffer, int32_t size)
{
    if (size <= 0 || m_Position >= m_Size)
        return 0;
    const int32_t count = int32_t(std::min<int64_t>(size, m_Size - m_Position));
    std::memcpy(buffer, m_Data + m_Position, size_t(count));
    m_Position += count;
    return count;
}

int32_t CMemoryInputStream::Write(const void*, int32_t) { return 0; }

int32_t CMemoryInputStream::Seek(int32_t origin, int64_t offset)
{
    const int64_t base = origin == SEEK_ORIGIN_START ? 0 : origin == SEEK_ORIGIN_END ? m_Size : m_Position;
    // Comparing against the room on each side avoids overflow in base + offset. With 100 bytes and
    // the position at 90, a relative 10 reaches the end and 11 is refused, leaving the position
    // unchanged.
    if (offset < -base || offset > m_Size - base)
        return -1;
    m_Position = base + offset;
    return 0;
}

int32_t CByteOrderStream::ReadValue(void* buffer, int32_t size)
{
    if (!Swaps())
        return Read(buffer, size);
    return MoveReversed(static_cast<uint8_t*>(buffer), size, [this](uint8_t* byte) { return Read(byte, 1); });
}

int32_t CByteOrderStream::ReadValues(void* buffer, int32_t elementSize, int32_t count)
{
    if (elementSize <= 0 || count <= 0)
        return 0;
    if (!Swaps())
        return Read(buffer, elementSize * count);
    int32_t moved = 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i)
    {
        // Elements keep their places and only their own bytes are reversed: 01 02 03 04 read as
        // two 2-byte elements lands as 02 01 04 03.
        const int32_t one = ReadValue(bytes + size_t(i) * size_t(elementSize), elementSize);
        moved += one;
        if (one < elementSize)
            break;
    }
    return moved;
}

int32_t CByteOrderStream::WriteValue(const void* buffer, int32_t size)
{
    if (!Swaps())
        return Write(buffer, size);
    return MoveReversed(static_cast<const uint8_t*>(buffer), size,
                        [this](const uint8_t* byte) { return Write(byte, 1); });
}

int32_t CByteOrderStream::WriteValues(const void* buffer, int32_t elementSize, int32_t count)
{
    if (elementSize <= 0 || count <= 0)
        return 0;
    if (!Swaps())
        return Write(buffer, elementSize * count);
    int32_t moved = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i)
        moved += WriteValue(bytes + size_t(i) * size_t(elementSize), elementSize);
    return moved;
}

CInputFileStream::CInputFileStream(const char* path) { Open(path, OPEN_READ | OPEN_BINARY); }

int32_t CInputFileStream::Write(const void*, int32_t) { return 0; }

CBufferedInputStream::CBufferedInputStream(const char* path, int32_t bufferSize)
    : CInputFileStream(path), m_BufferSize(std::clamp(bufferSize, int32_t(1), kMaxBufferSize))
{
    m_Buffer = static_cast<uint8_t*>(
        GetGlobalPoolManager().Allocate(m_BufferSize, "UINT8[]", "..\\Framework\\VRBufferedInputStream",
                                        "Vireo::CBufferedInputStream::CBufferedInputStream", __LINE__));
    // Without a buffer the file is closed as well, so Read answers 0 and Tell -1.
    if (!m_Buffer)
    {
        m_BufferSize = 0;
        Close();
    }
}

CBufferedInputStream::~CBufferedInputStream()
{
    // The pool is given the size it allocated, so m_BufferSize must not change while the buffer
    // lives.
    if (m_Buffer)
        GetGlobalPoolManager().Free(m_Buffer, m_BufferSize);
}

int32_t CBufferedInputStream::Read(void* buffer, int32_t size)
{
    if (size <= 0 || !m_Buffer)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t delivered = 0;
    while (delivered < size)
    {
        const int32_t missing = size - delivered;
        const int32_t held = m_End - m_Position;
        if (held >= missing)
        {
            std::memcpy(out + delivered, m_Buffer + m_Position, size_t(missing));
            m_Position += missing;
            return size;
        }
        // The held bytes must be copied out before the refill overwrites them. With a 4-byte
        // buffer holding 1 byte, a read of 6 takes 1, then 4, then 1.
        if (held > 0)
            std::memcpy(out + delivered, m_Buffer + m_Position, size_t(held));
        delivered += held;
        // The qualified call goes to the file itself; a plain Read would call this method again.
        m_End = CFileStream::Read(m_Buffer, m_BufferSize);
        m_Position = 0;
        if (m_End <= 0)
        {
            m_End = 0;
            break;
        }
    }
    return delivered;
}

int32_t CBufferedInputStream::Seek(int32_t origin, int64_t offset)
{
    // A relative seek counts from the byte Read would deliver next.
    const int64_t unread = m_End - m_Position;
    // The buffer is dropped for any seek, so unread has to be worked out first. With the file at
    // 16384 and 100 bytes consumed, unread is 16284; a relative seek of 10 becomes -16274 and
    // lands at 110.
    m_Position = m_End = 0;
    if (origin != SEEK_ORIGIN_START && origin != SEEK_ORIGIN_END)
        offset -= unread;
    return CFileStream::Seek(origin, offset);
}

int64_t CBufferedInputStream::Tell()
{
    // Subtracting the unread bytes gives the reader's own position: 16384 - 16284 = 100. A
    // negative answer is passed on as it is.
    const int64_t position = CFileStream::Tell();
    return position < 0 ? position : position - (m_End - m_Position);
}
} // namespace Vireo
