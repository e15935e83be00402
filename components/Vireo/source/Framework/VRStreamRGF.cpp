/*
 * Loads a resource-group file block by block into pool memory and finds blocks by key. Load checks
 * the file header, then each block's header and size against the bytes left, before it allocates.
 * m_Blocks and m_Data run in parallel: entry i of one describes the buffer at entry i of the
 * other, and Clear needs both to free the memory.
 */
#include "Framework/VRStreamRGF.h"

#include "Base/Debug.h"
#include "Framework/VRBufferedInputStream.h"

#include <cstring>

namespace Vireo
{
namespace
{
// Sizes are passed to the pool and to Read as int32_t, so a larger value would turn negative.
constexpr uint32_t kMaxBlockSize = 0x7FFFFFFFu;

// Eight little-endian words from the stream; false on a short read.
bool ReadWords(CFileStream& file, uint32_t (&words)[8])
{
    uint8_t bytes[32];
    if (file.Read(bytes, sizeof(bytes)) != int32_t(sizeof(bytes)))
        return false;
    // Building each word from bytes makes the result independent of the host's byte order: 4F 45
    // 52 56 becomes 0x5652454F, the file magic.
    for (int i = 0; i < 8; ++i)
        words[i] = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
                   uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24;
    return true;
}

bool RefuseRGF(const char* path, const char* fault, int64_t offset)
{
    DebugPrintf("ERROR: RGF file %s: %s at offset %lld\n", path, fault, static_cast<long long>(offset));
    return false;
}
} // namespace

CStreamRGF::~CStreamRGF() { Clear(); }

void CStreamRGF::Clear()
{
    // The pool is told each buffer's size again on Free, so the headers must stay until the
    // buffers are gone.
    for (size_t i = 0; i < m_Data.size(); ++i)
        GetGlobalPoolManager().Free(m_Data[i], int32_t(m_Blocks[i].GetDataSize()));
    m_Data.clear();
    m_Blocks.clear();
    m_Header.m_BlockCount = 0;
}

bool CStreamRGF::Load(const char* path)
{
    Clear();
    CInputFileStream file(path);
    if (!file.GetHandle())
        return RefuseRGF(path, "cannot be opened", 0);
    if (file.Seek(IStream::SEEK_ORIGIN_END, 0) != 0)
        return RefuseRGF(path, "cannot be measured", 0);
    const int64_t fileSize = file.Tell();
    file.Seek(IStream::SEEK_ORIGIN_START, 0);

    uint32_t words[8];
    if (!ReadWords(file, words))
        return RefuseRGF(path, "short file header", 0);
    if (words[0] != kMagic)
        return RefuseRGF(path, "wrong magic", 0);
    if (words[1] != kVersion)
        return RefuseRGF(path, "version is not 1", 4);
    std::memcpy(&m_Header, words, sizeof(words));
    const uint32_t blockCount = m_Header.m_BlockCount;
    // The count from the file is kept aside and the member grows with each stored block, so after
    // a fault the header tells how many blocks were really loaded.
    m_Header.m_BlockCount = 0;

    int64_t offset = kHeaderSize;
    // Every block needs at least its header: a count beyond that is damage.
    if (int64_t(blockCount) * 32 > fileSize - offset)
        return RefuseRGF(path, "block count runs past the end of the file", 16);
    // Reserving only after the count check keeps the request within what the file could hold: a
    // 100-byte file has 68 bytes after its header, room for at most 2 block headers.
    m_Blocks.reserve(blockCount);
    m_Data.reserve(blockCount);
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        SBlockHeader header;
        if (!ReadWords(file, header.m_Words))
            return RefuseRGF(path, "short block header", offset);
        if (header.GetMagic() != kBlockMagic)
            return RefuseRGF(path, "wrong block magic", offset);
        const uint32_t size = header.GetDataSize();
        if (size > kMaxBlockSize)
            return RefuseRGF(path, "block size of 2^31 or more", offset + 16);
        offset += 32;
        if (int64_t(size) > fileSize - offset)
            return RefuseRGF(path, "block runs past the end of the file", offset);
        auto* data = static_cast<uint8_t*>(GetGlobalPoolManager().Allocate(
            int32_t(size), "Vireo::INT8[]", "..\\Framework\\VRStreamRGF", "Vireo::CStreamRGF::Load", 166));
        if (!data)
            return RefuseRGF(path, "out of memory for a block", offset);
        if (file.Read(data, int32_t(size)) != int32_t(size))
        {
            // The buffer is not in m_Data yet, so Clear would not find it and it must be freed
            // here.
            GetGlobalPoolManager().Free(data, int32_t(size));
            return RefuseRGF(path, "short block", offset);
        }
        m_Blocks.push_back(header);
        m_Data.push_back(data);
        m_Header.m_BlockCount = uint32_t(m_Blocks.size());
        offset += size;
    }
    return true;
}

const uint8_t* CStreamRGF::GetBuffer(uint32_t key, uint32_t* value, uint32_t* size) const
{
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        if (m_Blocks[i].GetKey() != key)
            continue;
        if (value)
            *value = m_Blocks[i].GetValue();
        if (size)
            *size = m_Blocks[i].GetDataSize();
        // The stream keeps ownership; the pointer is valid until Clear, the next Load or
        // destruction.
        return m_Data[i];
    }
    if (value)
        *value = 0;
    if (size)
        *size = 0;
    return nullptr;
}
} // namespace Vireo
