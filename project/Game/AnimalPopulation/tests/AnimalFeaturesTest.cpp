/*
 * Checks how an animal type's features travel from the settings tree to the character in the
 * world. A property tree is read into a feature description; its groups, probabilities and weights
 * steer a random pick of group and slot; a population writes the picks and sense scales onto its
 * animals; and spawning turns them into attachments on a character. The tests enter this path at
 * different points, mostly by filling the description in memory instead of reading it. The picks
 * draw from one shared generator, so the tests that depend on draws seed it first.
 */
#include "Game/AnimalPopulation/AnimalFeatures.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalFeatureSets.h"
#include "PopulationTestSupport.h"
#include "platform/System/Random.h"

#include "TestSupport/Diagnostics.h"

#include <gmock/gmock.h>

#include <map>

namespace
{
uint32_t FeatureTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A group child as the features file writes one.
void AddFeatureGroup(CPropertyContainer& groups, uint32_t child, int32_t index, int32_t probability, int32_t count,
              int32_t match = 0, float sense = 1.0f)
{
    // The child key and the "index" value are separate: the key only has to differ between
    // siblings, while the index names the place in the description's list. Child 1 with index 2
    // therefore ends up as groups[2].
    CPropertyContainer& group = groups.CreateChild(child);
    group.SetInt(FeatureTestKey("index"), index);
    group.SetString(FeatureTestKey("gender"), "male");
    group.SetInt(FeatureTestKey("probability"), probability);
    group.SetInt(FeatureTestKey("match_probability"), match);
    group.SetInt(FeatureTestKey("feature_count"), count);
    group.SetFloat(FeatureTestKey("sense_scale"), sense);
}
} // namespace

TEST(FeatureDescriptionTest, ReadsGroupsWeightsAndScaleFeaturesAndSkipsBadIndices)
{
    // Created before Read, so that the message about the bad index is there to be searched
    // afterwards.
    NTest::CDiagnostics diagnostics;
    CPropertyContainer node;
    node.SetString(FeatureTestKey("attach_point_1"), "Head");
    node.SetInt(FeatureTestKey("attach_type"), 2);
    node.SetFloat(FeatureTestKey("feature_group_0"), 0.25f);
    node.SetFloat(FeatureTestKey("feature_group_1"), 0.75f);
    // A gap ends the list.
    node.SetFloat(FeatureTestKey("feature_group_3"), 1.0f);
    CPropertyContainer& groups = node.CreateChild(FeatureTestKey("groups"));
    AddFeatureGroup(groups, 1, 2, 5, 3, 40, 1.5f);
    AddFeatureGroup(groups, 2, 0, 1, 1);
    AddFeatureGroup(groups, 3, 7, 9, 1); // outside the three children
    CPropertyContainer& male =
        node.CreateChild(FeatureTestKey("scale_features")).CreateChild(FeatureTestKey("male"));
    // The numbers jump from 1 to 3 on purpose, so the gap rule of the weights is tried on this
    // list too.
    for (const char* name : {"scale_feature_0", "scale_feature_1", "scale_feature_3"})
    {
        CPropertyContainer& feature = male.CreateChild(FeatureTestKey(name));
        feature.SetString(FeatureTestKey("name"), name);
        feature.SetInt(FeatureTestKey("use_sense_scale"), 1);
        CPropertyContainer& bones = feature.CreateChild(FeatureTestKey("bones"));
        bones.SetString(1, "Neck");
        bones.SetString(2, "Head");
    }

    SFeatureDescription description;
    description.attachPoint2 = "stale";
    description.Read(node, "deer");

    EXPECT_EQ(description.attachPoint1, "Head");
    EXPECT_EQ(description.attachPoint2, "") << "cleared before reading";
    EXPECT_EQ(description.attachType, 2);
    EXPECT_FLOAT_EQ(description.featureMass, 3.0f) << "the default";
    EXPECT_THAT(description.groupWeights, testing::ElementsAre(0.25f, 0.75f));
    // The list is as long as the number of children, 3, so the valid indices are 0 to 2. The child
    // with index 7 still counts towards the length but fills no place, which leaves groups[1] at
    // its defaults.
    ASSERT_EQ(description.groups.size(), 3u);
    EXPECT_EQ(description.groups[2].probability, 5);
    EXPECT_EQ(description.groups[2].matchProbability, 40);
    EXPECT_EQ(description.groups[2].featureCount, 3);
    EXPECT_FLOAT_EQ(description.groups[2].senseScale, 1.5f);
    EXPECT_EQ(description.groups[1].probability, 0) << "an unnamed slot is never drawn";
    // Counts the stored groups with a probability above zero: slot 0 has 1 and slot 2 has 5. The 9
    // of the rejected child must not enter the count.
    EXPECT_EQ(description.positiveGroups, 2);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("index 7 of 3"));
    // Reading stops at the missing scale_feature_2, so scale_feature_3 is not picked up although
    // it exists.
    ASSERT_EQ(description.maleScaleFeatures.size(), 2u);
    EXPECT_TRUE(description.maleScaleFeatures[0].useSenseScale);
    // ElementsAre also checks the order, so the bones must come out by ascending key: 1 is the
    // neck, 2 the head.
    EXPECT_THAT(description.maleScaleFeatures[1].bones, testing::ElementsAre("Neck", "Head"));
    EXPECT_TRUE(description.femaleScaleFeatures.empty());
}

TEST(FeaturePickTest, MatchProbabilityDecidesWhetherTheSecondFeatureKeepsTheSlot)
{
    // A fixed seed makes the draws repeat from run to run, so the limit on the count below cannot
    // fail by chance now and then.
    NPlatform::SRand(11);
    std::vector<SFeatureGroup> groups(1);
    groups[0].probability = 1;
    groups[0].featureCount = 4;
    int32_t kept = 0;
    // The order matters: kept is reset in each round, so after the loop it holds the count for
    // match 0, which the last check reads.
    for (int32_t matchProbability : {100, 0})
    {
        groups[0].matchProbability = matchProbability;
        kept = 0;
        for (int i = 0; i < 400; ++i)
        {
            // Group 0 and slot 2 go in as the first feature's choice and come out as the second's.
            // As the group is already given, the candidate list can stay empty.
            int32_t group = 0, slot = 2;
            ASSERT_TRUE(NAnimalFeatures::PickFeatureGroupAndSlot(groups, {}, group, slot));
            kept += slot == 2;
        }
        if (matchProbability == 100)
        {
            EXPECT_EQ(kept, 400);
        }
    }
    // Match 0 keeps the slot only when the percent draw is 0 or a redraw lands on it again.
    EXPECT_LT(kept, 40);
}

TEST(FeaturePickTest, GroupsWithoutProbabilityOrSlotsAreNeverChosen)
{
    NPlatform::SRand(3);
    std::vector<SFeatureGroup> groups(3);
    groups[0].probability = 0;
    groups[0].featureCount = 2;
    // The largest probability sits on the group that has no slots. If its 5 still counted in the
    // draw, most rounds would choose it, so the slot count has to be checked as well as the
    // probability.
    groups[1].probability = 5;
    groups[1].featureCount = 0; // would draw modulo 0
    groups[2].probability = 1;
    groups[2].featureCount = 2;
    for (int i = 0; i < 50; ++i)
    {
        // 255 stands for "not given" in both values, so the call has to choose the group from the
        // candidates and then a slot in it. They are set anew each round because the call
        // overwrites them.
        int32_t group = 255, slot = 255;
        ASSERT_TRUE(NAnimalFeatures::PickFeatureGroupAndSlot(groups, {0, 1, 2}, group, slot));
        EXPECT_EQ(group, 2);
        EXPECT_TRUE(slot == 0 || slot == 1);
    }
    int32_t group = 255, slot = 255;
    // Neither candidate can be used, one for its zero probability and the other for its zero
    // slots, so the pick reports failure instead of falling back to group 2, which is not in the
    // list.
    EXPECT_FALSE(NAnimalFeatures::PickFeatureGroupAndSlot(groups, {0, 1}, group, slot));
    group = 1;
    EXPECT_FALSE(NAnimalFeatures::PickFeatureGroupAndSlot(groups, {}, group, slot)) << "a given group without slots";
}

TEST(FeaturePickTest, RangesWalkSlotBySlotAcrossGroups)
{
    NPlatform::SRand(5);
    std::vector<SFeatureGroup> groups(3);
    for (SFeatureGroup& group : groups)
        group.featureCount = 3;
    int32_t group = -1, slot = -1;
    // The arguments run start group, end group, start slot, end slot. Here they are 1, 1, 2, 0:
    // the end slot lies before the start, yet with equal groups it plays no part.
    ASSERT_TRUE(NAnimalFeatures::PickFeatureInRange(groups, 1, 1, 2, 0, group, slot));
    EXPECT_EQ(std::make_pair(group, slot), std::make_pair(1, 2)) << "equal groups give the start";
    // From (0, 1) the walk passes (0, 2) and stops at (1, 0), the end group.
    std::map<std::pair<int32_t, int32_t>, int> seen;
    // One draw shows only one result, so many are gathered. The map sorts its pairs, which lets
    // ElementsAre list them in order, and a third pair from beyond the end would make the check
    // fail.
    for (int i = 0; i < 200; ++i)
    {
        // An end slot of 255 is not given, so only the end group 1 stops the walk.
        ASSERT_TRUE(NAnimalFeatures::PickFeatureInRange(groups, 0, 1, 1, 255, group, slot));
        ++seen[{group, slot}];
    }
    EXPECT_THAT(seen, testing::ElementsAre(testing::Key(std::make_pair(0, 1)), testing::Key(std::make_pair(0, 2))));
    ASSERT_TRUE(NAnimalFeatures::PickFeatureInRange(groups, 0, 2, 1, 1, group, slot));
    EXPECT_EQ(std::make_pair(group, slot), std::make_pair(0, 1)) << "the start slot is the end slot";
    // End group 300 lies outside the three groups, so the range is refused before anything is
    // picked.
    EXPECT_FALSE(NAnimalFeatures::PickFeatureInRange(groups, 0, 300, 0, 0, group, slot));
}

// Gives each test a manager with one deer type and two equally likely feature groups of two slots.
// Tests change the description through Description() first, then make a population and assign
// features, because the assignment reads the description as it stands at that moment.
class FeatureAssignmentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        NPlatform::SRand(21);
        CPropertyContainer types;
        CPropertyContainer& deer =
            types.CreateChild(FeatureTestKey("animal_types")).CreateChild(FeatureTestKey("deer"));
        deer.SetString(FeatureTestKey("type_id_name"), "deer");
        deer.SetInt(FeatureTestKey("quilm_id"), 0);
        deer.SetString(FeatureTestKey("class_name"), "quadruped");
        deer.SetFloat(FeatureTestKey("min_weight_male"), 60.0f);
        deer.SetFloat(FeatureTestKey("max_weight_male"), 100.0f);
        deer.SetFloat(FeatureTestKey("min_weight_female"), 40.0f);
        deer.SetFloat(FeatureTestKey("max_weight_female"), 60.0f);
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        // Description() takes element 0 without a check, so a failed load must stop here. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_FALSE(manager.EditAnimalTypes().empty());
        SFeatureDescription& description = Description();
        description.attachPoint1 = "Head";
        description.attachPoint2 = "Head";
        description.femaleSenseScale = 0.5f;
        description.groups.resize(2);
        for (size_t i = 0; i < 2; ++i)
        {
            description.groups[i].probability = 1;
            description.groups[i].featureCount = 2;
            description.groups[i].matchProbability = 100;
            // Group 0 gets 2 and group 1 gets 3, so an animal's sense scale tells which group it
            // was given.
            description.groups[i].senseScale = 2.0f + float(i);
        }
    }
    // Returns a reference into the manager's own type, so edits made through it are what the
    // population sees.
    SFeatureDescription& Description() { return manager.EditAnimalTypes()[0]->features; }
    std::unique_ptr<CAnimalPopulation> MakePopulation(int32_t males, int32_t females)
    {
        // The dolls' shares hand out the sexes.
        return std::make_unique<CAnimalPopulation>(manager, 101, *manager.EditAnimalTypes()[0], males, females, "",
                                                   std::vector<SPaperDollShare>{{1, 0}},
                                                   std::vector<SPaperDollShare>{{1, 1}});
    }
    // How many males ended in each group.
    static std::map<int32_t, int> MalesByGroup(const CAnimalPopulation& population)
    {
        // Counts by element 0 of the first feature, the group; element 1 is the slot. A group
        // without males has no entry at all, and a male without a feature would show up under -1.
        std::map<int32_t, int> count;
        for (const auto& animal : population.GetAnimals())
            if (animal->sex == CPopulationAnimal::E_MALE)
                ++count[animal->featureModelsFirst[0]];
        return count;
    }

    // Declared before the manager, so it is built first and destroyed last and still exists while
    // the manager is torn down.
    NTest::CDiagnostics diagnostics;
    CAnimalPopulationManager manager;
};

TEST_F(FeatureAssignmentTest, WeightedZonesTakeTheirQuotasAndTheFirstTakesTheRest)
{
    // Both groups have probability 1, so a draw could split the males in many ways. Only the
    // weights, one for each zone and its group, explain an exact 3 and 2.
    Description().groupWeights = {0.5f, 0.5f};
    auto population = MakePopulation(5, 2);
    population->AssignFeatures();
    // 0.5 x 5 is 2 each; the first zone also takes the fifth male.
    EXPECT_THAT(MalesByGroup(*population), testing::ElementsAre(testing::Pair(0, 3), testing::Pair(1, 2)));
    for (const auto& animal : population->GetAnimals())
    {
        if (animal->sex == CPopulationAnimal::E_FEMALE)
        {
            EXPECT_EQ(animal->featureModelsFirst[0], -1) << "females carry no group features";
            EXPECT_FLOAT_EQ(animal->senseScale, 0.5f);
            continue;
        }
        EXPECT_EQ(animal->featureModelsSecond, animal->featureModelsFirst) << "match 100 keeps the slot";
        EXPECT_FLOAT_EQ(animal->senseScale, 2.0f + float(animal->featureModelsFirst[0]));
    }
}

TEST_F(FeatureAssignmentTest, WithoutWeightsEveryAnimalIsInOneZone)
{
    // With group 1 at zero only group 0 can be drawn, so the count of four holds for any seed.
    Description().groups[1].probability = 0;
    auto population = MakePopulation(4, 0);
    population->AssignFeatures();
    EXPECT_THAT(MalesByGroup(*population), testing::ElementsAre(testing::Pair(0, 4)));
}

TEST_F(FeatureAssignmentTest, GroupRangeWordsBoundTheFeatures)
{
    auto population = MakePopulation(3, 0);
    // The population is told to hold one group before BuildGroup fills index 0, and features are
    // assigned last, because their bounds come from the group an animal belongs to.
    population->ResetGroups(1);
    SGroupDefinition group;
    group.males = 3;
    // The word is 0x01FFFFFF. Its top byte 1 names the feature group, and the three 0xFF bytes
    // below it leave their values open.
    group.feature = int32_t((1u << 24) | 0x00FFFFFFu); // feature set 1, the rest not given
    // -1 sets all four bytes to 0xFF, so this word gives no bound.
    group.reserved = -1;
    population->BuildGroup(0, group);
    population->AssignFeatures();
    for (const auto& animal : population->GetAnimals())
    {
        ASSERT_NE(animal->group, nullptr);
        // Without the bound groups 0 and 1 would be equally likely. All three males in group 1
        // shows that the word narrows the choice.
        EXPECT_EQ(animal->featureModelsFirst[0], 1);
    }
}

TEST_F(FeatureAssignmentTest, ScaleFeaturesFollowTheWeightAndSetTheSenseScale)
{
    SScaleFeature neck;
    neck.minScale = CVector3f(1.0f, 1.0f, 1.0f);
    neck.maxScale = CVector3f(2.0f, 2.0f, 2.0f);
    neck.featureMinMm = 100.0f;
    neck.featureMaxMm = 200.0f;
    // Ties the feature to the animal's weight within the range for its sex, here 60 to 100 for a
    // male.
    neck.dependsOnAnimalScale = true;
    neck.useSenseScale = true;
    neck.minSenseScale = 1.0f;
    neck.maxSenseScale = 3.0f;
    neck.bones = {"Neck"};
    Description().maleScaleFeatures = {neck};
    auto population = MakePopulation(1, 0);
    CPopulationAnimal& animal = *population->GetAnimals()[0];
    // The heaviest male: r = 1, spread 0, so t = 1.
    animal.weight = 100.0f;
    // Called directly, after the weight was overwritten. With r = (100 - 60) / (100 - 60) = 1, the
    // scale is 1 + 1 x (2 - 1) = 2, the size 100 + 1 x (200 - 100) = 200 and the sense scale 1 + 1
    // x (3 - 1) = 3.
    population->ApplyScaleFeatures(animal);
    ASSERT_EQ(animal.features.size(), 1u);
    EXPECT_FLOAT_EQ(animal.features[0].scale.x, 2.0f);
    EXPECT_FLOAT_EQ(animal.features[0].size, 200.0f);
    EXPECT_FLOAT_EQ(animal.senseScale, 3.0f);
    EXPECT_THAT(animal.features[0].bones, testing::ElementsAre("Neck"));
}

namespace
{
// A character that keeps what the population attaches.
class CFeatureRecordingCharacter final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return dead; }
    float GetThreatLevel() const override { return 0.0f; }
    int32_t GetThreatState() const override { return 0; }
    bool IsNervous() const override { return false; }
    // Keeps a bare pointer without owning it. The test expects the manager to set it on spawning
    // and to put it back to null on despawning.
    void SetAntlerBuilder(IAntlerBuilder* value) override { builder = value; }
    bool AttachFeature(const SFeatureAttachment& feature) override
    {
        attached.push_back(feature);
        return true;
    }
    void AttachScaleFeatures(const std::vector<SAnimalFeatureEntry>& features) override { scaled = features.size(); }
    void DetachFeatures() override
    {
        // Besides clearing, it counts the calls, because a detach on an empty list would otherwise
        // leave no trace.
        attached.clear();
        ++detached;
    }

    bool dead = false;
    IAntlerBuilder* builder = nullptr;
    std::vector<SFeatureAttachment> attached;
    size_t scaled = 0;
    int detached = 0;
};

// Makes a fresh recording character for each request and keeps a shared pointer to the newest one,
// so the test can still read it after the manager has given it back.
class CFeatureSpawner final : public IAnimalCharacterSpawner
{
public:
    std::shared_ptr<IPopulationCharacter> SpawnCharacter(const SAnimalSpawnRequest&) override
    {
        last = std::make_shared<CFeatureRecordingCharacter>();
        return last;
    }
    void ReleaseCharacter(const std::shared_ptr<IPopulationCharacter>&) override {}
    bool FindNavigablePosition(CVector3f&, int32_t) override { return false; }
    bool IsSphereBlocked(const CVector3f&, float) override { return false; }
    std::shared_ptr<CFeatureRecordingCharacter> last;
};
} // namespace

TEST(FeatureSpawnTest, ASpawnedAnimalWearsItsFeatureModelsAndGoesBackBare)
{
    NTest::CDiagnostics diagnostics;
    NPopulationTest::CLevelPopulationWorld world;
    CFeatureSpawner spawner;
    // The world and the spawner are declared before the manager that gets their addresses, so they
    // outlive it.
    CAnimalPopulationManager manager(nullptr, &world, &spawner);
    CPropertyContainer types;
    CPropertyContainer& deer = types.CreateChild(FeatureTestKey("animal_types")).CreateChild(FeatureTestKey("deer"));
    deer.SetString(FeatureTestKey("type_id_name"), "deer");
    deer.SetInt(FeatureTestKey("quilm_id"), 0);
    deer.SetString(FeatureTestKey("class_name"), "quadruped");
    CPropertyContainer none;
    manager.LoadAnimalTypeFiles(types, none);
    ASSERT_FALSE(manager.EditAnimalTypes().empty());
    SFeatureDescription& description = manager.EditAnimalTypes()[0]->features;
    description.animalTag = "deer";
    description.attachType = SFeatureDescription::kAttachAntlers;
    description.attachPoint1 = description.attachPoint2 = "Head";
    // Only the second attach point is flipped. The single model attached below belongs to the
    // first, so it must come out unmirrored.
    description.flipAxis2 = 1;
    description.featureMass = 2.5f;
    CAnimalPopulation population(manager, 101, *manager.EditAnimalTypes()[0], 1, 0, "", {}, {});
    CPopulationAnimal& animal = *population.GetAnimals()[0];
    // The first pair is group 0, slot 1, and the second is the "no feature" pair. File names count
    // from 1, so the first becomes deer_1_2.lod.
    animal.featureModelsFirst = {0, 1};
    animal.featureModelsSecond = {-1, -1};
    animal.features.resize(2);

    ASSERT_TRUE(manager.SpawnAnimal(animal));
    // This copy of the shared pointer keeps the character alive past Despawn, which the last
    // checks need.
    const std::shared_ptr<CFeatureRecordingCharacter> character = spawner.last;
    EXPECT_EQ(character->builder, &manager.GetFeatureSets());
    ASSERT_EQ(character->attached.size(), 1u) << "a pair of -1 is skipped";
    EXPECT_EQ(character->attached[0].kind, 2);
    EXPECT_EQ(character->attached[0].model, "deer_1_2.lod");
    EXPECT_EQ(character->attached[0].bone, "Head");
    EXPECT_FALSE(character->attached[0].mirrored);
    EXPECT_FLOAT_EQ(character->attached[0].value, 2.5f);
    EXPECT_EQ(character->scaled, 2u);

    // The character is marked dead first, so the clean-up is checked for a carcass: attachments
    // gone and the builder pointer cleared.
    character->dead = true;
    manager.Despawn(animal);
    EXPECT_TRUE(character->attached.empty());
    EXPECT_EQ(character->builder, nullptr);
    EXPECT_EQ(character->detached, 2) << "once before attaching, once going back";
}
