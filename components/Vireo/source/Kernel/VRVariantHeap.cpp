/*
 * Manages the heap payloads of typed values: strings as objects, matrices as 64-byte blocks and
 * arrays as buffers of the variant allocator. The type code decides how a payload is released, so
 * type and pointer have to change together. The setters release what the variant held before;
 * Duplicate does not, and expects a result that owns nothing.
 */
#include "Kernel/VRVariantHeap.h"

#include "Kernel/VRTypes.h"

#include <cstring>

namespace Vireo
{
namespace
{
constexpr int32_t kMatrixBytes = 64;

float* NewMatrixBlock()
{
    return static_cast<float*>(GetGlobalPoolManager().Allocate(kMatrixBytes, "Vireo::FLOAT[16]",
                                                               "Kernel/VRVariantHeap",
                                                               "Vireo::CVariantHeap::SetSimple", __LINE__));
}
} // namespace

CVariantHeap::~CVariantHeap() { Clear(); }

// Leaves the type code alone, so callers must set it afterwards. Plain values return early with
// their bytes untouched.
void CVariantHeap::ReleasePayload(SVariantBase* variant) const
{
    void*& pointer = variant->m_Payload.m_Pointer;
    if (IsArrayType(variant->m_Type))
    {
        uint8_t* buffer = variant->GetArrayBuffer();
        m_Allocator.Free(buffer);
    }
    else if (variant->m_Type == VT_STRING)
        VRDestroy(variant->GetString());
    else if (variant->m_Type == VT_MATRIX && pointer)
        GetGlobalPoolManager().Free(pointer, kMatrixBytes);
    else
        return;
    pointer = nullptr;
}

// Between plain types the old bytes stay in place and are not converted, so the caller has to
// write the new value.
void CVariantHeap::SetSimple(SVariantBase* variant, int32_t type) const
{
    if (variant->m_Type == type)
        return;
    ReleasePayload(variant);
    variant->m_Type = type;
    if (type == VT_STRING)
        variant->m_Payload.m_Pointer =
            VRCreate<TString>("TString", "Vireo::CVariantHeap::SetSimple", __LINE__);
    else if (type == VT_MATRIX)
        variant->m_Payload.m_Pointer = NewMatrixBlock();
}

void CVariantHeap::Release(SVariantBase* variant) const
{
    ReleasePayload(variant);
    variant->m_Payload.m_Pointer = nullptr;
    variant->m_Type = VT_NONE;
}

SVariantBase* CVariantHeap::Duplicate(SVariantBase* result, const SVariantBase* source) const
{
    // Clearing frees nothing: a payload still held by result would leak, and passing the source
    // itself as result would lose its value. Every failure below leaves result empty.
    result->Clear();
    if (IsArrayType(source->m_Type))
    {
        const uint8_t* buffer = source->GetArrayBuffer();
        if (!buffer)
            return result;
        uint8_t* copy = nullptr;
        if (m_Allocator.Allocate(copy, buffer + 4, CVariantAllocator::GetLength(buffer)))
        {
            result->m_Type = source->m_Type;
            result->m_Payload.m_Pointer = copy;
        }
    }
    else if (source->m_Type == VT_STRING)
    {
        if (source->GetString())
            SetString(result, *source->GetString());
    }
    else if (source->m_Type == VT_MATRIX)
    {
        if (!source->GetMatrix())
            return result;
        SetSimple(result, VT_MATRIX);
        if (result->GetMatrix())
            std::memcpy(result->GetMatrix(), source->GetMatrix(), kMatrixBytes);
        else
            result->Clear();
    }
    else
        *result = *source;
    return result;
}

bool CVariantHeap::SetString(SVariantBase* variant, const TString& text) const
{
    SetSimple(variant, VT_STRING);
    TString* string = variant->GetString();
    if (!string)
    {
        Release(variant);
        return false;
    }
    // The text may be the variant's own string, which SetSimple has kept because the type did not
    // change.
    if (string != &text)
        *string = text;
    return true;
}

void* CVariantHeap::SetArray(SVariantBase* variant, int32_t arrayType, const void* source,
                             int32_t count) const
{
    const int32_t width = ArrayElementWidth(arrayType);
    // Types without a fixed element width are refused here, before the variant is touched. The
    // division keeps count * width in range: for 4-byte elements the largest count let through is
    // 536870911.
    if (width == 0 || count < 0 || count > INT32_MAX / width)
        return nullptr;
    // A plain value shares its bytes with the pointer. Without this reset, a stored integer would
    // be taken for a buffer address.
    if (!IsArrayType(variant->m_Type))
    {
        ReleasePayload(variant);
        variant->m_Payload.m_Pointer = nullptr;
    }
    variant->m_Type = arrayType;
    uint8_t* buffer = variant->GetArrayBuffer();
    // The buffer is reused when the byte count matches, even across element types: four INT32 and
    // four FLOAT both take 16 bytes.
    void* elements = m_Allocator.Allocate(buffer, source, count * width);
    variant->m_Payload.m_Pointer = buffer;
    if (!elements)
        Release(variant);
    return elements;
}
} // namespace Vireo
