/*
 * Turns vertex arrays, read from a stream or taken from a generic block, into GPU vertex buffers,
 * and holds the byte packing this needs. On the stream path a layout supplies the stride and the
 * swap function, and the record count is checked against the bytes left before memory is taken.
 * The generic path converts one vertex at a time into the chosen form. Both release the buffer in
 * the slot first, so the old one is gone even when nothing replaces it.
 */
#include "Graphics/VertexStream.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace NGraphicsEngine
{
namespace
{
// Swaps runs of (width, count) fields; width 4 or 2.
void SwapFields(void* record, std::initializer_list<std::pair<int, int>> runs)
{
    auto* bytes = static_cast<uint8_t*>(record);
    for (const auto& [width, count] : runs)
    {
        for (int i = 0; i < count; ++i, bytes += width)
        {
            if (width == 4)
            {
                std::swap(bytes[0], bytes[3]);
                std::swap(bytes[1], bytes[2]);
            }
            else if (width == 2)
                std::swap(bytes[0], bytes[1]);
        }
    }
}
} // namespace

bool FitsInStream(NLibrary::CStream& stream, uint64_t bytes)
{
    // Measures by seeking to the end and back, which leaves the caller's position as it was.
    // Comparing with the difference, not adding to the position, keeps a huge byte count from
    // overflowing.
    const int64_t position = stream.Tell();
    stream.SeekFromEnd(0);
    const int64_t end = stream.Tell();
    stream.Seek(position);
    return position >= 0 && end >= position && bytes <= uint64_t(end - position);
}

// The runs add up to the record size in the name, here 4 x 4 + 4 x 2 = 24 bytes.
void SwapVertex24(void* r) { SwapFields(r, {{4, 4}, {2, 4}}); }
void SwapVertex52Merged(void* r) { SwapFields(r, {{4, 12}, {2, 2}}); }
void SwapVertex20(void* r) { SwapFields(r, {{4, 5}}); }
void SwapVertex48(void* r) { SwapFields(r, {{4, 4}, {2, 4}, {4, 6}}); }
void SwapVertex16(void* r) { SwapFields(r, {{4, 4}}); }
void SwapVertex28(void* r) { SwapFields(r, {{4, 7}}); }
void SwapVertex32(void* r) { SwapFields(r, {{4, 8}}); }
void SwapVertex40(void* r) { SwapFields(r, {{4, 10}}); }
void SwapVertex44(void* r) { SwapFields(r, {{4, 11}}); }
void SwapVertex52(void* r) { SwapFields(r, {{4, 4}, {2, 4}, {4, 7}}); }
void SwapVertex12(void* r) { SwapFields(r, {{4, 3}}); }
// Swaps eight of the twelve bytes; the last four stay in file order.
void SwapVertex12Road(void* r) { SwapFields(r, {{4, 2}}); }
void SwapNothing(void*) {}

size_t ReadVertexArray(NLibrary::CStream& stream, const SVertexLayout& layout, void* destination,
                       uint32_t count)
{
    return NLibrary::ReadRecords(stream, destination, count, layout.stride, layout.swap);
}

// Returns the record count, 0 for an empty array or -1 for a failed read. In the last two cases
// the slot is null and the positions are empty.
int32_t ReadVertexBuffer(NLibrary::CStream& stream, const SVertexLayout& layout, SVertexBufferResource*& slot,
                         std::vector<float>* positions)
{
    ReleaseGpuResource(slot);
    slot = nullptr;
    if (positions)
        positions->clear();
    int32_t count = 0;
    if (NLibrary::ReadInt32(stream, count) != 4 || count < 0)
        return -1;
    if (count == 0)
        return 0;
    // Widened first: 200,000,000 records of 40 bytes are 8,000,000,000 bytes, more than 32 bits
    // hold.
    const uint64_t bytes = uint64_t(count) * layout.stride;
    if (!FitsInStream(stream, bytes))
    {
        DebugPrintf("Vertex array of %d records of %u bytes is longer than its file\n", count, layout.stride);
        return -1;
    }
    std::vector<uint8_t> data(std::max<size_t>(size_t(bytes), 4));
    if (ReadVertexArray(stream, layout, data.data(), uint32_t(count)) != bytes)
        return -1;
    // The first 12 bytes of a record are taken as three floats, so positions suit only layouts
    // that begin with a float position. Shorter records leave the list empty.
    if (positions && layout.stride >= 12)
    {
        positions->resize(size_t(count) * 3);
        for (size_t i = 0; i < size_t(count); ++i)
            std::memcpy(&(*positions)[i * 3], &data[i * layout.stride], 12);
    }
    slot = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(layout.stride), count, 0, data.data());
    return count;
}

// Must match the bytes ConvertGenericVertex writes, such as 12 + 4 + 8 = 24; a smaller stride
// would let the last vertex run past the buffer.
uint32_t GetGenericVertexStride(EGenericVertexForm form)
{
    switch (form)
    {
    case EGenericVertexForm::Position12:
    case EGenericVertexForm::UvNormal12:
        return 12;
    case EGenericVertexForm::PointColourUv24:
    case EGenericVertexForm::PointUvColour24:
        return 24;
    case EGenericVertexForm::Billboard36:
        return 36;
    case EGenericVertexForm::General40:
        return 40;
    }
    return 0;
}

void ConvertGenericVertex(const SGenericVertex& v, EGenericVertexForm form, void* out)
{
    auto* bytes = static_cast<uint8_t*>(out);
    const float colour = PackUnitFloatsTo6Bit(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
    switch (form)
    {
    case EGenericVertexForm::Position12:
        std::memcpy(bytes, v.position, 12);
        return;
    case EGenericVertexForm::UvNormal12:
        PackPointWithNormal(bytes, v.uv0, v.normal);
        return;
    case EGenericVertexForm::PointColourUv24:
        std::memcpy(bytes, v.position, 12);
        std::memcpy(bytes + 12, &colour, 4);
        std::memcpy(bytes + 16, v.uv0, 8);
        return;
    case EGenericVertexForm::PointUvColour24:
        std::memcpy(bytes, v.position, 12);
        std::memcpy(bytes + 12, v.uv0, 8);
        std::memcpy(bytes + 20, &colour, 4);
        return;
    case EGenericVertexForm::Billboard36:
    {
        const float rest[6] = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(bytes, v.position, 12);
        std::memcpy(bytes + 12, rest, 24);
        return;
    }
    case EGenericVertexForm::General40:
        GenericToGeneralVertex(v, bytes);
        return;
    }
}

void BuildVertexBufferFromGeneric(const CGenericRenderBlock& generic, EGenericVertexForm form,
                                  SVertexBufferResource*& slot)
{
    ReleaseGpuResource(slot);
    slot = nullptr;
    const size_t count = generic.vertices.size();
    if (count == 0)
        return;
    const uint32_t stride = GetGenericVertexStride(form);
    std::vector<uint8_t> data(std::max<size_t>(count * stride, 4));
    for (size_t i = 0; i < count; ++i)
        ConvertGenericVertex(generic.vertices[i], form, data.data() + i * stride);
    slot = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(stride), int32_t(count), 0, data.data());
}

// Writes 16 bytes. The channels keep the array's order and are truncated, so 0.5 becomes 127 and
// 1.0 becomes 255.
void PackColouredPoint(void* out, const float position[3], const float colour[4])
{
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, position, 12);
    for (int i = 0; i < 4; ++i)
        bytes[12 + i] = uint8_t(int(colour[i] * 255.0f));
}

void PackPointWithNormal(void* out, const float uv[2], const float normal[3])
{
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, uv, 8);
    for (int i = 0; i < 3; ++i)
    {
        // Out-of-range values from damaged files are clamped before the conversion.
        const float v = (normal[i] * 0.5f + 0.5f) * 255.0f;
        // NaN fails v == v and becomes 0. The bounds only keep the conversion to int32_t defined,
        // the upper one being the largest float below 2^31. Normals of -1, 0 and 1 give 0, 127 and
        // 255.
        const float safe = v == v ? std::clamp(v, -2147483648.0f, 2147483520.0f) : 0.0f;
        bytes[8 + i] = uint8_t(int32_t(safe) & 0xFF);
    }
    bytes[11] = 0;
}

uint32_t PackColourArgb(const float colour[4])
{
    float c[4] = {colour[0], colour[1], colour[2], colour[3]};
    // Must precede the shifts: 1.5 would give 382, which needs nine bits and spills into the
    // neighbouring channel. The input (1, 0.5, 0, 1) packs to 0xFFFF7F00. Working on a copy leaves
    // the caller's colour alone.
    SaturateColour(c);
    auto channel = [](float v) { return uint32_t(v * 255.0f); };
    return channel(c[3]) << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
}

void SaturateColour(float colour[4])
{
    for (int i = 0; i < 4; ++i)
        colour[i] = std::clamp(colour[i], 0.0f, 1.0f);
}
} // namespace NGraphicsEngine

namespace NLibrary
{
size_t WriteUInt16Array(CStream& stream, const uint16_t* values, size_t count)
{
    size_t written = 0;
    if (!g_writeBigEndian)
    {
        stream.Write(values, 2, count, &written);
        return written;
    }
    // Each value is swapped in a local, so the caller's array stays unchanged: 0x1234 is written
    // as 0x3412. The result sums what the single writes report.
    for (size_t i = 0; i < count; ++i)
    {
        const uint16_t swapped = uint16_t(values[i] << 8 | values[i] >> 8);
        size_t one = 0;
        stream.Write(&swapped, 2, 1, &one);
        written += one;
    }
    return written;
}
} // namespace NLibrary
