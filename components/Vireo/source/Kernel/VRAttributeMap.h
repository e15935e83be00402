#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"
#include "Kernel/VRVariantHeap.h"

#include <cstdint>

namespace Vireo
{
struct STypeInfo2;

// The attribute values of one element or template. Declared attributes live
// in the class's value record, flagged by a has-value mask; any other
// attribute is a dynamic variant keyed by its id. An attribute parameter is
// an index (0 or more) or an attribute-name id (negative).
//
// Writes never overrun a slot: a value of another type is converted to the
// slot's declared type when both are numbers and refused otherwise; variant
// slots and dynamic attributes take any type, matrices included.
class CAttributeMap
{
public:
    CAttributeMap(const STypeInfo2* record, uint8_t* values, CVariantHeap* heap);
    virtual ~CAttributeMap();
    CAttributeMap(const CAttributeMap&) = delete;
    CAttributeMap& operator=(const CAttributeMap&) = delete;

    const STypeInfo2* GetClassRecord() const { return m_Record; }
    CVariantHeap* GetHeap() const { return m_Heap; }
    uint64_t GetHasValueMask() const { return m_HasValue; }
    size_t GetDynamicCount() const { return m_Dynamic.size(); }

    int32_t GetAttributeIndex(int32_t attribute) const;
    int32_t GetAttributeType(int32_t attribute) const;
    bool HasValue(int32_t attribute) const;

    bool GetByte(int32_t attribute, uint8_t* value) const;
    bool GetShort(int32_t attribute, uint16_t* value) const;
    bool GetLong(int32_t attribute, uint32_t* value) const;
    bool GetFloat(int32_t attribute, float* value) const;
    bool GetVector4(int32_t attribute, float* value) const;
    bool GetMatrix(int32_t attribute, float* value) const;
    bool GetString(int32_t attribute, TString* value) const;

    void* GetValuePtr(int32_t attribute, void* defaultValue, bool* found) const;
    float* GetMatrixPtr(int32_t attribute, float* defaultValue, bool* found) const;
    TString* GetStringPtr(int32_t attribute, TString* defaultValue, bool* found) const;
    bool GetArray(int32_t attribute, void** elements, int32_t* count) const;
    bool GetArrayBytes(int32_t attribute, void** elements, int32_t* bytes) const;
    void* GetArrayData(int32_t attribute, void* defaultValue, bool* found) const;

    // The setters answer whether the value was stored.
    bool SetBool(int32_t attribute, const BOOLEAN* value, bool resolve);
    bool SetChar(int32_t attribute, const INT8* value, bool resolve);
    bool SetShort(int32_t attribute, const INT16* value, bool resolve);
    bool SetLong(int32_t attribute, const INT32* value, bool resolve);
    bool SetUChar(int32_t attribute, const UINT8* value, bool resolve);
    bool SetUShort(int32_t attribute, const UINT16* value, bool resolve);
    bool SetULong(int32_t attribute, const UINT32* value, bool resolve);
    bool SetFloat(int32_t attribute, const FLOAT* value, bool resolve);
    bool SetElementRef(int32_t attribute, const ELEMENTREF* value, bool resolve);
    bool SetVector4(int32_t attribute, const float* value, bool resolve);
    bool SetColor(int32_t attribute, const UINT32* value, bool resolve);
    bool SetMatrix(int32_t attribute, const float* value, bool resolve);
    bool SetString(int32_t attribute, const TString* value, bool resolve);

    // Array setters return the stored elements, or null when refused.
    void* SetBoolArray(int32_t attribute, const BOOLEAN* elements, int32_t count, bool resolve);
    void* SetCharArray(int32_t attribute, const INT8* elements, int32_t count, bool resolve);
    void* SetShortArray(int32_t attribute, const INT16* elements, int32_t count, bool resolve);
    void* SetLongArray(int32_t attribute, const INT32* elements, int32_t count, bool resolve);
    void* SetUCharArray(int32_t attribute, const UINT8* elements, int32_t count, bool resolve);
    void* SetUShortArray(int32_t attribute, const UINT16* elements, int32_t count, bool resolve);
    void* SetULongArray(int32_t attribute, const UINT32* elements, int32_t count, bool resolve);
    void* SetFloatArray(int32_t attribute, const FLOAT* elements, int32_t count, bool resolve);
    void* SetElementRefArray(int32_t attribute, const ELEMENTREF* elements, int32_t count, bool resolve);

    bool ResetAttribute(int32_t attribute);
    void Clear();
    bool CopyAttribute(int32_t destination, const int32_t& sourceAttribute, const CAttributeMap& source);
    void CopyFrom(const CAttributeMap& source);

    // Typed access by code, for callers that pick the type at run time.
    bool SetValue(int32_t attribute, int32_t type, const void* value, bool resolve);
    void* SetArrayValue(int32_t attribute, int32_t arrayType, const void* elements, int32_t count,
                        bool resolve);

private:
    // Where a value lives: a typed slot (variant null) or a variant.
    struct SStorage
    {
        int32_t m_Type = VT_NONE;
        uint8_t* m_Slot = nullptr;
        SVariantBase* m_Variant = nullptr;
    };

    bool FindStorage(int32_t attribute, SStorage& storage) const;
    SStorage SlotStorage(int32_t index) const;
    static const uint8_t* PlainValue(const SStorage& storage);
    static TString* StringValue(const SStorage& storage);
    static uint8_t* ArrayBuffer(const SStorage& storage);
    bool GetPlain(int32_t attribute, int32_t type, void* value) const;
    int32_t TargetIndex(int32_t attribute, bool resolve) const;
    bool IsDeclaredIndex(int32_t index) const;
    uint8_t* SlotAddress(int32_t index) const;
    bool StoreInVariant(SVariantBase* variant, int32_t type, const void* value) const;
    bool StoreInSlot(int32_t index, int32_t type, const void* value);
    void* StoreArrayInSlot(int32_t index, int32_t arrayType, const void* elements, int32_t count);
    void ReleaseSlot(int32_t index);

    const STypeInfo2* m_Record;
    CVariantHeap* m_Heap;
    uint64_t m_HasValue = 0;
    TMap<uint32_t, SVariantBase> m_Dynamic;
    uint8_t* m_Values;
};
} // namespace Vireo
