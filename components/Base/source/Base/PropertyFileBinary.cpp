/*
 * Encodes and decodes the fields of binary property files and confines reads to a block of a
 * larger stream. CFieldReader keeps a running count of the bytes left and checks reads against it
 * before they touch the stream. ReadValue and WriteValue share one layout, a type byte followed by
 * its payload, and must change together. Scalars and vectors follow the global byte order flags,
 * while string lengths, matrices and lists stay in native order. CSubStream moves its parent along
 * with itself, and Finish leaves the parent at the block's end.
 */
#include "Base/PropertyFileBinary.h"

#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Base/PropertyValue.h"
#include "Base/Vector.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

// Multi-byte fields are copied straight into integers, so the swap flags mean that the data is
// big-endian only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the property files are read as little-endian memory");

namespace NPropertyBinary
{
namespace
{
// Lists arrive in slices of this many elements, so that a count the stream
// cannot back never turns into one huge buffer.
constexpr uint32_t kListSlice = 65536;

float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

bool SwapReads() { return NLibrary::g_readBigEndian; }
bool SwapWrites() { return NLibrary::g_writeBigEndian; }

bool WriteRaw(NLibrary::CStream& stream, const void* data, size_t bytes)
{
    if (bytes == 0)
        return true;
    size_t written = 0;
    return stream.Write(data, 1, bytes, &written) == 0 && written == bytes;
}

bool WriteFloats(NLibrary::CStream& stream, const float* values, size_t count, bool swap)
{
    for (size_t i = 0; i < count; ++i)
        if (!WriteU32(stream, std::bit_cast<uint32_t>(values[i]), swap))
            return false;
    return true;
}
} // namespace

// Measures the rest of the stream by seeking to its end and back: at position 100 of 250 bytes,
// 150 are left. m_bytesLeft keeps its initial value when the position is negative or the seek back
// does not land where it started.
CFieldReader::CFieldReader(NLibrary::CStream& stream) : m_stream(stream)
{
    const int64_t position = stream.Tell();
    if (position < 0)
        return;
    stream.SeekFromEnd(0);
    const int64_t end = stream.Tell();
    stream.Seek(position);
    if (end >= position && stream.Tell() == position)
        m_bytesLeft = static_cast<uint64_t>(end - position);
}

bool CFieldReader::ReadBytes(void* out, size_t bytes)
{
    if (bytes == 0)
        return true;
    if (!HasAtLeast(bytes))
        return false;
    size_t got = 0;
    m_stream.Read(out, 1, bytes, &got);
    // Counting what arrived, not what was asked for, keeps m_bytesLeft in step with the stream
    // after a short read.
    Consumed(got);
    return got == bytes;
}

bool CFieldReader::Skip(uint64_t bytes)
{
    if (!HasAtLeast(bytes))
        return false;
    m_stream.Skip(static_cast<int64_t>(bytes));
    Consumed(bytes);
    return true;
}

void CFieldReader::Consumed(uint64_t bytes)
{
    // The count is unsigned, so the subtraction is clamped at zero instead of wrapping; kUnknown
    // is a marker and must not be reduced.
    if (m_bytesLeft != kUnknown)
        m_bytesLeft -= std::min(bytes, m_bytesLeft);
}

bool CFieldReader::ReadU16(uint16_t& value, bool swap)
{
    if (!ReadBytes(&value, sizeof(value)))
        return false;
    if (swap)
        value = __builtin_bswap16(value);
    return true;
}

bool CFieldReader::ReadU32(uint32_t& value, bool swap)
{
    if (!ReadBytes(&value, sizeof(value)))
        return false;
    if (swap)
        value = __builtin_bswap32(value);
    return true;
}

bool CFieldReader::ReadName(std::string& name)
{
    uint32_t length = 0;
    if (!ReadU32(length, SwapReads()))
        return false;
    // Checked before the resize, so a corrupt length cannot cause a large allocation.
    if (length > kMaxNameLength)
    {
        DebugPrintf("file contains possible corrupt string with strlen(%d)\n", static_cast<int>(length));
        return false;
    }
    name.resize(length);
    return ReadBytes(name.data(), length);
}

template <class T> bool CFieldReader::ReadList(CPropertyValue& value, uint32_t count)
{
    // The product needs 64 bits: 0x40000000 elements of 4 bytes would come to 0 in 32 bits and
    // pass the check.
    if (!HasAtLeast(uint64_t{count} * sizeof(T)))
    {
        DebugPrintf("property file: list of %u elements is longer than the rest of the file\n", count);
        return false;
    }
    std::vector<T> elements;
    // The vector grows only as data arrives: 150000 elements come as 65536, 65536 and 18928. A
    // failed slice returns before value is touched.
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t slice = std::min(count - done, kListSlice);
        elements.resize(size_t{done} + slice);
        if (!ReadBytes(elements.data() + done, size_t{slice} * sizeof(T)))
            return false;
        done += slice;
    }
    if constexpr (std::is_same_v<T, int32_t>)
        value.SetIntList(elements);
    else
        value.SetFloatList(elements);
    return true;
}

// Sets value only after the whole payload has arrived, so on false it keeps what it held, though
// the stream may have advanced.
bool CFieldReader::ReadValue(CPropertyValue& value)
{
    uint8_t type = 0;
    if (!ReadU8(type))
        return false;
    const bool swap = SwapReads();
    uint32_t words[12] = {};
    const auto readWords = [&](int count, bool swapWords) {
        for (int i = 0; i < count; ++i)
            if (!ReadU32(words[i], swapWords))
                return false;
        return true;
    };
    switch (type)
    {
    case CPropertyValue::kTypeInt:
        if (!readWords(1, swap))
            return false;
        value.SetInt(static_cast<int32_t>(words[0]));
        return true;
    case CPropertyValue::kTypeFloat:
        if (!readWords(1, swap))
            return false;
        value.SetFloat(FloatFromBits(words[0]));
        return true;
    case CPropertyValue::kTypeString:
    {
        uint16_t length = 0;
        if (!ReadU16(length, false))
            return false;
        if (length == 0)
        {
            value.SetString(static_cast<const char*>(nullptr));
            return true;
        }
        std::string text(length, '\0');
        if (!ReadBytes(text.data(), length))
            return false;
        value.SetString(text.c_str());
        return true;
    }
    case CPropertyValue::kTypeVec2:
        if (!readWords(2, swap))
            return false;
        value.SetVec2(CVector2f(FloatFromBits(words[0]), FloatFromBits(words[1])));
        return true;
    case CPropertyValue::kTypeVec3:
        if (!readWords(3, swap))
            return false;
        value.SetVec3(CVector3f(FloatFromBits(words[0]), FloatFromBits(words[1]), FloatFromBits(words[2])));
        return true;
    case CPropertyValue::kTypeVec4:
        if (!readWords(4, swap))
            return false;
        value.SetVec4(CVector4f(FloatFromBits(words[0]), FloatFromBits(words[1]), FloatFromBits(words[2]),
                                FloatFromBits(words[3])));
        return true;
    case CPropertyValue::kTypeMatrix:
    {
        if (!readWords(12, false))
            return false;
        CMatrix4f matrix; // identity: the fourth column is not stored
        // Words run row by row: row 2, column 1 comes from words[7].
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                matrix.m[row][column] = FloatFromBits(words[row * 3 + column]);
        value.SetMatrix(matrix);
        return true;
    }
    case CPropertyValue::kTypeIntList:
    case CPropertyValue::kTypeFloatList:
    {
        uint32_t count = 0;
        if (!ReadU32(count, false))
            return false;
        return type == CPropertyValue::kTypeIntList ? ReadList<int32_t>(value, count)
                                                    : ReadList<float>(value, count);
    }
    default: // 0, the reserved 3x3 matrix and unknown types carry nothing
        // Only the type byte is consumed, so the next field is read from right behind it;
        // WriteValue's default case likewise writes that byte alone.
        value.Clear();
        return true;
    }
}

bool WriteU8(NLibrary::CStream& stream, uint8_t value) { return WriteRaw(stream, &value, 1); }

bool WriteU16(NLibrary::CStream& stream, uint16_t value, bool swap)
{
    if (swap)
        value = __builtin_bswap16(value);
    return WriteRaw(stream, &value, sizeof(value));
}

bool WriteU32(NLibrary::CStream& stream, uint32_t value, bool swap)
{
    if (swap)
        value = __builtin_bswap32(value);
    return WriteRaw(stream, &value, sizeof(value));
}

// The type byte goes out before the payload is checked, so a false result can leave a partial
// value in the stream.
bool WriteValue(NLibrary::CStream& stream, const CPropertyValue& value)
{
    const bool swap = SwapWrites();
    const CPropertyValue::EType type = value.GetType();
    if (!WriteU8(stream, static_cast<uint8_t>(type)))
        return false;
    int32_t integer = 0;
    float real = 0;
    CVector2f v2;
    CVector3f v3;
    CVector4f v4;
    CMatrix4f matrix;
    switch (type)
    {
    case CPropertyValue::kTypeInt:
        value.GetInt(integer);
        return WriteU32(stream, static_cast<uint32_t>(integer), swap);
    case CPropertyValue::kTypeFloat:
        value.GetFloat(real);
        return WriteFloats(stream, &real, 1, swap);
    case CPropertyValue::kTypeString:
    {
        const size_t length = std::strlen(value.GetText());
        // The length field has 16 bits: 65535 characters fit, 65536 do not.
        if (length > UINT16_MAX)
        {
            DebugPrintf("property file: a string of %zu characters does not fit a binary value\n", length);
            return false;
        }
        return WriteU16(stream, static_cast<uint16_t>(length), false) &&
               WriteRaw(stream, value.GetText(), length);
    }
    case CPropertyValue::kTypeVec2:
        value.GetVec2(v2);
        return WriteFloats(stream, &v2.x, 2, swap);
    case CPropertyValue::kTypeVec3:
        value.GetVec3(v3);
        return WriteFloats(stream, &v3.x, 3, swap);
    case CPropertyValue::kTypeVec4:
        value.GetVec4(v4);
        return WriteFloats(stream, &v4.x, 4, swap);
    case CPropertyValue::kTypeMatrix:
        value.GetMatrix(matrix);
        // Twelve floats, 48 bytes, are written. The reader fills the fourth column from the
        // identity, so any other content there does not survive a round trip.
        for (const auto& row : matrix.m)
            if (!WriteFloats(stream, row, 3, false))
                return false;
        return true;
    case CPropertyValue::kTypeIntList:
    {
        const auto& list = *value.GetIntList();
        return WriteU32(stream, static_cast<uint32_t>(list.size()), false) &&
               WriteRaw(stream, list.data(), list.size() * sizeof(int32_t));
    }
    case CPropertyValue::kTypeFloatList:
    {
        const auto& list = *value.GetFloatList();
        return WriteU32(stream, static_cast<uint32_t>(list.size()), false) &&
               WriteRaw(stream, list.data(), list.size() * sizeof(float));
    }
    default:
        return true;
    }
}

CSubStream::CSubStream(NLibrary::CStream& parent, uint64_t length) : m_parent(parent), m_length(length)
{
    m_name = parent.GetName();
}

// Cuts a request to what the block still holds: with 4 bytes left, asking for 8 yields 4 and
// READ_END. A request that ends exactly at the block's end also gives READ_END; READ_ERROR means
// an overflowing size or a parent that delivered fewer bytes than the block promised.
int CSubStream::Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut)
{
    if (bytesOut)
        *bytesOut = 0;
    if (elementSize && count > SIZE_MAX / elementSize)
        return NLibrary::READ_ERROR;
    const uint64_t left = m_position < m_length ? m_length - m_position : 0;
    const size_t request = elementSize * count;
    const size_t allowed = static_cast<size_t>(std::min<uint64_t>(request, left));
    size_t got = 0;
    if (allowed)
        m_parent.Read(buffer, 1, allowed, &got);
    m_position += got;
    if (bytesOut)
        *bytesOut = got;
    if (got == request && m_position < m_length)
        return NLibrary::READ_OK;
    return got == allowed ? NLibrary::READ_END : NLibrary::READ_ERROR;
}

int CSubStream::Write(const void*, size_t, size_t, size_t* bytesOut)
{
    if (bytesOut)
        *bytesOut = 0;
    // Nonzero is a failure to WriteRaw, so every write to a block is refused.
    return 1;
}

// Clamps to the block, then moves the parent by the difference: from 50 to 20 skips it by -30.
// This holds only while nothing else moves the parent.
void CSubStream::Seek(int64_t position)
{
    const uint64_t target = std::min<uint64_t>(position < 0 ? 0 : static_cast<uint64_t>(position), m_length);
    const int64_t delta = static_cast<int64_t>(target) - static_cast<int64_t>(m_position);
    if (delta)
        m_parent.Skip(delta);
    m_position = target;
}

void CSubStream::Skip(int64_t offset) { Seek(static_cast<int64_t>(m_position) + offset); }

// The sign of offset does not matter: in a block of 100 bytes both 8 and -8 lead to 92, and a
// distance of 100 or more leads to 0.
void CSubStream::SeekFromEnd(int64_t offset)
{
    const uint64_t back = offset < 0 ? static_cast<uint64_t>(-offset) : static_cast<uint64_t>(offset);
    Seek(back >= m_length ? 0 : static_cast<int64_t>(m_length - back));
}

// Puts the parent right behind the block however much of it was read, so that reading can go on
// with the next field.
void CSubStream::Finish() { Seek(static_cast<int64_t>(m_length)); }
} // namespace NPropertyBinary
