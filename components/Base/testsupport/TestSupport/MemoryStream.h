/*
 * Collects written bytes in a public vector that a test can inspect afterwards; reading fails and
 * seeking does nothing, so each write lands at the end.
 */
#pragma once
#include "Base/Stream.h"

#include <cstdint>
#include <vector>

namespace NTest
{
// A write-only stream that keeps everything written to it.
class CMemoryWriteStream final : public NLibrary::CStream
{
public:
    std::vector<uint8_t> bytes;

    int Read(void*, size_t, size_t, size_t* bytesOut) override
    {
        *bytesOut = 0;
        return NLibrary::READ_ERROR;
    }
    int Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut) override
    {
        const auto* begin = static_cast<const uint8_t*>(data);
        // The size is elementSize times count, so 4 elements of 2 bytes append 8 bytes, and
        // bytesOut reports bytes, not elements.
        bytes.insert(bytes.end(), begin, begin + elementSize * count);
        *bytesOut = elementSize * count;
        return 0;
    }
    void Flush() override {}
    // The position is the number of bytes written so far.
    int64_t Tell() override { return static_cast<int64_t>(bytes.size()); }
    void Seek(int64_t) override {}
    void Skip(int64_t) override {}
    void SeekFromEnd(int64_t) override {}
    bool IsOpen() const override { return true; }
    bool IsEof() override { return true; }
};
} // namespace NTest
