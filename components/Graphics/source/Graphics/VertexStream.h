#pragma once
// Fixed-size vertex records between streams and vertex buffers, swapped when
// the stream's data is big-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
struct SVertexBufferResource;
class CGenericRenderBlock;

// Whether the stream still holds that many bytes from its position; a count
// read from a file is checked with it before anything is allocated.
bool FitsInStream(NLibrary::CStream& stream, uint64_t bytes);

// Swap routines, in place on one record.
void SwapVertex24(void* record);       // four 32-bit, four 16-bit
void SwapVertex52Merged(void* record); // twelve 32-bit, two 16-bit
void SwapVertex20(void* record);       // five 32-bit (both layouts)
void SwapVertex48(void* record);       // four 32-bit, four 16-bit, six 32-bit
void SwapVertex16(void* record);       // four 32-bit
void SwapVertex28(void* record);       // seven 32-bit
void SwapVertex32(void* record);       // eight 32-bit
void SwapVertex40(void* record);       // ten 32-bit
void SwapVertex44(void* record);       // eleven 32-bit
void SwapVertex52(void* record);       // four 32-bit, four 16-bit, seven 32-bit
void SwapVertex12(void* record);       // three 32-bit
void SwapVertex12Road(void* record);   // two 32-bit, four bytes as they stand
void SwapNothing(void* record);

// One record layout: its size and its swap.
struct SVertexLayout
{
    uint32_t stride;
    void (*swap)(void*);
};
constexpr SVertexLayout kVertex12{12, SwapVertex12};
constexpr SVertexLayout kVertex12Road{12, SwapVertex12Road};
constexpr SVertexLayout kVertex16{16, SwapVertex16};
constexpr SVertexLayout kVertex20{20, SwapVertex20};
constexpr SVertexLayout kVertex24{24, SwapVertex24};
constexpr SVertexLayout kVertex24Raw{24, SwapNothing};
constexpr SVertexLayout kVertex28{28, SwapVertex28};
constexpr SVertexLayout kVertex32{32, SwapVertex32};
constexpr SVertexLayout kVertex40{40, SwapVertex40};
constexpr SVertexLayout kVertex44{44, SwapVertex44};
constexpr SVertexLayout kVertex48{48, SwapVertex48};
constexpr SVertexLayout kVertex52{52, SwapVertex52};
constexpr SVertexLayout kVertex52Merged{52, SwapVertex52Merged};

// count records in one read, each swapped when the read-side flag is set.
// Returns the bytes read.
size_t ReadVertexArray(NLibrary::CStream& stream, const SVertexLayout& layout, void* destination,
                       uint32_t count);
// Releases the slot, reads a u32 count and that many records into a new
// managed buffer. A count with the top bit set, one the stream cannot hold,
// or a short read: -1, the slot empty. 0 vertices leave the slot empty.
// With positions, the first three floats of every record (its position)
// are kept there too, x y z in turn.
int32_t ReadVertexBuffer(NLibrary::CStream& stream, const SVertexLayout& layout, SVertexBufferResource*& slot,
                         std::vector<float>* positions = nullptr);

// The vertices a kind builds from a generic block's vertices.
enum class EGenericVertexForm
{
    Position12,      // position
    UvNormal12,      // first UV pair, normal as three bytes, a zero byte
    PointColourUv24, // position, packed colour, first UV pair
    PointUvColour24, // position, first UV pair, packed colour
    Billboard36,     // position, (1, 0, 0), (1, 1, 1)
    General40,       // GenericToGeneralVertex
};
uint32_t GetGenericVertexStride(EGenericVertexForm form);
void ConvertGenericVertex(const struct SGenericVertex& vertex, EGenericVertexForm form, void* out);
// Releases the slot; a generic block with vertices gets a managed buffer of
// its vertices converted in order. No vertices leave the slot empty.
void BuildVertexBufferFromGeneric(const CGenericRenderBlock& generic, EGenericVertexForm form,
                                  SVertexBufferResource*& slot);

// Packing of vertices built in memory.
void PackColouredPoint(void* out, const float position[3], const float colour[4]);
void PackPointWithNormal(void* out, const float uv[2], const float normal[3]);
uint32_t PackColourArgb(const float colour[4]);
void SaturateColour(float colour[4]);
} // namespace NGraphicsEngine

namespace NLibrary
{
// One block write, or one write per value swapped when the write-side flag
// is set; returns the bytes written.
size_t WriteUInt16Array(CStream& stream, const uint16_t* values, size_t count);
} // namespace NLibrary
