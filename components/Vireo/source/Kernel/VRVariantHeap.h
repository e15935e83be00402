#pragma once

#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRVariantAllocator.h"

#include <cstdint>

namespace Vireo
{
// 16 bytes of value. Strings, arrays and matrices keep a full pointer to
// their heap payload in the first 8 bytes.
union UValuePayload
{
    uint8_t m_Bytes[16];
    void* m_Pointer;
};
static_assert(sizeof(UValuePayload) == 16);

// A typed value; it owns the heap payload of a string, array or matrix, and
// only the heap's operations release it. No constructor: copies move
// ownership, Duplicate makes an independent copy.
struct SVariantBase
{
    int32_t m_Type;
    UValuePayload m_Payload;

    void Clear()
    {
        m_Type = 0;
        m_Payload = {};
    }
    TString* GetString() const { return static_cast<TString*>(m_Payload.m_Pointer); }
    uint8_t* GetArrayBuffer() const { return static_cast<uint8_t*>(m_Payload.m_Pointer); }
    float* GetMatrix() const { return static_cast<float*>(m_Payload.m_Pointer); }
};

// Declared array attributes: the same 16 bytes, the pointer at the front.
struct SArraySlot
{
    UValuePayload m_Payload;
};

// Owns the memory behind the variants of one hub's attribute maps; it is
// also that hub's attribute type manager.
class CVariantHeap : public CAttributeTypeManager
{
public:
    CVariantHeap() = default;
    ~CVariantHeap();
    CVariantHeap(const CVariantHeap&) = delete;
    CVariantHeap& operator=(const CVariantHeap&) = delete;

    // Retypes the variant, releasing what the old type owned; the same type
    // keeps the payload. A string gets an empty string object and a matrix a
    // 64-byte block (a null pointer when none can be had).
    void SetSimple(SVariantBase* variant, int32_t type) const;
    void Release(SVariantBase* variant) const;
    SVariantBase* Duplicate(SVariantBase* result, const SVariantBase* source) const;
    // False when no string object could be had; the variant then holds nothing.
    bool SetString(SVariantBase* variant, const TString& text) const;
    // Copies count elements of the array type's width; returns the stored
    // elements, or null (the variant then holds nothing) on failure.
    void* SetArray(SVariantBase* variant, int32_t arrayType, const void* source, int32_t count) const;

    const CVariantAllocator& GetAllocator() const { return m_Allocator; }

private:
    void ReleasePayload(SVariantBase* variant) const;

    CVariantAllocator m_Allocator;
};
} // namespace Vireo
