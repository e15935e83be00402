#pragma once

#include <cstdint>
#include <cstdio>

namespace Vireo
{
// Byte reads and writes with the data's byte order: 0 little-endian, 1
// big-endian. The value operations reverse each value when the data's order
// differs from the machine's.
class IStream
{
public:
    enum ESeekOrigin : int32_t
    {
        SEEK_ORIGIN_START = 1,
        SEEK_ORIGIN_END = 3,
    };

    virtual ~IStream() = default;
    virtual int32_t Read(void* buffer, int32_t size) = 0;
    virtual int32_t Write(const void* buffer, int32_t size) = 0;
    // Origin 1 from the start, 3 from the end, anything else from here; 0 on success.
    virtual int32_t Seek(int32_t origin, int64_t offset) = 0;
    virtual int64_t Tell() = 0;
    virtual void SetByteOrder(uint8_t order) = 0;
    virtual uint8_t GetByteOrder() const = 0;
    virtual int32_t ReadValue(void* buffer, int32_t size) = 0;
    virtual int32_t ReadValues(void* buffer, int32_t elementSize, int32_t count) = 0;
    virtual int32_t WriteValue(const void* buffer, int32_t size) = 0;
    virtual int32_t WriteValues(const void* buffer, int32_t elementSize, int32_t count) = 0;
};

// The value operations of every stream: each value is moved through Read and
// Write, reversed when the data's byte order differs from the machine's.
class CByteOrderStream : public IStream
{
public:
    void SetByteOrder(uint8_t order) override { m_DataOrder = order; }
    uint8_t GetByteOrder() const override { return m_DataOrder; }
    int32_t ReadValue(void* buffer, int32_t size) override;
    int32_t ReadValues(void* buffer, int32_t elementSize, int32_t count) override;
    int32_t WriteValue(const void* buffer, int32_t size) override;
    int32_t WriteValues(const void* buffer, int32_t elementSize, int32_t count) override;

private:
    bool Swaps() const;

    uint8_t m_DataOrder = 0;
};

// A stream on a standard buffered file.
class CFileStream : public CByteOrderStream
{
public:
    enum EOpenFlags : uint32_t
    {
        OPEN_READ = 1,
        OPEN_WRITE = 2,
        OPEN_APPEND = 4,
        OPEN_BINARY = 8,
    };

    CFileStream() = default;
    ~CFileStream() override;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // "\" in the path counts as "/". Null when the file cannot be opened.
    std::FILE* Open(const char* path, uint32_t flags);
    void Close();
    std::FILE* GetHandle() const { return m_File; }

    int32_t Read(void* buffer, int32_t size) override;
    int32_t Write(const void* buffer, int32_t size) override;
    int32_t Seek(int32_t origin, int64_t offset) override;
    int64_t Tell() override;

    // The open-mode text of the flags ("r", "w", "a", "b" in that order).
    static void ModeText(uint32_t flags, char (&mode)[10]);

private:
    std::FILE* m_File = nullptr;
};

// Read-only bytes the caller keeps alive, e.g. a file the game's streams
// already read into memory.
class CMemoryInputStream : public CByteOrderStream
{
public:
    CMemoryInputStream(const void* data, int64_t size);

    int32_t Read(void* buffer, int32_t size) override;
    int32_t Write(const void* buffer, int32_t size) override;
    int32_t Seek(int32_t origin, int64_t offset) override;
    int64_t Tell() override { return m_Position; }

private:
    const uint8_t* m_Data;
    int64_t m_Size;
    int64_t m_Position = 0;
};

// Read-only: writes nothing.
class CInputFileStream : public CFileStream
{
public:
    explicit CInputFileStream(const char* path);
    int32_t Write(const void* buffer, int32_t size) override;
};

// Reads the file through a memory buffer of at most 512 KB, one file read
// per refill. A seek throws the buffered bytes away, and Tell answers the
// position of the next byte Read delivers.
class CBufferedInputStream : public CInputFileStream
{
public:
    static constexpr int32_t kMaxBufferSize = 0x80000;

    CBufferedInputStream(const char* path, int32_t bufferSize);
    ~CBufferedInputStream() override;

    bool IsOpen() const { return GetHandle() != nullptr; }
    int32_t GetBufferSize() const { return m_BufferSize; }

    int32_t Read(void* buffer, int32_t size) override;
    int32_t Seek(int32_t origin, int64_t offset) override;
    int64_t Tell() override;

private:
    uint8_t* m_Buffer = nullptr;
    int32_t m_BufferSize = 0;
    int32_t m_Position = 0;
    int32_t m_End = 0;
};
} // namespace Vireo
