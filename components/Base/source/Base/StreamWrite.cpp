/*
 * Writes integers and length-prefixed strings to a stream; WriteString sends its length through
 * WriteInt32, so the prefix follows the same byte-order switch.
 */
#include "Base/StreamWrite.h"

#include "Base/Stream.h"

namespace NLibrary
{
size_t WriteInt32(CStream& stream, uint32_t value)
{
    if (g_writeBigEndian)
        value = __builtin_bswap32(value);
    size_t written = 0;
    stream.Write(&value, sizeof(value), 1, &written);
    return written;
}

size_t WriteInt32(CStream& stream, int32_t value) { return WriteInt32(stream, static_cast<uint32_t>(value)); }

size_t WriteString(CStream& stream, const std::string& text)
{
    size_t written = WriteInt32(stream, static_cast<uint32_t>(text.size()));
    // Text after an incomplete length could not be read back, so a short write stops here.
    if (written != sizeof(uint32_t) || text.empty())
        return written;
    size_t bytes = 0;
    stream.Write(text.data(), 1, text.size(), &bytes);
    return written + bytes;
}
} // namespace NLibrary
