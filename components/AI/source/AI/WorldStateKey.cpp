/*
 * Reads, writes and compares typed world state entries and supplies them through factories. A
 * state vector is indexed by key id, while a state set is a list of entries searched from the
 * front. Conditions are checked by looking up each set entry's id in the vector. Keys come from
 * code or from content, and a coded key wins over content of the same name. BuildWorldStateVector
 * then puts the default entry of the registered keys at their ids.
 */
#include "AI/WorldStateKey.h"

#include "AI/AISystem.h"
#include "AI/Blackboard.h"
#include "Base/PropertyContainer.h"

#include <algorithm>
#include <cstring>

namespace NVumAI
{
namespace
{
// Indexed by the data type codes from kNone to kBBRef, so the order must follow them. Reading and
// writing both use this table.
const char* const kDataTypeTexts[] = {"", "bool", "float", "char", "int", "bbref"};

struct SKeyProperties
{
    uint32_t keyString = CPropertyContainer::MakeKey("KeyString");
    uint32_t dataType = CPropertyContainer::MakeKey("DataType");
    uint32_t defaultValue = CPropertyContainer::MakeKey("DefaultValue");
    uint32_t planningVariable = CPropertyContainer::MakeKey("PlanningVariable");
};

// The property keys are made once, on first use, and shared by reading and writing.
const SKeyProperties& KeyProperties()
{
    static const SKeyProperties properties;
    return properties;
}

// Needs an exact match. Any other text gives kNone, which ReadWorldStateKey turns into an int
// entry with a marker value.
int32_t DataTypeOf(const std::string& text)
{
    for (int32_t type = CWorldStateKey::kBool; type <= CWorldStateKey::kBBRef; ++type)
    {
        if (text == kDataTypeTexts[type])
            return type;
    }
    return CWorldStateKey::kNone;
}

// The payload bits of an int or float property; 0 for anything else.
uint32_t PayloadBits(const CPropertyContainer& node, uint32_t key)
{
    int32_t integer = 0;
    if (node.GetInt(key, integer))
        return uint32_t(integer);
    float number = 0.0f;
    // A float is returned as its bit pattern, not converted: 1.0f becomes 0x3F800000.
    if (node.GetFloat(key, number))
        return std::bit_cast<uint32_t>(number);
    return 0;
}

// One shared instance, so that GetWorldStateEntry can return a reference even for an id that has
// no entry.
const CWorldStateKey& EmptyEntry()
{
    static const CWorldStateKey empty;
    return empty;
}
} // namespace

const char* GetDataTypeText(int32_t dataType)
{
    if (dataType < CWorldStateKey::kNone || dataType > CWorldStateKey::kBBRef)
        return "";
    return kDataTypeTexts[dataType];
}

CWorldStateKey ReadWorldStateKey(const CPropertyContainer& node)
{
    const SKeyProperties& names = KeyProperties();
    CWorldStateKey key;
    std::string text;
    node.GetString(names.keyString, text);
    key.key = CWorldStateKey::TKeyId(text);

    std::string typeText;
    node.GetString(names.dataType, typeText);
    key.dataType = DataTypeOf(typeText);
    const uint32_t bits = PayloadBits(node, names.defaultValue);
    switch (key.dataType)
    {
    case CWorldStateKey::kBool:
        key.SetBool(bits != 0);
        break;
    case CWorldStateKey::kChar:
        // Keeps the low 8 bits and reads them as signed: 300 becomes 44 and 255 becomes -1.
        key.SetChar(int8_t(uint8_t(bits & 0xFFu)));
        break;
    case CWorldStateKey::kFloat:
    case CWorldStateKey::kInt:
    case CWorldStateKey::kBBRef:
        key.value = bits;
        break;
    default:
        // A missing or unknown type still yields a usable entry, an int whose value marks the
        // case.
        key.dataType = CWorldStateKey::kInt;
        key.value = CWorldStateKey::kUnknownTypeValue;
        break;
    }

    int32_t planning = 0;
    // Set only by an integer property of exactly 1; a missing property or another number means
    // false.
    key.planningVariable = node.GetInt(names.planningVariable, planning) && planning == 1;
    return key;
}

void WriteWorldStateKey(const CWorldStateKey& key, CPropertyContainer& container)
{
    const SKeyProperties& names = KeyProperties();
    // Whatever the container held is lost, so callers add their own properties after this call.
    container.Clear();
    container.SetString(names.keyString, key.key.c_str());
    // A type outside the known range writes neither a type nor a default value.
    if (key.dataType >= CWorldStateKey::kBool && key.dataType <= CWorldStateKey::kBBRef)
        container.SetString(names.dataType, GetDataTypeText(key.dataType));
    switch (key.dataType)
    {
    case CWorldStateKey::kBool:
        container.SetInt(names.defaultValue, key.GetBool() ? 1 : 0);
        break;
    case CWorldStateKey::kChar:
        container.SetInt(names.defaultValue, key.GetChar());
        break;
    case CWorldStateKey::kFloat:
        container.SetFloat(names.defaultValue, key.GetFloat());
        break;
    case CWorldStateKey::kInt:
    case CWorldStateKey::kBBRef:
        container.SetInt(names.defaultValue, key.GetInt());
        break;
    default:
        break;
    }
    container.SetInt(names.planningVariable, key.planningVariable ? 1 : 0);
}

// The order of arguments matters: only the first one's planning flag is tested, and if it is set
// the result is false whatever the values. The data types are not compared.
bool WorldStateEquals(const CWorldStateKey& a, const CWorldStateKey& b)
{
    return !a.planningVariable && a.key == b.key && a.value == b.value;
}

// Reading does not grow the vector; a negative id or one past the end gives the empty entry.
const CWorldStateKey& GetWorldStateEntry(const TWorldStateVector& states, int32_t keyId)
{
    if (keyId < 0 || size_t(keyId) >= states.size())
        return EmptyEntry();
    return states[size_t(keyId)];
}

// Grows the vector to reach the id, so 7 on an empty vector makes 8 entries. A negative id goes to
// entry 0. Growing may move the entries, so references obtained earlier must not be used
// afterwards.
CWorldStateKey& GetWorldStateEntryForWrite(TWorldStateVector& states, int32_t keyId)
{
    const size_t index = keyId < 0 ? 0 : size_t(keyId);
    if (index >= states.size())
        states.resize(index + 1);
    return states[index];
}

bool IsSatisfiedBy(const TWorldStateSet& set, const TWorldStateVector& states)
{
    return CountUnsatisfied(set, states) == 0;
}

int CountUnsatisfied(const TWorldStateSet& set, const TWorldStateVector& states)
{
    int unsatisfied = 0;
    for (const CWorldStateKey& wanted : set)
    {
        // The state's entry goes first, so its planning flag decides: a state entry marked as
        // planning variable counts as unsatisfied.
        if (!WorldStateEquals(GetWorldStateEntry(states, wanted.key.GetId()), wanted))
            ++unsatisfied;
    }
    return unsatisfied;
}

bool SetContains(const TWorldStateSet& set, const CWorldStateKey& entry)
{
    // A planning variable matches on its key alone, whatever value the set holds, because
    // WorldStateEquals would reject it.
    if (entry.planningVariable)
        return std::any_of(set.begin(), set.end(),
                           [&](const CWorldStateKey& s) { return s.key == entry.key; });
    return std::any_of(set.begin(), set.end(),
                       [&](const CWorldStateKey& s) { return WorldStateEquals(entry, s); });
}

// The set's entry goes first here, so planning variables within the set are not found. Without a
// match the result is the set's end.
TWorldStateSet::const_iterator FindEqual(const TWorldStateSet& set, const CWorldStateKey& entry)
{
    return std::find_if(set.begin(), set.end(),
                        [&](const CWorldStateKey& s) { return WorldStateEquals(s, entry); });
}

// Clears the values only; keys, types and planning flags stay.
void ZeroValues(TWorldStateSet& entries)
{
    for (CWorldStateKey& entry : entries)
        entry.value = 0;
}

// Changes the entry's type and value and leaves its key and planning flag as they were. The
// blackboard is touched only when replanning is requested, after the new value is in place.
void SetWorldState(TWorldStateVector& states, CBlackboard& blackboard, int32_t keyId, bool value,
                   bool requestReplanning)
{
    static const TFactoryKey replanning("Replanning_Requested");
    CWorldStateKey& entry = GetWorldStateEntryForWrite(states, keyId);
    entry.dataType = CWorldStateKey::kBool;
    entry.SetBool(value);
    if (requestReplanning)
        blackboard.SetValue(replanning, true, 30.0f);
}

std::shared_ptr<CRtti> CWorldStateKeyFactory::Create()
{
    // Each product is a copy, so changing it leaves the factory's own entry intact.
    CWorldStateKey* copy = new CWorldStateKey(m_key);
    if (!copy)
        return {};
    return std::shared_ptr<CWorldStateKey>(copy);
}

// The factory goes by its key's text, so loading other properties can change the name it is found
// under.
TFactoryKey CWorldStateKeyFactory::GetFactoryKey() const { return TFactoryKey(m_key.key.GetText()); }

void CWorldStateKeyFactory::LoadProperties(const CPropertyContainer& properties, CAIFactory&)
{
    m_key = ReadWorldStateKey(properties);
}

void CWorldStateKeyFactory::SaveProperties(CPropertyContainer& properties) const
{
    // The key's own properties replace the container's content, so the base's
    // "_factory_key" goes in after them.
    WriteWorldStateKey(m_key, properties);
    CAIPersistentObject::SaveProperties(properties);
}

std::shared_ptr<CRtti> CContentWorldStateKeyFactoryFactory::Create()
{
    return NewFactoryObject<CContentWorldStateKeyFactory>();
}

TFactoryKey CContentWorldStateKeyFactoryFactory::GetFactoryKey() const
{
    return TFactoryKey("CContentWorldStateKeyFactory");
}

// Calling this again with the same text returns the entry already registered. The pointer leads
// into the factory object and is valid only as long as that object lives.
CWorldStateKey* RegisterCodedWorldStateKey(CAIFactory& factory, const char* text)
{
    const TFactoryKey name(text);
    std::shared_ptr<CAIFactoryObject> found = factory.Find(name);
    // An object of another kind under this name is not returned; a coded key is then created and
    // registered.
    if (found && found->IsKindOf(CCodedWorldStateKeyFactory::StaticClassId()))
        return &static_cast<CCodedWorldStateKeyFactory&>(*found).GetKey();
    std::shared_ptr<CCodedWorldStateKeyFactory> coded = NewFactoryObject<CCodedWorldStateKeyFactory>();
    if (!coded)
        return nullptr;
    // The entry gets its text before the object is registered.
    coded->GetKey().key = CWorldStateKey::TKeyId(text);
    CAISystem::RegisterSharedFactoryObject(factory, coded);
    return &coded->GetKey();
}

// Refuses a null key and a name that a coded key already holds, so content cannot replace what
// code defined.
bool RegisterContentWorldStateKey(CAIFactory& factory, const std::shared_ptr<CWorldStateKeyFactory>& key)
{
    if (!key)
        return false;
    std::shared_ptr<CAIFactoryObject> found = factory.Find(key->GetFactoryKey());
    if (found && found->IsKindOf(CCodedWorldStateKeyFactory::StaticClassId()))
        return false;
    return CAISystem::RegisterSharedFactoryObject(factory, key);
}

void BuildWorldStateVector(const CAIFactory& factory, TWorldStateVector& states)
{
    for (const TFactoryKey& name : factory.GetKeysOfKind(CWorldStateKeyFactory::StaticClassId()))
    {
        std::shared_ptr<CRtti> product = CreateFromFactory(factory, name);
        // Names whose factory yields nothing, or something other than a state key, are skipped.
        if (!product || !product->IsKindOf(CWorldStateKey::StaticClassId()))
            continue;
        const auto& key = static_cast<const CWorldStateKey&>(*product);
        // Entry 0 stays the empty entry.
        if (key.key.GetId() <= 0)
            continue;
        // The vector grows as needed: ids 3 and 7 on an empty vector give 8 entries, and those
        // between stay default entries. An entry already at the id is overwritten.
        GetWorldStateEntryForWrite(states, key.key.GetId()) = key;
    }
}
} // namespace NVumAI
