/*
 * Keeps saved objects in one byte buffer sized at construction, each found by a two-part key and
 * made up of fields with a 6-byte header. BeginObject starts a new object behind the used bytes
 * or, if the key exists, switches to patching that object in place; WriteField calls follow, and
 * EndObject enters a new object in the list. To read, OpenObject indexes the fields and the Read
 * methods look them up by id. Writing and reading share the cursor, the current entry and the
 * field index, so only one object can be open at a time.
 */
#include "GameSystem/SaveContainer.h"

#include "Base/Debug.h"

#include <algorithm>
#include <cstring>

namespace
{
const size_t kFieldHeader = 6; // id, length

// Stores the low byte first on every host: 0x1234 in two bytes becomes 34 12. GetBytes is the
// inverse.
void PutBytes(uint8_t* at, uint32_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetBytes(const uint8_t* at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}
} // namespace

CSaveContainer::CSaveContainer() : m_data(kDataCapacity, 0) {}

void CSaveContainer::Clear()
{
    // Zeroed but not shrunk: WriteField takes the vector's size as the capacity.
    std::fill(m_data.begin(), m_data.end(), uint8_t{0});
    m_entries.clear();
    m_fields.clear();
    m_cursor = 0;
    m_dataUsed = 0;
    m_patch = false;
    m_refused = false;
}

const CSaveContainer::STocEntry* CSaveContainer::FindEntry(uint32_t keyLow, uint32_t keyHigh) const
{
    for (const STocEntry& entry : m_entries)
        if (entry.keyLow == keyLow && entry.keyHigh == keyHigh)
            return &entry;
    return nullptr;
}

void CSaveContainer::BeginObject(uint32_t keyLow, uint32_t keyHigh)
{
    m_refused = false;
    if (const STocEntry* entry = FindEntry(keyLow, keyHigh))
    {
        m_patch = true;
        m_current = *entry;
        BuildFieldIndex(m_current);
        return;
    }
    m_patch = false;
    m_fields.clear();
    // The size stays 0 and the entry stays out of m_entries until EndObject, so FindEntry does not
    // find an object that is still being written.
    m_current = STocEntry{keyLow, keyHigh, static_cast<uint32_t>(m_dataUsed), 0};
    m_cursor = m_dataUsed;
}

bool CSaveContainer::WriteField(uint16_t id, const void* bytes, uint32_t length)
{
    if (m_patch)
    {
        SFieldInfo field;
        // A patch never moves anything: the field must exist with exactly this length, otherwise
        // the stored object is left unchanged.
        if (!FindField(id, field) || field.size != length)
            return false;
        if (length > 0)
            std::memcpy(m_data.data() + field.offset, bytes, length);
        return true;
    }
    // With 10 bytes left a 4-byte field just fits (6 + 4) and a 5-byte one is refused. After one
    // refusal the object's later fields are refused too, however small, because EndObject will
    // discard the whole object.
    if (m_refused || kFieldHeader + length > m_data.size() - m_cursor)
    {
        DebugPrintf("SaveContainer is full! Field %u of %u bytes refused\n", id, length);
        m_refused = true;
        return false;
    }
    uint8_t* at = m_data.data() + m_cursor;
    PutBytes(at, id, 2);
    PutBytes(at + 2, length, 4);
    if (length > 0)
        std::memcpy(at + kFieldHeader, bytes, length);
    m_cursor += kFieldHeader + length;
    m_dataUsed = std::max(m_dataUsed, m_cursor);
    return true;
}

void CSaveContainer::EndObject()
{
    if (m_patch)
        return;
    if (m_refused)
    {
        // An object that did not fit whole is not kept at all.
        std::fill(m_data.begin() + m_current.offset, m_data.begin() + static_cast<ptrdiff_t>(m_cursor),
                  uint8_t{0});
        // Both go back to the object's start, so the next object reuses its space.
        m_cursor = m_dataUsed = m_current.offset;
        m_refused = false;
        return;
    }
    // Counts the headers as well: fields of 4 and 1 bytes make a size of 17.
    m_current.size = static_cast<uint32_t>(m_cursor - m_current.offset);
    m_entries.push_back(m_current);
}

bool CSaveContainer::OpenObject(uint32_t keyLow, uint32_t keyHigh)
{
    const STocEntry* entry = FindEntry(keyLow, keyHigh);
    if (!entry)
        return false;
    m_current = *entry;
    m_cursor = entry->offset;
    BuildFieldIndex(m_current);
    return true;
}

void CSaveContainer::BuildFieldIndex(const STocEntry& entry)
{
    m_fields.clear();
    // Clamped to the buffer, so an entry whose offset or size is too large cannot lead the walk
    // past its end.
    const size_t end = std::min<size_t>(size_t{entry.offset} + entry.size, m_data.size());
    size_t position = entry.offset;
    while (position + kFieldHeader <= end)
    {
        const uint8_t* at = m_data.data() + position;
        const uint32_t length = GetBytes(at + 2, 4);
        // Compared by subtraction, which cannot wrap because the loop condition has already made
        // room for the header.
        if (length > end - position - kFieldHeader)
            break; // a record running past its object
        m_fields.push_back(
            {static_cast<uint16_t>(GetBytes(at, 2)), length, static_cast<uint32_t>(position + kFieldHeader)});
        position += kFieldHeader + length;
    }
    // Ids are ordered as signed numbers, so 0xFFFF sorts before 0. The stable sort keeps fields
    // with equal ids in written order, and FindField therefore returns the earliest of them.
    std::stable_sort(m_fields.begin(), m_fields.end(),
                     [](const SFieldInfo& a, const SFieldInfo& b)
                     { return static_cast<int16_t>(a.id) < static_cast<int16_t>(b.id); });
}

bool CSaveContainer::FindField(uint16_t id, SFieldInfo& field) const
{
    const auto found =
        std::find_if(m_fields.begin(), m_fields.end(), [id](const SFieldInfo& f) { return f.id == id; });
    if (found == m_fields.end())
        return false;
    field = *found;
    return true;
}

bool CSaveContainer::ReadExact(uint16_t id, void* out, uint32_t size) const
{
    SFieldInfo field;
    // A stored length that differs from the wanted one counts as not found, and out keeps its
    // previous value.
    if (!FindField(id, field) || field.size != size)
        return false;
    std::memcpy(out, m_data.data() + field.offset, size);
    return true;
}

bool CSaveContainer::ReadInt32(uint16_t id, int32_t& out) const
{
    return ReadExact(id, &out, 4);
}

bool CSaveContainer::ReadBool(uint16_t id, bool& out) const
{
    // Read through a byte, since copying a stored value other than 0 or 1 straight into a bool
    // would make it invalid; here any nonzero byte is true.
    uint8_t byte = 0;
    if (!ReadExact(id, &byte, 1))
        return false;
    out = byte != 0;
    return true;
}
