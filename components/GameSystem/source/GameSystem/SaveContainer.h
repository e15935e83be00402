#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Objects' saved state: each object, named by a 64-bit key of two words, is
// a run of field records (16-bit id, 32-bit length, bytes) in one data block.
// Only what the savers need so far: writing objects, patching a field of an
// object written before, and reading fields back.
class CSaveContainer
{
  public:
    static constexpr size_t kDataCapacity = 204800;

    struct STocEntry
    {
        uint32_t keyLow = 0;
        uint32_t keyHigh = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    struct SFieldInfo
    {
        uint16_t id = 0;
        uint32_t size = 0;
        uint32_t offset = 0; // of the field's bytes in the data block
    };

    CSaveContainer();

    void Clear();
    // An object written before is patched in place: only fields of the same
    // id and length are overwritten.
    void BeginObject(uint32_t keyLow, uint32_t keyHigh);
    // False when nothing was written.
    bool WriteField(uint16_t id, const void* bytes, uint32_t length);
    void EndObject();

    bool OpenObject(uint32_t keyLow, uint32_t keyHigh);
    bool FindField(uint16_t id, SFieldInfo& field) const;
    // Copy the field when it has exactly 4 or 1 bytes; the output is left
    // untouched otherwise.
    bool ReadInt32(uint16_t id, int32_t& out) const;
    bool ReadBool(uint16_t id, bool& out) const;

    const std::vector<STocEntry>& GetEntries() const { return m_entries; }
    size_t GetDataUsed() const { return m_dataUsed; }

  private:
    const STocEntry* FindEntry(uint32_t keyLow, uint32_t keyHigh) const;
    void BuildFieldIndex(const STocEntry& entry);
    bool ReadExact(uint16_t id, void* out, uint32_t size) const;

    std::vector<uint8_t> m_data;
    std::vector<STocEntry> m_entries;
    STocEntry m_current;
    std::vector<SFieldInfo> m_fields; // of the current object
    size_t m_cursor = 0;
    size_t m_dataUsed = 0;
    bool m_patch = false;
    bool m_refused = false; // the current new object did not fit
};
