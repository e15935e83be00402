#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace NLibrary
{
class CStream;

// Typed writers, the twins of the typed readers: each returns the bytes the
// stream took and swaps the byte order when g_writeBigEndian is set.
size_t WriteInt32(CStream& stream, int32_t value);
size_t WriteInt32(CStream& stream, uint32_t value);
// A 4-byte length through WriteInt32, then the bytes without a terminator.
// No length limit: ReadString refuses lengths over 1,024.
size_t WriteString(CStream& stream, const std::string& text);
} // namespace NLibrary
