/*
 * Lets the platform's animation container reader work on an engine stream through a small adapter,
 * and turns its failure into a debug line and a false result. The adapter borrows the stream and
 * lives only for the one call.
 */
#include "Game/Animation/AnimationStreamReader.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "platform/Animation/AnimationFile.h"

namespace NAnimationSystem
{
namespace
{
// The engine's stream as the animation loader reads it.
class CAnimStreamAdapter final : public NPlatform::IAnimReadStream
{
public:
    explicit CAnimStreamAdapter(NLibrary::CStream& stream) : m_stream(stream) {}

    size_t Read(void* buffer, size_t size) override
    {
        size_t bytes = 0;
        m_stream.Read(buffer, 1, size, &bytes);
        return bytes;
    }

    uint64_t GetBytesLeft() override
    {
        // The end is found by seeking, so the position must be put back or the next read would
        // start there. Position 30 of 100 bytes gives 70; at or past the end gives 0 instead of
        // wrapping.
        const int64_t position = m_stream.Tell();
        m_stream.SeekFromEnd(0);
        const int64_t end = m_stream.Tell();
        m_stream.Seek(position);
        return end > position ? static_cast<uint64_t>(end - position) : 0;
    }

private:
    NLibrary::CStream& m_stream;
};
} // namespace

bool ReadAnimationFile(NLibrary::CStream& stream, const char* what, NPlatform::SAnimContainer& container,
                       size_t& consumed)
{
    CAnimStreamAdapter adapter(stream);
    std::string error;
    if (NPlatform::ReadAnimContainer(adapter, container, consumed, error))
        return true;
    DebugPrintf("%s: cannot read %s: %s\n", what, stream.GetName().c_str(), error.c_str());
    return false;
}
} // namespace NAnimationSystem

namespace NAnimationSystem
{
bool RefuseUnreadResource(NLibrary::CStream& stream, const char* kind)
{
    DebugPrintf("%s: %s cannot be read yet\n", kind, stream.GetName().c_str());
    return false;
}
} // namespace NAnimationSystem
