/*
 * Reads and writes single typed settings of a property container under plain text keys. Each
 * reader looks its key up through FindKeyedValue and changes the caller's variable only when a
 * value is found, so callers fill in their defaults first and missing keys keep them. The writers
 * make their keys the same way, so both sides meet at the same entry.
 */
#include "Game/Animation/States/StateKeys.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Base/Vector.h"

namespace NAnimationSystem
{
namespace
{
// The value under the key, or null when the key names no value.
const CPropertyValue* FindKeyedValue(const CPropertyContainerIdString& container, const char* key)
{
    // The kind is checked before GetValue is called, so a key that is absent or holds something
    // other than a value ends in null.
    const PropertyIdString id = CPropertyContainerIdString::MakeKey(key);
    if (container.GetEntryKind(id) != CPropertyContainerIdString::kEntryValue)
        return nullptr;
    // Points at the container's value without copying it; the readers use it at once and do not
    // keep it.
    return &container.GetValue(id);
}

PropertyIdString WriteKey(const char* key) { return CPropertyContainerIdString::MakeKey(key); }
} // namespace

// The value getters are strict by type: a mistyped entry writes nothing.
void ReadFloatKey(const CPropertyContainerIdString& container, const char* key, float& value)
{
    if (const CPropertyValue* found = FindKeyedValue(container, key))
        found->GetFloat(value);
}

void ReadIntKey(const CPropertyContainerIdString& container, const char* key, int32_t& value)
{
    if (const CPropertyValue* found = FindKeyedValue(container, key))
        found->GetInt(value);
}

void ReadFlagKey(const CPropertyContainerIdString& container, const char* key, bool& value)
{
    // Flags are stored as integers. The local takes the result so that the caller's flag changes
    // only after a successful read: a stored 2 gives true, 0 gives false, and a mistyped entry
    // leaves the flag as it was.
    int32_t read = 0;
    const CPropertyValue* found = FindKeyedValue(container, key);
    if (found && found->GetInt(read))
        value = read != 0;
}

void ReadTextKey(const CPropertyContainerIdString& container, const char* key, std::string& value)
{
    if (const CPropertyValue* found = FindKeyedValue(container, key))
        found->GetString(value);
}

void ReadVec2Key(const CPropertyContainerIdString& container, const char* key, CVector2f& value)
{
    if (const CPropertyValue* found = FindKeyedValue(container, key))
        found->GetVec2(value);
}

void ReadVec3Key(const CPropertyContainerIdString& container, const char* key, CVector3f& value)
{
    if (const CPropertyValue* found = FindKeyedValue(container, key))
        found->GetVec3(value);
}

void WriteFloatKey(CPropertyContainerIdString& container, const char* key, float value)
{
    container.SetFloat(WriteKey(key), value);
}

void WriteIntKey(CPropertyContainerIdString& container, const char* key, int32_t value)
{
    container.SetInt(WriteKey(key), value);
}

void WriteFlagKey(CPropertyContainerIdString& container, const char* key, bool value)
{
    // Written as an integer because ReadFlagKey reads one; a flag read from 2 goes back as 1.
    container.SetInt(WriteKey(key), value ? 1 : 0);
}

void WriteTextKey(CPropertyContainerIdString& container, const char* key, const std::string& value)
{
    // Passed as a C string, so text after an embedded null character is not stored.
    container.SetString(WriteKey(key), value.c_str());
}

void WriteVec2Key(CPropertyContainerIdString& container, const char* key, const CVector2f& value)
{
    container.SetVec2(WriteKey(key), value);
}

void WriteVec3Key(CPropertyContainerIdString& container, const char* key, const CVector3f& value)
{
    container.SetVec3(WriteKey(key), value);
}
} // namespace NAnimationSystem
