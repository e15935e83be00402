/*
 * Moves blackboard values of five types in and out of binary streams, and saves them to property
 * containers under one shared key. A value's type travels as a small code: GetStreamTypeCode finds
 * it from the class name, and CreateStreamValue makes an empty value from it, ready for the
 * matching Read. The codes are positions in a sorted table, so writer and reader must be built
 * with the same list of types. Each Read must consume exactly what its Write produced, in the same
 * order.
 */
#include "AI/BBVariant.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Base/StreamWrite.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace NVumAI
{
namespace
{
// The longest text accepted, in bytes: 1024 passes, 1025 is refused.
constexpr int32_t kMaxStreamText = 1024;

const uint32_t& ValueKey()
{
    static const uint32_t key = CPropertyContainer::MakeKey("Value");
    return key;
}

void WriteFloat(NLibrary::CStream& stream, float value)
{
    // Sends the bit pattern as an integer, so no precision is lost to conversion or formatting.
    NLibrary::WriteInt32(stream, std::bit_cast<uint32_t>(value));
}

bool ReadFloatValue(NLibrary::CStream& stream, float& value)
{
    return NLibrary::ReadFloat(stream, value) == sizeof(float);
}

struct SStreamType
{
    const char* name;
    CBBVariantBase* (*create)();
};

template <class T> CBBVariantBase* CreateValueOf() { return new CBBVariantClass<T>(); }

const std::vector<SStreamType>& StreamTypes()
{
    static const std::vector<SStreamType> types = [] {
        std::vector<SStreamType> list = {
            {SBBValueTraits<std::string>::kTypeName, &CreateValueOf<std::string>},
            {SBBValueTraits<int>::kTypeName, &CreateValueOf<int>},
            {SBBValueTraits<bool>::kTypeName, &CreateValueOf<bool>},
            {SBBValueTraits<float>::kTypeName, &CreateValueOf<float>},
            {SBBValueTraits<CVector3f>::kTypeName, &CreateValueOf<CVector3f>},
        };
        // Sorted for the binary search in GetStreamTypeCode. The order also fixes the codes:
        // adding a type whose name sorts first would shift every other code up by one.
        std::sort(list.begin(), list.end(),
                  [](const SStreamType& a, const SStreamType& b) { return std::strcmp(a.name, b.name) < 0; });
        return list;
    }();
    return types;
}
} // namespace

bool ReadBoundedString(NLibrary::CStream& stream, std::string& text)
{
    int32_t length = 0;
    if (NLibrary::ReadInt32(stream, length) != sizeof(length))
        return false;
    // Checked before the buffer is allocated, so a corrupt length cannot request a huge or
    // negative size. On refusal the length is already consumed but the text is not, so the caller
    // cannot simply carry on with the next value.
    if (length < 0 || length > kMaxStreamText)
    {
        DebugPrintf("NVumAI: text length %d out of bounds\n", length);
        return false;
    }
    // Filled separately and swapped in at the end, so a short read leaves the caller's text
    // unchanged.
    std::string read(size_t(length), '\0');
    size_t bytes = 0;
    // The status may say the end was reached; what counts is whether every byte came.
    if (length > 0)
    {
        stream.Read(read.data(), 1, read.size(), &bytes);
        if (bytes != read.size())
            return false;
    }
    text.swap(read);
    return true;
}

void SBBValueTraits<std::string>::Write(NLibrary::CStream& stream, const std::string& value)
{
    NLibrary::WriteString(stream, value);
}
bool SBBValueTraits<std::string>::Read(NLibrary::CStream& stream, std::string& value)
{
    return ReadBoundedString(stream, value);
}
void SBBValueTraits<std::string>::Save(CPropertyContainer& container, const std::string& value)
{
    container.SetString(ValueKey(), value.c_str());
}

void SBBValueTraits<int>::Write(NLibrary::CStream& stream, const int& value)
{
    NLibrary::WriteInt32(stream, value);
}
bool SBBValueTraits<int>::Read(NLibrary::CStream& stream, int& value)
{
    int32_t read = 0;
    // A short read fails without touching the value.
    if (NLibrary::ReadInt32(stream, read) != sizeof(read))
        return false;
    value = read;
    return true;
}
void SBBValueTraits<int>::Save(CPropertyContainer& container, const int& value)
{
    container.SetInt(ValueKey(), value);
}

void SBBValueTraits<bool>::Write(NLibrary::CStream& stream, const bool& value)
{
    // One explicit byte, so the format does not depend on the size of bool; on reading, anything
    // but zero is true.
    const uint8_t byte = value ? 1 : 0;
    size_t bytes = 0;
    stream.Write(&byte, 1, 1, &bytes);
}
bool SBBValueTraits<bool>::Read(NLibrary::CStream& stream, bool& value)
{
    uint8_t byte = 0;
    size_t bytes = 0;
    stream.Read(&byte, 1, 1, &bytes);
    if (bytes != 1)
        return false;
    value = byte != 0;
    return true;
}
void SBBValueTraits<bool>::Save(CPropertyContainer& container, const bool& value)
{
    // The container stores a bool as the integer 1 or 0.
    container.SetInt(ValueKey(), value ? 1 : 0);
}

void SBBValueTraits<float>::Write(NLibrary::CStream& stream, const float& value)
{
    WriteFloat(stream, value);
}
bool SBBValueTraits<float>::Read(NLibrary::CStream& stream, float& value)
{
    return ReadFloatValue(stream, value);
}
void SBBValueTraits<float>::Save(CPropertyContainer& container, const float& value)
{
    container.SetFloat(ValueKey(), value);
}

void SBBValueTraits<CVector3f>::Write(NLibrary::CStream& stream, const CVector3f& value)
{
    WriteFloat(stream, value.x);
    WriteFloat(stream, value.y);
    WriteFloat(stream, value.z);
}
bool SBBValueTraits<CVector3f>::Read(NLibrary::CStream& stream, CVector3f& value)
{
    // Read into a temporary, so a stream that ends after x or y does not leave a half-updated
    // vector.
    CVector3f read;
    if (!ReadFloatValue(stream, read.x) || !ReadFloatValue(stream, read.y) || !ReadFloatValue(stream, read.z))
        return false;
    value = read;
    return true;
}
void SBBValueTraits<CVector3f>::Save(CPropertyContainer& container, const CVector3f& value)
{
    container.SetVec3(ValueKey(), value);
}

int GetStreamTypeCode(const CBBVariantBase& value)
{
    const std::string& name = value.GetClassId()->GetText();
    const std::vector<SStreamType>& types = StreamTypes();
    auto found =
        std::lower_bound(types.begin(), types.end(), name, [](const SStreamType& type, const std::string& n) {
            // True while the table name sorts before the wanted one; this must be the same
            // ordering as the sort uses.
            return n.compare(type.name) > 0;
        });
    // The search returns the first name not before the wanted one, which may be a different name,
    // so equality is still checked. A class the table does not list gives -1, which
    // CreateStreamValue answers with null.
    if (found == types.end() || name != found->name)
        return -1;
    return int(found - types.begin());
}

CBBVariantBase* CreateStreamValue(int code)
{
    const std::vector<SStreamType>& types = StreamTypes();
    // The sign is tested first, because a negative code cast to size_t would become a huge index.
    if (code < 0 || size_t(code) >= types.size())
        return nullptr;
    // A new heap object on each call, holding its type's initial value; the caller must take it
    // over.
    return types[size_t(code)].create();
}
} // namespace NVumAI
