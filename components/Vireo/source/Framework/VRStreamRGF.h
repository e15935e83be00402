#pragma once

#include "Kernel/VRKernelSTL.h"

#include <cstdint>

namespace Vireo
{
// A resource-group file held in memory: binary blocks found by a 32-bit key.
class CStreamRGF
{
public:
    static constexpr uint32_t kMagic = 0x5652454F; // "OERV"
    static constexpr uint32_t kBlockMagic = 0x414E524B;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kHeaderSize = 32;

    struct SFileHeader
    {
        uint32_t m_Magic = kMagic;
        uint32_t m_Version = kVersion;
        uint32_t m_Reserved0 = 0;
        uint32_t m_HeaderSize = kHeaderSize;
        uint32_t m_BlockCount = 0;
        uint32_t m_Reserved[3] = {};
    };

    // Kept whole, as read.
    struct SBlockHeader
    {
        uint32_t m_Words[8] = {};
        uint32_t GetMagic() const { return m_Words[0]; }
        uint32_t GetValue() const { return m_Words[2]; }
        uint32_t GetDataSize() const { return m_Words[4]; }
        uint32_t GetKey() const { return m_Words[6]; }
    };

    CStreamRGF() = default;
    ~CStreamRGF();
    CStreamRGF(const CStreamRGF&) = delete;
    CStreamRGF& operator=(const CStreamRGF&) = delete;

    // False, with a diagnostic, on a file that is missing or damaged; the
    // blocks read before the fault stay loaded.
    bool Load(const char* path);
    // The first block with the key, or null with value and size 0.
    const uint8_t* GetBuffer(uint32_t key, uint32_t* value, uint32_t* size) const;
    void Clear();

    const SFileHeader& GetHeader() const { return m_Header; }
    uint32_t GetBlockCount() const { return uint32_t(m_Blocks.size()); }
    const SBlockHeader& GetBlockHeader(uint32_t index) const { return m_Blocks[index]; }

private:
    SFileHeader m_Header;
    TVector<SBlockHeader> m_Blocks;
    TVector<uint8_t*> m_Data;
};
} // namespace Vireo
