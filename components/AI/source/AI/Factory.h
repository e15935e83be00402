#pragma once
#include "AI/AIContainerAllocator.h"
#include "Base/IdString.h"
#include "Base/SymbolTableTags.h"

#include <algorithm>
#include <memory>
#include <vector>

class CRtti;

namespace NVumAI
{
// The name space of the AI factory keys, which also name blackboard entries.
struct SAIFactoryKeyType : zvk::TSymbolTableTag<NSymbolNameSpace::AIFactoryKey>
{
};
using TFactoryKey = zvk::idstring<SAIFactoryKeyType>;

class CAIFactoryObject;

namespace FactoryUtility
{
// Keys compare by interned id, not by text.
struct SDefaultCompareFunctor
{
    template <class TKey> bool operator()(const TKey& a, const TKey& b) const
    {
        return a.GetId() < b.GetId();
    }
};
} // namespace FactoryUtility

// Objects by key: one entry per key, kept sorted by key, in the AI container
// pool. Iteration follows the key order (for interned keys: the order the
// texts were first interned in, not the alphabet).
template <class TKey, class TValue, class TCompare = FactoryUtility::SDefaultCompareFunctor> class CFactory
{
public:
    struct SEntry
    {
        TKey key;
        TValue value;
    };
    using TEntries = std::vector<SEntry, TAIContainerAllocator<SEntry>>;

    CFactory() = default;
    CFactory(const CFactory&) = delete;
    CFactory& operator=(const CFactory&) = delete;
    virtual ~CFactory() = default;

    // Replaces the value of a key already present.
    void Insert(const TKey& key, TValue value)
    {
        auto position = LowerBound(key);
        if (position != m_entries.end() && !TCompare()(key, position->key))
        {
            position->value = std::move(value);
            return;
        }
        m_entries.insert(position, SEntry{key, std::move(value)});
    }

    // A copy of the value, or an empty one.
    TValue Find(const TKey& key) const
    {
        auto position = LowerBound(key);
        if (position != m_entries.end() && !TCompare()(key, position->key))
            return position->value;
        return TValue();
    }

    bool Contains(const TKey& key) const
    {
        auto position = LowerBound(key);
        return position != m_entries.end() && !TCompare()(key, position->key);
    }

    // The keys of the entries whose object is of that kind, in factory order.
    template <class TClassId> std::vector<TKey> GetKeysOfKind(const TClassId& classId) const
    {
        std::vector<TKey> keys;
        for (const SEntry& entry : m_entries)
        {
            if (entry.value && entry.value->IsKindOf(classId))
                keys.push_back(entry.key);
        }
        return keys;
    }

    size_t GetSize() const { return m_entries.size(); }
    typename TEntries::const_iterator begin() const { return m_entries.begin(); }
    typename TEntries::const_iterator end() const { return m_entries.end(); }

private:
    typename TEntries::iterator LowerBound(const TKey& key)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const SEntry& entry, const TKey& k) { return TCompare()(entry.key, k); });
    }
    typename TEntries::const_iterator LowerBound(const TKey& key) const
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const SEntry& entry, const TKey& k) { return TCompare()(entry.key, k); });
    }

    TEntries m_entries;
};

using CAIFactory = CFactory<TFactoryKey, std::shared_ptr<CAIFactoryObject>>;

// The product of the factory object registered under the key: a persistent
// product learns which factory object made it. Empty when the key is not
// registered or the factory object made nothing.
std::shared_ptr<CRtti> CreateFromFactory(const CAIFactory& factory, const TFactoryKey& key);
} // namespace NVumAI
