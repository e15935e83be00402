/*
 * Builds and reads the object image in memory. Writing goes through BeginObject, WriteField and
 * EndObject, and WriteTOC then turns the entry list into table bytes; until that call the table
 * buffer does not show new objects. Reading goes through OpenObject, which indexes one object's
 * fields for the Read methods, on entries that were either loaded or just written. Both directions
 * share m_current and m_fields, so one object is in hand at a time and OpenObject is refused
 * during a write.
 */
#include "GameSystem/Saves/SaveContainer.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// The 4-byte count plus 16 bytes per object passes this mark at 819 objects: 4 + 16 * 819 =
// 13,108.
const size_t kSaveTocAlmostFull = CSaveContainer::kTocCapacity * 8 / 10; // 13,107 bytes

// Shifting keeps the stored order little-endian whatever the host's order is: the id 0x0102 with
// count 2 is stored as 02 01.
void SavePutBytes(uint8_t* at, uint32_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t SaveGetBytes(const uint8_t* at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

bool SaveKeyLess(const CSaveContainer::STocEntry& a, const CSaveContainer::STocEntry& b)
{
    if (a.keyHigh != b.keyHigh)
        return a.keyHigh < b.keyHigh;
    return a.keyLow < b.keyLow;
}
} // namespace

CSaveContainer::CSaveContainer() : m_data(kDataCapacity, 0), m_toc(kTocCapacity, 0) {}

CSaveContainer::~CSaveContainer() = default;

void CSaveContainer::Clear()
{
    std::fill(m_data.begin(), m_data.end(), uint8_t{0});
    std::fill(m_toc.begin(), m_toc.end(), uint8_t{0});
    m_entries.clear();
    m_fields.clear();
    m_current = STocEntry{};
    m_cursor = 0;
    m_dataUsed = 0;
    m_patch = false;
    m_writing = false;
    m_refused = false;
    m_sorted = true;
}

bool CSaveContainer::LoadImage(const void* image, size_t size)
{
    // Cleared before the checks, so that a refusal below leaves an empty container and not the
    // previous contents.
    Clear();
    if (!image || size < kImageSize)
    {
        DebugPrintf("CSaveContainer: The save image has %zu bytes, %zu expected\n", size, kImageSize);
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    const uint32_t count = SaveGetBytes(bytes, 4);
    if (count > kMaxEntries)
    {
        DebugPrintf("CSaveContainer: The save image claims %u objects, at most %zu fit\n", count,
                    kMaxEntries);
        return false;
    }
    // Entries are collected in a local list; the members are filled only after the whole table has
    // passed.
    std::vector<STocEntry> entries;
    entries.reserve(count);
    size_t end = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* at = bytes + 4 + kTocEntrySize * i;
        const STocEntry entry{SaveGetBytes(at, 4), SaveGetBytes(at + 4, 4), SaveGetBytes(at + 8, 4),
                              SaveGetBytes(at + 12, 4)};
        // The offset is tested first, so the subtraction cannot wrap. An empty object at offset
        // 204,800 passes, one with a single byte there does not.
        if (entry.offset > kDataCapacity || entry.size > kDataCapacity - entry.offset)
        {
            DebugPrintf("CSaveContainer: Object %u of the save image lies outside the data block\n", i);
            return false;
        }
        // With objects at 0 to 20 and 50 to 60 this gives 60, while their sizes add up to only 30.
        end = std::max(end, size_t{entry.offset} + entry.size);
        entries.push_back(entry);
    }
    std::memcpy(m_toc.data(), bytes, kTocCapacity);
    std::memcpy(m_data.data(), bytes + kTocCapacity, kDataCapacity);
    m_entries = std::move(entries);
    m_sorted = std::is_sorted(m_entries.begin(), m_entries.end(), SaveKeyLess);
    // Behind the last object rather than the sum of the sizes, so that a gap
    // in the image never lets new objects overwrite loaded ones.
    m_dataUsed = m_cursor = end;
    return true;
}

const CSaveContainer::STocEntry* CSaveContainer::FindEntry(uint32_t keyLow, uint32_t keyHigh) const
{
    // A plain walk, because the list may be out of key order while objects are being written.
    for (const STocEntry& entry : m_entries)
        if (entry.keyLow == keyLow && entry.keyHigh == keyHigh)
            return &entry;
    return nullptr;
}

void CSaveContainer::BeginObject(uint32_t keyLow, uint32_t keyHigh)
{
    m_refused = false;
    m_writing = true;
    if (const STocEntry* entry = FindEntry(keyLow, keyHigh))
    {
        m_patch = true;
        m_current = *entry;
        // The index tells WriteField where the old fields lie. m_dataUsed is left alone, since a
        // patch adds no bytes.
        BuildFieldIndex(m_current);
        return;
    }
    m_patch = false;
    m_fields.clear();
    // The entry joins m_entries only in EndObject, so an unfinished object cannot be found by its
    // key.
    m_current = STocEntry{keyLow, keyHigh, static_cast<uint32_t>(m_dataUsed), 0};
    m_cursor = m_dataUsed;
}

bool CSaveContainer::WriteField(uint16_t id, const void* bytes, uint32_t length)
{
    if (!m_writing)
    {
        DebugPrintf("CSaveContainer: Field %u written outside an object\n", id);
        return false;
    }
    if (m_patch)
    {
        SFieldInfo field;
        // Records are packed back to back, so a field cannot grow or shrink in place; a missing id
        // or another length changes nothing.
        if (!FindField(id, field) || field.size != length)
            return false;
        if (length > 0)
            std::memcpy(m_data.data() + field.offset, bytes, length);
        return true;
    }
    // After one refusal the object's later fields are refused as well, even if they would fit,
    // because EndObject drops the object whole. The header counts too: a 4-byte field needs 10
    // bytes.
    if (m_refused || kFieldHeaderSize + length > m_data.size() - m_cursor)
    {
        DebugPrintf("SaveContainer is full! Field %u of %u bytes refused\n", id, length);
        m_refused = true;
        return false;
    }
    uint8_t* at = m_data.data() + m_cursor;
    SavePutBytes(at, id, 2);
    SavePutBytes(at + 2, length, 4);
    if (length > 0)
        std::memcpy(at + kFieldHeaderSize, bytes, length);
    m_cursor += kFieldHeaderSize + length;
    m_dataUsed = std::max(m_dataUsed, m_cursor);
    return true;
}

void CSaveContainer::EndObject()
{
    if (!m_writing)
        return;
    m_writing = false;
    if (m_patch)
    {
        m_patch = false;
        return;
    }
    if (m_refused)
    {
        // An object that did not fit whole is not kept at all.
        std::fill(m_data.begin() + m_current.offset, m_data.begin() + static_cast<ptrdiff_t>(m_cursor),
                  uint8_t{0});
        m_cursor = m_dataUsed = m_current.offset;
        m_refused = false;
        return;
    }
    // An object ended without any field still gets an entry, with size 0.
    m_current.size = static_cast<uint32_t>(m_cursor - m_current.offset);
    // Only the last entry needs comparing while the list is in order. Sorting itself waits until
    // the table is written or an object is opened.
    if (!m_entries.empty() && !SaveKeyLess(m_entries.back(), m_current))
        m_sorted = false;
    m_entries.push_back(m_current);
}

void CSaveContainer::SortEntries()
{
    if (m_sorted)
        return;
    // Only the entries move; their offsets go on pointing at the same bytes in the data block.
    std::stable_sort(m_entries.begin(), m_entries.end(), SaveKeyLess);
    m_sorted = true;
}

uint32_t CSaveContainer::WriteTOC()
{
    SortEntries();
    const size_t tableBytes = 4 + kTocEntrySize * m_entries.size();
    if (tableBytes > kTocCapacity)
        DebugPrintf(
            "CSaveContainer: The TOC buffer size is too small to contain all TOC entries - will result in "
            "memory overwrite. Increase the TOC buffer size!\n");
    else if (tableBytes > kSaveTocAlmostFull)
        DebugPrintf("CSaveContainer: TOC buffer is almost full. Consider increasing the TOC buffer size!\n");

    // The objects that do not fit are left out of the table rather than
    // written past it.
    const size_t count = std::min(m_entries.size(), kMaxEntries);
    // Zeroed first, so that nothing of a longer table written earlier remains behind the new
    // entries.
    std::fill(m_toc.begin(), m_toc.end(), uint8_t{0});
    SavePutBytes(m_toc.data(), static_cast<uint32_t>(count), 4);
    for (size_t i = 0; i < count; ++i)
    {
        const STocEntry& entry = m_entries[i];
        uint8_t* at = m_toc.data() + 4 + kTocEntrySize * i;
        SavePutBytes(at, entry.keyLow, 4);
        SavePutBytes(at + 4, entry.keyHigh, 4);
        SavePutBytes(at + 8, entry.offset, 4);
        SavePutBytes(at + 12, entry.size, 4);
    }
    return static_cast<uint32_t>(count);
}

std::vector<uint8_t> CSaveContainer::GetImage() const
{
    std::vector<uint8_t> image(m_toc);
    image.insert(image.end(), m_data.begin(), m_data.end());
    return image;
}

bool CSaveContainer::OpenObject(uint32_t keyLow, uint32_t keyHigh)
{
    if (m_writing)
    {
        // The current object's entry and index belong to the write.
        DebugPrintf("CSaveContainer: Object (%u, %u) opened while an object is being written\n", keyLow,
                    keyHigh);
        return false;
    }
    if (m_entries.empty())
        return false;
    // The binary search below needs the entries in key order.
    SortEntries();
    const STocEntry key{keyLow, keyHigh, 0, 0};
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key, SaveKeyLess);
    if (found == m_entries.end() || found->keyLow != keyLow || found->keyHigh != keyHigh)
        return false;
    m_current = *found;
    BuildFieldIndex(m_current);
    m_cursor = found->offset;
    return true;
}

void CSaveContainer::BuildFieldIndex(const STocEntry& entry)
{
    const size_t cursor = m_cursor;
    m_fields.clear();
    const size_t end = std::min<size_t>(size_t{entry.offset} + entry.size, m_data.size());
    size_t position = entry.offset;
    while (position + kFieldHeaderSize <= end)
    {
        const uint8_t* at = m_data.data() + position;
        const uint32_t length = SaveGetBytes(at + 2, 4);
        // The loop condition has made sure that the header fits, so this subtraction cannot wrap.
        if (length > end - position - kFieldHeaderSize)
        {
            DebugPrintf("CSaveContainer: Field %u of object (%u, %u) runs past the object\n",
                        SaveGetBytes(at, 2), entry.keyLow, entry.keyHigh);
            break;
        }
        m_fields.push_back({static_cast<uint16_t>(SaveGetBytes(at, 2)), length,
                            static_cast<uint32_t>(position + kFieldHeaderSize)});
        position += kFieldHeaderSize + length;
    }
    // Ids are ordered as signed 16-bit numbers, so 0xffff counts as -1 and comes before 0;
    // FindField must search by the same order. The sort is stable, so of several records with one
    // id the lookup finds the one written first.
    std::stable_sort(m_fields.begin(), m_fields.end(), [](const SFieldInfo& a, const SFieldInfo& b) {
        return static_cast<int16_t>(a.id) < static_cast<int16_t>(b.id);
    });
    m_cursor = cursor;
}

bool CSaveContainer::FindField(uint16_t id, SFieldInfo& field) const
{
    const auto found = std::lower_bound(
        m_fields.begin(), m_fields.end(), static_cast<int16_t>(id),
        [](const SFieldInfo& f, int16_t value) { return static_cast<int16_t>(f.id) < value; });
    if (found == m_fields.end() || found->id != id)
        return false;
    field = *found;
    return true;
}

bool CSaveContainer::ReadExact(uint16_t id, void* out, uint32_t size) const
{
    SFieldInfo field;
    if (!FindField(id, field) || field.size != size)
        return false;
    std::memcpy(out, m_data.data() + field.offset, size);
    return true;
}

bool CSaveContainer::ReadInt32(uint16_t id, int32_t& out) const { return ReadExact(id, &out, 4); }

bool CSaveContainer::ReadBool(uint16_t id, bool& out) const
{
    uint8_t byte = 0;
    if (!ReadExact(id, &byte, 1))
        return false;
    out = byte != 0;
    return true;
}

bool CSaveContainer::ReadMatrix(uint16_t id, CMatrix4f& out) const
{
    static_assert(sizeof(out.m) == 64);
    float values[16];
    if (!ReadExact(id, values, 64))
        return false;
    std::memcpy(out.m, values, sizeof(values));
    return true;
}

void CSaveObjectInfo::ReadProperties(const CPropertyContainer& container)
{
    bool save = false;
    if (!container.GetBool(kSaveProperty, save) || !save)
        return;
    flags |= kSaveEnabled;
    std::string target;
    if (!container.GetString(kTargetProperty, target) || target.empty())
        return;
    // The word "global" only sets the flag and leaves saveKey as it is; another name is hashed
    // into saveKey.
    if (target == "global")
        flags |= kGlobal;
    else
        saveKey = HashStdString(target);
}
