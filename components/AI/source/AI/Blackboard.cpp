/*
 * Keeps typed facts in one vector sorted by key id, and handles their ageing, expiry, copying,
 * comparison and output. Lookups, inserts and removals share one lower-bound search, so whatever
 * fills the vector must leave it in id order. Copying and stream reading build a second vector and
 * swap it in at the end, which keeps the old contents whole until the new ones are complete.
 */
#include "AI/Blackboard.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Base/StreamWrite.h"

#include <algorithm>
#include <bit>

namespace NVumAI
{
namespace
{
// Key length, age, lifetime and type code: the least an entry takes.
constexpr int64_t kMinStreamEntryBytes = 16;

// A template so that const and mutable vectors both work. The result is the first entry whose id
// is not below the key's, which is also where a new entry belongs, so callers must still compare
// the key.
template <class TEntries> auto LowerBoundOf(TEntries& entries, const TFactoryKey& key)
{
    return std::lower_bound(entries.begin(), entries.end(), key, [](const auto& entry, const TFactoryKey& k) {
        return entry.key.GetId() < k.GetId();
    });
}

// Unknown (-1) for a stream that cannot seek.
int64_t BytesLeft(NLibrary::CStream& stream)
{
    const int64_t position = stream.Tell();
    stream.SeekFromEnd(0);
    const int64_t end = stream.Tell();
    // The caller goes on reading from here, so the position is put back and then checked.
    stream.Seek(position);
    if (stream.Tell() != position || end < position)
        return -1;
    return end - position;
}

bool RefuseStream(const char* why, int value)
{
    DebugPrintf("CBlackboard::ReadFromStream: %s (%d); blackboard left unchanged\n", why, value);
    return false;
}
} // namespace

CBlackboard::CBlackboard(const CBlackboard& other) { *this = other; }

CBlackboard& CBlackboard::operator=(const CBlackboard& other)
{
    if (this == &other)
        return *this;
    TEntries copy;
    copy.reserve(other.m_entries.size());
    for (const SEntry& entry : other.m_entries)
    {
        // A clone arrives with one reference, which Adopt takes over. Copying the pointer instead
        // would let a write to one blackboard show in the other.
        TValuePtr clone = entry.value ? TValuePtr::Adopt(entry.value->Clone()) : TValuePtr();
        copy.push_back(SEntry{entry.key, clone, entry.age, entry.lifetime});
    }
    m_entries.swap(copy);
    return *this;
}

// The pointer leads into the vector, so a later insert, removal or Update may invalidate it.
const CBlackboard::SEntry* CBlackboard::FindEntry(const TFactoryKey& key) const
{
    auto found = LowerBoundOf(m_entries, key);
    if (found == m_entries.end() || found->key != key)
        return nullptr;
    return &*found;
}

CBlackboard::TValuePtr CBlackboard::GetValue(const TFactoryKey& key, bool resetAge)
{
    auto found = LowerBoundOf(m_entries, key);
    if (found == m_entries.end() || found->key != key)
        return {};
    if (resetAge)
        found->age = 0.0f;
    return found->value;
}

// Inserts where the search ended, which keeps the order without a new sort. A created entry has a
// null value that the caller must fill or erase, as Set does.
CBlackboard::SEntry* CBlackboard::FindOrInsert(const TFactoryKey& key, float lifetime, bool& created)
{
    auto found = LowerBoundOf(m_entries, key);
    created = found == m_entries.end() || found->key != key;
    if (created)
        found = m_entries.insert(found, SEntry{key, {}, 0.0f, lifetime});
    found->age = 0.0f;
    found->lifetime = lifetime;
    return &*found;
}

void CBlackboard::Erase(const TFactoryKey& key)
{
    auto found = LowerBoundOf(m_entries, key);
    if (found != m_entries.end() && found->key == key)
        m_entries.erase(found);
}

void CBlackboard::Update(float dt)
{
    for (SEntry& entry : m_entries)
        entry.age += dt;
    // A count of 1 means this blackboard is the only holder. With lifetime 2, an entry aged 1.5
    // goes at dt 0.5, since 2.0 reaches the limit; while someone else holds the value it stays and
    // is tested again at the next update.
    std::erase_if(m_entries, [](const SEntry& entry) {
        return entry.lifetime != 0.0f && entry.age >= entry.lifetime &&
               (!entry.value || entry.value->GetReferenceCount() == 1);
    });
}

// Both sides are in id order, so equal sets of keys line up index by index. Ages and lifetimes do
// not count.
bool CBlackboard::operator==(const CBlackboard& other) const
{
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        const SEntry& a = m_entries[i];
        const SEntry& b = other.m_entries[i];
        if (a.key != b.key || bool(a.value) != bool(b.value))
            return false;
        if (a.value && !a.value->Equals(*b.value))
            return false;
    }
    return true;
}

void CBlackboard::WriteToStream(NLibrary::CStream& stream) const
{
    NLibrary::WriteInt32(stream, int32_t(m_entries.size()));
    for (const SEntry& entry : m_entries)
    {
        NLibrary::WriteString(stream, entry.key.GetText());
        NLibrary::WriteInt32(stream, std::bit_cast<uint32_t>(entry.age));
        NLibrary::WriteInt32(stream, std::bit_cast<uint32_t>(entry.lifetime));
        const int code = entry.value ? GetStreamTypeCode(*entry.value) : -1;
        NLibrary::WriteInt32(stream, int32_t(code));
        if (code >= 0)
            entry.value->WriteToStream(stream);
    }
}

bool CBlackboard::ReadFromStream(NLibrary::CStream& stream)
{
    const int64_t left = BytesLeft(stream);
    int32_t count = 0;
    if (NLibrary::ReadInt32(stream, count) != sizeof(count))
        return RefuseStream("no entry count", 0);
    // Limits the reserve below to what the stream could hold: with 36 bytes left, (36 - 4) / 16
    // allows 2 entries. With an unknown length only the sign is tested.
    if (count < 0 || (left >= 0 && count > (left - 4) / kMinStreamEntryBytes))
        return RefuseStream("entry count beyond the bytes there", count);

    // Read aside: the blackboard changes only when the whole stream is good.
    TEntries read;
    read.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        std::string text;
        if (!ReadBoundedString(stream, text))
            return RefuseStream("bad key text in entry", i);
        SEntry entry{TFactoryKey(text), {}, 0.0f, 0.0f};
        int32_t code = 0;
        if (NLibrary::ReadFloat(stream, entry.age) != 4 || NLibrary::ReadFloat(stream, entry.lifetime) != 4 ||
            NLibrary::ReadInt32(stream, code) != 4)
            return RefuseStream("truncated entry", i);
        // An unknown code has to end the read, since only the value's type knows how many bytes
        // follow.
        entry.value = TValuePtr::Adopt(CreateStreamValue(code));
        if (!entry.value)
            return RefuseStream("no value type for code", code);
        if (!entry.value->ReadFromStream(stream))
            return RefuseStream("truncated value in entry", i);
        read.push_back(std::move(entry));
    }
    // Key ids follow the order texts were interned in, which differs between
    // runs: sort them again for the binary searches.
    std::sort(read.begin(), read.end(),
              [](const SEntry& a, const SEntry& b) { return a.key.GetId() < b.key.GetId(); });
    // Sorting has put equal keys side by side. Of two entries with one key, the search would find
    // only the first.
    auto repeated = std::adjacent_find(read.begin(), read.end(),
                                       [](const SEntry& a, const SEntry& b) { return a.key == b.key; });
    if (repeated != read.end())
    {
        DebugPrintf("CBlackboard::ReadFromStream: key \"%s\" repeated; blackboard left unchanged\n",
                    repeated->key.c_str());
        return false;
    }
    m_entries.swap(read);
    return true;
}

void CBlackboard::SaveToContainer(CPropertyContainer& container) const
{
    static const uint32_t lifetimeKey = CPropertyContainer::MakeKey("LifeTime");
    container.Clear();
    for (const SEntry& entry : m_entries)
    {
        CPropertyContainer& child = container.CreateChild(CPropertyContainer::MakeKey(entry.key.c_str()));
        if (entry.value)
            entry.value->SaveToContainer(child);
        child.SetFloat(lifetimeKey, entry.lifetime);
    }
}
} // namespace NVumAI
