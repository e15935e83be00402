/*
 * Builds a small paper doll file in memory, registers it with a paper doll manager and checks what
 * characters take from it. Property containers are written to bytes, and the manager turns those
 * into a type stored under a path. Completing a description then copies the type's model, skeleton
 * and animation layers, while the proxy shape lookup copies its capsules. Both find the type
 * through the global manager instance, which the fixture must install first.
 */
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/ProxyShapeSettings.h"
#include "Graphics/PDManager.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NCharacterPaperDollTest
{
// The doll's entries are stored under hashed names, so each name used while building passes
// through here.
uint32_t DollKey(const char* name) { return MakeKeyFromString(name); }

// A walker: a model, a skeleton, four animation layers (each its own machine
// and set), a wider standing capsule and an upright swimming one.
std::vector<uint8_t> WalkerDollBytes()
{
    // The nesting must match what the reader expects: one character_paperdoll child at the root,
    // with the shapes and layers as children below it.
    CPropertyContainer root;
    CPropertyContainer& doll = root.CreateChild(DollKey("character_paperdoll"));
    doll.SetString(DollKey("base_model_name"), "Models\\walker.rbm");
    doll.SetString(DollKey("base_skeleton_name"), "Characters\\walker.skel");
    CPropertyContainer& shapes = doll.CreateChild(DollKey("proxy_shape_settings"));
    // Just the radius and the top are given. The bottom is left out on purpose, so that a test can
    // see it keep its default.
    CPropertyContainer& standing = shapes.CreateChild(DollKey("standing"));
    standing.SetFloat(DollKey("radius"), 0.45f);
    standing.SetVec3(DollKey("top"), CVector3f(0.0f, 1.2f, 0.0f));
    shapes.CreateChild(DollKey("swimming")).SetInt(DollKey("tilt"), 0);
    CPropertyContainer& layers = doll.CreateChild(DollKey("animation_layers"));
    // The number goes into the layer's key and into both file names: layer 2 gets machine2.afsm
    // and set2.asb. A layer copied to the wrong slot of a description therefore shows by its
    // number.
    for (int i = 0; i < 4; ++i)
    {
        const std::string number = std::to_string(i);
        CPropertyContainer& layer = layers.CreateChild(DollKey(("animation_layer" + number).c_str()));
        layer.SetString(DollKey("animation_state_machine"), ("machine" + number + ".afsm").c_str());
        layer.CreateChild(DollKey("animation_sets"))
            .SetString(DollKey("animation_set0"), ("set" + number + ".asb").c_str());
    }
    // The stream writes straight into this buffer, so the whole doll has to fit into 4096 bytes; a
    // doll with many more entries needs a larger one.
    std::vector<uint8_t> bytes(4096);
    NLibrary::CRamStream out(static_cast<void*>(bytes.data()), bytes.size());
    using CDollFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    if (!CDollFile::WriteBinaryContainer(out, root))
        return {};
    // The stream's position after writing is the number of bytes used. Cutting the buffer there
    // keeps the unused tail out of the type's data.
    bytes.resize(size_t(out.Tell()));
    return bytes;
}

// Holds the manager and one loaded walker type for a test. The walker is declared last and so is
// released before the manager that made it.
struct SPaperDollCharacters : ::testing::Test
{
    SPaperDollCharacters()
    {
        // The lookups under test go through this instance. It is cleared in the destructor body,
        // while the manager still exists.
        NPaperDoll::CPDManager::SetInstance(&dolls);
        const std::vector<uint8_t> bytes = WalkerDollBytes();
        walker = dolls.CreateCharacterPDType("Dolls\\walker.cdoll", bytes.data(), uint32_t(bytes.size()));
    }
    ~SPaperDollCharacters() override { NPaperDoll::CPDManager::SetInstance(nullptr); }

    NTest::CDiagnostics diagnostics;
    NPaperDoll::CPDManager dolls;
    std::shared_ptr<NPaperDoll::CCharacterPDType> walker;
};
} // namespace NCharacterPaperDollTest

using NCharacterPaperDollTest::SPaperDollCharacters;

// The type a description names (its appearance, else the spawner's second
// name) gives it the model, skeleton and each layer's machine and set in the
// control's order; the third layer drives the right arm, the fourth the left.
TEST_F(SPaperDollCharacters, TheDescriptionTakesItsTypesCharacterDefinition)
{
    ASSERT_TRUE(walker);
    // Both routes to the type are tried: once the name is the appearance, once it is the spawner's
    // second name. The path's capital W differs from the registered one, so the lookup must ignore
    // case.
    for (const bool bySecondName : {false, true})
    {
        CCharacterInfo description;
        (bySecondName ? description.secondName : description.appearanceType) = "Dolls\\Walker.cdoll";
        description.useSeedAndCount = true;
        description.seed = 9;
        ASSERT_TRUE(CompleteCharacterDescription(description)) << bySecondName;
        // On the second pass the appearance was empty before the call, so the name has to be
        // copied over from the second name.
        EXPECT_EQ(description.appearanceType, "Dolls\\Walker.cdoll") << "the body draws this type";
        // With useSeedAndCount set, the description's seed of 9 becomes the appearance seed.
        EXPECT_EQ(description.appearanceSeed, 9);
        EXPECT_EQ(description.modelFile, "Models\\walker.rbm");
        EXPECT_EQ(description.skeleton, "Characters\\walker.skel");
        EXPECT_EQ(description.baseStateMachine, "machine0.afsm");
        EXPECT_EQ(description.fullBodyAnimationSet, "set0.asb");
        EXPECT_EQ(description.upperBodyStateMachine, "machine1.afsm");
        EXPECT_EQ(description.upperBodyAnimationSet, "set1.asb");
        EXPECT_EQ(description.rightArmStateMachine, "machine2.afsm");
        EXPECT_EQ(description.rightArmAnimationSet, "set2.asb");
        EXPECT_EQ(description.leftArmStateMachine, "machine3.afsm");
        EXPECT_EQ(description.leftArmAnimationSet, "set3.asb");
    }
}

// Without a name, or with a type that cannot be read, the description keeps
// its own names and draws no appearance.
TEST_F(SPaperDollCharacters, NoReadableTypeLeavesTheDescription)
{
    // Three ways to have no type: no name, a path that was not registered, and a path that climbs
    // out of the data folder. Each makes the completion return false.
    for (const char* name : {"", "Dolls\\missing.cdoll", "..\\..\\outside.cdoll"})
    {
        CCharacterInfo description;
        description.secondName = name;
        description.skeleton = "own.skel";
        // The model is whatever a new description starts with, so it is remembered here instead of
        // being written out as a text.
        const std::string model = description.modelFile;
        EXPECT_FALSE(CompleteCharacterDescription(description)) << name;
        // The name sits in secondName; a failed lookup must not copy it into the appearance, or
        // the body would try to draw a type it cannot read.
        EXPECT_TRUE(description.appearanceType.empty()) << name;
        EXPECT_EQ(description.skeleton, "own.skel") << name;
        EXPECT_EQ(description.modelFile, model) << name;
    }
}

// A character's proxy takes its appearance type's capsules; without an
// appearance, or with an unreadable one, the defaults.
TEST_F(SPaperDollCharacters, ProxyShapesComeFromTheAppearanceType)
{
    NCharacterSystem::CCharacterBaseInfo info;
    // The type was registered with a folder in front, so the bare file name has to find it too.
    info.appearanceType = "walker.cdoll";
    // Index 0 is the standing posture, 1 one the doll does not mention, and 2 swimming. Defaults
    // are kept key by key: standing takes 0.45 and 1.2 from the doll, but its bottom stays at 0.3.
    const SProxyShapeSettings shapes = AppearanceProxyShapes(info);
    EXPECT_FLOAT_EQ(shapes.radius[0], 0.45f);
    EXPECT_FLOAT_EQ(shapes.top[0].y, 1.2f);
    EXPECT_FLOAT_EQ(shapes.bottom[0].y, 0.3f) << "an absent key keeps the default";
    // The doll stores the tilt as the integer 0, which reads as false: the swimming capsule stays
    // upright.
    EXPECT_FALSE(shapes.tilt[2]);
    EXPECT_FLOAT_EQ(shapes.radius[1], 0.3f) << "an absent posture keeps the default";

    const SProxyShapeSettings defaults;
    for (const char* name : {"", "missing.cdoll"})
    {
        // The same info is used again with another name, so nothing of the walker's shapes may
        // carry over. The arrays are compared whole, covering the postures together.
        info.appearanceType = name;
        const SProxyShapeSettings plain = AppearanceProxyShapes(info);
        EXPECT_EQ(plain.radius, defaults.radius) << name;
        EXPECT_EQ(plain.tilt, defaults.tilt) << name;
    }
}
