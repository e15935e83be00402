/*
 * Builds property trees in memory, reads them into effect descriptions and checks what survives
 * the reading. The matrix tests resolve interaction keys against a description: water or material
 * pairs stand in for the default pairs with the same first number, and the other defaults stay.
 * Resolve works on the caller's key list and can shorten it, so the keys are checked as well as
 * the result. The remaining tests feed in entries the reader cannot use, which must be left out
 * while their neighbours still load, and count the diagnostics this gives.
 */
#include "Game/Effects/EffectDescription.h"
#include "EffectTestSupport.h"
#include "Game/Effects/AreaDamageComponent.h"
#include "Game/Effects/CameraShakeComponent.h"
#include "Game/Effects/EffectInteraction.h"
#include "Game/Effects/InertComponents.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <vector>

using namespace NEffectTest;

namespace NEffectDescriptionTest
{
// Default 0:1 and 1:0, water 1:2, material 7 with the default 0:3.
CPropertyContainer ImpactMatrixRoot()
{
    CPropertyContainer root;
    CPropertyContainer& matrix = MatrixNode(root);
    AddPairs(matrix, "default_item", {"0:1", "1:0"});
    AddPairs(matrix, "water_item", {"1:2"});
    CPropertyContainer& material = matrix.CreateChild(Key("material_interactions")).CreateChild(Key("rock"));
    // Keys match a material by this uid, not by the node's name "rock".
    material.SetInt(Key("uid"), 7);
    AddPairs(material, "default_item", {"0:3"});
    return root;
}

// One row of the resolve table. The order of the keys matters, because a water key that finds
// pairs ends the search before the keys behind it.
struct SResolveCase
{
    const char* name;
    std::vector<SEffectInteractionKey> keys;
    CEffectInteractionMatrix::Pairs expected;
};
} // namespace NEffectDescriptionTest

using namespace NEffectDescriptionTest;

TEST(EffectInteractionMatrixTest, ResolvesDefaultsWaterAndMaterialsAsTheTableSays)
{
    const std::shared_ptr<CEffectDescription> description = ReadDescription(1, ImpactMatrixRoot());
    ASSERT_NE(description, nullptr);
    // With {1, 7} the material's 0:3 replaces the default 0:1, while 1:0 has no replacement and
    // stays. With {0, 1} in front, the water pair 1:2 replaces 1:0 and the search ends, so 0:1 is
    // kept although material 7 would have made it 0:3.
    const std::vector<SResolveCase> cases = {
        {"no keys", {}, {{0, 1}, {1, 0}}},
        {"material 7", {{1, 7}}, {{0, 3}, {1, 0}}},
        {"water wins and stops", {{0, 1}, {1, 7}}, {{0, 1}, {1, 2}}},
        {"a dry water key falls through", {{0, 0}, {1, 7}}, {{0, 3}, {1, 0}}},
        {"an unknown material keeps the defaults", {{1, 3}}, {{0, 1}, {1, 0}}},
    };
    for (const SResolveCase& entry : cases)
    {
        // Resolve may take keys out of the list it is given, so it gets a copy and the table row
        // stays as written.
        std::vector<SEffectInteractionKey> keys = entry.keys;
        CEffectInteractionMatrix::Pairs result;
        description->GetMatrix().Resolve(keys, result);
        EXPECT_EQ(result, entry.expected) << entry.name;
    }
}

TEST(EffectInteractionMatrixTest, WaterWithoutWaterPairsFallsThroughAndTheMaterialKeyIsTakenOut)
{
    CPropertyContainer root;
    CPropertyContainer& matrix = MatrixNode(root);
    AddPairs(matrix, "default_item", {"0:1"});
    CPropertyContainer& outer = matrix.CreateChild(Key("material_interactions")).CreateChild(Key("a"));
    outer.SetInt(Key("uid"), 7);
    // The nested matrix matches 7 again only if the key stayed in the list.
    CPropertyContainer& inner = outer.CreateChild(Key("material_interactions")).CreateChild(Key("b"));
    inner.SetInt(Key("uid"), 7);
    // Were the key 7 still in the list inside the outer material, this 0:9 would replace the outer
    // 0:5 and show up in the result.
    AddPairs(inner, "default_item", {"0:9"});
    AddPairs(outer, "default_item", {"0:5"});
    const std::shared_ptr<CEffectDescription> description = ReadDescription(1, root);
    ASSERT_NE(description, nullptr);

    std::vector<SEffectInteractionKey> keys = {{0, 1}, {1, 7}};
    CEffectInteractionMatrix::Pairs result;
    description->GetMatrix().Resolve(keys, result);
    EXPECT_EQ(result, (CEffectInteractionMatrix::Pairs{{0, 5}}));
    // Two keys went in; the material key was used up, and the water key, which found no water
    // pairs, is still there.
    EXPECT_EQ(keys.size(), 1u);
}

TEST(EffectInteractionMatrixTest, PairsReadLeadingIntegersAndIgnoreWhatIsNotAPair)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer root;
    CPropertyContainer& defaults = MatrixNode(root).CreateChild(Key("default_item"));
    // Reading stops at the first character that is no digit, so "2:4x" gives 2:4, and "x:3" has no
    // leading digits and gives 0:3. The last two entries give no pair, only one diagnostic each.
    defaults.SetString(Key("a"), "2:4x");
    defaults.SetString(Key("b"), "x:3");
    defaults.SetString(Key("c"), "no colon");
    defaults.SetInt(Key("d"), 5);
    const std::shared_ptr<CEffectDescription> description = ReadDescription(1, root);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetMatrix().GetDefaultPairs(), (CEffectInteractionMatrix::Pairs{{0, 3}, {2, 4}}));
    // A matrix without water pairs answers with null, not with an empty list.
    EXPECT_EQ(description->GetMatrix().GetWaterPairs(), nullptr);
    EXPECT_EQ(diagnostics.CountContaining("has no ':'"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("not a string"), 1u);
}

TEST(EffectDescriptionTest, ReadsSettingsComponentsAndSkipsBadEntries)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer root;
    // A root without any effect node gives no description at all, unlike the single bad entries
    // below, which cost only themselves.
    EXPECT_EQ(ReadDescription(1, root), nullptr);

    SetEffectSettings(root, 0.75f, true, 0.5f);
    // The uids are added out of order on purpose: a component's place in the list comes from its
    // uid, not from its position in the tree.
    AddVariation(AddComponent(root, 2, EFFECT_COMPONENT_AREA_DAMAGE), 4).SetFloat(Key("radius"), 3.0f);
    AddVariation(AddComponent(root, 0, EFFECT_COMPONENT_VISUAL_POST_EFFECT), 0);
    // Type 11 is one past the last valid type, and the uid 70000 on the next line is above the
    // limit of 65535.
    AddComponent(root, 3, 11);
    AddComponent(root, 70000, EFFECT_COMPONENT_CAMERA_SHAKE);
    // Without "variations" the component is dropped.
    CPropertyContainer& bare = EffectNode(root).GetChild(Key("effect_components")).CreateChild(Key("bare"));
    bare.SetInt(Key("uid"), 1);
    bare.SetInt(Key("type"), EFFECT_COMPONENT_CAMERA_SHAKE);
    // A variation without an integer uid is skipped.
    CPropertyContainer& variations = AddComponent(root, 5, EFFECT_COMPONENT_CAMERA_SHAKE);
    variations.CreateChild(Key("nameless")).SetFloat(Key("uid"), 1.0f);

    const std::shared_ptr<CEffectDescription> description = ReadDescription(9, root);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetUid(), 9);
    EXPECT_FLOAT_EQ(description->GetHold(), 0.75f);
    EXPECT_FLOAT_EQ(description->GetMaxDeltaInput(), 0.5f);
    EXPECT_TRUE(description->IsLooping());
    EXPECT_EQ(description->GetMaxInstances(), 255);
    // The list reaches up to the highest accepted uid, 5, hence six places. The refused components
    // 1 and 3 leave null entries, as does the unused 4.
    ASSERT_EQ(description->GetComponents().size(), 6u);
    EXPECT_NE(dynamic_cast<CECD_VisualPostEffect*>(description->GetComponent(0)), nullptr);
    EXPECT_EQ(description->GetComponent(1), nullptr);
    auto* damage = dynamic_cast<CECD_AreaDamage*>(description->GetComponent(2));
    ASSERT_NE(damage, nullptr);
    ASSERT_EQ(damage->GetVariations().count(4), 1u);
    EXPECT_FLOAT_EQ(damage->GetVariations().at(4).radius, 3.0f);
    EXPECT_EQ(description->GetComponent(3), nullptr);
    auto* shake = dynamic_cast<CECD_CameraShake*>(description->GetComponent(5));
    ASSERT_NE(shake, nullptr);
    // Losing its only variation does not drop the component; it stays with an empty set.
    EXPECT_TRUE(shake->GetVariations().empty());
    // A uid beyond the end of the list gives null.
    EXPECT_EQ(description->GetComponent(70000), nullptr);
    EXPECT_EQ(diagnostics.CountContaining("no type in 0..10"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("without a uid in 0..65535"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("no variations"), 1u);
}
