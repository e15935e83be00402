/*
 * Exercises CAnimalFeatureSets from random draws up to cached model instances. The first fixture
 * uses hand-made skeletons and settings to check point draws, trophy measures, mesh limits and
 * variant loading one at a time. The second loads the sample deer and builds whole pairs of
 * antlers from a seed, and the third goes through GetAntlers with a real population animal to
 * follow instances into the cache and out again. Settings have to be loaded before a pair is
 * built, and the random state is seeded before draws whose outcome must repeat.
 */
#include "AntlerTestSupport.h"
#include "AntlerTool.h"
#include "Game/AnimalPopulation/AnimalFeatureSets.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AntlerSkeletonSet.h"
#include "Game/AnimalPopulation/NormalUnit.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "SampleAntlers.h"
#include "platform/Animation/Pose.h"

#include "TestSupport/Diagnostics.h"

#include <gmock/gmock.h>

#include <set>

namespace
{
// Collects the distinct results of repeated draws. The set sorts them, so a test can list the
// whole reachable range in ascending order with ElementsAre. Three hundred draws make it very
// unlikely that a result which should turn up is missed: one with a chance of 1 in 20 is absent
// about twice in ten million runs.
std::set<int32_t> AntlerDraws(const std::function<int32_t()>& draw, int times = 300)
{
    std::set<int32_t> seen;
    for (int i = 0; i < times; ++i)
        seen.insert(draw());
    return seen;
}

// Gives a set whose bones match the skeleton exactly, because the settings are written from that
// same skeleton. A failed read is reported with EXPECT, since ASSERT cannot be used in a function
// that returns a value.
std::shared_ptr<CAntlerSkeletonSet> ReadAntlerSet(const std::shared_ptr<const NPlatform::SAnimSkeleton>& skeleton)
{
    CPropertyContainer root;
    NAntlerTest::AddBindPose(root, *skeleton);
    auto set = std::make_shared<CAntlerSkeletonSet>();
    EXPECT_TRUE(set->Read(root, skeleton, "set.bin"));
    return set;
}
} // namespace

class AntlerDrawTest : public testing::Test
{
protected:
    // A fixed seed makes the sampled ranges and counts below the same on each run.
    void SetUp() override { sets.Reseed(17); }
    NAntlerTest::CFakeAntlerResources resources;
    // Takes a pointer to resources, so resources is declared first and is destroyed after it.
    CAnimalFeatureSets sets{&resources};
};

// Two overlapping variants, 4 to 8 and 6 to 12 points, are drawn from together. Weight 0 gives
// just the lowest minimum, 4, while weight 1 stays near the highest maximum, at 10 to 12.
TEST_F(AntlerDrawTest, PointCountsFollowTheWeightWithinTheVariants)
{
    std::vector<SAntlerVariant> variants(2);
    variants[0].minimumPoints = 4;
    variants[0].maximumPoints = 8;
    variants[1].minimumPoints = 6;
    variants[1].maximumPoints = 12;
    EXPECT_THAT(AntlerDraws([&] { return sets.DrawPointCount(variants, 0.0f); }), testing::ElementsAre(4));
    EXPECT_THAT(AntlerDraws([&] { return sets.DrawPointCount(variants, 1.0f); }), testing::ElementsAre(10, 11, 12));
    // The middle weight reaches from 4 up to 8, which is also the midpoint between the lowest
    // minimum 4 and the highest maximum 12.
    EXPECT_THAT(AntlerDraws([&] { return sets.DrawPointCount(variants, 0.5f); }), testing::ElementsAre(4, 5, 6, 7, 8));
    // No variants means no points, not a failure.
    EXPECT_EQ(sets.DrawPointCount({}, 0.5f), 0);
}

// The first argument is the point count and the second a further limit. A quarter of 3 points is
// 0.75, yet one abnormal point can still occur, so the quarter is not simply cut down to zero.
TEST_F(AntlerDrawTest, AbnormalPointsAreNoneHalfTheTimeAndAtMostAQuarterOfThePoints)
{
    EXPECT_THAT(AntlerDraws([&] { return sets.DrawAbnormalPointCount(3, 5); }), testing::ElementsAre(0, 1));
    // A quarter of 12 would allow 3, but the limit of 2 is lower and wins.
    EXPECT_THAT(AntlerDraws([&] { return sets.DrawAbnormalPointCount(12, 2); }), testing::ElementsAre(0, 1, 2));
    EXPECT_THAT(AntlerDraws([&] { return sets.DrawAbnormalPointCount(12, 0); }), testing::ElementsAre(0));
    // With a quarter of 16 being 4 and a limit of 10, nothing forces a zero here, so the zeros
    // show the even chance itself. In 1000 draws the standard deviation is about 16, which makes
    // the tolerance of 80 roughly five deviations wide.
    int none = 0;
    for (int i = 0; i < 1000; ++i)
        none += sets.DrawAbnormalPointCount(16, 10) == 0;
    EXPECT_NEAR(none, 500, 80);
}

// Asks for rising point counts on one small skeleton and reads back which bones are switched on.
// The enabled list has one entry for each bone, in bone order.
TEST_F(AntlerDrawTest, OptionalPointsAreChosenWithTheirSubtrees)
{
    // Root, one base point, two optional bases, the second with a child.
    const auto set = ReadAntlerSet(NAntlerTest::Chain({"A_J00", "A_P10", "A_PS0", "A_PS0", "A_PS1"}, {-1, 0, 0, 0, 3}));
    SAntlerSideParams side;
    // One point is used up by the base point, so both optional bases stay off, and so does the
    // child of the second.
    sets.DrawBoneParams(*set, 1, side);
    EXPECT_EQ(side.points, 1);
    EXPECT_THAT(side.enabled, testing::ElementsAre(1, 1, 0, 0, 0));
    // Three points are the base point plus both optional bases. Bone 4 is switched on along with
    // its parent, bone 3, and does not add to the count: five bones are enabled but points is 3.
    sets.DrawBoneParams(*set, 3, side);
    EXPECT_EQ(side.points, 3);
    EXPECT_THAT(side.enabled, testing::ElementsAre(1, 1, 1, 1, 1));
    for (float r : side.random)
        EXPECT_TRUE(r >= 0.0f && r <= 1.0f);
    sets.DrawBoneParams(*set, 9, side);
    EXPECT_EQ(side.points, 3) << "no more than the optional points there are";
}

// Measures one skeleton with sixteen base points and one with none, so both ends of the
// circumference range are hit exactly.
TEST_F(AntlerDrawTest, CircumferenceRunsFromTheMinimumAtNoPointsToTheMaximumAtSixteen)
{
    std::vector<std::string> names(17, "A_P10");
    names[0] = "A_J00";
    // Bones 1 to 16 hang directly from the root, which has no parent.
    std::vector<int16_t> parents(17, 0);
    parents[0] = -1;
    for (const auto& [bones, expected] : {std::pair{names, 0.3f}, std::pair{std::vector<std::string>{"A_J00"}, 0.1f}})
    {
        // The parent list has 17 entries and belongs to the large skeleton. For the single bone an
        // empty list is passed, and Chain then makes that bone the root.
        const auto skeleton = NAntlerTest::Chain(bones, bones.size() > 1 ? parents : std::vector<int16_t>{});
        const auto set = ReadAntlerSet(skeleton);
        // Set after reading, so the expected 0.1 and 0.3 do not depend on what the settings hold.
        set->beamCircumferenceMin = 0.1f;
        set->beamCircumferenceMax = 0.3f;
        NPlatform::CAnimPose pose1(skeleton), pose2(skeleton);
        SAntlerSideParams side;
        // Asking for exactly the base points leaves no optional ones to draw, so the point count
        // is known: 16 or 0.
        sets.DrawBoneParams(*set, set->GetBasePointCount(), side);
        STrophyMeasures record;
        sets.MeasureTrophy(*set, pose1, pose2, side, side, record);
        // Slots 5 and 10 hold the circumferences of the two sides. Both sides are given the same
        // parameters, so both must agree.
        EXPECT_FLOAT_EQ(record.values[5], expected) << bones.size();
        EXPECT_FLOAT_EQ(record.values[10], expected) << bones.size();
        // Slot 2 is the first side's point count, which is each bone but the root: 17 - 1 = 16, or
        // 1 - 1 = 0.
        EXPECT_FLOAT_EQ(record.values[2], float(bones.size() - 1));
    }
}

// Checks the vertex limit from both sides: 65536 vertices are refused with a message naming the
// count, and 65535 are accepted.
TEST_F(AntlerDrawTest, MeshesBeyondSixteenBitIndicesAreRefused)
{
    NTest::CDiagnostics diagnostics;
    const auto skeleton = NAntlerTest::Chain({"A_J00"});
    const auto set = ReadAntlerSet(skeleton);
    resources.models["huge.smm"] = NAntlerTest::Model(65536);
    resources.models["fits.smm"] = NAntlerTest::Model(65535);
    NPlatform::CAnimPose pose(skeleton);
    SAntlerSideParams side;
    SAntlerMesh mesh;
    EXPECT_FALSE(sets.BuildAntlerMesh(pose, side, *set, "huge.smm", {0.5f, 0.5f, 0.5f}, 0, mesh));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("65536 vertices"));
    ASSERT_TRUE(sets.BuildAntlerMesh(pose, side, *set, "fits.smm", {0.5f, 0.5f, 0.5f}, 0, mesh));
    EXPECT_EQ(mesh.GetVertexCount(), 65535u);
    EXPECT_FLOAT_EQ(mesh.radius, 2.0f) << "the model's radius grown by 0.5";
    // The model's upper bound of 1.0 grows by the same 0.5 as its radius, which goes from 1.5 to
    // 2.0.
    EXPECT_FLOAT_EQ(mesh.boundsMax[1], 1.5f);
    // FindModel returns null for a name that was not added, and the build reports that as a plain
    // failure.
    EXPECT_FALSE(sets.BuildAntlerMesh(pose, side, *set, "absent.smm", {0.5f, 0.5f, 0.5f}, 0, mesh));
}

// Loads a group of four entries, the second of which has no settings file, and checks the order
// and content of the variants that result.
TEST_F(AntlerDrawTest, VariantsAreSortedByMaximumAndMissingSettingsAreSkipped)
{
    NTest::CDiagnostics diagnostics;
    // Five optional points, then one, then three: each entry a variant.
    const int optional[] = {5, 1, 3};
    for (int i = 0; i < 3; ++i)
    {
        std::vector<std::string> names = {"A_J00"};
        // The optional bones all hang from the root and there are no base points, so the variant's
        // maximum equals this count.
        names.insert(names.end(), size_t(optional[i]), "A_PS0");
        std::vector<int16_t> parents(names.size(), 0);
        parents[0] = -1;
        const auto skeleton = NAntlerTest::Chain(names, parents);
        resources.skeletons["skeleton" + std::to_string(i)] = skeleton;
        NAntlerTest::AddBindPose(resources.settings["set" + std::to_string(i)], *skeleton);
    }
    CPropertyContainer root;
    CPropertyContainer& deer = root.CreateChild(NAntlerTest::Key("deer"));
    CPropertyContainer& group = deer.CreateChild(NAntlerTest::Key("antlers")).CreateChild(NAntlerTest::Key("n0"));
    // Entry 1 names a file the fake does not have. The other three pair set0 with skeleton0, set1
    // with skeleton1 and set2 with skeleton2, since settings read against a different skeleton
    // would be refused.
    const char* settings[] = {"set0", "missing.bin", "set1", "set2"};
    for (int k = 0; k < 4; ++k)
    {
        CPropertyContainer& entry = group.CreateChild(NAntlerTest::Key(("skeleton" + std::to_string(k)).c_str()));
        entry.SetString(NAntlerTest::Key("model"), "antler.smm");
        entry.SetString(NAntlerTest::Key("skeleton"), k == 0 ? "skeleton0" : k == 2 ? "skeleton1" : "skeleton2");
        entry.SetString(NAntlerTest::Key("settings"), settings[k]);
    }
    deer.SetFloat(NAntlerTest::Key("beam_circumference_max"), 0.2f);
    // Results are indexed by position in this name list. Nothing was written for the coyote, so
    // slot 0 stays empty and the deer is slot 1.
    sets.LoadAntlers(root, {"coyote", "deer"});
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("ERROR: Failed to load AnimalFeatures (/data/missing.bin)"));
    ASSERT_EQ(sets.GetVariants().size(), 2u);
    EXPECT_TRUE(sets.GetVariants()[0].empty());
    const std::vector<SAntlerVariant>& variants = sets.GetVariants()[1];
    ASSERT_EQ(variants.size(), 3u);
    // File order gives maxima of 5, 1 and 3, so ascending values here show that the variants were
    // sorted after loading.
    EXPECT_EQ(variants[0].maximumPoints, 1);
    EXPECT_EQ(variants[1].maximumPoints, 3);
    EXPECT_EQ(variants[2].maximumPoints, 5);
    // Each variant holds the group's entries so far.
    EXPECT_EQ(variants[0].entries.size(), 2u);
    EXPECT_EQ(variants[1].entries.size(), 3u);
    EXPECT_EQ(variants[2].entries.size(), 1u);
    // The value was written on the deer, not on an entry, and has to reach the entry's set.
    EXPECT_FLOAT_EQ(variants[2].entries[0].set->beamCircumferenceMax, 0.2f);
}

// The sample deer's antlers as the game builds them.
class SampleAntlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetNormalUnit();
        CPropertyContainer root;
        NAntlerTool::BuildSampleFeatures(root);
        sets.LoadAntlers(root, {"deer"});
        sets.LoadPointModels();
    }
    void TearDown() override { ResetNormalUnit(); }
    // Builds one pair from a known starting state. Both resets come before the build, so that two
    // calls with the same seed and weight can be compared exactly. Passing sides also hands back
    // the drawn parameters of each side.
    STrophyMeasures Build(uint32_t seed, float weight, std::array<SAntlerSideParams, 2>* sides = nullptr)
    {
        ResetNormalUnit();
        sets.Reseed(seed);
        STrophyMeasures record;
        SAntlerMesh side1, side2;
        EXPECT_TRUE(sets.BuildAntlers(0, seed, weight, record, side1, side2, sides));
        // An index at or past the vertex count would read beyond the mesh when drawn.
        for (const SAntlerMesh* mesh : {&side1, &side2})
            for (uint16_t index : mesh->indices)
                EXPECT_LT(index, mesh->GetVertexCount());
        return record;
    }
    NAntlerTool::CSampleAntlerResources resources;
    CAnimalFeatureSets sets{&resources};
};

// Repeats each build for equality, then checks that the two sides stay within a small distance of
// each other and that the measures fall in the sample's ranges.
TEST_F(SampleAntlerTest, OneSeedBuildsOnePairWhoseSidesDifferSlightly)
{
    ASSERT_EQ(sets.GetVariants()[0].size(), 3u);
    ASSERT_EQ(sets.GetPointModels().size(), 2u);
    for (uint32_t seed : {7u, 8u, 1234u})
    {
        std::array<SAntlerSideParams, 2> sides;
        const STrophyMeasures first = Build(seed, 0.6f, &sides);
        // Exact comparison is intended: the same seed must reproduce each value, whether or not
        // the side parameters are asked for.
        EXPECT_EQ(Build(seed, 0.6f).values, first.values) << seed;
        // The extra 1e-6 absorbs float rounding when a difference lands right on the limit.
        EXPECT_LE(std::fabs(sides[0].x1 - sides[1].x1), 0.2f + 1e-6f);
        EXPECT_LE(std::fabs(sides[0].x2 - sides[1].x2), 0.15f + 1e-6f);
        EXPECT_EQ(sides[0].points, sides[1].points);
        EXPECT_GT(first.values[0], 0.0f) << "the span";
        // Each side's measures start at slot 2 or 7. The offsets 0, 1 and 3 then give points, palm
        // width and circumference, in slots 2, 3 and 5 for the first side and 7, 8 and 10 for the
        // second.
        for (size_t side : {2u, 7u})
        {
            EXPECT_GE(first.values[side], float(NSampleAntlers::kBasePoints));
            EXPECT_LE(first.values[side], float(NSampleAntlers::kBasePoints + NSampleAntlers::kOptionalPoints));
            EXPECT_GT(first.values[side + 1], 0.0f) << "palm width";
            EXPECT_GE(first.values[side + 3], 0.09f * 0.95f) << "circumference";
        }
    }
}

// Runs GetAntlers, Update and ReleaseAnimal against a population animal, with resources that count
// instances instead of creating real models. Members are declared in order of dependence: the
// population uses the manager, resources refers to sample, and sets points to resources, so each
// is destroyed before what it relies on.
class AntlerCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetNormalUnit();
        CPropertyContainer types;
        CPropertyContainer& deer = types.CreateChild(NAntlerTest::Key("animal_types")).CreateChild(NAntlerTest::Key("deer"));
        deer.SetString(NAntlerTest::Key("type_id_name"), "deer");
        deer.SetInt(NAntlerTest::Key("quilm_id"), 0);
        deer.SetString(NAntlerTest::Key("class_name"), "quadruped");
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        // The type must already be loaded, because the population is built from the manager's
        // first one.
        population = std::make_unique<CAnimalPopulation>(manager, 101, *manager.EditAnimalTypes()[0], 1, 0, "",
                                                         std::vector<SPaperDollShare>{},
                                                         std::vector<SPaperDollShare>{});
        CPropertyContainer root;
        NAntlerTool::BuildSampleFeatures(root);
        sets.LoadAntlers(root, {"deer"});
        sets.LoadPointModels();
    }
    void TearDown() override { ResetNormalUnit(); }
    // Valid once SetUp has made the population; the tests work with its first animal.
    CPopulationAnimal& Animal() { return *population->GetAnimals()[0]; }

    NTest::CDiagnostics diagnostics;
    CAnimalPopulationManager manager;
    std::unique_ptr<CAnimalPopulation> population;
    NAntlerTool::CSampleAntlerResources sample;
    // The sample's data, instances counted.
    class CCountingResources final : public IAntlerResources
    {
    public:
        explicit CCountingResources(IAntlerResources& data) : m_data(data) {}
        bool LoadSettings(const std::string& relative, CPropertyContainer& root, std::string& path) override
        {
            return m_data.LoadSettings(relative, root, path);
        }
        std::shared_ptr<const NPlatform::SAnimSkeleton> GetSkeleton(const std::string& path) override
        {
            return m_data.GetSkeleton(path);
        }
        const NGraphicsEngine::CSkinnedMergeModelResource* FindModel(const std::string& name) override
        {
            return m_data.FindModel(name);
        }
        // Hands out an empty instance and keeps ownership. Each one is allocated separately, so
        // pointers given out earlier stay valid when the vector grows.
        SGameModelInstance* CreateInstance(const SAntlerMesh&, std::shared_ptr<NModelSystem::CMeshModel>&) override
        {
            instances.push_back(std::make_unique<SGameModelInstance>());
            return instances.back().get();
        }
        // Just records the pointer and frees nothing, so a test can still compare it afterwards,
        // and a second release of the same instance would show as an extra entry.
        void ReleaseInstance(SGameModelInstance* instance) override { released.push_back(instance); }
        std::vector<std::unique_ptr<SGameModelInstance>> instances;
        std::vector<SGameModelInstance*> released;

    private:
        IAntlerResources& m_data;
    } resources{sample};
    CAnimalFeatureSets sets{&resources};
};

// Asks twice for the same animal. The first call builds the pair and fills the record, and the
// second must find it in the cache.
TEST_F(AntlerCacheTest, AHitReturnsThePairAndLeavesTheRecord)
{
    STrophyMeasures record;
    SGameModelInstance* side1 = nullptr;
    SGameModelInstance* side2 = nullptr;
    ASSERT_TRUE(sets.GetAntlers(record, Animal(), 0.7f, side1, side2));
    ASSERT_NE(side1, nullptr);
    ASSERT_NE(side2, nullptr);
    EXPECT_NE(side1, side2);
    EXPECT_GT(record.values[0], 0.0f);
    STrophyMeasures untouched;
    // Minus one cannot be a measured span, so finding it unchanged proves that a hit does not
    // write the record.
    untouched.values.fill(-1.0f);
    SGameModelInstance* again1 = nullptr;
    SGameModelInstance* again2 = nullptr;
    ASSERT_TRUE(sets.GetAntlers(untouched, Animal(), 0.7f, again1, again2));
    EXPECT_EQ(again1, side1);
    EXPECT_EQ(again2, side2);
    EXPECT_EQ(untouched.values[0], -1.0f);
    // Still two, one for each side: the second request created nothing.
    EXPECT_EQ(resources.instances.size(), 2u);
    sets.ReleaseAnimal(Animal());
    EXPECT_THAT(resources.released, testing::UnorderedElementsAre(side1, side2));
    EXPECT_TRUE(sets.GetCache().empty());
}

// Moves the viewpoint away in steps to find when a cached pair is dropped.
TEST_F(AntlerCacheTest, FarPairsGoUnlessACharacterWearsThem)
{
    STrophyMeasures record;
    SGameModelInstance* side1 = nullptr;
    SGameModelInstance* side2 = nullptr;
    ASSERT_TRUE(sets.GetAntlers(record, Animal(), 0.5f, side1, side2));
    const CVector3f at = Animal().GetWorldPosition(false);
    // At 300 m the animal is past the 220 m range but inside the extra 100 m, so the pair is kept.
    sets.Update(0.1f, at + CVector3f(300.0f, 0.0f, 0.0f), 220.0f);
    EXPECT_EQ(sets.GetCache().size(), 1u) << "within 220 + 100 m";
    // At 400 m the pair is beyond the 320 m limit, and it is the spawned flag alone that keeps it.
    Animal().spawned = true;
    sets.Update(0.1f, at + CVector3f(0.0f, 0.0f, 400.0f), 220.0f);
    EXPECT_EQ(sets.GetCache().size(), 1u) << "worn";
    Animal().spawned = false;
    // Same place and range as the step before; clearing the flag is the one change, and now both
    // sides are released.
    sets.Update(0.1f, at + CVector3f(0.0f, 0.0f, 400.0f), 220.0f);
    EXPECT_TRUE(sets.GetCache().empty());
    EXPECT_EQ(resources.released.size(), 2u);
}
