#pragma once
#include "Base/File.h"
#include "Framework/VRBufferedInputStream.h"

#include <cstdint>
#include <string>

namespace NLibrary
{
class CStream;
}

// The runtime's stream interface over one of the game's streams (not owned):
// the presentation reader reads archive entries and resources in memory
// through it. The value operations reverse values whose byte order differs
// from the machine's.
class CGuiStream : public Vireo::CByteOrderStream
{
public:
    explicit CGuiStream(NLibrary::CStream* stream) : m_stream(stream) {}

    int32_t Read(void* buffer, int32_t size) override;
    int32_t Write(const void* buffer, int32_t size) override;
    // Origin 1 from the start, 3 from the end, anything else from here;
    // returns the new position.
    int32_t Seek(int32_t origin, int64_t offset) override;
    int64_t Tell() override;

protected:
    void SetGameStream(NLibrary::CStream* stream) { m_stream = stream; }

private:
    NLibrary::CStream* m_stream;
};

// A game file read through the game's file layer: an archive entry first,
// else the file on disk. Closed while the file layer refuses synchronous
// opens.
class CGuiFileStream : public CGuiStream
{
public:
    CGuiFileStream() : CGuiStream(&m_file) {}
    ~CGuiFileStream() override { Close(); }
    CGuiFileStream(const CGuiFileStream&) = delete;
    CGuiFileStream& operator=(const CGuiFileStream&) = delete;

    bool Open(const std::string& path);
    void Close() { m_file.Close(); }
    bool IsOpen() const { return m_file.IsOpen(); }

private:
    NLibrary::CFile m_file;
};

class CGuiInputFileStream : public CGuiFileStream
{
public:
    int32_t Write(const void*, int32_t) override { return 0; }
};

// Reads the file in blocks of the buffer's size. Seek drops what is
// buffered; Tell counts only the bytes Read has delivered.
class CGuiBufferedInputStream final : public CGuiInputFileStream
{
public:
    static constexpr int32_t kDefaultBufferSize = 0x4000;

    explicit CGuiBufferedInputStream(const std::string& path, int32_t bufferSize = kDefaultBufferSize);
    ~CGuiBufferedInputStream() override;

    int32_t Read(void* buffer, int32_t size) override;
    int32_t Seek(int32_t origin, int64_t offset) override;
    int64_t Tell() override;
    // Block reads of the file so far.
    int32_t GetRefillCount() const { return m_refills; }

private:
    uint8_t* m_buffer = nullptr;
    int32_t m_bufferSize = 0;
    int32_t m_position = 0;
    int32_t m_end = 0;
    int32_t m_refills = 0;
};
