/*
 * Checks how a property container turns into weapon parameters: defaults, type checks, unit
 * conversions, lists and reported gaps. Simple rules sit in a table whose rows fill a container,
 * read it and check the result, while rules that need more setup have tests of their own. Both go
 * through ReadParameters, so each case starts from freshly constructed parameters and shares no
 * state with the next.
 */
#include "Game/Equipment/Item/WeaponParameters.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>

namespace
{
uint32_t P(const char* name) { return CPropertyContainer::MakeKey(name); }

// The flag goes to the constructor as well as to the reader, so the defaults and the values read
// over them agree on it.
SWeaponParameters ReadParameters(const CPropertyContainer& node, bool aimTypeFlag = true)
{
    SWeaponParameters parameters(aimTypeFlag);
    ReadWeaponParameters(node, aimTypeFlag, parameters);
    return parameters;
}

// Adds one numbered record under "look_mode_overrides", which the caller has to create in the node
// beforehand. A null name leaves the "override" key out altogether, which is how a test gets an
// incomplete record.
CPropertyContainer& AddOverride(CPropertyContainer& node, uint32_t entry, const char* name,
                                std::initializer_list<const char*> modes)
{
    CPropertyContainer& record = node.GetChild(P("look_mode_overrides")).CreateChild(entry);
    if (name)
        record.SetString(P("override"), name);
    CPropertyContainer& list = record.CreateChild(P("look_modes"));
    // The modes are stored under the plain integers 0, 1, 2 and so on, not under hashed names.
    uint32_t index = 0;
    for (const char* mode : modes)
        list.SetString(index++, mode);
    return record;
}
} // namespace

namespace NWeaponParametersTest
{
// One table row. fill writes the settings, aimTypeFlag is handed to the reader, and check looks at
// the outcome; name becomes part of the test's name.
struct SParameterCase
{
    const char* name;
    std::function<void(CPropertyContainer&)> fill;
    bool aimTypeFlag;
    std::function<void(const SWeaponParameters&)> check;
};

class WeaponParametersCases : public ::testing::TestWithParam<SParameterCase>
{
};

TEST_P(WeaponParametersCases, ReadAsTheFileSays)
{
    CPropertyContainer node;
    GetParam().fill(node);
    GetParam().check(ReadParameters(node, GetParam().aimTypeFlag));
}

const SParameterCase kParameterCases[] = {
    {"propmodel ignored unless a bow",
     [](CPropertyContainer& node) {
         // The same "propmodel" is given to type 2 here and to type 4 in the next row, so the
         // weapon type alone decides whether it is kept.
         node.SetInt(P("weapontype"), 2);
         node.SetString(P("propmodel"), "arrow.rbm");
     },
     true, [](const SWeaponParameters& p) { EXPECT_TRUE(p.propModel.empty()); }},
    {"propmodel read for a bow",
     [](CPropertyContainer& node) {
         node.SetInt(P("weapontype"), 4);
         node.SetString(P("propmodel"), "arrow.rbm");
     },
     true, [](const SWeaponParameters& p) { EXPECT_EQ(p.propModel, "arrow.rbm"); }},
    {"aim type ignored with the flag clear", [](CPropertyContainer& node) { node.SetInt(P("aim_type"), 3); },
     false, [](const SWeaponParameters& p) { EXPECT_EQ(p.aimType, 1); }},
    {"aim type read with the flag set", [](CPropertyContainer& node) { node.SetInt(P("aim_type"), 2); }, true,
     [](const SWeaponParameters& p) { EXPECT_EQ(p.aimType, 2); }},
    {"tracer stages become the life left",
     [](CPropertyContainer& node) {
         // A stage is given as a fraction of the life and stored as the time left at that point:
         // (1 - 0.25) * 2.0 = 1.5. A stage at the very end of the life would leave 0.
         node.SetFloat(P("tracer_time_to_live"), 2.0f);
         node.SetFloat(P("tracer_scale_start"), 0.25f);
     },
     true,
     [](const SWeaponParameters& p) {
         EXPECT_FLOAT_EQ(p.tracerScaleStart, 1.5f);
         EXPECT_FLOAT_EQ(p.tracerDistortFade, 0.5f) << "defaults convert too";
         EXPECT_FLOAT_EQ(p.tracerScaleFinish, 0.0f);
     }},
    {"bone lists stop at the first gap",
     [](CPropertyContainer& node) {
         CPropertyContainer& bones = node.CreateChild(P("ammo_attachment"));
         // Bone 2 is missing, so reading ends after bones 0 and 1, and "attach_bone3" is not
         // picked up although it is present.
         for (const char* key : {"attach_bone0", "attach_bone1", "attach_bone3"})
             bones.SetString(P(key), key);
         bones.SetString(P("used_attach_bone0"), "case0");
     },
     true,
     [](const SWeaponParameters& p) {
         ASSERT_EQ(p.cartridgeBones.size(), 2u);
         EXPECT_EQ(p.cartridgeBones[1], "attach_bone1");
         EXPECT_EQ(p.caseBones.size(), 1u);
     }},
    {"bone lists hold at most sixteen",
     [](CPropertyContainer& node) {
         CPropertyContainer& bones = node.CreateChild(P("ammo_attachment"));
         // Twenty bones without a gap are offered, so it is the limit of sixteen that ends the
         // list.
         for (int index = 0; index < 20; ++index)
             bones.SetString(P(("attach_bone" + std::to_string(index)).c_str()), "b");
     },
     true, [](const SWeaponParameters& p) { EXPECT_EQ(p.cartridgeBones.size(), 16u); }},
    {"booleans: any non-zero integer, twohanded false as a float",
     [](CPropertyContainer& node) {
         // Each key tries another mix of type and value. The integer 7 counts as true, while
         // "twohanded" stays false when given the float 1.0, and a float 0.0 does not clear a flag
         // whose default is true. An integer 0 does clear one.
         node.SetInt(P("requires_cocking"), 7);
         node.SetFloat(P("twohanded"), 1.0f);
         node.SetFloat(P("hide_ammo_after_reload"), 0.0f);
         node.SetInt(P("ammo_visible_from_start"), 0);
     },
     true,
     [](const SWeaponParameters& p) {
         EXPECT_TRUE(p.requiresCocking);
         EXPECT_FALSE(p.twoHanded);
         EXPECT_TRUE(p.hideAmmoAfterReload) << "mistyped keeps true";
         EXPECT_FALSE(p.ammoVisibleFromStart);
     }},
    {"mistyped keys keep their defaults",
     [](CPropertyContainer& node) {
         // Both values have the wrong type for their key: text for a float and a float for an
         // integer. Neither is converted, so the 2.0 does not become fire mode 2.
         node.SetString(P("weight"), "heavy");
         node.SetFloat(P("firemode"), 2.0f);
     },
     true,
     [](const SWeaponParameters& p) {
         EXPECT_FLOAT_EQ(p.weight, 3.0f);
         EXPECT_EQ(p.fireMode, 0);
     }},
};

// GoogleTest accepts only letters, digits and underscores in a parameterised name, so "aim type
// read with the flag set" becomes "aim_type_read_with_the_flag_set". Names must still differ after
// this replacement, or registration fails.
std::string ParameterCaseName(const ::testing::TestParamInfo<SParameterCase>& testCase)
{
    std::string name = testCase.param.name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, WeaponParametersCases, ::testing::ValuesIn(kParameterCases),
                         ParameterCaseName);

TEST(WeaponParametersTest, LookModeOverridesNeedAnOverrideAndLaterEntriesWin)
{
    CPropertyContainer node;
    node.CreateChild(P("look_mode_overrides"));
    // Entry 0 maps both "free" and "aim" to "aim_scoped". Entry 1 has no override, so "walk" gets
    // no mapping, and entry 2 then replaces the mapping of "aim". That leaves two keys in the map.
    AddOverride(node, 0, "aim_scoped", {"free", "aim"});
    AddOverride(node, 1, nullptr, {"walk"});
    AddOverride(node, 2, "aim_iron", {"aim"});
    const SWeaponParameters p = ReadParameters(node);
    EXPECT_EQ(p.lookModeOverrides.size(), 2u);
    EXPECT_EQ(p.lookModeOverrides.at(MakeKeyFromString("free")), MakeKeyFromString("aim_scoped"));
    EXPECT_EQ(p.lookModeOverrides.at(MakeKeyFromString("aim")), MakeKeyFromString("aim_iron"));
    EXPECT_EQ(p.lookModeOverrides.count(MakeKeyFromString("walk")), 0u);
}

TEST(WeaponParametersTest, LeftHandTargetTurnsByHalfTurnsAndMoves)
{
    CPropertyContainer node;
    node.SetFloat(P("lefthandikrot_y"), 0.5f);
    node.SetFloat(P("lefthandikpos_x"), 0.1f);
    node.SetFloat(P("lefthandikpos_z"), -0.3f);
    const SWeaponParameters p = ReadParameters(node);
    CMatrix4f expected;
    // The setting counts in units of pi, so 0.5 means pi / 2. The expected matrix is built the
    // same way, and comparing a turned x axis checks the direction of the turn as well as its
    // size.
    expected.SetRotationEuler(std::acos(-1.0f) * 0.5f, 0.0f, 0.0f);
    const CVector3f turned = CVector3f::TransformNormal({1.0f, 0.0f, 0.0f}, p.leftHandTarget);
    const CVector3f wanted = CVector3f::TransformNormal({1.0f, 0.0f, 0.0f}, expected);
    EXPECT_NEAR(turned.x, wanted.x, 1e-5f);
    EXPECT_NEAR(turned.z, wanted.z, 1e-5f);
    EXPECT_NEAR(std::fabs(turned.z), 1.0f, 1e-5f) << "half a turn is a quarter circle";
    EXPECT_FLOAT_EQ(p.leftHandTarget.GetTranslation().x, 0.1f);
    EXPECT_FLOAT_EQ(p.leftHandTarget.GetTranslation().z, -0.3f);
}

TEST(WeaponParametersTest, ValuesWithoutDefaultsAreNamedAndTakeTheirFallbacks)
{
    // The collector has to exist before the parameters are read, since the messages are produced
    // during the read.
    NTest::CDiagnostics diagnostics;
    CPropertyContainer node;
    node.SetString(P("name"), "rifle");
    node.SetFloat(P("fire_rate"), 0.5f);
    const SWeaponParameters p = ReadParameters(node);
    EXPECT_EQ(p.magazineSize, 1);
    EXPECT_FLOAT_EQ(p.stability, 0.0f);
    EXPECT_FLOAT_EQ(p.fireRate, 0.5f);
    const std::string text = diagnostics.Text();
    EXPECT_NE(text.find("\"rifle\" has no \"magazinesize\", taking 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"ammo_max_damage_player\""), std::string::npos);
    EXPECT_NE(text.find("\"stability\""), std::string::npos);
    // "fire_rate" was supplied, so it must not be listed among the missing values.
    EXPECT_EQ(text.find("\"fire_rate\""), std::string::npos);
}

TEST(WeaponParametersTest, ModifierTextIsInterned)
{
    CPropertyContainer node;
    node.SetString(P("weapon_anim_modifier"), "MOD_RIFLE01");
    const SWeaponParameters p = ReadParameters(node);
    EXPECT_EQ(p.animModifier.GetText(), "MOD_RIFLE01");
    // The modifier is kept both as text and as an id, and the id has to equal the one the
    // animation system gives for the same text.
    EXPECT_EQ(p.animModifierId, uint32_t(NAnimationSystem::ModifierIdString("MOD_RIFLE01").GetId()));
    EXPECT_EQ(SWeaponParameters(true).animModifierId,
              uint32_t(NAnimationSystem::ModifierIdString("").GetId()));
}
} // namespace NWeaponParametersTest
