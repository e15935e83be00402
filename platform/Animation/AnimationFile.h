#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NPlatform
{
struct SAnimSkeleton;
struct SAnimClip;
struct SAnimBinding;
struct SAnimSkeletonMapper;
struct SAnimRagdoll;

// What one animation file holds, in file order.
struct SAnimContainer
{
    std::vector<std::shared_ptr<const SAnimSkeleton>> skeletons;
    std::vector<std::shared_ptr<const SAnimClip>> animations;
    std::vector<std::shared_ptr<const SAnimBinding>> bindings;
    std::vector<std::shared_ptr<const SAnimSkeletonMapper>> mappers;
    std::vector<std::shared_ptr<const SAnimRagdoll>> ragdolls;
};

// The bytes the loader reads; the engine adapts its own streams to this.
class IAnimReadStream
{
public:
    virtual ~IAnimReadStream() = default;
    // Bytes delivered, fewer at the end.
    virtual size_t Read(void* buffer, size_t size) = 0;
    virtual uint64_t GetBytesLeft() = 0;
};

// File layout, little-endian throughout:
//   header  "TVAN", u32 version, u32 section count
//   section u32 type, u32 payload bytes, payload
//   name    u16 length, bytes
// Skeleton (type 1): name, u32 bones, each {name, i16 parent, transform},
//   u32 float slots, each a name.
// Animation (type 2): u32 kind (5: keyed), name, f32 duration, u32 tracks,
//   u32 frames, a name per track (empty: none), frames x tracks transforms,
//   u32 motion frames (0 or frames), each {3 floats, 4 floats}.
// Binding (type 3): u32 animation index (an earlier animation), u32 tracks,
//   i16 bone per track (-1: none), u32 blend hint.
// Skeleton mapper (type 4): u32 from skeleton, u32 to skeleton (earlier
//   skeletons), u32 entries (the from skeleton's bones), i16 bone each.
// Ragdoll (type 5): name, u32 skeleton (an earlier one), u32 bodies, each
//   {i16 bone, f32 mass, 3 f32 half extents}, u32 joints, each {u32 type,
//   i16 body a, i16 body b, 3 f32 pivot}.
// Shaped ragdoll (type 6, what writers write): name, u32 skeleton, u32
//   bodies, each {i16 bone, f32 mass, u32 shape (0 box, 1 sphere, 2
//   capsule), 3 f32 half extents, 3 f32 local translation, 4 f32 local
//   rotation}, u32 joints, each {u32 type, i16 body a, i16 body b, 3 f32
//   pivot, 3 f32 axis, f32 min angle, f32 max angle, f32 cone angle, f32
//   motor force (0: no motor)}.
// Transform: translation x y z, rotation x y z w, scale x y z (f32).
namespace NAnimFile
{
constexpr char kMagic[4] = {'T', 'V', 'A', 'N'};
constexpr uint32_t kVersion = 1;
enum ESectionType : uint32_t
{
    SECTION_SKELETON = 1,
    SECTION_ANIMATION = 2,
    SECTION_BINDING = 3,
    SECTION_SKELETON_MAPPER = 4,
    SECTION_RAGDOLL = 5,
    SECTION_RAGDOLL_SHAPED = 6,
};
} // namespace NAnimFile

// Reads a whole file. False, with what is wrong in error, for a damaged,
// truncated or contradictory file; the container is then left empty.
// consumed: the bytes taken from the stream.
bool ReadAnimContainer(IAnimReadStream& stream, SAnimContainer& container, size_t& consumed,
                       std::string& error);
bool ReadAnimContainer(const void* data, size_t size, SAnimContainer& container, size_t& consumed,
                       std::string& error);
// Empty, with error set, when the container does not validate.
std::vector<uint8_t> WriteAnimContainer(const SAnimContainer& container, std::string& error);
} // namespace NPlatform
