#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CMatrix4f;

// Objects' saved state as one fixed-size image: a table of contents of the
// objects, each named by a 64-bit key of two words, followed by a data block
// in which each object is a run of field records (16-bit id, 32-bit length,
// bytes). The image is what the save files hold, little-endian throughout.
// Main thread only.
class CSaveContainer
{
public:
    static constexpr size_t kTocCapacity = 16384;
    static constexpr size_t kDataCapacity = 204800;
    static constexpr size_t kImageSize = kTocCapacity + kDataCapacity; // 0x36000
    static constexpr size_t kTocEntrySize = 16;
    static constexpr size_t kMaxEntries = (kTocCapacity - 4) / kTocEntrySize; // 1023
    static constexpr size_t kFieldHeaderSize = 6;                             // id, length

    struct STocEntry
    {
        uint32_t keyLow = 0;
        uint32_t keyHigh = 0;
        uint32_t offset = 0; // of the object's first field record in the data block
        uint32_t size = 0;   // of the object's field records
    };
    struct SFieldInfo
    {
        uint16_t id = 0;
        uint32_t size = 0;
        uint32_t offset = 0; // of the field's bytes in the data block
    };

    CSaveContainer();
    ~CSaveContainer();
    CSaveContainer(const CSaveContainer&) = delete;
    CSaveContainer& operator=(const CSaveContainer&) = delete;

    void Clear();
    // Takes a whole image (kImageSize bytes) as written by WriteTOC and the
    // buffers. A short image, or a table whose count or entries do not fit
    // the image, is reported and refused: the container is left empty.
    bool LoadImage(const void* image, size_t size);

    // An object written before is patched in place: only fields of the same
    // id and length are overwritten, and no entry is added.
    void BeginObject(uint32_t keyLow, uint32_t keyHigh);
    // False when nothing was written. A new object that does not fit is
    // refused whole (EndObject then drops it).
    bool WriteField(uint16_t id, const void* bytes, uint32_t length);
    void EndObject();

    // Sorts the entries by (key high, key low) and writes the table; returns
    // the number of entries in it. Entries beyond the table's room are
    // reported and left out.
    uint32_t WriteTOC();

    bool OpenObject(uint32_t keyLow, uint32_t keyHigh);
    bool FindField(uint16_t id, SFieldInfo& field) const;
    // Copy the field when it has exactly 4, 1 or 64 bytes; the output is left
    // untouched otherwise.
    bool ReadInt32(uint16_t id, int32_t& out) const;
    bool ReadBool(uint16_t id, bool& out) const;
    bool ReadMatrix(uint16_t id, CMatrix4f& out) const;
    // The bytes of a field found with FindField.
    const uint8_t* GetFieldData(const SFieldInfo& field) const { return m_data.data() + field.offset; }

    // Indexes the entry's field records; records that run past the entry or
    // the data block end the walk.
    void BuildFieldIndex(const STocEntry& entry);

    const std::vector<STocEntry>& GetEntries() const { return m_entries; }
    size_t GetDataUsed() const { return m_dataUsed; }
    // The image is the TOC block followed by the data block.
    const uint8_t* GetTocBuffer() const { return m_toc.data(); }
    const uint8_t* GetDataBuffer() const { return m_data.data(); }
    std::vector<uint8_t> GetImage() const;

private:
    const STocEntry* FindEntry(uint32_t keyLow, uint32_t keyHigh) const;
    bool ReadExact(uint16_t id, void* out, uint32_t size) const;
    void SortEntries();

    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_toc;
    std::vector<STocEntry> m_entries;
    STocEntry m_current;
    std::vector<SFieldInfo> m_fields; // of the current object, sorted by id
    size_t m_cursor = 0;
    size_t m_dataUsed = 0;
    bool m_patch = false;
    bool m_writing = false; // between BeginObject and EndObject
    bool m_refused = false; // the current new object did not fit
    bool m_sorted = true;   // m_entries in key order
};

// What a game object reports about its saving: whether it is saved at all,
// whether to the global container, and its save key.
class CSaveObjectInfo
{
public:
    static constexpr uint8_t kGlobal = 1u << 0;
    static constexpr uint8_t kSaveEnabled = 1u << 1;
    static constexpr uint32_t kSaveProperty = 0xd8ffd86cu;   // "save"
    static constexpr uint32_t kTargetProperty = 0x3dad288au; // "global" or the save name

    void ReadProperties(const CPropertyContainer& container);

    bool IsSaveEnabled() const { return (flags & kSaveEnabled) != 0; }
    bool IsGlobal() const { return (flags & kGlobal) != 0; }

    uint8_t flags = 0;
    uint32_t saveKey = 0;
};
