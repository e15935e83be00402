#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/AIFactoryObject.h"
#include "AI/AIMemory.h"
#include "Base/Rtti.h"
#include "Base/SymbolTableTags.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace NVumAI
{
class CBlackboard;

// One named world-state variable and its 32-bit value: the planner's unit of
// state. Its key id is its index in every agent's world-state vector.
class CWorldStateKey : public CRtti
{
    RTTI_CLASS_IDENTITY("CWorldStateKey", CRtti)

public:
    struct CKeyIdTagStruct : zvk::TSymbolTableTag<NSymbolNameSpace::WorldStateKey>
    {
    };
    using TKeyId = zvk::idstring<CKeyIdTagStruct>;

    enum EDataType : int32_t
    {
        kNone = 0,
        kBool = 1,
        kFloat = 2,
        kChar = 3,
        kInt = 4,
        kBBRef = 5,
    };
    // What an unknown "DataType" text gives: an int key with this value.
    static constexpr uint32_t kUnknownTypeValue = 0x80000000u;

    CWorldStateKey() = default;
    CWorldStateKey(const CWorldStateKey&) = default;
    CWorldStateKey& operator=(const CWorldStateKey&) = default;

    // Bool and char writers clear all 32 bits first: equality compares the
    // whole word.
    void SetBool(bool flag) { value = flag ? 1u : 0u; }
    void SetChar(int8_t byte) { value = uint8_t(byte); }
    void SetFloat(float number) { value = std::bit_cast<uint32_t>(number); }
    void SetInt(int32_t number) { value = uint32_t(number); }
    bool GetBool() const { return (value & 0xFFu) != 0; }
    int8_t GetChar() const { return int8_t(uint8_t(value & 0xFFu)); }
    float GetFloat() const { return std::bit_cast<float>(value); }
    int32_t GetInt() const { return int32_t(value); }

    // Alone, a key lives in the AI object pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept { return MemAlloc(size); }
    static void operator delete(void* pointer) noexcept { MemFree(pointer, EMemPool::Object); }

    TKeyId key;
    uint32_t value = 0;
    int32_t dataType = kNone;
    bool planningVariable = false;
};

// Indexed by key id; ids without a key hold an empty entry.
using TWorldStateVector = std::vector<CWorldStateKey, TAIContainerAllocator<CWorldStateKey>>;
// Entries in no particular order, one per key in normal use.
using TWorldStateSet = std::vector<CWorldStateKey, TAIContainerAllocator<CWorldStateKey>>;

// Reads a key node ("KeyString", "DataType", "DefaultValue",
// "PlanningVariable"); values of the wrong property type count as absent.
CWorldStateKey ReadWorldStateKey(const CPropertyContainer& node);
// Empties the container, then writes the four properties.
void WriteWorldStateKey(const CWorldStateKey& key, CPropertyContainer& container);
const char* GetDataTypeText(int32_t dataType);

// False when a is a planning variable; else same key id and same 32 bits.
bool WorldStateEquals(const CWorldStateKey& a, const CWorldStateKey& b);
// The entry of a key id; an id beyond the vector reads as the empty entry.
const CWorldStateKey& GetWorldStateEntry(const TWorldStateVector& states, int32_t keyId);
// The entry to write for a key id; the vector grows to hold it.
CWorldStateKey& GetWorldStateEntryForWrite(TWorldStateVector& states, int32_t keyId);
bool IsSatisfiedBy(const TWorldStateSet& set, const TWorldStateVector& states);
int CountUnsatisfied(const TWorldStateSet& set, const TWorldStateVector& states);
bool SetContains(const TWorldStateSet& set, const CWorldStateKey& entry);
TWorldStateSet::const_iterator FindEqual(const TWorldStateSet& set, const CWorldStateKey& entry);
void ZeroValues(TWorldStateSet& entries);

// A bool world state (data type 1); with the request, also the blackboard's
// "Replanning_Requested" for 30 s.
void SetWorldState(TWorldStateVector& states, CBlackboard& blackboard, int32_t keyId, bool value,
                   bool requestReplanning);

// A registered world-state key with its default; its product is a copy.
class CWorldStateKeyFactory : public CAIPersistentObject
{
    RTTI_CLASS_IDENTITY("CWorldStateKeyFactory", CAIPersistentObject)

public:
    std::shared_ptr<CRtti> Create() override;
    // The key's own text.
    TFactoryKey GetFactoryKey() const override;
    void LoadProperties(const CPropertyContainer& properties, CAIFactory& factory) override;
    void SaveProperties(CPropertyContainer& properties) const override;

    CWorldStateKey& GetKey() { return m_key; }
    const CWorldStateKey& GetKey() const { return m_key; }

protected:
    CWorldStateKey m_key;
};

// Made by code; content never replaces it.
class CCodedWorldStateKeyFactory : public CWorldStateKeyFactory
{
    RTTI_CLASS_IDENTITY("CCodedWorldStateKeyFactory", CWorldStateKeyFactory)
};

// Made from the AI settings.
class CContentWorldStateKeyFactory : public CWorldStateKeyFactory
{
    RTTI_CLASS_IDENTITY("CContentWorldStateKeyFactory", CWorldStateKeyFactory)
};

// Registered as "CContentWorldStateKeyFactory": a content node naming it
// declares a key.
class CContentWorldStateKeyFactoryFactory : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CContentWorldStateKeyFactoryFactory", CAIFactoryObject)

public:
    std::shared_ptr<CRtti> Create() override;
    TFactoryKey GetFactoryKey() const override;
};

// The coded key of that text, registered on first use (replacing a content
// key of the name); later calls return the same key. Null when the object
// pool is exhausted.
CWorldStateKey* RegisterCodedWorldStateKey(CAIFactory& factory, const char* text);
// Registers a loaded content key unless a coded key of its text exists.
// False when the key was dropped.
bool RegisterContentWorldStateKey(CAIFactory& factory, const std::shared_ptr<CWorldStateKeyFactory>& key);
// One entry per id up to the highest registered key id.
void BuildWorldStateVector(const CAIFactory& factory, TWorldStateVector& states);
} // namespace NVumAI
