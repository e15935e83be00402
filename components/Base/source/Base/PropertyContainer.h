#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/PropertyPool.h"
#include "Base/PropertyValue.h"
#include "Base/SymbolTableTags.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Turns a name into the key of name-hash containers.
class CFastHashFtor
{
public:
    uint32_t operator()(const char* name) const { return MakeKeyFromString(name); }
    uint32_t operator()(const std::string& name) const { return MakeKeyFromString(name); }
};

// Turns a name into the key of interned-name containers, interning it when new.
class CIDStringHash
{
public:
    PropertyIdString operator()(const char* name) const { return MakeKeyFromString<PropertyIdString>(name); }
    PropertyIdString operator()(const std::string& name) const { return PropertyIdString(name); }
};

// The 32-bit value that orders keys, and back.
inline uint32_t PropertyKeyBits(uint32_t key) { return key; }
template <class Tag> uint32_t PropertyKeyBits(const zvk::idstring<Tag>& key)
{
    return static_cast<uint32_t>(key.GetId());
}
template <class TKey> TKey PropertyKeyFromBits(uint32_t bits);
template <> inline uint32_t PropertyKeyFromBits<uint32_t>(uint32_t bits) { return bits; }
template <> inline PropertyIdString PropertyKeyFromBits<PropertyIdString>(uint32_t bits)
{
    return PropertyIdString(static_cast<int32_t>(bits));
}

// A tree node mapping keys to entries; an entry holds either a child
// container or one value and owns it. Names are never stored: a key is the
// name's hash or its interned id, and entries are visited in ascending order
// of the key's unsigned value, whatever order they were added in.
//
// Lookups never fail. A miss hands out a shared empty container or value:
// the const getters (the plain flavour) return process-wide empties that are
// never written; the non-const getters (the resetting flavour) return an empty
// cleaned on every miss, which the caller may write into without touching
// loaded data. The resetting empties are per thread; code on worker threads
// should still read through const containers.
template <class TKey, class TAllocator, class THash> class TPropertyContainer
{
public:
    using KeyType = TKey;
    using AllocatorType = TAllocator;
    using HashType = THash;
    static constexpr EPropertyStorage kStorage = TAllocator::kPropertyStorage;

    enum EEntryKind : uint32_t
    {
        kEntryNone = 0,
        kEntryChild = 1,
        kEntryValue = 2,
    };
    // Results of the operations that can miss.
    enum EResult : int
    {
        kResultOk = 0,
        kResultNotFound = 3,
    };

    // Kind, and an owning pointer to the child (kind 1) or the value (kind 2).
    struct SEntry
    {
        uint32_t kind = kEntryNone;
        void* payload = nullptr;

        // Destroys the payload; both fields become 0.
        void Destroy();
        // Deep copy of source into this empty entry.
        void Copy(const SEntry& source);

        TPropertyContainer* Child() const { return static_cast<TPropertyContainer*>(payload); }
        CPropertyValue* Value() const { return static_cast<CPropertyValue*>(payload); }
    };

private:
    struct SKeyLess
    {
        bool operator()(const TKey& a, const TKey& b) const
        {
            return PropertyKeyBits(a) < PropertyKeyBits(b);
        }
    };
    using MapAllocator =
        typename std::allocator_traits<TAllocator>::template rebind_alloc<std::pair<const TKey, SEntry>>;
    using Map = std::map<TKey, SEntry, SKeyLess, MapAllocator>;

public:
    struct SChildDeleter
    {
        void operator()(TPropertyContainer* child) const;
    };
    // A container taken from the container's allocator, outside any tree.
    using OwnedChild = std::unique_ptr<TPropertyContainer, SChildDeleter>;
    // Iteration position; valid until the container changes.
    using Position = typename Map::const_iterator;

    TPropertyContainer() = default;
    TPropertyContainer(const TPropertyContainer& other) { Assign(other); }
    TPropertyContainer(TPropertyContainer&& other) noexcept { m_entries.swap(other.m_entries); }
    TPropertyContainer& operator=(const TPropertyContainer& other)
    {
        Assign(other);
        return *this;
    }
    TPropertyContainer& operator=(TPropertyContainer&& other) noexcept;
    ~TPropertyContainer() { Clear(); }

    static TKey MakeKey(const char* name) { return THash()(name); }

    bool Contains(const TKey& key) const { return m_entries.find(key) != m_entries.end(); }
    bool HasKey(const TKey& key) const { return Contains(key); }
    uint32_t GetEntryKind(const TKey& key) const;
    // True when key holds a child container (not a value, not nothing).
    bool HasChild(const TKey& key) const { return GetEntryKind(key) == kEntryChild; }
    bool HasChildByName(const char* name) const { return HasChild(MakeKey(name)); }
    bool IsEmpty() const { return m_entries.empty(); }
    size_t GetEntryCount() const { return m_entries.size(); }

    // The child under key, or a shared empty container (never null).
    const TPropertyContainer& GetChild(const TKey& key) const;
    TPropertyContainer& GetChild(const TKey& key);
    // The value under key, or a shared empty value of type 0.
    const CPropertyValue& GetValue(const TKey& key) const;
    CPropertyValue& GetValue(const TKey& key);

    // True and the output written only when key holds a value of exactly that
    // type; otherwise the output keeps what it held.
    bool GetInt(const TKey& key, int32_t& out) const { return GetValue(key).GetInt(out); }
    bool GetFloat(const TKey& key, float& out) const { return GetValue(key).GetFloat(out); }
    bool GetString(const TKey& key, std::string& out) const { return GetValue(key).GetString(out); }
    bool GetVec2(const TKey& key, CVector2f& out) const { return GetValue(key).GetVec2(out); }
    bool GetVec3(const TKey& key, CVector3f& out) const { return GetValue(key).GetVec3(out); }
    bool GetVec4(const TKey& key, CVector4f& out) const { return GetValue(key).GetVec4(out); }
    bool GetMatrix(const TKey& key, CMatrix4f& out) const { return GetValue(key).GetMatrix(out); }
    // An int value read as a flag: not 0 is true.
    bool GetBool(const TKey& key, bool& out) const;
    bool GetStringByName(const char* name, std::string& out) const { return GetString(MakeKey(name), out); }

    // Stores a deep copy, destroying whatever key held (child or value). 0.
    int SetValue(const TKey& key, const CPropertyValue& value);
    // The same, taking value's payload when it is in this container's storage.
    int SetValue(const TKey& key, CPropertyValue&& value);
    int SetValueByName(const char* name, const CPropertyValue& value)
    {
        return SetValue(MakeKey(name), value);
    }
    int SetInt(const TKey& key, int32_t value);
    int SetFloat(const TKey& key, float value);
    int SetString(const TKey& key, const char* text);
    int SetVec2(const TKey& key, const CVector2f& value);
    int SetVec3(const TKey& key, const CVector3f& value);
    int SetVec4(const TKey& key, const CVector4f& value);
    int SetMatrix(const TKey& key, const CMatrix4f& value);

    // Replaces whatever key held with a new empty child.
    TPropertyContainer& CreateChild(const TKey& key);
    // Replaces whatever key held with a deep copy of child.
    TPropertyContainer& SetChild(const TKey& key, const TPropertyContainer& child);

    // Erases the first entry, in key order, whose payload is that pointer:
    // 0, or 3 when none holds it.
    int RemoveEntry(const void* payload);
    // Takes the entry of child out of the tree alive; null when no entry
    // holds it.
    OwnedChild DetachChild(const TPropertyContainer* child);
    void Clear();

    size_t CountChildren() const;
    Position FirstChild() const { return SkipTo(m_entries.begin(), kEntryChild); }
    Position NextChild(Position position) const { return SkipTo(std::next(position), kEntryChild); }
    Position FirstValue() const { return SkipTo(m_entries.begin(), kEntryValue); }
    Position NextValue(Position position) const { return SkipTo(std::next(position), kEntryValue); }
    Position End() const { return m_entries.end(); }
    static const TKey& KeyAt(Position position) { return position->first; }
    const TPropertyContainer& ChildAt(Position position) const { return *position->second.Child(); }
    TPropertyContainer& ChildAt(Position position) { return *position->second.Child(); }
    const CPropertyValue& ValueAt(Position position) const { return *position->second.Value(); }

    // Deep copy replacing every entry; assigning a container to itself (or to
    // one of its own descendants) is safe.
    void Assign(const TPropertyContainer& source);
    // A new container, from this container's allocator, holding a deep copy.
    static OwnedChild CopyFrom(const TPropertyContainer& source);
    static OwnedChild NewContainer();
    // Overlays source: children merge recursively, values assign, and entries
    // that source lacks stay.
    void MergeFrom(const TPropertyContainer& source);

    // Child names separated by "/"; "" is this container. 0 with the
    // container found, or 3 with a null output.
    int FindByPath(const char* path, const TPropertyContainer*& out) const;
    int FindByPath(const char* path, TPropertyContainer*& out);

    // Deep copies of every child whose "_class" string equals className (any
    // "_class" string when null), in key order; true when any were found.
    bool FindChildrenOfClass(std::vector<TPropertyContainer>& out, const char* className) const;

private:
    Position SkipTo(Position position, uint32_t kind) const;
    TPropertyContainer& ReplaceEntry(const TKey& key, SEntry& fresh);
    static TPropertyContainer* NewChild();
    template <class TValue> static CPropertyValue* NewValue(TValue&& source);
    static void DeleteChild(TPropertyContainer* child);
    static void DeleteValue(CPropertyValue* value);

    Map m_entries;
};

using CPropertyContainerIdString =
    TPropertyContainer<PropertyIdString, new_allocator<PropertyIdString>, CIDStringHash>;
using CPooledPropertyContainer = TPropertyContainer<uint32_t, pc_allocator<uint32_t>, CFastHashFtor>;

// Built once in PropertyContainer.cpp; other instances include
// Base/PropertyContainer.inl.
extern template class TPropertyContainer<uint32_t, new_allocator<uint32_t>, CFastHashFtor>;
extern template class TPropertyContainer<PropertyIdString, new_allocator<PropertyIdString>, CIDStringHash>;
extern template class TPropertyContainer<uint32_t, pc_allocator<uint32_t>, CFastHashFtor>;
