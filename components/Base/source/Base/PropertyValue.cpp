/*
 * Stores one typed value as a tag plus a payload word: numbers sit inline, while strings, vectors,
 * matrices and lists are owned allocations. The storage chosen at construction picks the allocator
 * that both creates and frees a payload, so it stays the same for the object's life. Setters build
 * the new payload first and then call Clear, while Assign and CopyPayloadFrom switch on the
 * source's tag to reach the matching setter or payload. The tag must agree with the payload's real
 * type at all times, because Clear picks the destructor from it.
 */
#include "Base/PropertyValue.h"

#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace
{
// Heap string blocks never go below one 32-bit word.
constexpr size_t kMinHeapTextBlock = 4;

// The value is forwarded, so a temporary list is moved into the new block instead of copied a
// second time. The allocator dies on return, and DestroyIn uses a fresh one, so instances of one
// allocator type must be interchangeable.
template <class T, class TAllocator, class TValue> T* ConstructIn(TValue&& value)
{
    TAllocator allocator;
    T* payload = allocator.allocate(1);
    allocator.construct(payload, std::forward<TValue>(value));
    return payload;
}

template <class T, class TAllocator> void DestroyIn(T* payload)
{
    // deallocate frees memory without running a destructor, so a list would leak its elements
    // without this call.
    payload->~T();
    TAllocator().deallocate(payload, 1);
}
} // namespace

// The decay lets one template serve both a const reference (vectors, matrix) and a temporary
// (lists). The type passed in must be the one whose case in Clear frees TPayload.
template <class T> void CPropertyValue::ReplacePayload(EType type, T&& value)
{
    using TPayload = std::decay_t<T>;
    // The new payload comes first: value may be this value's own payload.
    void* payload = m_storage == EPropertyStorage::Pool
                        ? ConstructIn<TPayload, pc_allocator<TPayload>>(std::forward<T>(value))
                        : ConstructIn<TPayload, new_allocator<TPayload>>(std::forward<T>(value));
    Clear();
    // Clear has reset both fields, so pointer and tag are written after it.
    m_payload.pointer = payload;
    m_type = type;
}

// T must match m_type. The pointer is left dangling here; Clear resets it afterwards.
template <class T> void CPropertyValue::FreePayload()
{
    T* payload = static_cast<T*>(m_payload.pointer);
    if (m_storage == EPropertyStorage::Pool)
        DestroyIn<T, pc_allocator<T>>(payload);
    else
        DestroyIn<T, new_allocator<T>>(payload);
}

// Needs a non-null text. A heap copy of "" needs 1 byte but gets 4, and "abcd" gets 5; a pool copy
// takes exactly length + 1, the size FreeText works out again.
char* CPropertyValue::NewText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = nullptr;
    if (m_storage == EPropertyStorage::Pool)
        copy = pc_allocator<char>().allocate(length + 1);
    else
        copy = static_cast<char*>(
            PropertyHeapAllocate(length + 1 > kMinHeapTextBlock ? length + 1 : kMinHeapTextBlock));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void CPropertyValue::FreeText()
{
    char* text = static_cast<char*>(m_payload.pointer);
    // SetString(nullptr) leaves a string value with no block to free.
    if (!text)
        return;
    // The pool wants the block size back, and it is recomputed from the text, so a pooled string
    // must not change length in place.
    if (m_storage == EPropertyStorage::Pool)
        pc_allocator<char>().deallocate(text, std::strlen(text) + 1);
    else
        PropertyHeapFree(text);
}

CPropertyValue::CPropertyValue(const CPropertyValue& other) : CPropertyValue(other, EPropertyStorage::Heap) {}

CPropertyValue::CPropertyValue(const CPropertyValue& other, EPropertyStorage storage) : m_storage(storage)
{
    CopyPayloadFrom(other);
}

CPropertyValue::CPropertyValue(CPropertyValue&& other, EPropertyStorage storage) : m_storage(storage)
{
    // A payload can't change storage by handing over its pointer, since Clear frees it through
    // m_storage. In this case other keeps its own payload.
    if (other.m_storage != storage)
    {
        CopyPayloadFrom(other);
        return;
    }
    m_type = other.m_type;
    m_payload = other.m_payload;
    // Emptying other stops its destructor from freeing the payload that this value now owns.
    other.m_type = kTypeNone;
    other.m_payload.pointer = nullptr;
}

// This value is empty; takes a fresh copy of other's payload.
void CPropertyValue::CopyPayloadFrom(const CPropertyValue& other)
{
    switch (other.m_type)
    {
    case kTypeInt:
        return SetInt(other.m_payload.integer);
    case kTypeFloat:
        return SetFloat(other.m_payload.real);
    case kTypeString:
        return SetString(other.GetText());
    case kTypeVec2:
        return SetVec2(other.Payload<CVector2f>());
    case kTypeVec3:
        return SetVec3(other.Payload<CVector3f>());
    case kTypeVec4:
        return SetVec4(other.Payload<CVector4f>());
    case kTypeMatrix:
        return SetMatrix(other.Payload<CMatrix4f>());
    case kTypeIntList:
        return SetIntList(other.Payload<IntList>());
    case kTypeFloatList:
        return SetFloatList(other.Payload<FloatList>());
    default:
        return;
    }
}

// The storage of this value never changes: assigning a heap value to a pool value duplicates the
// payload in the pool.
void CPropertyValue::Assign(const CPropertyValue& other)
{
    if (&other == this)
        return;
    if (other.m_type != m_type)
    {
        // CopyPayloadFrom expects an empty value. Clearing first can't harm the source, as it is a
        // different object with its own payload.
        Clear();
        return CopyPayloadFrom(other);
    }
    switch (m_type)
    {
    case kTypeInt:
        m_payload.integer = other.m_payload.integer;
        return;
    case kTypeFloat:
        m_payload.real = other.m_payload.real;
        return;
    // Text blocks are sized to their content, so a string gets a new block even when the types
    // match; the vector, matrix and list cases keep theirs.
    case kTypeString:
        return SetString(other.GetText());
    case kTypeVec2:
        Payload<CVector2f>() = other.Payload<CVector2f>();
        return;
    case kTypeVec3:
        Payload<CVector3f>() = other.Payload<CVector3f>();
        return;
    case kTypeVec4:
        Payload<CVector4f>() = other.Payload<CVector4f>();
        return;
    case kTypeMatrix:
        Payload<CMatrix4f>() = other.Payload<CMatrix4f>();
        return;
    case kTypeIntList:
        Payload<IntList>() = other.Payload<IntList>();
        return;
    case kTypeFloatList:
        Payload<FloatList>() = other.Payload<FloatList>();
        return;
    default:
        return Clear();
    }
}

// Ints and floats own nothing and take the default case. The reset at the end makes a second
// Clear, or the destructor after one, do nothing more.
void CPropertyValue::Clear()
{
    switch (m_type)
    {
    case kTypeString:
        FreeText();
        break;
    case kTypeVec2:
        FreePayload<CVector2f>();
        break;
    case kTypeVec3:
        FreePayload<CVector3f>();
        break;
    case kTypeVec4:
        FreePayload<CVector4f>();
        break;
    case kTypeMatrix:
        FreePayload<CMatrix4f>();
        break;
    case kTypeIntList:
        FreePayload<IntList>();
        break;
    case kTypeFloatList:
        FreePayload<FloatList>();
        break;
    default:
        break;
    }
    m_type = kTypeNone;
    m_payload.pointer = nullptr;
}

void CPropertyValue::SetInt(int32_t value)
{
    // The number shares its bytes with the owning pointer, so the old payload must be freed before
    // the number is written.
    Clear();
    m_type = kTypeInt;
    m_payload.integer = value;
}

void CPropertyValue::SetFloat(float value)
{
    Clear();
    m_type = kTypeFloat;
    m_payload.real = value;
}

void CPropertyValue::SetString(const char* text)
{
    // The copy comes first: text may be this value's own payload.
    char* copy = text ? NewText(text) : nullptr;
    Clear();
    m_type = kTypeString;
    m_payload.pointer = copy;
}

void CPropertyValue::SetVec2(const CVector2f& value) { ReplacePayload(kTypeVec2, value); }

void CPropertyValue::SetVec3(const CVector3f& value) { ReplacePayload(kTypeVec3, value); }

void CPropertyValue::SetVec4(const CVector4f& value) { ReplacePayload(kTypeVec4, value); }

void CPropertyValue::SetMatrix(const CMatrix4f& value) { ReplacePayload(kTypeMatrix, value); }

void CPropertyValue::SetIntList(const int32_t* values, size_t count)
{
    // The temporary list copies the range before the old payload goes, so values may point into
    // this value's own list. A count of 0 gives an empty list, not an empty value.
    ReplacePayload(kTypeIntList, IntList(values, values + count));
}

void CPropertyValue::SetFloatList(const float* values, size_t count)
{
    ReplacePayload(kTypeFloatList, FloatList(values, values + count));
}

bool CPropertyValue::GetInt(int32_t& out) const
{
    if (m_type != kTypeInt)
        return false;
    out = m_payload.integer;
    return true;
}

bool CPropertyValue::GetFloat(float& out) const
{
    if (m_type != kTypeFloat)
        return false;
    out = m_payload.real;
    return true;
}

bool CPropertyValue::GetString(std::string& out) const
{
    if (m_type != kTypeString)
        return false;
    // A string with a null payload still succeeds and gives "".
    out = GetText();
    return true;
}

bool CPropertyValue::GetVec2(CVector2f& out) const
{
    if (m_type != kTypeVec2)
        return false;
    out = Payload<CVector2f>();
    return true;
}

bool CPropertyValue::GetVec3(CVector3f& out) const
{
    if (m_type != kTypeVec3)
        return false;
    out = Payload<CVector3f>();
    return true;
}

bool CPropertyValue::GetVec4(CVector4f& out) const
{
    if (m_type != kTypeVec4)
        return false;
    out = Payload<CVector4f>();
    return true;
}

bool CPropertyValue::GetMatrix(CMatrix4f& out) const
{
    if (m_type != kTypeMatrix)
        return false;
    out = Payload<CMatrix4f>();
    return true;
}

// The pointer belongs to this value and is good only until the value is next changed or destroyed.
const char* CPropertyValue::GetText() const
{
    if (m_type != kTypeString || !m_payload.pointer)
        return "";
    return static_cast<const char*>(m_payload.pointer);
}

// Assigning another int list keeps this address and changes the contents; a setter or Clear ends
// its life.
const CPropertyValue::IntList* CPropertyValue::GetIntList() const
{
    return m_type == kTypeIntList ? &Payload<IntList>() : nullptr;
}

const CPropertyValue::FloatList* CPropertyValue::GetFloatList() const
{
    return m_type == kTypeFloatList ? &Payload<FloatList>() : nullptr;
}

const void* CPropertyValue::GetPayloadPointer() const
{
    // Relies on the numeric order of EType: the owning types run from 3 to 10, so a new scalar
    // type must not be numbered between them.
    return m_type >= kTypeString && m_type <= kTypeFloatList ? m_payload.pointer : nullptr;
}
