#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace NLibrary
{
// Read status: the whole request came, an error (closed, or short before the
// end), or the end of the stream was reached.
enum EReadStatus : int
{
    READ_OK = 0,
    READ_ERROR = 1,
    READ_END = 3,
};

// Process-wide switches of the file layer.
extern bool g_readBigEndian;  // typed readers swap every value they read
extern bool g_writeBigEndian; // consulted by the typed writers; nothing sets it
extern bool g_syncLoadLock;   // while set, synchronous opens that honour it fail

class CStream
{
public:
    virtual ~CStream() = default;

    virtual int Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut) = 0;
    // 0 when every byte was written, 1 otherwise.
    virtual int Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut) = 0;
    virtual void Flush() = 0;
    virtual int64_t Tell() = 0;
    virtual void Seek(int64_t position) = 0;
    virtual void Skip(int64_t offset) = 0;
    virtual void SeekFromEnd(int64_t offset) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsEof() = 0;

    const std::string& GetName() const { return m_name; }

protected:
    std::string m_name;
};

// A stream over a caller's memory block (not owned). No operation ever
// touches bytes outside the block: the position may stand past the end, but
// reads and writes there move nothing.
class CRamStream final : public CStream
{
public:
    CRamStream(void* buffer, size_t size, std::string name = {});
    // Read-only: writes are refused.
    CRamStream(const void* buffer, size_t size, std::string name = {});

    int Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut) override;
    int Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut) override;
    void Flush() override {}
    int64_t Tell() override { return m_position; }
    // A negative target is refused (the position stays).
    void Seek(int64_t position) override;
    void Skip(int64_t offset) override;
    // Counts back from the end: n >= 0.
    void SeekFromEnd(int64_t offset) override;
    bool IsOpen() const override { return m_data != nullptr; }
    bool IsEof() override { return m_position >= m_highWater; }

    size_t GetSize() const { return m_size; }

private:
    size_t BytesLeft() const;

    const uint8_t* m_data = nullptr;
    uint8_t* m_writable = nullptr;
    int64_t m_position = 0;
    size_t m_size = 0;
    int64_t m_highWater = 0;
};

// Typed readers: each returns the bytes delivered and swaps the byte order of
// every value when g_readBigEndian is set. A value that did not arrive whole
// is left unchanged.
size_t ReadInt32(CStream& stream, int32_t& value);
size_t ReadInt32(CStream& stream, uint32_t& value);
size_t ReadFloat(CStream& stream, float& value);
size_t ReadUInt16Array(CStream& stream, uint16_t* values, size_t count);
size_t ReadInt32Array(CStream& stream, int32_t* values, size_t count);
size_t ReadFloatArray(CStream& stream, float* values, size_t count);

// count x wordsPerItem 32-bit words in one read, each word swapped on demand.
size_t ReadWords32(CStream& stream, void* items, size_t count, size_t wordsPerItem);
// count records of recordSize bytes in one read; swap is called per record on demand.
size_t ReadRecords(CStream& stream, void* records, size_t count, size_t recordSize, void (*swap)(void*));

template <class TVector> size_t ReadVector3(CStream& stream, TVector& vector)
{
    static_assert(sizeof(TVector) == 12 && std::is_trivially_copyable_v<TVector>);
    return ReadWords32(stream, &vector, 1, 3);
}
template <class TVector> size_t ReadVector3Array(CStream& stream, TVector* vectors, size_t count)
{
    static_assert(sizeof(TVector) == 12 && std::is_trivially_copyable_v<TVector>);
    return ReadWords32(stream, vectors, count, 3);
}
template <class TMatrix> size_t ReadMatrixArray(CStream& stream, TMatrix* matrices, size_t count)
{
    static_assert(sizeof(TMatrix) == 64 && std::is_trivially_copyable_v<TMatrix>);
    return ReadWords32(stream, matrices, count, 16);
}
// The record type swaps itself: a SwapBytes(TRecord&) found by argument lookup.
template <class TRecord> size_t ReadRecord40Array(CStream& stream, TRecord* records, size_t count)
{
    static_assert(sizeof(TRecord) == 40 && std::is_trivially_copyable_v<TRecord>);
    return ReadRecords(stream, records, count, 40, [](void* r) { SwapBytes(*static_cast<TRecord*>(r)); });
}
template <class TRecord> size_t ReadRecord32Array(CStream& stream, TRecord* records, size_t count)
{
    static_assert(sizeof(TRecord) == 32 && std::is_trivially_copyable_v<TRecord>);
    return ReadRecords(stream, records, count, 32, [](void* r) { SwapBytes(*static_cast<TRecord*>(r)); });
}

// A 4-byte length, then that many bytes. Returns 1 for an empty or corrupt
// length (the string unchanged), else the bytes read.
size_t ReadString(CStream& stream, std::string& text);

// Byte cursor of the XML reader: the current pointer is the current byte.
struct SByteCursor
{
    const uint8_t* begin = nullptr;
    const uint8_t* current = nullptr;
    size_t size = 0;
};
// Advances and returns the byte there (0..255); -1 at the end.
int NextByte(SByteCursor& cursor);
} // namespace NLibrary
