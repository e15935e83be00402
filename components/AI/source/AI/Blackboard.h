#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/BBVariant.h"
#include "AI/Factory.h"
#include "AI/IntrusivePointer.h"

#include <vector>

namespace NVumAI
{
// A small keyed store of typed facts that age and expire: one per agent and
// per team structure. Entries are kept sorted by key id and found by binary
// search; values are shared by reference, so a holder sees every later write
// and keeps an expired fact alive until it lets go. Main thread only.
class CBlackboard
{
public:
    using TValuePtr = TIntrusivePointer<CBBVariantBase>;
    struct SEntry
    {
        TFactoryKey key;
        TValuePtr value;
        float age = 0.0f;
        float lifetime = 0.0f; // 0: kept until removed
    };
    using TEntries = std::vector<SEntry, TAIContainerAllocator<SEntry>>;

    CBlackboard() = default;
    // A copy holds clones: the two never share values.
    CBlackboard(const CBlackboard& other);
    CBlackboard& operator=(const CBlackboard& other);
    CBlackboard(CBlackboard&&) noexcept = default;
    CBlackboard& operator=(CBlackboard&&) noexcept = default;

    // Null when absent.
    TValuePtr GetValue(const TFactoryKey& key, bool resetAge = false);

    // Write into the entry (its age to 0, its lifetime replaced); a value of
    // another class stays as it was. Returns the value now stored, or null
    // when a new value could not be had.
    TValuePtr SetValue(const TFactoryKey& key, const std::string& value, float lifetime = 0.0f)
    {
        return Set(key, value, lifetime);
    }
    TValuePtr SetValue(const TFactoryKey& key, const char* value, float lifetime = 0.0f)
    {
        return Set(key, std::string(value ? value : ""), lifetime);
    }
    TValuePtr SetValue(const TFactoryKey& key, int value, float lifetime = 0.0f)
    {
        return Set(key, value, lifetime);
    }
    TValuePtr SetValue(const TFactoryKey& key, bool value, float lifetime = 0.0f)
    {
        return Set(key, value, lifetime);
    }
    TValuePtr SetFloat(const TFactoryKey& key, float value, float lifetime = 0.0f)
    {
        return Set(key, value, lifetime);
    }
    TValuePtr SetVector(const TFactoryKey& key, const CVector3f& value, float lifetime = 0.0f)
    {
        return Set(key, value, lifetime);
    }
    template <class T> TValuePtr Set(const TFactoryKey& key, const T& value, float lifetime)
    {
        bool created = false;
        SEntry* entry = FindOrInsert(key, lifetime, created);
        if (!created)
        {
            if (entry->value && entry->value->IsKindOf(CBBVariantClass<T>::StaticClassId()))
                static_cast<CBBVariantClass<T>*>(entry->value.Get())->Set(value);
            return entry->value;
        }
        TValuePtr fresh = TValuePtr::Adopt(new CBBVariantClass<T>(value));
        if (!fresh)
        {
            Erase(key);
            return {};
        }
        entry->value = fresh;
        return fresh;
    }

    void RemoveValue(const TFactoryKey& key) { Erase(key); }

    // Ages every entry by dt, then drops the expired ones nobody else holds.
    void Update(float dt);

    // Same keys in order with equal values.
    bool operator==(const CBlackboard& other) const;
    bool operator!=(const CBlackboard& other) const { return !(*this == other); }

    void WriteToStream(NLibrary::CStream& stream) const;
    // All or nothing: a truncated or hostile stream leaves the blackboard as
    // it was and gives false.
    bool ReadFromStream(NLibrary::CStream& stream);
    // Empties the container, then one child per entry: "Value" and "LifeTime".
    void SaveToContainer(CPropertyContainer& container) const;

    const SEntry* FindEntry(const TFactoryKey& key) const;
    size_t GetSize() const { return m_entries.size(); }
    const TEntries& GetEntries() const { return m_entries; }

private:
    SEntry* FindOrInsert(const TFactoryKey& key, float lifetime, bool& created);
    void Erase(const TFactoryKey& key);

    TEntries m_entries;
};
} // namespace NVumAI
