/*
 * Holds the attribute values of one object: declared attributes in a block of slots laid out by
 * the type record, others as variants in a map keyed by name id. A non-negative attribute number
 * is a slot index; a negative one is a name id, tried first in the dynamic map and then in the
 * record. The value getters locate their data through FindStorage, which hides whether it sits in
 * a plain slot or a variant, while setters pick the destination with TargetIndex. A slot's content
 * counts only while its bit in m_HasValue is set. Array buffers and variant contents belong to the
 * heap passed in, which must outlive the map because clearing releases into it.
 */
#include "Kernel/VRAttributeMap.h"

#include "Kernel/VRAttributeTypeManager.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vireo
{
namespace
{
// Copying the bytes avoids reading through a pointer that may be misaligned for T or of the wrong
// type.
template <class T> T ReadAs(const void* source)
{
    T value;
    std::memcpy(&value, source, sizeof(T));
    return value;
}

template <class T> void WriteAs(void* target, T value) { std::memcpy(target, &value, sizeof(T)); }

// Floats saturate into integer types (NaN gives 0); integers wrap as C++
// conversions do.
template <class T> T FloatToInteger(double value)
{
    // NaN compares false with both bounds below and would reach the cast, whose result is then
    // undefined.
    if (std::isnan(value))
        return 0;
    // Both bounds are tested before the cast because converting an out-of-range double is
    // undefined. For uint8_t, -5.0 gives 0, 300.7 gives 255 and 3.9 is cut to 3.
    if (value <= double(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (value >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(value);
}

// The two sources differ on overflow: into uint8_t the float 300 saturates to 255, while the
// integer 300 wraps to 44.
template <class T> void StoreNumber(void* target, bool isFloat, double real, int64_t integer)
{
    WriteAs<T>(target, isFloat ? FloatToInteger<T>(real) : T(integer));
}

// Converts one scalar value between two scalar types.
void ConvertScalar(int32_t sourceType, const void* source, int32_t targetType, void* target)
{
    // The value passes through a double or an int64_t, both wide enough to hold each source type
    // exactly, so only the store into the target type can lose anything.
    bool isFloat = false;
    double real = 0.0;
    int64_t integer = 0;
    switch (sourceType)
    {
    case VT_BOOLEAN:
    case VT_UINT8:
        integer = ReadAs<uint8_t>(source);
        break;
    case VT_INT8:
        integer = ReadAs<int8_t>(source);
        break;
    case VT_INT16:
        integer = ReadAs<int16_t>(source);
        break;
    case VT_UINT16:
        integer = ReadAs<uint16_t>(source);
        break;
    case VT_INT32:
        integer = ReadAs<int32_t>(source);
        break;
    case VT_UINT32:
    case VT_ELEMENTREF:
    case VT_COLOR:
        integer = ReadAs<uint32_t>(source);
        break;
    case VT_FLOAT:
        isFloat = true;
        real = ReadAs<float>(source);
        break;
    default:
        // A source type that is not scalar leaves the target bytes untouched, as does an unknown
        // target type below.
        return;
    }
    switch (targetType)
    {
    case VT_BOOLEAN:
        // Tests for non-zero instead of narrowing: 0.5 and 256 both become 1, where a cast to
        // uint8_t would give 0.
        WriteAs<uint8_t>(target, isFloat ? real != 0.0 : integer != 0);
        break;
    case VT_FLOAT:
        // Integers beyond 24 bits may be rounded: 16777217 becomes 16777216.
        WriteAs<float>(target, isFloat ? float(real) : float(integer));
        break;
    case VT_INT8:
        StoreNumber<int8_t>(target, isFloat, real, integer);
        break;
    case VT_UINT8:
        StoreNumber<uint8_t>(target, isFloat, real, integer);
        break;
    case VT_INT16:
        StoreNumber<int16_t>(target, isFloat, real, integer);
        break;
    case VT_UINT16:
        StoreNumber<uint16_t>(target, isFloat, real, integer);
        break;
    case VT_INT32:
        StoreNumber<int32_t>(target, isFloat, real, integer);
        break;
    case VT_UINT32:
    case VT_ELEMENTREF:
    case VT_COLOR:
        StoreNumber<uint32_t>(target, isFloat, real, integer);
        break;
    default:
        break;
    }
}

// The casts are meaningful only for a slot whose declared type is an array or a variant, which
// callers check first.
SArraySlot* AsArraySlot(uint8_t* slot) { return reinterpret_cast<SArraySlot*>(slot); }
SVariantBase* AsVariant(uint8_t* slot) { return reinterpret_cast<SVariantBase*>(slot); }
} // namespace

CAttributeMap::CAttributeMap(const STypeInfo2* record, uint8_t* values, CVariantHeap* heap)
    : m_Record(record), m_Heap(heap), m_Values(values)
{
}

CAttributeMap::~CAttributeMap() { Clear(); }

// Callers test this before shifting by the index, since a shift by a negative number is undefined.
// The 64-bit m_HasValue also needs each index to stay below 64.
bool CAttributeMap::IsDeclaredIndex(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_Record->count;
}

// The index is not checked here; offsets are in bytes from the start of the value block.
uint8_t* CAttributeMap::SlotAddress(int32_t index) const { return m_Values + m_Record->offsets[index]; }

int32_t CAttributeMap::GetAttributeIndex(int32_t attribute) const { return m_Record->FindIndex(attribute); }

// A variant slot reports the type of its content, never VT_VARIANT itself, so callers treat it
// like a plain value. The slot's bit must be set, because a variant is not initialised before its
// first write.
CAttributeMap::SStorage CAttributeMap::SlotStorage(int32_t index) const
{
    SStorage storage;
    storage.m_Slot = SlotAddress(index);
    storage.m_Type = m_Record->types[index];
    if (storage.m_Type == VT_VARIANT)
    {
        storage.m_Variant = AsVariant(storage.m_Slot);
        storage.m_Type = storage.m_Variant->m_Type;
    }
    return storage;
}

bool CAttributeMap::FindStorage(int32_t attribute, SStorage& storage) const
{
    if (attribute < 0)
    {
        // The dynamic map comes first, so a value stored there without resolving hides a declared
        // attribute of the same name.
        const auto found = m_Dynamic.find(uint32_t(attribute));
        if (found != m_Dynamic.end())
        {
            // The const getters also hand out writable pointers, so the storage record needs a
            // non-const variant.
            SVariantBase& variant = const_cast<SVariantBase&>(found->second);
            storage.m_Type = variant.m_Type;
            storage.m_Variant = &variant;
            return true;
        }
        attribute = m_Record->FindIndex(attribute);
    }
    if (!IsDeclaredIndex(attribute) || !(m_HasValue & (uint64_t(1) << attribute)))
        return false;
    storage = SlotStorage(attribute);
    return true;
}

const uint8_t* CAttributeMap::PlainValue(const SStorage& storage)
{
    if (!storage.m_Variant)
        return storage.m_Slot;
    // A variant keeps its matrix outside the payload and reaches it by pointer, which can be null;
    // callers test the result.
    if (storage.m_Type == VT_MATRIX)
        return reinterpret_cast<const uint8_t*>(storage.m_Variant->GetMatrix());
    return storage.m_Variant->m_Payload.m_Bytes;
}

TString* CAttributeMap::StringValue(const SStorage& storage)
{
    // Numbers are not turned into text: a value of another type counts as no string at all.
    if (storage.m_Type != VT_STRING)
        return nullptr;
    return storage.m_Variant ? storage.m_Variant->GetString() : reinterpret_cast<TString*>(storage.m_Slot);
}

// Returns the start of the allocated buffer and not the first element; the allocator's GetElements
// and GetLength derive the rest from it.
uint8_t* CAttributeMap::ArrayBuffer(const SStorage& storage)
{
    if (!IsArrayType(storage.m_Type))
        return nullptr;
    const UValuePayload& payload =
        storage.m_Variant ? storage.m_Variant->m_Payload : AsArraySlot(storage.m_Slot)->m_Payload;
    return static_cast<uint8_t*>(payload.m_Pointer);
}

int32_t CAttributeMap::GetAttributeType(int32_t attribute) const
{
    if (attribute < 0)
    {
        const auto found = m_Dynamic.find(uint32_t(attribute));
        if (found != m_Dynamic.end())
            return found->second.m_Type;
        attribute = m_Record->FindIndex(attribute);
    }
    if (!IsDeclaredIndex(attribute))
        return VT_NONE;
    const int32_t type = m_Record->types[attribute];
    // An unset variant slot reports VT_VARIANT and an unset plain slot its declared type, so a
    // type other than VT_NONE does not prove that there is a value. HasValue answers that.
    if (type == VT_VARIANT && (m_HasValue & (uint64_t(1) << attribute)))
        return AsVariant(SlotAddress(attribute))->m_Type;
    return type;
}

bool CAttributeMap::HasValue(int32_t attribute) const
{
    SStorage storage;
    return FindStorage(attribute, storage);
}

// Copies the getter's width when the value is at least that wide (the low
// bytes, as the callers expect); a narrower number is converted instead of
// read past its end.
bool CAttributeMap::GetPlain(int32_t attribute, int32_t type, void* value) const
{
    SStorage storage;
    if (!FindStorage(attribute, storage))
        return false;
    const int32_t storedWidth = ValueTypeWidth(storage.m_Type);
    const int32_t width = ValueTypeWidth(type);
    const uint8_t* source = PlainValue(storage);
    // A width of 0 marks types without a plain value, such as strings and arrays, which have
    // getters of their own.
    if (storedWidth == 0 || !source)
        return false;
    // Equal widths copy the raw bits, so GetFloat on an int32 attribute does not convert the
    // number. A uint8 holding 200 read by GetLong is narrower and is converted to 200. A scalar
    // asked for as a vector is refused.
    if (storedWidth >= width)
        std::memcpy(value, source, size_t(width));
    else if (IsScalarType(storage.m_Type) && IsScalarType(type))
        ConvertScalar(storage.m_Type, source, type, value);
    else
        return false;
    return true;
}

// The typed getters differ only in the type they pass on, which fixes how many bytes are written
// to the caller's buffer. On failure the buffer is left as it was.
bool CAttributeMap::GetByte(int32_t attribute, uint8_t* value) const
{
    return GetPlain(attribute, VT_UINT8, value);
}
bool CAttributeMap::GetShort(int32_t attribute, uint16_t* value) const
{
    return GetPlain(attribute, VT_UINT16, value);
}
bool CAttributeMap::GetLong(int32_t attribute, uint32_t* value) const
{
    return GetPlain(attribute, VT_UINT32, value);
}
bool CAttributeMap::GetFloat(int32_t attribute, float* value) const
{
    return GetPlain(attribute, VT_FLOAT, value);
}
bool CAttributeMap::GetVector4(int32_t attribute, float* value) const
{
    return GetPlain(attribute, VT_VECTOR, value);
}
bool CAttributeMap::GetMatrix(int32_t attribute, float* value) const
{
    return GetPlain(attribute, VT_MATRIX, value);
}

bool CAttributeMap::GetString(int32_t attribute, TString* value) const
{
    bool found = false;
    const TString* string = GetStringPtr(attribute, nullptr, &found);
    if (!found)
        return false;
    // The caller may pass the stored string itself, in which case there is nothing to copy.
    if (value != string)
        *value = *string;
    return true;
}

// What the pointer leads to depends on the storage: the slot itself for a plain attribute, the
// matrix for a matrix variant, otherwise the variant's payload. It points into the map's own
// storage, so later writes to the attribute show through it or end its validity.
void* CAttributeMap::GetValuePtr(int32_t attribute, void* defaultValue, bool* found) const
{
    SStorage storage;
    void* value = nullptr;
    if (FindStorage(attribute, storage))
    {
        if (!storage.m_Variant)
            value = storage.m_Slot;
        else if (storage.m_Type == VT_MATRIX)
            value = storage.m_Variant->GetMatrix();
        else
            value = &storage.m_Variant->m_Payload;
    }
    if (found)
        *found = value != nullptr;
    return value ? value : defaultValue;
}

float* CAttributeMap::GetMatrixPtr(int32_t attribute, float* defaultValue, bool* found) const
{
    SStorage storage;
    float* value = nullptr;
    if (FindStorage(attribute, storage) && storage.m_Type == VT_MATRIX)
        value = reinterpret_cast<float*>(const_cast<uint8_t*>(PlainValue(storage)));
    if (found)
        *found = value != nullptr;
    return value ? value : defaultValue;
}

TString* CAttributeMap::GetStringPtr(int32_t attribute, TString* defaultValue, bool* found) const
{
    SStorage storage;
    TString* value = FindStorage(attribute, storage) ? StringValue(storage) : nullptr;
    if (found)
        *found = value != nullptr;
    return value ? value : defaultValue;
}

// Both outputs are optional and stay untouched on failure. An existing buffer counts as found
// whatever its length.
bool CAttributeMap::GetArrayBytes(int32_t attribute, void** elements, int32_t* bytes) const
{
    SStorage storage;
    uint8_t* buffer = FindStorage(attribute, storage) ? ArrayBuffer(storage) : nullptr;
    if (!buffer)
        return false;
    if (elements)
        *elements = CVariantAllocator::GetElements(buffer);
    if (bytes)
        *bytes = CVariantAllocator::GetLength(buffer);
    return true;
}

bool CAttributeMap::GetArray(int32_t attribute, void** elements, int32_t* count) const
{
    int32_t bytes = 0;
    if (!GetArrayBytes(attribute, elements, &bytes))
        return false;
    // The count is in units of four bytes whatever the element type; GetArrayBytes reports the
    // length in bytes instead.
    if (count)
        *count = bytes / 4;
    return true;
}

void* CAttributeMap::GetArrayData(int32_t attribute, void* defaultValue, bool* found) const
{
    void* elements = nullptr;
    const bool has = GetArrayBytes(attribute, &elements, nullptr);
    if (found)
        *found = has;
    return has ? elements : defaultValue;
}

// Index of the slot a write goes to, -1 for a dynamic attribute, -2 refused.
int32_t CAttributeMap::TargetIndex(int32_t attribute, bool resolve) const
{
    // An index past the declared count is refused and never becomes a dynamic attribute, because
    // it is not a name id.
    if (attribute >= 0)
        return IsDeclaredIndex(attribute) ? attribute : -2;
    // Without resolving, a name id goes to the dynamic map even if the record declares that name.
    if (!resolve)
        return -1;
    const int32_t index = m_Record->FindIndex(attribute);
    return index >= 0 ? index : -1;
}

// Writes a string or a plain value into a variant; array types have width 0 and are refused. After
// a failure the variant may still hold its old content or be released already, so callers with an
// existing value release it themselves.
bool CAttributeMap::StoreInVariant(SVariantBase* variant, int32_t type, const void* value) const
{
    if (type == VT_STRING)
        return m_Heap->SetString(variant, *static_cast<const TString*>(value));
    const int32_t width = ValueTypeWidth(type);
    if (width == 0)
        return false;
    m_Heap->SetSimple(variant, type);
    if (type == VT_MATRIX)
    {
        // The heap supplies the matrix storage in SetSimple; if there is none, the variant is
        // released so that it does not claim to hold a matrix.
        if (!variant->GetMatrix())
        {
            m_Heap->Release(variant);
            return false;
        }
        std::memcpy(variant->GetMatrix(), value, size_t(width));
        return true;
    }
    // A value can be narrower than the payload. Clearing first means a one-byte boolean leaves no
    // bytes of the previous value behind it.
    std::memset(variant->m_Payload.m_Bytes, 0, sizeof(variant->m_Payload.m_Bytes));
    std::memcpy(variant->m_Payload.m_Bytes, value, size_t(width));
    return true;
}

bool CAttributeMap::StoreInSlot(int32_t index, int32_t type, const void* value)
{
    const uint64_t bit = uint64_t(1) << index;
    uint8_t* slot = SlotAddress(index);
    const int32_t declared = m_Record->types[index];
    if (declared == VT_VARIANT)
    {
        SVariantBase* variant = AsVariant(slot);
        // Until the bit is set the slot's bytes may be anything, and the heap would take them for
        // content to release. Clearing makes it an empty variant first.
        if (!(m_HasValue & bit))
            variant->Clear();
        if (StoreInVariant(variant, type, value))
        {
            m_HasValue |= bit;
            return true;
        }
        // A failed write to a variant slot also loses the old value, and the attribute ends up
        // unset. A refused write to a plain slot further down keeps both value and bit.
        m_Heap->Release(variant);
        m_HasValue &= ~bit;
        return false;
    }
    // The slot's TString is assigned to and not constructed, so it must already be a live object
    // in the value block.
    if (declared == type && type == VT_STRING)
        *reinterpret_cast<TString*>(slot) = *static_cast<const TString*>(value);
    else if (declared == type && ValueTypeWidth(type) > 0)
        std::memcpy(slot, value, size_t(ValueTypeWidth(type)));
    else if (IsScalarType(declared) && IsScalarType(type))
        ConvertScalar(type, value, declared, slot);
    else
        return false;
    m_HasValue |= bit;
    return true;
}

// Stores into a slot or the dynamic map, as TargetIndex decides. The value pointer must match the
// type, since nothing but the type says how many bytes to read.
bool CAttributeMap::SetValue(int32_t attribute, int32_t type, const void* value, bool resolve)
{
    if (!value)
        return false;
    const int32_t index = TargetIndex(attribute, resolve);
    if (index >= 0)
        return StoreInSlot(index, type, value);
    if (index < -1)
        return false;

    const auto found = m_Dynamic.find(uint32_t(attribute));
    if (found != m_Dynamic.end())
    {
        if (StoreInVariant(&found->second, type, value))
            return true;
        // A failed overwrite removes the dynamic attribute completely, so no entry remains with
        // half-written content.
        m_Heap->Release(&found->second);
        m_Dynamic.erase(found);
        return false;
    }
    // The variant is built before it enters the map, so a failed store leaves no empty entry.
    SVariantBase variant;
    variant.Clear();
    if (!StoreInVariant(&variant, type, value))
        return false;
    // The map entry takes over whatever the payload points to; for that reason the local variant
    // is not released.
    m_Dynamic.emplace(uint32_t(attribute), variant);
    return true;
}

void* CAttributeMap::StoreArrayInSlot(int32_t index, int32_t arrayType, const void* elements, int32_t count)
{
    const uint64_t bit = uint64_t(1) << index;
    uint8_t* slot = SlotAddress(index);
    const int32_t declared = m_Record->types[index];
    void* stored = nullptr;
    if (declared == VT_VARIANT)
    {
        SVariantBase* variant = AsVariant(slot);
        if (!(m_HasValue & bit))
            variant->Clear();
        stored = m_Heap->SetArray(variant, arrayType, elements, count);
    }
    else if (IsArrayType(declared))
    {
        // Elements of another type are converted to the slot's.
        TVector<uint8_t> converted;
        // Elements are converted one by one under the scalar rules: the int32 values 1 and 300
        // stored in a uint8 slot become 1 and 44. The temporary buffer lives until SetArray has
        // run.
        if (declared != arrayType && elements && count > 0)
        {
            const int32_t fromWidth = ArrayElementWidth(arrayType);
            const int32_t toWidth = ArrayElementWidth(declared);
            converted.resize(size_t(count) * size_t(toWidth));
            const auto* from = static_cast<const uint8_t*>(elements);
            for (int32_t i = 0; i < count; ++i)
                ConvertScalar(ArrayElementType(arrayType), from + size_t(i) * fromWidth,
                              ArrayElementType(declared), converted.data() + size_t(i) * toWidth);
            elements = converted.data();
        }
        // An array slot holds only a payload and no type, while the heap works on variants, so a
        // temporary variant stands in for the slot. The old payload is loaded only when the bit is
        // set; otherwise a meaningless pointer would be taken for an existing buffer.
        SVariantBase working;
        working.Clear();
        working.m_Type = declared;
        if (m_HasValue & bit)
            working.m_Payload = AsArraySlot(slot)->m_Payload;
        stored = m_Heap->SetArray(&working, declared, elements, count);
        // Written back on failure too, because the old payload need not be valid after SetArray.
        AsArraySlot(slot)->m_Payload = working.m_Payload;
    }
    else
        return nullptr;

    // When the heap returns null the attribute becomes unset, even if it held an array before.
    if (stored)
        m_HasValue |= bit;
    else
        m_HasValue &= ~bit;
    return stored;
}

void* CAttributeMap::SetArrayValue(int32_t attribute, int32_t arrayType, const void* elements, int32_t count,
                                   bool resolve)
{
    // A width of 0 rejects types that are not arrays, which also keeps the conversion from running
    // with a zero source width.
    if (ArrayElementWidth(arrayType) == 0 || count < 0)
        return nullptr;
    const int32_t index = TargetIndex(attribute, resolve);
    if (index >= 0)
        return StoreArrayInSlot(index, arrayType, elements, count);
    if (index < -1)
        return nullptr;

    const auto found = m_Dynamic.find(uint32_t(attribute));
    if (found != m_Dynamic.end())
    {
        void* stored = m_Heap->SetArray(&found->second, arrayType, elements, count);
        if (!stored)
            m_Dynamic.erase(found);
        return stored;
    }
    SVariantBase variant;
    variant.Clear();
    void* stored = m_Heap->SetArray(&variant, arrayType, elements, count);
    if (stored)
        m_Dynamic.emplace(uint32_t(attribute), variant);
    return stored;
}

// In these wrappers the type tag must agree with the pointer's type, since SetValue sees only
// untyped memory. A null value pointer makes them return false and changes nothing.
bool CAttributeMap::SetBool(int32_t a, const BOOLEAN* v, bool r) { return SetValue(a, VT_BOOLEAN, v, r); }
bool CAttributeMap::SetChar(int32_t a, const INT8* v, bool r) { return SetValue(a, VT_INT8, v, r); }
bool CAttributeMap::SetShort(int32_t a, const INT16* v, bool r) { return SetValue(a, VT_INT16, v, r); }
bool CAttributeMap::SetLong(int32_t a, const INT32* v, bool r) { return SetValue(a, VT_INT32, v, r); }
bool CAttributeMap::SetUChar(int32_t a, const UINT8* v, bool r) { return SetValue(a, VT_UINT8, v, r); }
bool CAttributeMap::SetUShort(int32_t a, const UINT16* v, bool r) { return SetValue(a, VT_UINT16, v, r); }
bool CAttributeMap::SetULong(int32_t a, const UINT32* v, bool r) { return SetValue(a, VT_UINT32, v, r); }
bool CAttributeMap::SetFloat(int32_t a, const FLOAT* v, bool r) { return SetValue(a, VT_FLOAT, v, r); }
bool CAttributeMap::SetElementRef(int32_t a, const ELEMENTREF* v, bool r)
{
    return SetValue(a, VT_ELEMENTREF, v, r);
}
bool CAttributeMap::SetVector4(int32_t a, const float* v, bool r) { return SetValue(a, VT_VECTOR, v, r); }
bool CAttributeMap::SetColor(int32_t a, const UINT32* v, bool r) { return SetValue(a, VT_COLOR, v, r); }
bool CAttributeMap::SetMatrix(int32_t a, const float* v, bool r) { return SetValue(a, VT_MATRIX, v, r); }
bool CAttributeMap::SetString(int32_t a, const TString* v, bool r) { return SetValue(a, VT_STRING, v, r); }

// The array wrappers pair each element type with its array tag and return the stored elements, or
// null if nothing was stored.
void* CAttributeMap::SetBoolArray(int32_t a, const BOOLEAN* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_BOOLEAN_ARRAY, e, n, r);
}
void* CAttributeMap::SetCharArray(int32_t a, const INT8* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_INT8_ARRAY, e, n, r);
}
void* CAttributeMap::SetShortArray(int32_t a, const INT16* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_INT16_ARRAY, e, n, r);
}
void* CAttributeMap::SetLongArray(int32_t a, const INT32* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_INT32_ARRAY, e, n, r);
}
void* CAttributeMap::SetUCharArray(int32_t a, const UINT8* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_UINT8_ARRAY, e, n, r);
}
void* CAttributeMap::SetUShortArray(int32_t a, const UINT16* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_UINT16_ARRAY, e, n, r);
}
void* CAttributeMap::SetULongArray(int32_t a, const UINT32* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_UINT32_ARRAY, e, n, r);
}
void* CAttributeMap::SetFloatArray(int32_t a, const FLOAT* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_FLOAT_ARRAY, e, n, r);
}
void* CAttributeMap::SetElementRefArray(int32_t a, const ELEMENTREF* e, int32_t n, bool r)
{
    return SetArrayValue(a, VT_ELEMENTREF_ARRAY, e, n, r);
}

// Call it only for a slot whose bit is set, since it follows the stored pointer. Plain values and
// strings are merely marked unset; a string slot keeps its text until the next write.
void CAttributeMap::ReleaseSlot(int32_t index)
{
    uint8_t* slot = SlotAddress(index);
    const int32_t declared = m_Record->types[index];
    if (declared == VT_VARIANT)
        m_Heap->Release(AsVariant(slot));
    else if (IsArrayType(declared))
    {
        uint8_t* buffer = static_cast<uint8_t*>(AsArraySlot(slot)->m_Payload.m_Pointer);
        m_Heap->GetAllocator().Free(buffer);
        AsArraySlot(slot)->m_Payload.m_Pointer = nullptr;
    }
    m_HasValue &= ~(uint64_t(1) << index);
}

bool CAttributeMap::ResetAttribute(int32_t attribute)
{
    if (attribute < 0)
    {
        const auto found = m_Dynamic.find(uint32_t(attribute));
        if (found != m_Dynamic.end())
        {
            // The entry leaves the map before its content is released, so the map never holds a
            // variant that points to freed memory. A declared attribute of the same name keeps its
            // value and becomes visible again.
            SVariantBase removed = found->second;
            m_Dynamic.erase(found);
            m_Heap->Release(&removed);
            return true;
        }
        attribute = m_Record->FindIndex(attribute);
    }
    if (!IsDeclaredIndex(attribute) || !(m_HasValue & (uint64_t(1) << attribute)))
        return false;
    ReleaseSlot(attribute);
    return true;
}

void CAttributeMap::Clear()
{
    // ReleaseSlot clears the bits one by one, so the loop ends early: with only bits 0 and 2 set
    // it stops after index 2.
    for (uint32_t i = 0; i < m_Record->count && m_HasValue; ++i)
    {
        if (m_HasValue & (uint64_t(1) << i))
            ReleaseSlot(int32_t(i));
    }
    m_HasValue = 0;
    // Variants do not free their content on destruction, so each is released before the map is
    // emptied.
    for (auto& entry : m_Dynamic)
        m_Heap->Release(&entry.second);
    m_Dynamic.clear();
}

bool CAttributeMap::CopyAttribute(int32_t destination, const int32_t& sourceAttribute,
                                  const CAttributeMap& source)
{
    // For an unset attribute this can still be the declared type; the getters below then fail and
    // nothing is written.
    const int32_t type = source.GetAttributeType(sourceAttribute);
    if (type == VT_STRING)
    {
        TString text;
        return source.GetString(sourceAttribute, &text) && SetValue(destination, VT_STRING, &text, true);
    }
    if (ValueTypeWidth(type) > 0)
    {
        // The buffer has room for the widest plain type, a matrix of 16 floats at 4 bytes each.
        alignas(8) uint8_t value[64];
        return source.GetPlain(sourceAttribute, type, value) && SetValue(destination, type, value, true);
    }
    if (IsArrayType(type))
    {
        // Copied into a buffer of the destination's own, but never reported
        // as a change.
        void* elements = nullptr;
        int32_t bytes = 0;
        // Dividing by the real element width gives the true count: 8 bytes of int16 elements are 4
        // elements.
        if (source.GetArrayBytes(sourceAttribute, &elements, &bytes))
            SetArrayValue(destination, type, elements, bytes / ArrayElementWidth(type), true);
    }
    return false;
}

void CAttributeMap::CopyFrom(const CAttributeMap& source)
{
    // Copying from itself must stop here, because Clear would destroy the source. Records without
    // a common type bit leave this map unchanged.
    if (&source == this || !(m_Record->isAMask & source.m_Record->isAMask))
        return;
    Clear();
    const STypeInfo2& from = *source.m_Record;
    for (uint32_t i = 0; i < m_Record->count; ++i)
    {
        // The map was cleared above, so attributes unset in the source end up unset here as well.
        if (!(source.m_HasValue & (uint64_t(1) << i)))
            continue;
        // Classes that share only a base can differ past its attributes:
        // copy an index only where both declare the same attribute.
        const bool same = &from == m_Record || (i < from.count && from.types[i] == m_Record->types[i] &&
                                                std::strcmp(from.names[i], m_Record->names[i]) == 0);
        // The result is ignored, since it is false for arrays even when they were copied.
        if (same)
            CopyAttribute(int32_t(i), int32_t(i), source);
    }
    for (const auto& [id, variant] : source.m_Dynamic)
    {
        SVariantBase copy;
        // Duplicating gives this map content of its own; copying the variant alone would make both
        // maps release the same buffer.
        m_Heap->Duplicate(&copy, &variant);
        // A type that differs from the source means the duplicate did not succeed, and the
        // attribute is left out instead of being stored without its value.
        if (copy.m_Type == variant.m_Type)
            m_Dynamic.emplace(id, copy);
        else
            m_Heap->Release(&copy);
    }
}
} // namespace Vireo
