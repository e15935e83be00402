#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace NAnimationSystem
{
// Weak references by key, sorted by key. Holds nothing alive: an entry whose
// resource died stays as an expired entry until its key loads again.
template <class T> class TResourceCache
{
public:
    struct SEntry
    {
        uint32_t key;
        std::weak_ptr<T> resource;
    };

    // The live resource with the key, or null; expired tells whether an
    // entry with the key exists but its resource is gone.
    std::shared_ptr<T> Find(uint32_t key, bool& expired) const
    {
        const auto entry = LowerBound(key);
        expired = false;
        if (entry == m_entries.end() || entry->key != key)
            return nullptr;
        std::shared_ptr<T> alive = entry->resource.lock();
        expired = !alive;
        return alive;
    }

    // Points the key's entry at the resource, adding the entry when missing.
    void Store(uint32_t key, const std::shared_ptr<T>& resource)
    {
        auto entry = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                      [](const SEntry& e, uint32_t k) { return e.key < k; });
        if (entry != m_entries.end() && entry->key == key)
        {
            entry->resource = resource;
            return;
        }
        m_entries.insert(entry, SEntry{key, resource});
        // No slack: a copy of exactly the entries replaces the vector.
        std::vector<SEntry>(m_entries.begin(), m_entries.end()).swap(m_entries);
    }

    const std::vector<SEntry>& GetEntries() const { return m_entries; }

private:
    typename std::vector<SEntry>::const_iterator LowerBound(uint32_t key) const
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const SEntry& e, uint32_t k) { return e.key < k; });
    }

    std::vector<SEntry> m_entries;
};
} // namespace NAnimationSystem
