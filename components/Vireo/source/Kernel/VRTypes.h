#pragma once

#include <cstdint>

namespace Vireo
{
// Element types of attribute values; widths are part of the stored formats.
using BOOLEAN = uint8_t;
using INT8 = int8_t;
using INT16 = int16_t;
using INT32 = int32_t;
using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using FLOAT = float;
// A 32-bit element handle from the hub's table, never a pointer.
using ELEMENTREF = uint32_t;

// Type codes of attribute values.
enum EValueType : int32_t
{
    VT_NONE = 0,
    VT_VARIANT = 1,
    VT_BOOLEAN = 2,
    VT_INT8 = 3,
    VT_INT16 = 4,
    VT_INT32 = 5,
    VT_UINT8 = 6,
    VT_UINT16 = 7,
    VT_UINT32 = 8,
    VT_FLOAT = 9,
    VT_ELEMENTREF = 10,
    VT_VECTOR = 11,
    VT_COLOR = 12,
    VT_MATRIX = 13,
    VT_STRING = 14,
    VT_ARRAY = 0x80,
    VT_BOOLEAN_ARRAY = 0x81,
    VT_INT8_ARRAY = 0x82,
    VT_INT16_ARRAY = 0x83,
    VT_INT32_ARRAY = 0x84,
    VT_UINT8_ARRAY = 0x85,
    VT_UINT16_ARRAY = 0x86,
    VT_UINT32_ARRAY = 0x87,
    VT_FLOAT_ARRAY = 0x88,
    VT_ELEMENTREF_ARRAY = 0x89,
};

constexpr bool IsArrayType(int32_t type) { return type > VT_ARRAY; }
// Element code of an array code.
constexpr int32_t ArrayElementType(int32_t arrayType) { return arrayType - VT_ARRAY + 1; }
constexpr int32_t ArrayTypeOf(int32_t elementType) { return elementType + VT_ARRAY - 1; }

// Values of up to four bytes that convert into each other as numbers.
constexpr bool IsScalarType(int32_t type)
{
    return (type >= VT_BOOLEAN && type <= VT_ELEMENTREF) || type == VT_COLOR;
}

// Byte width of a plain value; 0 for variants, strings, arrays and nothing.
constexpr int32_t ValueTypeWidth(int32_t type)
{
    switch (type)
    {
    case VT_BOOLEAN:
    case VT_INT8:
    case VT_UINT8:
        return 1;
    case VT_INT16:
    case VT_UINT16:
        return 2;
    case VT_INT32:
    case VT_UINT32:
    case VT_FLOAT:
    case VT_ELEMENTREF:
    case VT_COLOR:
        return 4;
    case VT_VECTOR:
        return 16;
    case VT_MATRIX:
        return 64;
    default:
        return 0;
    }
}

constexpr int32_t ArrayElementWidth(int32_t arrayType)
{
    return IsArrayType(arrayType) ? ValueTypeWidth(ArrayElementType(arrayType)) : 0;
}
} // namespace Vireo
