/*
 * Adapts the game's streams to the runtime's stream interface and adds block buffering for files.
 * CGuiStream forwards to the stream it is given and treats a missing one as empty.
 * CGuiBufferedInputStream serves reads from its block and refills it when used up, so the file's
 * own position runs ahead of what the caller has read; Seek and Tell correct for that.
 */
#include "Gui/GuiBufferedInputStream.h"

#include "Base/Stream.h"
#include "Kernel/VRMemoryPool.h"

#include <algorithm>
#include <cstring>
#include <limits>

int32_t CGuiStream::Read(void* buffer, int32_t size)
{
    if (!m_stream || !buffer || size <= 0)
        return 0;
    size_t got = 0;
    m_stream->Read(buffer, 1, size_t(size), &got);
    return int32_t(got);
}

int32_t CGuiStream::Write(const void* buffer, int32_t size)
{
    if (!m_stream || !buffer || size <= 0)
        return 0;
    size_t written = 0;
    m_stream->Write(buffer, 1, size_t(size), &written);
    return int32_t(written);
}

int32_t CGuiStream::Seek(int32_t origin, int64_t offset)
{
    if (!m_stream)
        return 0;
    if (origin == SEEK_ORIGIN_START)
        m_stream->Seek(offset);
    else if (origin == SEEK_ORIGIN_END)
    {
        // The game's streams count from the end with different signs; a
        // position from the start means the same to all of them.
        m_stream->SeekFromEnd(0);
        // A position before the end takes a negative offset: -10 in a 100-byte stream gives 90.
        m_stream->Seek(m_stream->Tell() + offset);
    }
    else
        m_stream->Skip(offset);
    // Tell is virtual, so a derived class reports its own position here; one beyond 2147483647 is
    // returned as that value.
    return int32_t(std::clamp<int64_t>(Tell(), 0, std::numeric_limits<int32_t>::max()));
}

int64_t CGuiStream::Tell() { return m_stream ? m_stream->Tell() : 0; }

bool CGuiFileStream::Open(const std::string& path)
{
    Close();
    if (path.empty())
        return false;
    std::string name = path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return m_file.Open(name, 0, true);
}

CGuiBufferedInputStream::CGuiBufferedInputStream(const std::string& path, int32_t bufferSize)
    : m_bufferSize(std::max(bufferSize, int32_t(1)))
{
    if (!Open(path))
        return;
    m_buffer = static_cast<uint8_t*>(
        Vireo::GetGlobalPoolManager().Allocate(m_bufferSize, "Vireo::UINT8[]", "GuiBufferedInputStream",
                                               "CGuiBufferedInputStream::CGuiBufferedInputStream", __LINE__));
    // Without a buffer the file is closed too, so IsOpen alone tells whether the stream can be
    // read.
    if (!m_buffer)
        Close();
}

CGuiBufferedInputStream::~CGuiBufferedInputStream()
{
    if (m_buffer)
        Vireo::GetGlobalPoolManager().Free(m_buffer, m_bufferSize);
}

int32_t CGuiBufferedInputStream::Read(void* buffer, int32_t size)
{
    if (!m_buffer || !buffer || size <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t delivered = 0;
    // A fresh stream asked for 20000 bytes with a 16384-byte block copies 16384, refills and
    // copies 3616. Fewer bytes than asked come back when a refill brings nothing.
    while (delivered < size)
    {
        const int32_t take = std::min(size - delivered, m_end - m_position);
        if (take > 0)
        {
            std::memcpy(out + delivered, m_buffer + m_position, size_t(take));
            m_position += take;
            delivered += take;
            continue;
        }
        m_position = 0;
        m_end = CGuiStream::Read(m_buffer, m_bufferSize);
        ++m_refills;
        if (m_end <= 0)
        {
            m_end = 0;
            break;
        }
    }
    return delivered;
}

int32_t CGuiBufferedInputStream::Seek(int32_t origin, int64_t offset)
{
    // A relative seek counts from the byte Read would deliver next.
    const int64_t unread = m_end - m_position;
    // Cleared before the base seek, whose closing Tell would otherwise subtract stale unread
    // bytes. With 100 of 16384 buffered bytes read, a relative seek of 50 becomes 50 - 16284 =
    // -16234 from the file's position and lands on 150.
    m_position = m_end = 0;
    if (origin != SEEK_ORIGIN_START && origin != SEEK_ORIGIN_END)
        offset -= unread;
    return CGuiStream::Seek(origin, offset);
}

int64_t CGuiBufferedInputStream::Tell() { return CGuiStream::Tell() - (m_end - m_position); }
