/*
 * Serves a string as a read-only stream in small pieces and counts the reads, so that a parser's
 * refill handling can be tested at chosen positions. Reading and seeking share one position, which
 * stays within the text.
 */
#pragma once
#include "Base/Stream.h"

#include <algorithm>
#include <cstring>
#include <string>

// Hands out its text at most `chunk` bytes per read, so that tests can put a
// buffer refill anywhere in a document.
class CChunkStream final : public NLibrary::CStream
{
public:
    CChunkStream(std::string text, size_t chunk, std::string name = "chunked.xml")
        : m_text(std::move(text)), m_chunk(chunk)
    {
        m_name = std::move(name);
    }

    int Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut) override
    {
        // The smallest limit wins: with a chunk of 3 and 5 bytes left, requests for 10 bytes
        // return 3, then 2, then 0.
        const size_t length = std::min({elementSize * count, m_chunk, m_text.size() - m_position});
        std::memcpy(buffer, m_text.data() + m_position, length);
        m_position += length;
        if (bytesOut)
            *bytesOut = length;
        ++m_reads;
        // A short read is still READ_OK; the end is reported only by a read that delivers nothing,
        // and that read is counted too.
        return length == 0 ? NLibrary::READ_END : NLibrary::READ_OK;
    }
    int Write(const void*, size_t, size_t, size_t* bytesOut) override
    {
        if (bytesOut)
            *bytesOut = 0;
        return 1;
    }
    void Flush() override {}
    int64_t Tell() override { return static_cast<int64_t>(m_position); }
    void Seek(int64_t position) override
    {
        // Clamping to the end keeps the subtraction in Read from wrapping around. Skip and
        // SeekFromEnd rely on it as well.
        m_position = std::min(static_cast<size_t>(position), m_text.size());
    }
    void Skip(int64_t offset) override { Seek(Tell() + offset); }
    void SeekFromEnd(int64_t offset) override { Seek(static_cast<int64_t>(m_text.size()) + offset); }
    bool IsOpen() const override { return true; }
    bool IsEof() override { return m_position >= m_text.size(); }

    int Reads() const { return m_reads; }

private:
    std::string m_text;
    size_t m_chunk;
    size_t m_position = 0;
    int m_reads = 0;
};
