/*
 * Tests the path from paper doll bytes to a drawn character. Property containers are written to
 * memory and read into a CCharacterPDType, a type and a seed give a CCharacterPDVariant, and
 * CPDManager caches types and turns variants into model instances. The early tests work on data
 * alone, while those on PaperDollInstanceTest need the model world, its textures and the installed
 * global manager. Random choices are checked through fixed seeds, so the number and order of
 * generator steps are part of what is tested.
 */
#include "Base/Hash.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Graphics/CharacterPDType.h"
#include "Graphics/CharacterPDVariant.h"
#include "Graphics/MetaPaperDoll.h"
#include "Graphics/PDManager.h"
#include "Graphics/PaperDollVariant.h"
#include "ModelWorldTestSupport.h"
#include "SkinnedWriter.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <memory>
#include <vector>

using namespace NPaperDoll;

namespace
{
// Children are visited in the order of these numeric keys, which need not be the order of the
// names. Tests that depend on the order compare keys at run time.
uint32_t K(const std::string& name) { return MakeKeyFromString(name); }

std::vector<uint8_t> DollBytes(const CPropertyContainer& root)
{
    // The container is written into a fixed 64 KiB buffer, which is then cut to the stream
    // position, so the reader does not see the unused zero bytes as part of the file. A test doll
    // has to fit in that size.
    std::vector<uint8_t> buffer(1 << 16);
    NLibrary::CRamStream stream(static_cast<void*>(buffer.data()), buffer.size());
    using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    EXPECT_TRUE(CFile::WriteBinaryContainer(stream, root));
    buffer.resize(size_t(stream.Tell()));
    return buffer;
}

bool ReadType(const CPropertyContainer& root, CCharacterPDType& type)
{
    const std::vector<uint8_t> bytes = DollBytes(root);
    // The stream's name matters: a doll without a name of its own takes it, as the first test
    // below expects.
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "test.cdoll");
    return type.Read(stream);
}

std::shared_ptr<CCharacterPDType> SampleType()
{
    const std::vector<uint8_t> bytes = NModelTool::SamplePaperDollBytes();
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "sample.cdoll");
    auto type = std::make_shared<CCharacterPDType>();
    // This has to be EXPECT, since GoogleTest's ASSERT macros return without a value and so
    // compile only in functions returning void.
    EXPECT_TRUE(type->Read(stream));
    return type;
}

SSkinnedProp Prop(const std::string& name)
{
    SSkinnedProp prop;
    prop.name = name;
    return prop;
}
} // namespace

// ---------------------------------------------------------------- types

TEST(CharacterPDTypeTest, AFileWithoutTheDollReadsAsDefaultsAndBadStreamsFail)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer root;
    // One unrelated key gives a container that is valid but has no doll section. Reading it
    // succeeds and leaves the defaults, unlike the two streams further down, which must make Read
    // return false.
    root.SetInt(K("something_else"), 1);
    CCharacterPDType type;
    ASSERT_TRUE(ReadType(root, type));
    EXPECT_EQ(type.name, "test.cdoll");
    EXPECT_TRUE(type.propCategories.empty());
    EXPECT_TRUE(type.animationLayers.empty());
    EXPECT_FALSE(type.useCustomVelocity);
    EXPECT_EQ(type.proxyShapeSettings.radius[2], 0.5f);
    EXPECT_EQ(type.proxyShapeSettings.top[1], CVector3f(0.0f, 0.7f, 0.0f));
    EXPECT_TRUE(type.proxyShapeSettings.tilt[2]);
    EXPECT_EQ(type.ragdollGroupKey, 0u);
    EXPECT_TRUE(diagnostics.Saw("didn't find property path for Skinned Props"));

    NLibrary::CRamStream closed(static_cast<const void*>(nullptr), 0, "closed.cdoll");
    EXPECT_FALSE(CCharacterPDType().Read(closed));
    EXPECT_TRUE(diagnostics.Saw("error file closed.cdoll is not OK!"));
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    NLibrary::CRamStream broken(garbage, sizeof(garbage), "broken.cdoll");
    EXPECT_FALSE(CCharacterPDType().Read(broken));
    EXPECT_TRUE(diagnostics.Saw("error loading Character Paper doll propertyContainerFile broken.cdoll!"));
}

TEST(CharacterPDTypeTest, BlendOperationsKeepTheSignOfTheRemainderAndTheRagdollGroupIsKeyed)
{
    struct SCase
    {
        int32_t stored;
        int32_t expected;
    };
    // The stored number is reduced by the remainder of a division by 5, which in C++ keeps the
    // sign of the dividend: 12 gives 2, -7 gives -2, 4 stays 4 and 5 gives 0. Code that uses the
    // operation must therefore expect negative values.
    for (const SCase& c : {SCase{12, 2}, SCase{-7, -2}, SCase{4, 4}, SCase{5, 0}})
    {
        CPropertyContainer node;
        node.SetInt(K("blend_operation_diffuse_1"), c.stored);
        node.SetInt(K("blend_operation_multi_property_map_1"), c.stored);
        SMaterialLayer layer;
        CCharacterPDType::ReadMaterialLayer(node, layer);
        EXPECT_EQ(layer.blendOperationDiffuse1, c.expected) << c.stored;
        EXPECT_EQ(layer.blendOperationMultiPropertyMap1, c.expected) << c.stored;
        // The node has no key for the normal map operation or the tint, so these two show what a
        // layer holds when its keys are absent: operation 0 and a white tint.
        EXPECT_EQ(layer.blendOperationNormalMap1, 0);
        EXPECT_EQ(layer.tintColor, CVector4f(1, 1, 1, 1));
    }
    for (const char* id : {"", "Torso"})
    {
        CPropertyContainer root;
        root.CreateChild(K("character_paperdoll")).SetString(K("ragdoll_group_id"), id);
        CCharacterPDType type;
        ASSERT_TRUE(ReadType(root, type));
        EXPECT_EQ(type.ragdollGroupKey, *id ? MakeKeyFromString(id) : 0u) << id;
    }
}

TEST(CharacterPDTypeTest, SectionsReadInKeyOrderWithTheirGapsAndMissingKeysAsZero)
{
    CPropertyContainer root;
    CPropertyContainer& doll = root.CreateChild(K("character_paperdoll"));
    CPropertyContainer& layers = doll.CreateChild(K("animation_layers"));
    layers.CreateChild(K("animation_layer0")).SetString(K("animation_state_machine"), "zero");
    // With two children the reader tries the names animation_layer0 and animation_layer1. The
    // second is absent and adds no empty layer, so one layer comes out and this one is passed
    // over.
    layers.CreateChild(K("animation_layer2")).SetString(K("animation_state_machine"), "two");
    CPropertyContainer& sets = layers.GetChild(K("animation_layer0")).CreateChild(K("animation_sets"));
    sets.SetString(K("animation_set0"), "a");
    sets.SetString(K("animation_set1"), "b");

    CPropertyContainer& props = doll.CreateChild(K("skinned_props"));
    // The names are added in reverse alphabetical order, so a reader that kept insertion order or
    // sorted by name can be told from one that goes by key whenever the key order differs from
    // these.
    for (const char* name : {"zulu", "alpha"})
        props.CreateChild(K(name)).SetString(K("name"), name);
    CPropertyContainer& prop = props.GetChild(K("alpha")).CreateChild(K("p"));
    // The palette node carries only the billboard id, which must be read even though the list of
    // colours stays empty.
    prop.CreateChild(K("color_palette")).SetInt(K("billboard_color_id"), 7);
    CPropertyContainer& replacements = prop.CreateChild(K("replacements"));
    // Both entries replace the same texture, and the result is a map keyed by that texture, so one
    // survives. It is the one with the larger key, because children are visited in ascending key
    // order.
    for (const char* name : {"r1", "r2"})
    {
        CPropertyContainer& entry = replacements.CreateChild(K(name));
        entry.SetString(K("replaced_texture"), "same.dds");
        entry.SetString(K("name"), name);
    }

    CPropertyContainer& scales = doll.CreateChild(K("bone_scales"));
    CPropertyContainer& named = scales.CreateChild(K("g1"));
    named.SetString(K("name"), "Spine");
    named.CreateChild(K("b")).SetString(K("name"), "Spine1");
    named.GetChild(K("b")).SetVec3(K("scale_max"), CVector3f(2, 2, 2));
    // Keys left out read as 0, not as the group or bone read before.
    scales.CreateChild(K("g2")).CreateChild(K("b"));

    CCharacterPDType type;
    ASSERT_TRUE(ReadType(root, type));
    ASSERT_EQ(type.animationLayers.size(), 1u) << "n = 2: layer 2 is never read";
    EXPECT_EQ(type.animationLayers[0].animationStateMachine, "zero");
    EXPECT_EQ(type.animationLayers[0].animationSets, (std::vector<std::string>{"a", "b"}));

    ASSERT_EQ(type.propCategories.size(), 2u);
    const bool alphaFirst = K("alpha") < K("zulu");
    EXPECT_EQ(type.propCategories[0].name, alphaFirst ? "alpha" : "zulu");
    const SPropCategory& alpha = type.propCategories[alphaFirst ? 0 : 1];
    ASSERT_EQ(alpha.props.size(), 1u);
    EXPECT_EQ(alpha.props[0].billboardColorId, 7);
    EXPECT_TRUE(alpha.props[0].colours.empty());
    ASSERT_EQ(alpha.props[0].replacements.size(), 1u);
    EXPECT_EQ(alpha.props[0].replacements.at("same.dds").name, K("r1") < K("r2") ? "r2" : "r1")
        << "the replacement visited last stays";

    ASSERT_EQ(type.boneScaleGroups.size(), 2u);
    const bool namedFirst = K("g1") < K("g2");
    const SBoneScaleGroup& spine = type.boneScaleGroups[namedFirst ? 0 : 1];
    const SBoneScaleGroup& bare = type.boneScaleGroups[namedFirst ? 1 : 0];
    // The length passed to HashLittle leaves out the terminating zero: 5 for Spine and 6 for
    // Spine1. Group and bone keys are hashes of the name property, not the keys of the child nodes
    // g1 and b.
    EXPECT_EQ(spine.key, HashLittle("Spine", 5, 0));
    EXPECT_EQ(spine.bones.at(0).key, HashLittle("Spine1", 6, 0));
    EXPECT_EQ(bare.key, 0u);
    EXPECT_EQ(bare.bones.at(0).key, 0u);
    EXPECT_EQ(bare.bones.at(0).scaleMax, CVector3f(0, 0, 0));
    EXPECT_EQ(bare.uniformScaling, 0);
}

TEST(CharacterPDTypeTest, TheSampleDollReadsWhole)
{
    std::shared_ptr<CCharacterPDType> type = SampleType();
    EXPECT_EQ(type->baseModelName, NModelTool::kSkinnedModel);
    EXPECT_TRUE(type->useCustomVelocity);
    // The sample sets the radius of the first posture, while the second keeps its default. A
    // posture missing from the file must not reset the others or be read as zero.
    EXPECT_EQ(type->proxyShapeSettings.radius[0], 0.35f);
    EXPECT_EQ(type->proxyShapeSettings.radius[1], 0.3f) << "an absent posture keeps its default";
    EXPECT_EQ(type->propCategories.size(), 2u);
    EXPECT_EQ(type->boneScaleGroups.size(), 2u);
    EXPECT_EQ(type->baseMaterialLayers.size(), 2u);
    EXPECT_EQ(type->animationLayers.size(), 2u);
}

// ---------------------------------------------------------------- variants

TEST(CharacterPDVariantTest, TheGeneratorAndThePropDrawFollowTheSeed)
{
    CPaperDollRandom random(0);
    // From seed 0 the first step leaves the state at 2531011, and the value returned is its upper
    // part: 2531011 / 65536 is 38 when rounded down. Changing the generator would change the look
    // of every character made from a stored seed.
    EXPECT_EQ(random.Next(), 38);
    EXPECT_EQ(random.GetState(), 2531011);

    auto type = std::make_shared<CCharacterPDType>();
    SPropCategory five;
    for (int i = 0; i < 5; ++i)
        five.props.push_back(Prop("p" + std::to_string(i)));
    type->propCategories.push_back(five);
    // The category holds five props, so the first generator value, 38, picks index 38 mod 5 = 3.
    std::shared_ptr<CCharacterPDVariant> variant = BuildCharacterVariant(type, 0);
    ASSERT_TRUE(variant->built);
    ASSERT_EQ(variant->props.size(), 1u);
    EXPECT_EQ(variant->props[0].name, "p3") << "38 mod 5";

    // An empty prop takes two steps: the group's subrange value is the third.
    type->propCategories = {SPropCategory{"none", {Prop("")}}};
    SBoneScaleGroup group;
    // The subrange reaches from its default minimum to 1 and the bone's largest x translation is
    // 1, so the drawn unit value comes out unchanged as the translation. Equal scale limits keep
    // the scale fixed at 1.
    group.subrangeMax = 1.0f;
    SBoneScaleRange bone;
    bone.key = 5;
    bone.transMax = CVector3f(1, 0, 0);
    bone.scaleMin = bone.scaleMax = CVector3f(1, 1, 1);
    group.bones = {bone};
    type->boneScaleGroups = {group};
    for (int32_t seed : {0, 7, -3})
    {
        variant = BuildCharacterVariant(type, seed);
        // A second generator with the same seed is moved on by the two steps the empty prop uses,
        // so its next unit value must be the one the bone group received. The steps are spent even
        // though no prop is added; skipping them would shift each later choice.
        CPaperDollRandom expected(seed);
        expected.Next();
        expected.Next();
        EXPECT_TRUE(variant->props.empty());
        ASSERT_EQ(variant->boneTransforms.size(), 1u);
        EXPECT_EQ(variant->boneTransforms[0].translation.x, expected.NextUnit()) << seed;
    }
}

TEST(CharacterPDVariantTest, OneSeedGivesEqualVariants)
{
    std::shared_ptr<CCharacterPDType> type = SampleType();
    for (int32_t seed : {0, 1, 12345, -8})
    {
        std::shared_ptr<CCharacterPDVariant> a = BuildCharacterVariant(type, seed);
        std::shared_ptr<CCharacterPDVariant> b = BuildCharacterVariant(type, seed);
        EXPECT_EQ(a->props, b->props) << seed;
        EXPECT_EQ(a->baseLayers, b->baseLayers) << seed;
        EXPECT_EQ(a->boneTransforms, b->boneTransforms) << seed;
        EXPECT_EQ(a->ragdollGroupKey, MakeKeyFromString("Torso"));
        // The sample type lists two base layers, but a variant ends up with one entry, since the
        // map holds a single layer for each replaced texture.
        ASSERT_EQ(a->baseLayers.size(), 1u);
        const float blend = a->baseLayers.begin()->second.blendValueDiffuse1;
        EXPECT_TRUE(blend >= 0.2f && blend <= 0.6f) << blend;
    }
}

TEST(CharacterPDVariantTest, ColoursAndAlternativesAreChosenByTheUnitValue)
{
    std::map<std::string, SMaterialLayer> layers = {{"t", SMaterialLayer()}};
    const std::vector<CVector4f> colours = {CVector4f(0, 0, 0, 1), CVector4f(1, 0, 0, 1), CVector4f(0, 1, 0, 1),
                                            CVector4f(0, 0, 1, 1)};
    // The third argument picks the colour and the fourth is the blend value. A unit value of
    // exactly 1.0 must give the last of the four colours, index 3, and not run past the end at
    // index 4.
    ApplyColourAndBlend(layers, colours, 1.0f, 0.5f);
    EXPECT_EQ(layers["t"].tintColor, colours[3]);
    EXPECT_EQ(layers["t"].blendValueNormalMap1, 0.5f);
    ApplyColourAndBlend(layers, {}, 0.3f, 0.25f);
    // The layer still carried the blue of the call before, so an empty colour list must set the
    // tint back to white and not leave it as it was.
    EXPECT_EQ(layers["t"].tintColor, CVector4f(1, 1, 1, 1));

    // Three alternatives: a unit of 0.999 or more picks the third.
    std::vector<SReplacedMaterialLayer> entries;
    for (const char* name : {"a", "b", "c"})
    {
        SMaterialLayer layer;
        layer.name = name;
        entries.push_back({"t", layer});
    }
    const int32_t highSeed = 30091;
    // This guards the test itself: if the generator changed and the seed no longer gave a value
    // near 1, the check below would no longer cover the upper end.
    ASSERT_GT(CPaperDollRandom(highSeed).NextUnit(), 0.999f);
    std::map<std::string, SMaterialLayer> chosen;
    SelectBaseMaterialLayers(entries, chosen, highSeed, nullptr);
    EXPECT_EQ(chosen["t"].name, "c");
}

TEST(CharacterPDVariantTest, ARequestSteersLayersPropsAndTheUniformScale)
{
    std::vector<SReplacedMaterialLayer> entries;
    for (const char* name : {"a", "b", "c"})
    {
        SMaterialLayer layer;
        layer.name = name;
        entries.push_back({"t", layer});
    }
    SPaperDollVariant request;
    // The last number of each entry is the quilm id that negative seeds look up. Seed -3 asks for
    // id 2 and seed -9 for id 8, that is -1 - seed, so no random draw decides here.
    request.baseMaterials = {{"t", {{"a", 1, 0}, {"c", 1, 2}}}};
    std::map<std::string, SMaterialLayer> chosen;
    SelectBaseMaterialLayers(entries, chosen, -3, &request);
    EXPECT_EQ(chosen["t"].name, "c") << "seed -3 takes quilm id 2";
    // The map is emptied between calls so that a choice left from the previous call cannot pass
    // for the new one.
    chosen.clear();
    SelectBaseMaterialLayers(entries, chosen, -9, &request);
    EXPECT_EQ(chosen["t"].name, "a") << "no quilm id 8: the first entry";
    // A name no alternative carries falls back to the random choice.
    request.baseMaterials = {{"t", {{"missing", 1, 0}}}};
    std::map<std::string, SMaterialLayer> random;
    chosen.clear();
    SelectBaseMaterialLayers(entries, chosen, 5, &request);
    // The same seed without a request gives the plain random choice, which the fallback has to
    // match. The expected name is computed and not written down, so the test does not depend on
    // which alternative seed 5 picks.
    SelectBaseMaterialLayers(entries, random, 5, nullptr);
    EXPECT_EQ(chosen["t"].name, random["t"].name);

    // The number after each prop name acts as a weight. The total here is 0 + 5, so the first prop
    // has no share and each seed gives the second. With nothing but a zero weight left, the result
    // is an empty name.
    request.props = {{"hat", {{"first", 0}, {"second", 5}}}};
    for (int32_t seed : {0, 1, 2, 99, 4000})
        EXPECT_EQ(PickSpecifiedProp(request, "hat", seed), "second") << seed;
    request.props = {{"hat", {{"first", 0}}}};
    EXPECT_EQ(PickSpecifiedProp(request, "hat", 1), "");

    auto type = std::make_shared<CCharacterPDType>();
    SBoneScaleGroup group;
    // With uniform scaling on, the request's scale of 1.2 goes to all three axes, and the
    // transform carries key 0 in place of the bone's own 77.
    group.uniformScaling = 1;
    SBoneScaleRange bone;
    bone.key = 77;
    group.bones = {bone};
    type->boneScaleGroups = {group};
    request.uniformScale = 1.2f;
    std::shared_ptr<CCharacterPDVariant> variant = BuildSpecifiedCharacterVariant(type, request, 3);
    ASSERT_EQ(variant->boneTransforms.size(), 1u);
    EXPECT_EQ(variant->boneTransforms[0].key, 0u);
    EXPECT_EQ(variant->boneTransforms[0].scale, CVector3f(1.2f, 1.2f, 1.2f));
}

// ---------------------------------------------------------------- manager

TEST(PDManagerTest, TypesShareOneCacheByFileNameAndContainersByExactName)
{
    NTest::CDiagnostics diagnostics;
    CPDManager manager;
    // CreateResource is static and is given no manager, so it reaches this one through the global
    // instance. That is how it can return the same type as the two direct calls.
    CPDManager::SetInstance(&manager);
    // The manager is declared before the resources it hands out, so it is destroyed after them.
    const std::vector<uint8_t> bytes = NModelTool::SamplePaperDollBytes();
    {
        // The cache key is the file name in lower case with its folders removed. Backslash and
        // slash both count as separators, so this path and the next both become sample.cdoll. Two
        // different dolls with equal file names in different folders would therefore share one
        // entry.
        std::shared_ptr<CCharacterPDType> a =
            manager.CreateCharacterPDType("Characters\\Sample\\Sample.CDOLL", bytes.data(), uint32_t(bytes.size()));
        std::shared_ptr<CCharacterPDType> b =
            manager.CreateCharacterPDType("other/sample.cdoll", bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->name, "sample.cdoll");
        EXPECT_EQ(a->self.lock(), a);
        std::shared_ptr<IResource> resource =
            CCharacterPDType::CreateResource("x\\SAMPLE.cdoll", bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(resource, a);
        EXPECT_EQ(manager.GetTypeCacheSize(), 1u);
    }
    // The cache does not keep a type alive. Once the three pointers of the block above are gone
    // the entry goes too, so callers must hold the type for as long as they need it.
    EXPECT_EQ(manager.GetTypeCacheSize(), 0u) << "the last holder's release purges the entry";
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(manager.CreateCharacterPDType("bad.cdoll", garbage, sizeof(garbage)), nullptr);
    EXPECT_EQ(manager.GetTypeCacheSize(), 0u);

    std::shared_ptr<CVDollResource> v = manager.CreateVDollResource(1, bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(v->GetContainer().HasKey(K("character_paperdoll")));
    // No bytes are passed this time, so the same pointer can come back only because id 1 is found
    // in the cache while v still holds the resource.
    EXPECT_EQ(manager.CreateVDollResource(1, nullptr, 0), v);
    // Unlike types, these containers are cached by the exact name. The two names differ only in
    // case and give two objects, although their bytes are equal.
    std::shared_ptr<IResource> upper = CPALResource::CreateResource("A.pal", bytes.data(), uint32_t(bytes.size()));
    std::shared_ptr<IResource> lower = CPALResource::CreateResource("a.pal", bytes.data(), uint32_t(bytes.size()));
    EXPECT_NE(upper, lower);
    // A container cut short is said and handed out with what did read.
    diagnostics.Clear();
    // Only the first 9 bytes are passed. A damaged container still gives a usable pointer and a
    // message, while a damaged doll type gives null, so callers must treat the two kinds
    // differently.
    std::shared_ptr<IResource> cut = CDecalResource::CreateResource("cut.dec", bytes.data(), 9);
    EXPECT_NE(cut, nullptr);
    EXPECT_TRUE(diagnostics.Saw("read only in part")) << diagnostics.Text();
    CPDManager::SetInstance(nullptr);
}

TEST(PDManagerTest, UnreadableTypesGiveUnbuiltVariantsWithoutProps)
{
    NTest::CDiagnostics diagnostics;
    CPDManager manager;
    CPDManager::SetInstance(&manager);
    // Without a readable type the call still returns a variant. Callers have to look at built, not
    // at the pointer, to tell whether it worked.
    std::shared_ptr<CCharacterPDVariant> variant = manager.CreateCharacterVariant("", 4);
    EXPECT_FALSE(variant->built);
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(manager.CreateCharacterPDType("bad.cdoll", garbage, sizeof(garbage)), nullptr);
    // Names leaving the data folders are missing files.
    std::shared_ptr<CCharacterPDType> outside = manager.ReadPaperDoll("..\\..\\etc\\x.cdoll");
    ASSERT_NE(outside, nullptr);
    EXPECT_TRUE(outside->baseModelName.empty());
    EXPECT_EQ(manager.GetTypeCacheSize(), 0u);
    EXPECT_TRUE(diagnostics.Saw("Substituting with pink paper doll?"));
    // The list starts with one entry to show that CreatePropInstances empties it even when the
    // variant has nothing to add. Instances still listed there must be released by the caller
    // beforehand.
    std::vector<SGameModelInstance*> parts = {nullptr};
    manager.CreatePropInstances(*variant, parts);
    EXPECT_TRUE(parts.empty());
    CPDManager::SetInstance(nullptr);
}

// The sample doll over the skinned sample, with the device's textures.
class PaperDollInstanceTest : public ModelWorldFixture
{
protected:
    void SetUp() override
    {
        ModelWorldFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for here before going on. GoogleTest then skips the test body but still calls
        // TearDown.
        if (HasFatalFailure())
            return;
        CPDManager::SetInstance(&dolls);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the global pointer is cleared while the model
        // world still exists.
        CPDManager::SetInstance(nullptr);
        ModelWorldFixture::TearDown();
    }
    static uintptr_t Identity(const char* name)
    {
        // The number stands for the texture object and holds no reference to it, so it serves for
        // comparing only. The metadata lookups take its address, which is why the tests keep it in
        // named variables.
        return NModelSystem::TextureIdentity(NGraphicsEngine::CTextureManager::GetInstance()->GetTexture(name).get());
    }

    CPDManager dolls;
};

TEST_F(PaperDollInstanceTest, TheCoatRetexturesItselfAndHidesTheEyeButTheCapHidesNothing)
{
    std::shared_ptr<CCharacterPDVariant> variant = dolls.CreateCharacterVariant(NModelTool::kSamplePaperDollFile, 1);
    ASSERT_TRUE(variant->built) << DiagnosticText();
    SGameModelInstance* base = dolls.CreatePaperDollInstance(*variant);
    ASSERT_NE(base, nullptr);
    // The variant points at the very metadata object of the base instance. Props created later can
    // therefore change what the base draws, as the checks on the eye below show.
    ASSERT_EQ(variant->baseMetaData, base->instance->GetMetaData());
    EXPECT_EQ(variant->baseMetaData->GetRecordCount(), 1u) << "the skin's layer";
    // The model's own texture and the doll's name of it are one texture.
    const uintptr_t skin = Identity("Models\\Sample\\skin.dds");
    const uintptr_t eye = Identity("Models\\Sample\\eye.dds");
    NModelSystem::SPaperDollLayerRecord record;
    // The metadata answers two separate questions: FindRecord tells whether a layer covers a
    // texture, and ContainsValue whether a texture is hidden. The skin is covered and not hidden,
    // and the eye is not hidden until the coat is worn.
    EXPECT_TRUE(variant->baseMetaData->FindRecord(&skin, record));
    EXPECT_FALSE(variant->baseMetaData->ContainsValue(&eye));

    std::vector<SGameModelInstance*> props;
    // Creating props must leave the texture manager with as many search folders as before,
    // otherwise later lookups could go through folders left over from a prop.
    const size_t folders = NGraphicsEngine::CTextureManager::GetInstance()->GetFolders().size();
    dolls.CreatePropInstances(*variant, props);
    EXPECT_EQ(NGraphicsEngine::CTextureManager::GetInstance()->GetFolders().size(), folders);
    ASSERT_EQ(props.size(), 1u) << "the cap has no model";
    EXPECT_TRUE(variant->baseMetaData->ContainsValue(&eye));
    EXPECT_FALSE(variant->baseMetaData->ContainsValue(&skin)) << "the cap's hides are skipped with it";
    auto* coat = static_cast<NModelSystem::CMetaPaperDoll*>(props[0]->instance->GetMetaData());
    ASSERT_NE(coat, nullptr);
    const uintptr_t coatTexture = Identity("Models\\Sample\\coat.dds");
    ASSERT_TRUE(coat->FindRecord(&coatTexture, record));
    EXPECT_EQ(NModelSystem::TextureIdentity(record.diffuse1.get()), Identity("Models\\Sample\\coat_red.dds"));
    EXPECT_NE(record.diffuse1, NGraphicsEngine::CTextureManager::GetInstance()->GetMissingTexture());
    EXPECT_EQ(record.diffuse2, nullptr);
    EXPECT_EQ(record.blendValues[0], 0.0f) << "no second diffuse: no blend";
    for (SGameModelInstance* prop : props)
        manager->ReleaseInstance(prop);
    manager->ReleaseInstance(base);
}

// Drawn: the coat shows its replacement's red where its own blue would be,
// and the eye it hides leaves the skin behind it showing, as the skin is
// drawn elsewhere; before the coat is worn the eye is there.
TEST_F(PaperDollInstanceTest, TheWornCoatDrawsItsReplacementAndTheHiddenEyeDrawsNothing)
{
    std::shared_ptr<CCharacterPDVariant> variant = dolls.CreateCharacterVariant(NModelTool::kSamplePaperDollFile, 1);
    ASSERT_TRUE(variant->built) << DiagnosticText();
    SGameModelInstance* base = dolls.CreatePaperDollInstance(*variant);
    ASSERT_NE(base, nullptr);
    const CVector3f eye(0, 0, 2.5f);
    const CVector3f target(0, 0, 0);
    // Created in view, the instances fade in over the first updates; the
    // manager draws them every frame, with no world collection walked.
    for (int i = 0; i < 6; ++i)
        Frame(eye, target, [] {});
    // The three points lie at slightly different depths: the skin at 0, the eye at 0.05 and the
    // coat at 0.08, each nearer to the camera at z = 2.5, so the coat and the eye cover the skin.
    const CVector3f eyePoint(-0.6f, 0.0f, 0.05f);
    const CVector3f skinPoint(-0.9f, 0.3f, 0.0f);
    const CVector3f coatPoint(0.6f, 0.0f, 0.08f);
    const std::array<int, 3> skin = At(skinPoint);
    const std::array<int, 3> eyeBefore = At(eyePoint);
    EXPECT_LT(skin[1], 230) << "the skin, not the green clear";
    EXPECT_GT(skin[1], skin[0] + 60) << "the skin is green";
    EXPECT_LT(eyeBefore[1], skin[1] - 40) << "the dark eye is drawn over the skin: " << eyeBefore[0] << " "
                                          << eyeBefore[1] << " " << eyeBefore[2] << " / " << skin[0] << " "
                                          << skin[1] << " " << skin[2];
    const std::array<int, 3> coatBefore = At(coatPoint);
    // Two points on the right quad have the same colour before the coat is worn, so the red found
    // later at the first one must come from the coat.
    EXPECT_EQ(coatBefore, At(CVector3f(0.3f, 0.35f, 0.0f))) << "the right quad's skin before the coat";

    std::vector<SGameModelInstance*> props;
    dolls.CreatePropInstances(*variant, props);
    ASSERT_EQ(props.size(), 1u);
    // The coat is a new instance and fades in as the base did, so it needs its own frames before
    // its colour is read.
    for (int i = 0; i < 6; ++i)
        Frame(eye, target, [] {});
    const std::array<int, 3> coat = At(coatPoint);
    EXPECT_GT(coat[0], 150) << coat[0] << " " << coat[1] << " " << coat[2];
    EXPECT_LT(coat[1], 80);
    EXPECT_LT(coat[2], 80) << "not the coat's own blue";
    // An exact match is possible because the skin has one even colour. A threshold would miss an
    // eye that is still faintly drawn.
    EXPECT_EQ(At(eyePoint), skin) << "the hidden eye draws nothing over the skin";
    EXPECT_EQ(At(skinPoint), skin);

    for (SGameModelInstance* prop : props)
        manager->ReleaseInstance(prop);
    manager->ReleaseInstance(base);
}

// The deer doll: each draw wears one of its two coats over the body's own
// texture, and its bone-scale group reaches the trunk, neck and head. Two
// seeds that pick different coats draw the trunk in different colours.
TEST_F(PaperDollInstanceTest, TheDeerWearsTheCoatItsSeedPicks)
{
    std::map<std::string, int32_t> seedOfCoat;
    // Seeds far apart: the pick reads the generator's first value only, which
    // near seeds share.
    for (int32_t seed = 7919; seed < 40 * 7919 && seedOfCoat.size() < 2; seed += 7919)
    {
        std::shared_ptr<CCharacterPDVariant> variant = dolls.CreateCharacterVariant(NModelTool::kDeerPaperDollFile, seed);
        ASSERT_TRUE(variant->built) << DiagnosticText();
        ASSERT_EQ(variant->baseLayers.size(), 1u);
        const auto coat = variant->baseLayers.find(NModelTool::kDeerBaseCoatTexture);
        ASSERT_NE(coat, variant->baseLayers.end());
        // The first seed found for a coat is kept, since emplace does not overwrite an existing
        // entry.
        seedOfCoat.emplace(coat->second.name, seed);
        EXPECT_EQ(variant->boneTransforms.size(), 3u) << "Spine1, Neck and Head";
        EXPECT_TRUE(variant->props.empty());
    }
    ASSERT_EQ(seedOfCoat.size(), 2u) << "both coats are drawn";

    std::map<std::string, std::array<int, 3>> colour;
    for (const NModelTool::SDeerCoat& coat : NModelTool::kDeerCoats)
    {
        SCOPED_TRACE(coat.layer);
        std::shared_ptr<CCharacterPDVariant> variant =
            dolls.CreateCharacterVariant(NModelTool::kDeerPaperDollFile, seedOfCoat.at(coat.layer));
        SGameModelInstance* body = dolls.CreatePaperDollInstance(*variant);
        ASSERT_NE(body, nullptr);
        // From the deer's left, level with the trunk.
        for (int i = 0; i < 6; ++i)
            Frame(CVector3f(3.0f, 1.0f, 0.0f), CVector3f(0.0f, 1.0f, 0.0f), [] {});
        // The camera stands at x = 3 looking towards x = 0, so a point at x = 0.18 is on the side
        // of the trunk facing it.
        colour[coat.layer] = At(CVector3f(0.18f, 0.95f, -0.1f));
        manager->ReleaseInstance(body);
        // These frames run after the release and before the next body is made in the same place,
        // so the first deer is not left in the picture when the second colour is read.
        for (int i = 0; i < 3; ++i)
            Frame(CVector3f(3.0f, 1.0f, 0.0f), CVector3f(0.0f, 1.0f, 0.0f), [] {});
    }
    const std::array<int, 3>& male = colour.at("deer_coat_male");
    const std::array<int, 3>& female = colour.at("deer_coat_female");
    // Each channel has to be brighter by more than 30, so a small difference in shading between
    // two draws of one coat does not pass for two coats.
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(female[c], male[c] + 30) << "channel " << c << ": the fawn female coat over the dark male one";
    EXPECT_GT(male[0], male[2]) << "brown, not the green clear";
}

// The texture the population reports an animal by: the deer body's first
// material under the coat the variant wears, the model's own texture where
// no layer covers it, and nothing where there is no material to ask.
TEST_F(PaperDollInstanceTest, TheFirstMaterialNamesTheTextureTheVariantWears)
{
    for (const NModelTool::SDeerCoat& coat : NModelTool::kDeerCoats)
    {
        SCOPED_TRACE(coat.layer);
        SPaperDollVariant request;
        // The request names a single coat, so the seeds tried below must all give that coat's
        // texture, whatever they would pick by chance.
        request.baseMaterials = {{NModelTool::kDeerBaseCoatTexture, {{coat.layer, 1, 0}}}};
        for (int32_t seed : {1, 7919, 40000})
        {
            std::shared_ptr<CCharacterPDVariant> variant =
                dolls.CreateSpecifiedCharacterVariant(NModelTool::kDeerPaperDollFile, request, seed);
            ASSERT_TRUE(variant->built) << DiagnosticText();
            EXPECT_EQ(dolls.GetFirstMaterialTexture(*variant), coat.texture) << seed;
        }
    }
    // Filled in by hand with no type behind it, this variant has just the two fields set here.
    // With no layers, the answer is the model's own texture, given as a file name without its
    // folder.
    CCharacterPDVariant bare;
    bare.built = true;
    bare.baseModelName = NModelTool::kDeerBodyModel;
    EXPECT_EQ(dolls.GetFirstMaterialTexture(bare), "deer_base_coat.dds");
    // Layers are matched by the texture they replace. This one is keyed by a texture that is not
    // the first material's, so its other_coat.dds must not be reported.
    bare.baseLayers["Characters\\Deer\\other.dds"].textureDiffuse1 = "other_coat.dds";
    EXPECT_EQ(dolls.GetFirstMaterialTexture(bare), "deer_base_coat.dds") << "a layer over another texture";

    EXPECT_EQ(dolls.GetFirstMaterialTexture(*dolls.CreateCharacterVariant("", 4)), "") << "unbuilt";
    CCharacterPDVariant missing;
    missing.built = true;
    // A model that cannot be found gives an empty name even though built is true, so callers must
    // be ready for an empty result from a built variant.
    missing.baseModelName = "Characters\\Deer\\no_such_body.rbm";
    EXPECT_EQ(dolls.GetFirstMaterialTexture(missing), "");
    missing.baseModelName.clear();
    EXPECT_EQ(dolls.GetFirstMaterialTexture(missing), "") << "no base model";
}
