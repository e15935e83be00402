/*
 * Converts between a stream of bytes and an SAnimContainer. Reading goes section by section: each
 * payload is loaded whole into a buffer, and a cursor with a sticky error decodes it into an
 * object that is checked before it joins the container. Bindings, mappers and ragdolls refer to
 * clips or skeletons by index, and these indexes are resolved against what earlier sections have
 * already produced, so section order matters. Writing checks the container first, then builds each
 * payload in its own writer and appends it behind a type and a length. The field order in the read
 * and write functions has to stay in step, since nothing in a payload labels its fields.
 */
#include "platform/Animation/AnimationFile.h"

#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace NPlatform
{
namespace
{
// Ten floats: three of translation, four of rotation, three of scale. Must match what both
// Transform functions read and write, because size checks are computed from it.
constexpr size_t kTransformBytes = 10 * 4;
// Seven floats: three of translation and four of rotation.
constexpr size_t kMotionKeyBytes = 7 * 4;
// The smallest name is its 16-bit length with no characters after it, so a list of n names needs
// at least 2n bytes.
constexpr size_t kNameBytesMin = 2;

// Bounds-checked little-endian reads over one section's payload. The first
// failure sticks and names what was being read.
class CAnimFileCursor
{
public:
    // Keeps only a pointer, so the buffer has to outlive the cursor and must not be resized while
    // the cursor is still reading.
    CAnimFileCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The error text doubles as the failure flag, so a message passed to Fail must not be empty or
    // the failure would go unnoticed.
    bool Failed() const { return !m_error.empty(); }
    const std::string& GetError() const { return m_error; }
    // Cannot wrap below zero, because Take moves the position only after checking that the bytes
    // are there.
    size_t BytesLeft() const { return m_size - m_position; }
    bool AtEnd() const { return m_position == m_size; }

    void Fail(const std::string& what)
    {
        if (m_error.empty())
            m_error = what;
    }

    uint32_t U32(const char* what) { return static_cast<uint32_t>(Unsigned(4, what)); }
    uint16_t U16(const char* what) { return static_cast<uint16_t>(Unsigned(2, what)); }
    // Copies the bits instead of converting the value, so the stored 0xFFFF comes back as -1, the
    // "none" of bone indexes.
    int16_t I16(const char* what)
    {
        const uint16_t raw = U16(what);
        int16_t value = 0;
        std::memcpy(&value, &raw, sizeof(value));
        return value;
    }
    // Rejects NaN and infinity here, so the section readers need no such check of their own. After
    // a failure the raw value is 0 and the result is 0.0.
    float F32(const char* what)
    {
        const uint32_t raw = U32(what);
        float value = 0.0f;
        std::memcpy(&value, &raw, sizeof(value));
        if (!Failed() && !std::isfinite(value))
        {
            Fail(std::string("non-finite ") + what);
            return 0.0f;
        }
        return value;
    }
    std::string Name(const char* what)
    {
        const uint16_t length = U16(what);
        if (!Take(length, what))
            return {};
        // Take has already moved past the characters, so they start length bytes before the
        // current position. A length of 0 gives an empty name, which is not an error.
        return std::string(reinterpret_cast<const char*>(m_data + m_position - length), length);
    }
    // A count whose elements take at least elementBytes each must fit.
    uint32_t Count(const char* what, size_t elementBytes)
    {
        const uint32_t count = U32(what);
        // Stops a damaged count before a caller loops or allocates by it. With 44 bytes per
        // element and 100 bytes left, a count of 2 passes (88) and a count of 3 fails (132). The
        // product is taken in 64 bits so that a large count cannot wrap to a small number.
        if (!Failed() && static_cast<uint64_t>(count) * elementBytes > BytesLeft())
        {
            Fail(std::string(what) + " " + std::to_string(count) + " exceeds the bytes left");
            return 0;
        }
        // Callers can loop up to the result without testing for failure first, since a failed
        // cursor gives 0.
        return Failed() ? 0 : count;
    }
    SQsTransform Transform(const char* what)
    {
        SQsTransform t;
        // The order of these reads is guaranteed only because they stand in braces, where C++
        // evaluates from left to right. As ordinary function arguments, x, y and z could be read
        // in another order.
        t.translation = {F32(what), F32(what), F32(what)};
        t.rotation = {F32(what), F32(what), F32(what), F32(what)};
        t.scale = {F32(what), F32(what), F32(what)};
        return t;
    }

private:
    // The single place where the position advances. After a failure it refuses even a request for
    // 0 bytes, so later reads yield zeros or empty names and the first error message survives.
    bool Take(size_t bytes, const char* what)
    {
        if (Failed())
            return false;
        if (bytes > BytesLeft())
        {
            Fail(std::string("truncated ") + what);
            return false;
        }
        m_position += bytes;
        return true;
    }
    // Assembles the value byte by byte, lowest first, so the result does not depend on the byte
    // order of the machine: bytes 34 12 (hex) give 0x1234.
    uint64_t Unsigned(size_t bytes, const char* what)
    {
        if (!Take(bytes, what))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(m_data[m_position - bytes + i]) << (8 * i);
        return value;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    std::string m_error;
};

// Reads straight through without testing after each field, since a failed cursor hands out zeros
// and empty loops. Returns null on failure, with the reason left in the cursor.
std::shared_ptr<SAnimSkeleton> ReadSkeletonSection(CAnimFileCursor& in)
{
    auto skeleton = std::make_shared<SAnimSkeleton>();
    skeleton->name = in.Name("skeleton name");
    // A bone takes at least 44 bytes: 2 for an empty name, 2 for the parent and 40 for the
    // transform.
    const uint32_t bones = in.Count("bone count", kNameBytesMin + 2 + kTransformBytes);
    // Bones are referred to by signed 16-bit index in parents, bindings, mappers and ragdoll
    // bodies, so a bone past this limit could not be named.
    if (bones > static_cast<uint32_t>(std::numeric_limits<int16_t>::max()))
        in.Fail("bone count " + std::to_string(bones) + " exceeds 32767");
    for (uint32_t bone = 0; bone < bones && !in.Failed(); ++bone)
    {
        skeleton->boneNames.push_back(in.Name("bone name"));
        skeleton->parents.push_back(in.I16("bone parent"));
        skeleton->referencePose.push_back(in.Transform("reference transform"));
    }
    const uint32_t slots = in.Count("float slot count", kNameBytesMin);
    for (uint32_t slot = 0; slot < slots && !in.Failed(); ++slot)
        skeleton->floatSlotNames.push_back(in.Name("float slot name"));
    // Validate gets the skeleton only once it has been read completely; a partly filled one would
    // not be worth judging.
    if (in.Failed())
        return {};
    if (const std::string fault = skeleton->Validate(); !fault.empty())
    {
        in.Fail("skeleton " + skeleton->name + ": " + fault);
        return {};
    }
    return skeleton;
}

std::shared_ptr<SAnimClip> ReadAnimationSection(CAnimFileCursor& in)
{
    const uint32_t kind = in.U32("animation kind");
    if (!in.Failed() && kind != SAnimClip::kKindKeyed)
    {
        in.Fail("animation kind " + std::to_string(kind) + " is not the keyed form (5)");
        return {};
    }
    auto clip = std::make_shared<SAnimClip>();
    clip->name = in.Name("animation name");
    clip->duration = in.F32("duration");
    // Only the annotation names are counted here, at 2 bytes each at the least. The keys depend on
    // the frame count as well, which is read next.
    clip->trackCount = in.Count("track count", kNameBytesMin);
    clip->frameCount = in.U32("frame count");
    for (uint32_t track = 0; track < clip->trackCount && !in.Failed(); ++track)
        clip->annotationNames.push_back(in.Name("annotation name"));
    // Widened before multiplying: the product of two 32-bit numbers fits in 64 bits, while in 32
    // bits 65536 frames of 65536 tracks would come out as 0. Keys have no count of their own in
    // the file; it follows from these two numbers.
    const uint64_t keys = static_cast<uint64_t>(clip->frameCount) * clip->trackCount;
    if (!in.Failed() && keys * kTransformBytes > in.BytesLeft())
        in.Fail("keys of " + std::to_string(clip->frameCount) + " frames exceed the bytes left");
    if (in.Failed())
        return {};
    clip->keys.reserve(static_cast<size_t>(keys));
    for (uint64_t key = 0; key < keys && !in.Failed(); ++key)
        clip->keys.push_back(in.Transform("key"));
    // The motion has its own count and may be empty, in which case the loop does nothing and the
    // clip has no motion keys.
    const uint32_t motionFrames = in.Count("motion frame count", kMotionKeyBytes);
    for (uint32_t frame = 0; frame < motionFrames && !in.Failed(); ++frame)
    {
        SExtractedMotionKey key;
        key.translation = {in.F32("motion"), in.F32("motion"), in.F32("motion")};
        key.rotation = {in.F32("motion"), in.F32("motion"), in.F32("motion"), in.F32("motion")};
        clip->motion.push_back(key);
    }
    if (in.Failed())
        return {};
    if (const std::string fault = clip->Validate(); !fault.empty())
    {
        in.Fail("animation " + clip->name + ": " + fault);
        return {};
    }
    return clip;
}

// Resolves the animation index to a shared pointer, so the binding keeps its clip alive
// independently of the container. The container passed in holds just the sections read so far,
// which is why a binding cannot come before its animation.
std::shared_ptr<SAnimBinding> ReadBindingSection(CAnimFileCursor& in, const SAnimContainer& container)
{
    const uint32_t index = in.U32("binding animation");
    if (!in.Failed() && index >= container.animations.size())
    {
        in.Fail("binding names animation " + std::to_string(index) + " before it is read");
        return {};
    }
    auto binding = std::make_shared<SAnimBinding>();
    const uint32_t tracks = in.Count("binding track count", 2);
    // The index is used only while the cursor is good. A failed read also gives index 0, which
    // would point at the wrong clip or, with no animations, at nothing.
    if (!in.Failed())
    {
        binding->animation = container.animations[index];
        if (tracks != binding->animation->trackCount)
            in.Fail("binding has " + std::to_string(tracks) + " tracks, its animation " +
                    std::to_string(binding->animation->trackCount));
    }
    for (uint32_t track = 0; track < tracks && !in.Failed(); ++track)
    {
        const int16_t bone = in.I16("bound bone");
        // -1 marks a track without a bone and is accepted; anything lower fails the section. No
        // skeleton is named in a binding, so there is no upper limit to compare with here.
        if (bone < -1)
            in.Fail("bound bone " + std::to_string(bone));
        binding->trackToBone.push_back(bone);
    }
    binding->blendHint = in.U32("blend hint");
    return in.Failed() ? nullptr : binding;
}

// A skeleton read before the section; null (and the cursor failed) otherwise.
const SAnimSkeleton* EarlierSkeleton(CAnimFileCursor& in, const SAnimContainer& container, uint32_t index)
{
    if (in.Failed())
        return nullptr;
    if (index >= container.skeletons.size())
    {
        in.Fail("names skeleton " + std::to_string(index) + " before it is read");
        return nullptr;
    }
    return container.skeletons[index].get();
}

std::shared_ptr<SAnimSkeletonMapper> ReadMapperSection(CAnimFileCursor& in, const SAnimContainer& container)
{
    auto mapper = std::make_shared<SAnimSkeletonMapper>();
    mapper->fromSkeleton = in.U32("mapper from skeleton");
    mapper->toSkeleton = in.U32("mapper to skeleton");
    // Either pointer may be null, but then the cursor has failed and the function returns before
    // Validate dereferences them. Keep that test ahead of the call.
    const SAnimSkeleton* from = EarlierSkeleton(in, container, mapper->fromSkeleton);
    const SAnimSkeleton* to = EarlierSkeleton(in, container, mapper->toSkeleton);
    const uint32_t entries = in.Count("mapper entry count", 2);
    for (uint32_t entry = 0; entry < entries && !in.Failed(); ++entry)
        mapper->boneMap.push_back(in.I16("mapped bone"));
    if (in.Failed())
        return {};
    if (const std::string fault = mapper->Validate(*from, *to); !fault.empty())
    {
        in.Fail(fault);
        return {};
    }
    return mapper;
}

// Reads both ragdoll layouts. With shaped false, the shape and local placement of a body and the
// axis, limits and motor of a joint are not in the file, and keep what SRagdollBody and
// SRagdollConstraint start with.
std::shared_ptr<SAnimRagdoll> ReadRagdollSection(CAnimFileCursor& in, const SAnimContainer& container,
                                                 bool shaped)
{
    auto ragdoll = std::make_shared<SAnimRagdoll>();
    ragdoll->name = in.Name("ragdoll name");
    ragdoll->skeleton = in.U32("ragdoll skeleton");
    const SAnimSkeleton* skeleton = EarlierSkeleton(in, container, ragdoll->skeleton);
    // The sizes per body must follow the reads below. Shaped is 50 bytes: the bone, then mass,
    // shape, 3 extents, 3 of translation and 4 of rotation. Unshaped is 18: the bone, mass and 3
    // extents.
    const uint32_t bodies = in.Count("body count", shaped ? 2 + 12 * 4 : 2 + 4 * 4);
    // Joints name their bodies by signed 16-bit index, which sets this limit.
    if (bodies > static_cast<uint32_t>(std::numeric_limits<int16_t>::max()))
        in.Fail("body count " + std::to_string(bodies) + " exceeds 32767");
    for (uint32_t i = 0; i < bodies && !in.Failed(); ++i)
    {
        SRagdollBody body;
        body.bone = in.I16("body bone");
        body.mass = in.F32("body mass");
        if (shaped)
            body.shape = in.U32("body shape");
        body.halfExtents = {in.F32("body size"), in.F32("body size"), in.F32("body size")};
        if (shaped)
        {
            body.localTranslation = {in.F32("body place"), in.F32("body place"), in.F32("body place")};
            body.localRotation = {in.F32("body turn"), in.F32("body turn"), in.F32("body turn"),
                                  in.F32("body turn")};
        }
        ragdoll->bodies.push_back(body);
    }
    // A shaped joint takes 48 bytes: type, two body indexes, then 10 floats for pivot, axis, two
    // angle limits, cone and motor. An unshaped one takes 20, with the pivot as its only floats.
    const uint32_t joints = in.Count("joint count", shaped ? 4 + 2 + 2 + 10 * 4 : 4 + 2 + 2 + 3 * 4);
    for (uint32_t i = 0; i < joints && !in.Failed(); ++i)
    {
        SRagdollConstraint joint;
        joint.type = in.U32("joint type");
        joint.bodyA = in.I16("joint body");
        joint.bodyB = in.I16("joint body");
        joint.pivot = {in.F32("joint pivot"), in.F32("joint pivot"), in.F32("joint pivot")};
        if (shaped)
        {
            joint.axis = {in.F32("joint axis"), in.F32("joint axis"), in.F32("joint axis")};
            joint.minAngle = in.F32("joint limit");
            joint.maxAngle = in.F32("joint limit");
            joint.coneAngle = in.F32("joint cone");
            joint.motorMaxForce = in.F32("joint motor");
        }
        ragdoll->constraints.push_back(joint);
    }
    if (in.Failed())
        return {};
    // The skeleton pointer is not null here, because EarlierSkeleton fails the cursor whenever it
    // returns null.
    if (const std::string fault = ragdoll->Validate(*skeleton); !fault.empty())
    {
        in.Fail("ragdoll " + ragdoll->name + ": " + fault);
        return {};
    }
    return ragdoll;
}

// Decodes one payload and appends the object to the list of its kind. Position in that list is the
// index later sections use, so objects must be appended in file order.
bool ReadSection(uint32_t type, CAnimFileCursor& in, SAnimContainer& container)
{
    switch (type)
    {
    case NAnimFile::SECTION_SKELETON:
        if (auto skeleton = ReadSkeletonSection(in))
            container.skeletons.push_back(std::move(skeleton));
        break;
    case NAnimFile::SECTION_ANIMATION:
        if (auto clip = ReadAnimationSection(in))
            container.animations.push_back(std::move(clip));
        break;
    case NAnimFile::SECTION_BINDING:
        if (auto binding = ReadBindingSection(in, container))
            container.bindings.push_back(std::move(binding));
        break;
    case NAnimFile::SECTION_SKELETON_MAPPER:
        if (auto mapper = ReadMapperSection(in, container))
            container.mappers.push_back(std::move(mapper));
        break;
    case NAnimFile::SECTION_RAGDOLL:
    case NAnimFile::SECTION_RAGDOLL_SHAPED:
        if (auto ragdoll = ReadRagdollSection(in, container, type == NAnimFile::SECTION_RAGDOLL_SHAPED))
            container.ragdolls.push_back(std::move(ragdoll));
        break;
    default:
        in.Fail("unknown section type " + std::to_string(type));
        break;
    }
    // A section has to be consumed exactly. Even one extra byte is an error, so a field cannot be
    // added to the end of a layout without readers of this form refusing it; the shaped ragdoll
    // has its own section type instead. The object may already be in the container at this point,
    // but the caller drops the whole container on failure.
    if (!in.Failed() && !in.AtEnd())
        in.Fail("section type " + std::to_string(type) + " has " + std::to_string(in.BytesLeft()) +
                " bytes past its end");
    return !in.Failed();
}

// Replaces the buffer's contents and asks the stream once, so a short read counts as the end of
// the data. The bytes that did arrive are still added to consumed. Size 0 succeeds without
// touching the stream, as an empty vector may have no buffer to offer.
bool ReadExactly(IAnimReadStream& stream, std::vector<uint8_t>& bytes, size_t size, size_t& consumed)
{
    bytes.resize(size);
    const size_t got = size ? stream.Read(bytes.data(), size) : 0;
    consumed += got;
    return got == size;
}

// Presents a block of memory as a stream, without owning or copying it.
class CAnimMemoryStream final : public IAnimReadStream
{
public:
    CAnimMemoryStream(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size)
    {
    }
    size_t Read(void* buffer, size_t size) override
    {
        const size_t count = std::min(size, m_size - m_position);
        // With nothing to copy, the source or target may be null, and memcpy does not allow null
        // pointers even for 0 bytes.
        if (count)
            std::memcpy(buffer, m_data + m_position, count);
        m_position += count;
        return count;
    }
    uint64_t GetBytesLeft() override { return m_size - m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Little-endian writes of the same fields.
class CAnimFileWriter
{
public:
    void U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void U16(uint16_t value)
    {
        m_bytes.push_back(static_cast<uint8_t>(value));
        m_bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void I16(int16_t value)
    {
        uint16_t raw = 0;
        std::memcpy(&raw, &value, sizeof(raw));
        U16(raw);
    }
    void F32(float value)
    {
        uint32_t raw = 0;
        std::memcpy(&raw, &value, sizeof(raw));
        U32(raw);
    }
    // Writes nothing when the length does not fit in 16 bits: 65535 bytes is the longest name. The
    // payload then lacks a field, so a caller that sees false must discard the output.
    bool Name(const std::string& name)
    {
        if (name.size() > std::numeric_limits<uint16_t>::max())
            return false;
        U16(static_cast<uint16_t>(name.size()));
        m_bytes.insert(m_bytes.end(), name.begin(), name.end());
        return true;
    }
    void Transform(const SQsTransform& t)
    {
        // Same order as the cursor's Transform; changing one without the other would swap
        // components without any error.
        for (float value : {t.translation.x, t.translation.y, t.translation.z, t.rotation.x, t.rotation.y,
                            t.rotation.z, t.rotation.w, t.scale.x, t.scale.y, t.scale.z})
            F32(value);
    }
    // Hands out the buffer itself, so that callers can append raw bytes or move the result out.
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

bool WriteSkeletonPayload(CAnimFileWriter& out, const SAnimSkeleton& skeleton)
{
    bool named = out.Name(skeleton.name);
    out.U32(static_cast<uint32_t>(skeleton.GetBoneCount()));
    for (size_t bone = 0; bone < skeleton.GetBoneCount(); ++bone)
    {
        // The call stands before "&& named" so that it runs even after an earlier failure, and one
        // false result keeps named false to the end.
        named = out.Name(skeleton.boneNames[bone]) && named;
        out.I16(skeleton.parents[bone]);
        out.Transform(skeleton.referencePose[bone]);
    }
    out.U32(static_cast<uint32_t>(skeleton.floatSlotNames.size()));
    for (const std::string& slot : skeleton.floatSlotNames)
        named = out.Name(slot) && named;
    return named;
}

bool WriteAnimationPayload(CAnimFileWriter& out, const SAnimClip& clip)
{
    out.U32(SAnimClip::kKindKeyed);
    bool named = out.Name(clip.name);
    out.F32(clip.duration);
    out.U32(clip.trackCount);
    out.U32(clip.frameCount);
    // Names and keys go out without counts. The reader takes one name per track and frameCount
    // times trackCount keys, so the vectors must have exactly those sizes or the following fields
    // would be read from the wrong place.
    for (const std::string& annotation : clip.annotationNames)
        named = out.Name(annotation) && named;
    for (const SQsTransform& key : clip.keys)
        out.Transform(key);
    out.U32(static_cast<uint32_t>(clip.motion.size()));
    for (const SExtractedMotionKey& key : clip.motion)
    {
        for (float value : {key.translation.x, key.translation.y, key.translation.z, key.rotation.x,
                            key.rotation.y, key.rotation.z, key.rotation.w})
            out.F32(value);
    }
    return named;
}

// The length comes before the payload, which is why each payload is first built in a separate
// writer.
void WriteSection(CAnimFileWriter& file, uint32_t type, const std::vector<uint8_t>& payload)
{
    file.U32(type);
    file.U32(static_cast<uint32_t>(payload.size()));
    file.Bytes().insert(file.Bytes().end(), payload.begin(), payload.end());
}

// Compares by address, not by content, so an equal copy of a clip is not found. If the same clip
// is listed twice, the first index is returned; if it is absent, the result is the size of the
// list.
size_t FindAnimationIndex(const SAnimContainer& container, const SAnimClip* clip)
{
    for (size_t i = 0; i < container.animations.size(); ++i)
        if (container.animations[i].get() == clip)
            return i;
    return container.animations.size();
}

// Returns the first fault found, or an empty string when there is none. References are checked
// too, because the file stores them as indexes that must point into its own lists.
std::string ValidateForWriting(const SAnimContainer& container)
{
    for (const auto& skeleton : container.skeletons)
        if (const std::string fault = skeleton->Validate(); !fault.empty())
            return "skeleton " + skeleton->name + ": " + fault;
    for (const auto& clip : container.animations)
        if (const std::string fault = clip->Validate(); !fault.empty())
            return "animation " + clip->name + ": " + fault;
    for (const auto& binding : container.bindings)
    {
        if (FindAnimationIndex(container, binding->animation.get()) == container.animations.size())
            return "a binding's animation is not in the file";
        if (binding->trackToBone.size() != binding->animation->trackCount)
            return "a binding's track count differs from its animation's";
    }
    const size_t skeletons = container.skeletons.size();
    for (const auto& mapper : container.mappers)
    {
        // Both indexes are tested before they are used to look up the skeletons for Validate.
        if (mapper->fromSkeleton >= skeletons || mapper->toSkeleton >= skeletons)
            return "a mapper's skeleton is not in the file";
        if (const std::string fault = mapper->Validate(*container.skeletons[mapper->fromSkeleton],
                                                       *container.skeletons[mapper->toSkeleton]);
            !fault.empty())
            return fault;
    }
    for (const auto& ragdoll : container.ragdolls)
    {
        if (ragdoll->skeleton >= skeletons)
            return "ragdoll " + ragdoll->name + ": its skeleton is not in the file";
        if (const std::string fault = ragdoll->Validate(*container.skeletons[ragdoll->skeleton]);
            !fault.empty())
            return "ragdoll " + ragdoll->name + ": " + fault;
    }
    return {};
}
} // namespace

bool ReadAnimContainer(IAnimReadStream& stream, SAnimContainer& container, size_t& consumed,
                       std::string& error)
{
    // The caller's container is emptied first and filled only by the move at the very end, so a
    // failure at any point leaves it empty, not partly read.
    container = {};
    consumed = 0;
    std::vector<uint8_t> bytes;
    if (!ReadExactly(stream, bytes, 12, consumed))
    {
        error = "truncated header";
        return false;
    }
    CAnimFileCursor header(bytes.data(), bytes.size());
    // Read only to step over the four bytes; the comparison below uses the raw buffer.
    header.U32("magic");
    const uint32_t version = header.U32("version");
    const uint32_t sections = header.U32("section count");
    if (std::memcmp(bytes.data(), NAnimFile::kMagic, 4) != 0)
    {
        error = "not an animation file";
        return false;
    }
    if (version != NAnimFile::kVersion)
    {
        error = "version " + std::to_string(version) + ", expected " + std::to_string(NAnimFile::kVersion);
        return false;
    }
    // A section needs at least its 8-byte header, so 10 sections with fewer than 80 bytes left
    // cannot be right.
    if (static_cast<uint64_t>(sections) * 8 > stream.GetBytesLeft())
    {
        error = "section count " + std::to_string(sections) + " exceeds the bytes left";
        return false;
    }
    SAnimContainer read;
    for (uint32_t section = 0; section < sections; ++section)
    {
        if (!ReadExactly(stream, bytes, 8, consumed))
        {
            error = "truncated section header";
            return false;
        }
        // This cursor points into the buffer that the payload read below resizes and overwrites,
        // so both numbers are taken out before that happens.
        CAnimFileCursor sectionHeader(bytes.data(), bytes.size());
        const uint32_t type = sectionHeader.U32("section type");
        const uint32_t length = sectionHeader.U32("section length");
        // The length is compared with what the stream reports before the buffer grows to that
        // size, so a damaged length does not cause a huge allocation first.
        if (length > stream.GetBytesLeft() || !ReadExactly(stream, bytes, length, consumed))
        {
            error = "section " + std::to_string(section) + " of " + std::to_string(length) +
                    " bytes runs past the end";
            return false;
        }
        CAnimFileCursor payload(bytes.data(), bytes.size());
        if (!ReadSection(type, payload, read))
        {
            error = "section " + std::to_string(section) + ": " + payload.GetError();
            return false;
        }
    }
    // Bytes after the last section are neither read nor refused. Two sections with payloads of 100
    // and 60 bytes leave consumed at 12 + 108 + 68 = 188, which tells the caller where the
    // container ended.
    container = std::move(read);
    return true;
}

bool ReadAnimContainer(const void* data, size_t size, SAnimContainer& container, size_t& consumed,
                       std::string& error)
{
    // Null data counts as empty, so it ends in the truncated header error whatever size was given.
    CAnimMemoryStream stream(data, data ? size : 0);
    return ReadAnimContainer(stream, container, consumed, error);
}

// Sections are grouped by kind, with skeletons and animations ahead of those that refer to them,
// since the reader accepts only references to earlier sections. Within a kind the list order is
// kept, so stored indexes stay valid after reading.
std::vector<uint8_t> WriteAnimContainer(const SAnimContainer& container, std::string& error)
{
    error = ValidateForWriting(container);
    if (!error.empty())
        return {};
    CAnimFileWriter file;
    file.Bytes().insert(file.Bytes().end(), NAnimFile::kMagic, NAnimFile::kMagic + 4);
    file.U32(NAnimFile::kVersion);
    file.U32(static_cast<uint32_t>(container.skeletons.size() + container.animations.size() +
                                   container.bindings.size() + container.mappers.size() +
                                   container.ragdolls.size()));
    bool named = true;
    for (const auto& skeleton : container.skeletons)
    {
        CAnimFileWriter payload;
        named = WriteSkeletonPayload(payload, *skeleton) && named;
        WriteSection(file, NAnimFile::SECTION_SKELETON, payload.Bytes());
    }
    for (const auto& clip : container.animations)
    {
        CAnimFileWriter payload;
        named = WriteAnimationPayload(payload, *clip) && named;
        WriteSection(file, NAnimFile::SECTION_ANIMATION, payload.Bytes());
    }
    for (const auto& binding : container.bindings)
    {
        CAnimFileWriter payload;
        // The clip is certain to be found, because validation has already rejected bindings whose
        // animation is not in the list.
        payload.U32(static_cast<uint32_t>(FindAnimationIndex(container, binding->animation.get())));
        payload.U32(static_cast<uint32_t>(binding->trackToBone.size()));
        for (int16_t bone : binding->trackToBone)
            payload.I16(bone);
        payload.U32(binding->blendHint);
        WriteSection(file, NAnimFile::SECTION_BINDING, payload.Bytes());
    }
    for (const auto& mapper : container.mappers)
    {
        CAnimFileWriter payload;
        payload.U32(mapper->fromSkeleton);
        payload.U32(mapper->toSkeleton);
        payload.U32(static_cast<uint32_t>(mapper->boneMap.size()));
        for (int16_t bone : mapper->boneMap)
            payload.I16(bone);
        WriteSection(file, NAnimFile::SECTION_SKELETON_MAPPER, payload.Bytes());
    }
    for (const auto& ragdoll : container.ragdolls)
    {
        CAnimFileWriter payload;
        named = payload.Name(ragdoll->name) && named;
        payload.U32(ragdoll->skeleton);
        payload.U32(static_cast<uint32_t>(ragdoll->bodies.size()));
        for (const SRagdollBody& body : ragdoll->bodies)
        {
            payload.I16(body.bone);
            payload.F32(body.mass);
            // Ragdolls are written in the shaped layout, even those read from the older, shorter
            // section type, so the extra fields go out with whatever values the bodies and joints
            // hold.
            payload.U32(body.shape);
            const SAnimVec3& t = body.localTranslation;
            const SAnimQuat& r = body.localRotation;
            for (float value : {body.halfExtents.x, body.halfExtents.y, body.halfExtents.z, t.x, t.y, t.z, r.x,
                                r.y, r.z, r.w})
                payload.F32(value);
        }
        payload.U32(static_cast<uint32_t>(ragdoll->constraints.size()));
        for (const SRagdollConstraint& joint : ragdoll->constraints)
        {
            payload.U32(joint.type);
            payload.I16(joint.bodyA);
            payload.I16(joint.bodyB);
            for (float value : {joint.pivot.x, joint.pivot.y, joint.pivot.z, joint.axis.x, joint.axis.y,
                                joint.axis.z, joint.minAngle, joint.maxAngle, joint.coneAngle, joint.motorMaxForce})
                payload.F32(value);
        }
        WriteSection(file, NAnimFile::SECTION_RAGDOLL_SHAPED, payload.Bytes());
    }
    // Checked once at the end, since a name that is too long only spoils the output, and the whole
    // file is dropped here.
    if (!named)
    {
        error = "a name is longer than 65535 bytes";
        return {};
    }
    // Bytes returns a reference to a member, so without the move the whole file would be copied
    // into the result.
    return std::move(file.Bytes());
}
} // namespace NPlatform
