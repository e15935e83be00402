/*
 * Checks how antler bones get their meaning from their names and how a settings file is turned
 * into a CAntlerSkeletonSet. The first test feeds names straight to ParseName. The others start
 * from a valid six-bone bind pose in the fixture, add ranges or a disabled pose or break one
 * entry, and then call Read with the matching skeleton. A refused read must leave the set without
 * bones and name the file in the diagnostics.
 */
#include "Game/AnimalPopulation/AntlerSkeletonSet.h"

#include "AntlerTestSupport.h"

#include "TestSupport/Diagnostics.h"

#include <gmock/gmock.h>


// The first letter after the underscore picks the class, the second can set a flag, and the third
// character is the number. For Antler_PS1 that is a point, optional, number 1. W and L need a
// second letter to pick a class, as in WL or LT.
TEST(AntlerBoneNameTest, TheCodeAfterTheUnderscoreGivesClassPointAndFlags)
{
    struct SCase
    {
        const char* name;
        int32_t index;
        int32_t boneClass;
        int32_t point;
        bool main;
        bool optional;
    };
    // Rows that show a rule of their own: AM0 is main but AM2 is not, so the main flag also needs
    // number 0. QS5 has an unknown class letter yet keeps its number and optional flag. PS7 on
    // bone 0 gets number 0 whatever its digit says. PS2 has no underscore and is read from its
    // start, and a code that ends early gives number 0.
    const SCase cases[] = {
        {"Antler_PS0", 3, SAntlerBone::E_POINT, 0, false, true},
        {"Antler_PS1", 3, SAntlerBone::E_POINT, 1, false, true},
        {"Antler_PM0", 3, SAntlerBone::E_POINT, 0, true, false},
        {"Antler_P10", 3, SAntlerBone::E_POINT, 0, false, false},
        {"Antler_AM0", 3, SAntlerBone::E_BASE, 0, true, false},
        {"Antler_AM2", 3, SAntlerBone::E_BASE, 2, false, false},
        {"Antler_RX1", 3, SAntlerBone::E_RANDOM_JOINT, 1, false, false},
        {"Antler_WL0", 3, SAntlerBone::E_WIDTH_FIRST, 0, false, false},
        {"Antler_WR0", 3, SAntlerBone::E_WIDTH_SECOND, 0, false, false},
        {"Antler_LT0", 3, SAntlerBone::E_LENGTH_TOP, 0, false, false},
        {"Antler_LB0", 3, SAntlerBone::E_LENGTH_BOTTOM, 0, false, false},
        // A lone W or L is no two-letter code: a plain joint.
        {"Antler_WX0", 3, SAntlerBone::E_JOINT, 0, false, false},
        {"Antler_QS5", 3, SAntlerBone::E_JOINT, 5, false, true},
        {"Antler_PS7", 0, SAntlerBone::E_POINT, 0, false, true},
        {"PS2", 3, SAntlerBone::E_POINT, 2, false, true},
        {"Antler_P", 3, SAntlerBone::E_POINT, 0, false, false},
    };
    for (const SCase& c : cases)
    {
        SAntlerBone bone;
        bone.name = c.name;
        bone.boneIndex = c.index;
        bone.ParseName();
        EXPECT_EQ(bone.boneClass, c.boneClass) << c.name;
        EXPECT_EQ(bone.pointNumber, c.point) << c.name;
        EXPECT_EQ(bone.main, c.main) << c.name;
        EXPECT_EQ(bone.optional, c.optional) << c.name;
    }
}

class AntlerSkeletonSetTest : public testing::Test
{
protected:
    // Bones 1, 2, 4 and 5 hang from the root and bone 3 from bone 2, so there is one optional base
    // with a child beside a base point, a main point and a width bone.
    AntlerSkeletonSetTest()
        : skeleton(NAntlerTest::Chain({"A_J00", "A_P10", "A_PS0", "A_PS1", "A_PM0", "A_WL0"},
                                      {-1, 0, 0, 2, 0, 0}))
    {
        NAntlerTest::AddBindPose(root, *skeleton);
    }
    NTest::CDiagnostics diagnostics;
    std::shared_ptr<const NPlatform::SAnimSkeleton> skeleton;
    CPropertyContainer root;
    CAntlerSkeletonSet set;
};

// Adds a rotation range for bone 1 and a translation range for bone 2, then checks the bone lists,
// the ranges and the matrices.
TEST_F(AntlerSkeletonSetTest, ReadsTheBonesTheirListsAndTheirRangesInRadians)
{
    CPropertyContainer& rotationMax = root.CreateChild(NAntlerTest::Key("rotation_max"));
    // The child key is just the entry's place in the list; bone_index says which bone it applies
    // to.
    CPropertyContainer& entry = rotationMax.CreateChild(1);
    entry.SetInt(NAntlerTest::Key("bone_index"), 1);
    // Files hold degrees. Read turns 90 into pi/2, about 1.5708, and -45 into -pi/4, about
    // -0.7854.
    entry.SetVec3(NAntlerTest::Key("rotation"), CVector3f(90.0f, 0.0f, -45.0f));
    CPropertyContainer& translationMin = root.CreateChild(NAntlerTest::Key("translation_min")).CreateChild(1);
    translationMin.SetInt(NAntlerTest::Key("bone_index"), 2);
    translationMin.SetVec3(NAntlerTest::Key("translation"), CVector3f(0.0f, 1.0f, 0.0f));

    ASSERT_TRUE(set.Read(root, skeleton, "plain.bin"));
    ASSERT_EQ(set.GetBoneCount(), 6u);
    EXPECT_THAT(set.GetOptionalPoints(), testing::ElementsAre(2)) << "P S 1 is optional but no base";
    EXPECT_THAT(set.GetMainPoints(), testing::ElementsAre(4));
    EXPECT_EQ(set.GetBasePointCount(), 1) << "P 1 0 counts; the main point does not";
    // One base point plus one optional base. Neither the main point nor the optional child adds to
    // it.
    EXPECT_EQ(set.GetMaximumPointCount(), 2);
    EXPECT_THAT(set.GetBone(2).children, testing::ElementsAre(3));
    EXPECT_EQ(set.GetBone(3).parent, 2);
    EXPECT_FLOAT_EQ(set.GetBone(1).maxRotation.x, 1.5707963f);
    EXPECT_FLOAT_EQ(set.GetBone(1).maxRotation.z, -0.78539819f);
    EXPECT_FLOAT_EQ(set.GetBone(2).minTranslation.y, 1.0f);
    // Unranged ends stay at the bind value; without "disabled" so does the current pose.
    EXPECT_FLOAT_EQ(set.GetBone(2).maxTranslation.x, -0.1f);
    EXPECT_FLOAT_EQ(set.GetBone(1).minRotation.x, 0.0f);
    EXPECT_FLOAT_EQ(set.GetBone(2).translation.x, set.GetBone(2).bindTranslation.x);
    // The bind matrices are the model-space reference pose.
    EXPECT_FLOAT_EQ(set.GetBone(3).bindMatrix.m[3][0], -0.2f);
    EXPECT_FLOAT_EQ(set.GetBone(3).inverseBindMatrix.m[3][0], 0.2f);
}

// Gives bone 2 a folded pose. Its current translation and rotation must take the new values, with
// 180 degrees becoming pi, while the bind translation keeps its -0.1.
TEST_F(AntlerSkeletonSetTest, TheDisabledPoseReplacesTheCurrentValues)
{
    CPropertyContainer& entry = root.CreateChild(NAntlerTest::Key("disabled")).CreateChild(1);
    entry.SetInt(NAntlerTest::Key("bone_index"), 2);
    entry.SetVec3(NAntlerTest::Key("translation"), CVector3f(0.0f, 0.0f, 0.0f));
    entry.SetVec3(NAntlerTest::Key("rotation"), CVector3f(0.0f, 180.0f, 0.0f));
    ASSERT_TRUE(set.Read(root, skeleton, "folded.bin"));
    EXPECT_FLOAT_EQ(set.GetBone(2).translation.x, 0.0f);
    EXPECT_FLOAT_EQ(set.GetBone(2).rotation.y, 3.1415927f);
    EXPECT_FLOAT_EQ(set.GetBone(2).bindTranslation.x, -0.1f);
}

// Changes one value of a valid bind pose in each case, so a refusal can come from that value
// alone.
TEST_F(AntlerSkeletonSetTest, BonesThatDoNotFitTheSkeletonRefuseTheFile)
{
    struct SCase
    {
        const char* what;
        int32_t child;
        const char* key;
        int32_t value;
    };
    // Entry keys start at 1, so child 3 describes bone 2 and child 1 describes the root. With six
    // bones, index 6 is the first one outside. In the last case the root gets bone 3 as parent,
    // which closes the loop 0, 3, 2, 0.
    const SCase cases[] = {
        {"an index outside", 3, "bone_index", 6},
        {"an index named twice", 3, "bone_index", 1},
        {"a parent outside", 3, "parent_index", 9},
        {"its own parent", 3, "parent_index", 2},
        {"a parent loop", 1, "parent_index", 3},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer broken;
        broken.Assign(root);
        broken.GetChild(NAntlerTest::Key("bind_pose")).GetChild(uint32_t(c.child)).SetInt(NAntlerTest::Key(c.key), c.value);
        // Clearing first makes sure that the message checked below comes from this case.
        diagnostics.Clear();
        EXPECT_FALSE(set.Read(broken, skeleton, "broken.bin")) << c.what;
        EXPECT_EQ(set.GetBoneCount(), 0u) << c.what;
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("broken.bin")) << c.what;
    }
    // The file describes six bones and this skeleton has two.
    EXPECT_FALSE(set.Read(root, NAntlerTest::Chain({"A_J00", "A_P10"}), "short.bin")) << "another skeleton";
    EXPECT_FALSE(set.Read(root, nullptr, "none.bin"));
    // The settings and the skeleton agree here, so the bone count of 257 is the reason for the
    // refusal.
    std::vector<std::string> many(257, "A_J00");
    const auto big = NAntlerTest::Chain(many);
    CPropertyContainer large;
    NAntlerTest::AddBindPose(large, *big);
    EXPECT_FALSE(set.Read(large, big, "large.bin")) << "over the scratch arrays";
}
