/*
 * Gives each type word two halves, a numeric code and a C++ storage type, and uses the storage
 * half to lay out one value struct per element class. The map class around that struct hands its
 * address and the class record to CAttributeMap, which then reaches values by byte offset instead
 * of by member name. Both halves of a word must describe the same storage, because the record
 * pairs the code with the member's offset.
 */
#pragma once

// The attribute-map class of every element class, generated from the class
// table. Each embeds its class's value record: one member per declared
// attribute, at the offsets its class record lists.

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeTypeManager.h"

namespace Vireo
{
namespace NTypeWord
{
// Type code and stored form of each word the class table uses.
inline constexpr int32_t Bool = VT_BOOLEAN;
inline constexpr int32_t Int8 = VT_INT8;
inline constexpr int32_t UInt8 = VT_UINT8;
inline constexpr int32_t Int32 = VT_INT32;
inline constexpr int32_t UInt32 = VT_UINT32;
inline constexpr int32_t Float = VT_FLOAT;
inline constexpr int32_t Ref = VT_ELEMENTREF;
// Vectors and matrices are stored inline as 4 and 16 floats, so their slots take 16 and 64 bytes
// of the value struct.
inline constexpr int32_t Vector = VT_VECTOR;
// Shares its storage type with UInt32; only the code tells the two apart.
inline constexpr int32_t Color = VT_COLOR;
inline constexpr int32_t Matrix = VT_MATRIX;
inline constexpr int32_t String = VT_STRING;
inline constexpr int32_t Variant = VT_VARIANT;
// The four array words share one slot type, so the element type is known only from the code in the
// class record.
inline constexpr int32_t Int32Array = VT_INT32_ARRAY;
inline constexpr int32_t UInt8Array = VT_UINT8_ARRAY;
inline constexpr int32_t FloatArray = VT_FLOAT_ARRAY;
inline constexpr int32_t RefArray = VT_ELEMENTREF_ARRAY;

using TBool = BOOLEAN;
using TInt8 = INT8;
using TUInt8 = UINT8;
using TInt32 = INT32;
using TUInt32 = UINT32;
using TFloat = FLOAT;
using TRef = ELEMENTREF;
using TVector = FLOAT[4];
using TColor = UINT32;
using TMatrix = FLOAT[16];
using TString = Vireo::TString;
using TVariant = SVariantBase;
using TInt32Array = SArraySlot;
using TUInt8Array = SArraySlot;
using TFloatArray = SArraySlot;
using TRefArray = SArraySlot;
} // namespace NTypeWord

// The alias lets array types be declared in front of the member name: an entry (x, Vector) becomes
// NTypeWord::TVector m_x, a FLOAT[4].
#define VR_VALUE_MEMBER(attribute, Type) NTypeWord::T##Type m_##attribute;

// The base is constructed before m_Values, so the pointer it receives leads to members that do not
// exist yet and must not be read or written in the base constructor. Destruction runs the other
// way: m_Values is gone before the base destructor starts, which is why Clear is called here.
#define VR_DECLARE_ATTRIBUTE_MAP(name, base, Suffix)                                                         \
    struct SValues##Suffix                                                                                   \
    {                                                                                                        \
        VR_ALL_##name(VR_VALUE_MEMBER)                                                                       \
    };                                                                                                       \
    class CAttributeMap##Suffix final : public CAttributeMap                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        using TValues = SValues##Suffix;                                                                     \
        static constexpr EElementClass kClass = EC_##name;                                                   \
        explicit CAttributeMap##Suffix(CVariantHeap* heap)                                                   \
            : CAttributeMap(&Vireo::GetClassRecord(EC_##name), reinterpret_cast<uint8_t*>(&m_Values), heap)  \
        {                                                                                                    \
        }                                                                                                    \
        /* Heap values go before the record they sit in. */                                                  \
        ~CAttributeMap##Suffix() override { Clear(); }                                                       \
                                                                                                             \
    private:                                                                                                 \
        TValues m_Values;                                                                                    \
    };

// Each map class derives straight from CAttributeMap, whatever its element class inherits;
// inherited attributes arrive through the VR_ALL list.
VR_ELEMENT_CLASSES(VR_DECLARE_ATTRIBUTE_MAP)
#undef VR_DECLARE_ATTRIBUTE_MAP
#undef VR_VALUE_MEMBER
} // namespace Vireo
