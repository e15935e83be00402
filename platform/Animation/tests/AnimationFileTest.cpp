/*
 * Tests that animation containers survive writing and reading, and that damaged ones are refused
 * with a message. The helpers build a small valid container, write it to bytes, and read bytes
 * back for their error text. Some tests patch single fields of the good bytes at offsets worked
 * out by hand, which depend on the sample names and the file layout. Others damage the container
 * before writing, to test the writer's own checks. The foot-placement test uses no file.
 */
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace NPlatform;

namespace
{
// A two-bone skeleton, a two-track clip with root motion and its binding.
SAnimContainer MakeContainer()
{
    // The lengths of "rig", "Root", "Spine" and "walk" enter the offsets computed by hand in the
    // tests below, so change them together.
    auto skeleton = std::make_shared<SAnimSkeleton>();
    skeleton->name = "rig";
    skeleton->boneNames = {"Root", "Spine"};
    skeleton->parents = {-1, 0};
    skeleton->referencePose.resize(2);
    skeleton->referencePose[1].translation = {0.0f, 1.0f, 0.0f};
    skeleton->floatSlotNames = {"jaw"};
    auto clip = std::make_shared<SAnimClip>();
    clip->name = "walk";
    clip->duration = 1.0f;
    clip->trackCount = 2;
    clip->frameCount = 2;
    clip->keys.resize(4);
    clip->keys[3].translation = {0.0f, 2.0f, 0.0f};
    clip->annotationNames = {"Root", ""};
    clip->motion = {{{0, 0, 0}, {}}, {{0, 0, 1.5f}, {}}};
    auto binding = std::make_shared<SAnimBinding>();
    binding->animation = clip;
    binding->trackToBone = {0, -1};
    SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.animations.push_back(clip);
    container.bindings.push_back(binding);
    return container;
}

std::vector<uint8_t> Write(const SAnimContainer& container)
{
    std::string error;
    std::vector<uint8_t> bytes = WriteAnimContainer(container, error);
    EXPECT_EQ(error, "");
    return bytes;
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Least significant byte first: 3 becomes 03 00 00 00. This overwrites four existing bytes and
    // never grows the vector, so offset + 4 must lie within it.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Returns the reader's message, empty on success. It also checks that the result and the message
// agree, and that a refused file leaves no skeletons, clips or bindings behind, so each caller
// tests this too.
std::string ReadError(const std::vector<uint8_t>& bytes)
{
    SAnimContainer container;
    size_t consumed = 0;
    std::string error;
    const bool read = ReadAnimContainer(bytes.data(), bytes.size(), container, consumed, error);
    EXPECT_EQ(read, error.empty());
    if (!read)
    {
        EXPECT_TRUE(container.skeletons.empty() && container.animations.empty() &&
                    container.bindings.empty());
    }
    return error;
}
} // namespace

TEST(AnimFile, RoundTripsEveryFieldAndReportsTheBytesConsumed)
{
    std::vector<uint8_t> bytes = Write(MakeContainer());
    const size_t fileSize = bytes.size();
    bytes.insert(bytes.end(), {1, 2, 3}); // whatever follows is not the file's
    SAnimContainer read;
    size_t consumed = 0;
    std::string error;
    ASSERT_TRUE(ReadAnimContainer(bytes.data(), bytes.size(), read, consumed, error)) << error;
    EXPECT_EQ(consumed, fileSize);
    ASSERT_EQ(read.skeletons.size(), 1u);
    EXPECT_EQ(read.skeletons[0]->boneNames, (std::vector<std::string>{"Root", "Spine"}));
    EXPECT_EQ(read.skeletons[0]->parents, (std::vector<int16_t>{-1, 0}));
    EXPECT_FLOAT_EQ(read.skeletons[0]->referencePose[1].translation.y, 1.0f);
    EXPECT_EQ(read.skeletons[0]->floatSlotNames, (std::vector<std::string>{"jaw"}));
    ASSERT_EQ(read.animations.size(), 1u);
    const SAnimClip& clip = *read.animations[0];
    EXPECT_EQ(clip.annotationNames, (std::vector<std::string>{"Root", ""}));
    EXPECT_FLOAT_EQ(clip.keys[3].translation.y, 2.0f);
    // The root goes from z = 0 to z = 1.5 across the clip's one second, so the whole span gives
    // 1.5.
    EXPECT_FLOAT_EQ(clip.GetDeltaReferenceFrame(0.0f, 1.0f, 0).translation.z, 1.5f);
    ASSERT_EQ(read.bindings.size(), 1u);
    // Compares pointers: the binding must share the clip object read from the file, not hold an
    // equal copy.
    EXPECT_EQ(read.bindings[0]->animation, read.animations[0]);
    EXPECT_EQ(read.bindings[0]->trackToBone, (std::vector<int16_t>{0, -1}));
}

TEST(AnimFile, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> bytes = Write(MakeContainer());
    // The loop stops one short of the full file, so even a single missing byte must be refused.
    // Size 0 tests empty input, where data() may be null.
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_NE(ReadError(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size)), "") << size;
}

TEST(AnimFile, DamagedFilesAreRefusedWithTheirFault)
{
    const std::vector<uint8_t> good = Write(MakeContainer());
    // Offsets in the written file: header 12, skeleton section header 8, name "rig" 5.
    const size_t skeletonPayload = 20;
    // A name is stored as two length bytes and its characters, so "rig" takes 5 and the bone count
    // sits at 25.
    const size_t boneCount = skeletonPayload + 5;
    // Steps over the count (4), "Root" (2 + 4), its parent (2), its transform of ten floats (40)
    // and "Spine" (2 + 5): 25 + 59 = 84.
    const size_t secondParent = boneCount + 4 + (2 + 4) + 2 + 40 + (2 + 5);
    // The section length 0xfffffff0 would wrap to 4 if added to the payload offset 20 in 32 bits.
    // Parent 1 makes bone 1 its own parent, and 0xfffe reads as -2 in an int16_t.
    const struct
    {
        const char* what;
        size_t offset;
        uint32_t value;
        bool sixteenBits;
        const char* expected;
    } cases[] = {
        {"magic", 0, 0x4e415658, false, "not an animation file"},
        {"version", 4, 2, false, "version 2"},
        {"section count", 8, 0x10000000, false, "section count"},
        {"section length", 16, 0xfffffff0, false, "runs past the end"},
        {"section type", 12, 9, false, "unknown section type 9"},
        {"bone count", boneCount, 0x7fffffff, false, "bone count"},
        {"forward parent", secondParent, 1, true, "not an earlier bone"},
        {"parent below -1", secondParent, 0xfffe, true, "not an earlier bone"},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        if (c.sixteenBits)
        {
            // A parent takes two bytes; a four-byte write would also overwrite the start of the
            // transform that follows.
            bytes[c.offset] = static_cast<uint8_t>(c.value);
            bytes[c.offset + 1] = static_cast<uint8_t>(c.value >> 8);
        }
        else
        {
            PutU32(bytes, c.offset, c.value);
        }
        EXPECT_NE(ReadError(bytes).find(c.expected), std::string::npos) << c.what << ": " << ReadError(bytes);
    }
}

TEST(AnimFile, ContradictionsAreRefused)
{
    SAnimContainer container = MakeContainer();
    auto clip = std::make_shared<SAnimClip>(*container.animations[0]);
    auto binding = std::make_shared<SAnimBinding>(*container.bindings[0]);
    // The copied binding still points at the old clip, so it is moved to the new one to keep it in
    // step with the clip list.
    binding->animation = clip;
    container.animations = {clip};
    container.bindings = {binding};
    std::vector<uint8_t> bytes = Write(container);

    // A clip of another kind.
    const size_t animationPayload = 12 + 8 + (bytes[16] | bytes[17] << 8) + 8;
    // animationPayload skips the file header, the skeleton section (its length taken from the low
    // two bytes at 16) and the next section's header. The kind is the first field there.
    std::vector<uint8_t> otherKind = bytes;
    PutU32(otherKind, animationPayload, 3);
    EXPECT_NE(ReadError(otherKind).find("kind 3"), std::string::npos);

    // Bytes left over inside a section.
    std::vector<uint8_t> padded = bytes;
    const size_t lengthField = 16;
    uint32_t length = 0;
    std::memcpy(&length, &padded[lengthField], 4);
    PutU32(padded, lengthField, length + 1);
    // The extra byte goes at the end of the skeleton payload and the length grows with it, so the
    // next section still starts where expected and only the leftover byte is at fault.
    padded.insert(padded.begin() + 20 + length, 0);
    EXPECT_NE(ReadError(padded).find("past its end"), std::string::npos);

    // A non-finite duration.
    std::vector<uint8_t> infinite = bytes;
    // The duration lies past the kind (4) and the name "walk" (2 + 4); 0x7f800000 is infinity as a
    // 32-bit float.
    PutU32(infinite, animationPayload + 4 + 6, 0x7f800000);
    EXPECT_NE(ReadError(infinite).find("non-finite duration"), std::string::npos);

    // The writer refuses what the reader would.
    auto forward = std::make_shared<SAnimSkeleton>(*container.skeletons[0]);
    // Bone 0 names bone 1, which comes later, so the writer must return no bytes and give the same
    // message as the reader.
    forward->parents = {1, -1};
    container.skeletons = {forward};
    std::string error;
    EXPECT_TRUE(WriteAnimContainer(container, error).empty());
    EXPECT_NE(error.find("not an earlier bone"), std::string::npos);
}

TEST(AnimFile, RandomDamageIsReadOrRefusedNeverTrusted)
{
    const std::vector<uint8_t> good = Write(MakeContainer());
    // The fixed seed damages the same bytes on each run, so a failure can be repeated. Each call
    // of next gives 15 bits, 0 to 32767.
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7fffu;
    };
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        SAnimContainer container;
        size_t consumed = 0;
        std::string error;
        // Either result is allowed, since damage to a name or a float can leave a readable file.
        // What is accepted must still be valid, and a refusal must give a reason.
        if (ReadAnimContainer(bytes.data(), bytes.size(), container, consumed, error))
        {
            EXPECT_LE(consumed, bytes.size());
            for (const auto& skeleton : container.skeletons)
                EXPECT_EQ(skeleton->Validate(), "");
            for (const auto& clip : container.animations)
                EXPECT_EQ(clip->Validate(), "");
        }
        else
        {
            EXPECT_NE(error, "");
        }
    }
}

namespace
{
// The sample container with a ragdoll of two bodies and a mapper onto itself.
SAnimContainer MakeRagdollContainer()
{
    SAnimContainer container = MakeContainer();
    auto mapper = std::make_shared<SAnimSkeletonMapper>();
    // Both skeleton indices stay 0, so the map needs two entries: bone 0 goes to bone 1, and bone
    // 1 to nothing.
    mapper->boneMap = {1, -1};
    auto ragdoll = std::make_shared<SAnimRagdoll>();
    ragdoll->name = "rig_ragdoll";
    ragdoll->bodies.resize(2);
    ragdoll->bodies[1].bone = 1;
    ragdoll->bodies[1].mass = 4.0f;
    ragdoll->bodies[1].shape = SRagdollBody::SHAPE_CAPSULE;
    ragdoll->bodies[1].localTranslation = {0.0f, 0.2f, 0.0f};
    SRagdollConstraint joint;
    joint.bodyB = 1;
    joint.pivot = {0.0f, 1.0f, 0.0f};
    joint.type = SRagdollConstraint::kTypeLimitedHinge;
    joint.minAngle = -0.25f;
    joint.motorMaxForce = 30.0f;
    ragdoll->constraints.push_back(joint);
    container.mappers.push_back(mapper);
    container.ragdolls.push_back(ragdoll);
    return container;
}
} // namespace

TEST(AnimationFile, RagdollAndMapperSectionsReadBack)
{
    const std::vector<uint8_t> bytes = Write(MakeRagdollContainer());
    SAnimContainer read;
    size_t consumed = 0;
    std::string error;
    ASSERT_TRUE(ReadAnimContainer(bytes.data(), bytes.size(), read, consumed, error)) << error;
    ASSERT_EQ(read.ragdolls.size(), 1u);
    ASSERT_EQ(read.mappers.size(), 1u);
    EXPECT_EQ(read.mappers[0]->boneMap, (std::vector<int16_t>{1, -1}));
    const SAnimRagdoll& ragdoll = *read.ragdolls[0];
    EXPECT_EQ(ragdoll.name, "rig_ragdoll");
    ASSERT_EQ(ragdoll.bodies.size(), 2u);
    EXPECT_FLOAT_EQ(ragdoll.bodies[1].mass, 4.0f);
    EXPECT_EQ(ragdoll.FindBodyOfBone(1), 1);
    EXPECT_EQ(ragdoll.FindBodyOfBone(5), -1);
    ASSERT_EQ(ragdoll.constraints.size(), 1u);
    EXPECT_FLOAT_EQ(ragdoll.constraints[0].pivot.y, 1.0f);
    // The shaped section keeps shapes, placements, limits and motors.
    EXPECT_EQ(ragdoll.bodies[1].shape, SRagdollBody::SHAPE_CAPSULE);
    EXPECT_FLOAT_EQ(ragdoll.bodies[1].localTranslation.y, 0.2f);
    EXPECT_EQ(ragdoll.constraints[0].type, SRagdollConstraint::kTypeLimitedHinge);
    EXPECT_FLOAT_EQ(ragdoll.constraints[0].minAngle, -0.25f);
    EXPECT_FLOAT_EQ(ragdoll.constraints[0].motorMaxForce, 30.0f);
}

TEST(AnimationFile, DamagedRagdollSectionsAreRefused)
{
    const std::vector<uint8_t> whole = Write(MakeRagdollContainer());
    for (size_t cut = 1; cut < 40; ++cut)
    {
        const std::vector<uint8_t> truncated(whole.begin(), whole.end() - long(cut));
        EXPECT_NE(ReadError(truncated), "") << cut;
    }

    struct SCase
    {
        const char* what;
        void (*damage)(SAnimContainer&);
    };
    // Each case breaks one rule by changing an object in place. Casting const away is defined here
    // because MakeRagdollContainer creates these objects as non-const.
    const SCase cases[] = {
        {"body bone",
         [](SAnimContainer& c) { std::const_pointer_cast<SAnimRagdoll>(c.ragdolls[0])->bodies[0].bone = 2; }},
        {"joint body",
         [](SAnimContainer& c) {
             std::const_pointer_cast<SAnimRagdoll>(c.ragdolls[0])->constraints[0].bodyA = 9;
         }},
        {"body shape",
         [](SAnimContainer& c) { std::const_pointer_cast<SAnimRagdoll>(c.ragdolls[0])->bodies[1].shape = 7; }},
        {"joint onto itself",
         [](SAnimContainer& c) {
             std::const_pointer_cast<SAnimRagdoll>(c.ragdolls[0])->constraints[0].bodyA = 1;
         }},
        {"ragdoll skeleton",
         [](SAnimContainer& c) { std::const_pointer_cast<SAnimRagdoll>(c.ragdolls[0])->skeleton = 1; }},
        {"mapper size",
         [](SAnimContainer& c) {
             std::const_pointer_cast<SAnimSkeletonMapper>(c.mappers[0])->boneMap.push_back(0);
         }},
        {"mapped bone",
         [](SAnimContainer& c) {
             std::const_pointer_cast<SAnimSkeletonMapper>(c.mappers[0])->boneMap[0] = 2;
         }},
    };
    for (const SCase& c : cases)
    {
        // The damage reaches the shared objects themselves, so each case needs a newly built
        // container.
        SAnimContainer container = MakeRagdollContainer();
        c.damage(container);
        std::string error;
        EXPECT_TRUE(WriteAnimContainer(container, error).empty()) << c.what;
        EXPECT_NE(error, "") << c.what;
    }
}

TEST(FootPlacementSolver, NeedsADirectionAndFiniteValues)
{
    SFootPlacementSetup setup;
    setup.values[0] = 0.1f;
    ASSERT_TRUE(CFootPlacementSolver::Create(setup));
    EXPECT_FLOAT_EQ(CFootPlacementSolver::Create(setup)->GetSetup().values[0], 0.1f);
    setup.direction = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(CFootPlacementSolver::Create(setup));
    // Restores the direction so that only the NaN in the last value can cause the refusal.
    setup.direction = {0.0f, 1.0f, 0.0f};
    setup.values[3] = std::nanf("");
    EXPECT_FALSE(CFootPlacementSolver::Create(setup));
}
