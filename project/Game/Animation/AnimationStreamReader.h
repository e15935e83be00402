#pragma once
#include <cstddef>
#include <string>

namespace NLibrary
{
class CStream;
}
namespace NPlatform
{
struct SAnimContainer;
}

namespace NAnimationSystem
{
// Reads one animation file from the stream's position. False with a
// diagnostic naming `what` and the stream for a damaged or truncated file.
// consumed: the bytes the reader took.
bool ReadAnimationFile(NLibrary::CStream& stream, const char* what, NPlatform::SAnimContainer& container,
                       size_t& consumed);
} // namespace NAnimationSystem

namespace NAnimationSystem
{
// The reader of a resource kind whose format is not read yet: false, with a
// diagnostic naming the kind and the stream.
bool RefuseUnreadResource(NLibrary::CStream& stream, const char* kind);
} // namespace NAnimationSystem
