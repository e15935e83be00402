#include "Online/QuilmSpawnData.h"
#include "Online/QuilmSession.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <vector>

namespace
{
// A parse error is reported but does not stop the test: the session is then filled from whatever
// the parser left in the value.
void FillFrom(CQuilmSession& session, const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    session.FillStores(value);
}
} // namespace

// Without a licence list every type takes full part; past its end a type
// has none.
TEST(QuilmSpawnDataTest, LicencesComeFromTheListOrDefaultToFullPart)
{
    CQuilmSession none;
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(none, 4), 1);
    CQuilmSession session;
    FillFrom(session, R"({"spawn_licenses": [0, 1]})");
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(session, 0), 0);
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(session, 1), 1);
    // The list has two entries, so type 2 is the first one past its end and gets 2, the value for
    // no part.
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(session, 2), 2);
}

// Hundredths of the type's element; a type the lists do not reach keeps its
// scales.
TEST(QuilmSpawnDataTest, SenseScalesAreHundredthsOfTheTypesElement)
{
    CQuilmSession session;
    FillFrom(session, R"({"global": {"smell": [100, 150], "hearing": [90, 80], "vision": [110, 50]}})");
    float smell = 1.0f, hearing = 1.0f, vision = 1.0f;
    // Type 1 picks the second number of each list: 150 becomes 1.5, 80 becomes 0.8 and 50 becomes
    // 0.5.
    ASSERT_TRUE(NQuilmSpawnData::GetSenseScales(session, 1, smell, hearing, vision));
    EXPECT_FLOAT_EQ(smell, 1.5f);
    EXPECT_FLOAT_EQ(hearing, 0.8f);
    EXPECT_FLOAT_EQ(vision, 0.5f);
    float kept = 1.0f;
    // One variable serves as all three outputs, so a write to any of them would show in the check
    // below.
    EXPECT_FALSE(NQuilmSpawnData::GetSenseScales(session, 2, kept, kept, kept));
    EXPECT_FALSE(NQuilmSpawnData::GetSenseScales(session, -1, kept, kept, kept));
    EXPECT_FLOAT_EQ(kept, 1.0f);
}

// The lodge number's hundreds are the reserve; without an expedition the
// reserve stays.
TEST(QuilmSpawnDataTest, TheExpeditionsLodgeGivesTheReserve)
{
    struct SCase
    {
        const char* reply;
        bool answered;
        int32_t reserve;
    };
    // Dividing by 100 drops the rest: 305 gives 3, 203 gives 2 and 99 gives 0. An expedition
    // without a lodge still answers, with 0; only a reply without an expedition leaves the reserve
    // alone.
    const SCase cases[] = {
        {R"({"expedition": {"lodge": 305}})", true, 3},
        {R"({"expedition": {"lodge": 203, "mode": 0}})", true, 2},
        {R"({"expedition": {"lodge": 99}})", true, 0},
        {R"({"expedition": {}})", true, 0},
        {R"({"global": {}})", false, -7},
    };
    for (const SCase& c : cases)
    {
        CQuilmSession session;
        FillFrom(session, c.reply);
        // No lodge in the table leads to -7, so a reserve left untouched can be told from one
        // written as 0.
        int32_t reserve = -7;
        EXPECT_EQ(NQuilmSpawnData::GetReserveIndex(session, reserve), c.answered) << c.reply;
        EXPECT_EQ(reserve, c.reserve) << c.reply;
    }
}

namespace
{
// Two populations from the file; animal type i answers species i + 10.
class CSpawnTarget final : public IQuilmPopulationTarget
{
public:
    struct SPopulation
    {
        int32_t id;
        int32_t animal;
        int32_t license;
        std::vector<SQuilmSpawnGroup> groups;
    };
    // Both ids lie in the three hundreds and so belong to reserve 3. The licence starts at -1, a
    // value the test's list does not contain, and each population has one default group.
    std::vector<SPopulation> populations{{301, 0, -1, {SQuilmSpawnGroup()}}, {302, 1, -1, {SQuilmSpawnGroup()}}};

    int32_t GetAnimalTypeCount() const override { return 2; }
    int32_t FindAnimalTypeIndex(int32_t species) const override
    {
        return species == 10 || species == 11 ? species - 10 : -1;
    }
    int32_t GetPopulationCount() const override { return int32_t(populations.size()); }
    int32_t GetPopulationId(int32_t i) const override { return populations[size_t(i)].id; }
    int32_t GetPopulationAnimal(int32_t i) const override { return populations[size_t(i)].animal; }
    // A new population has no animal and no groups, so the caller has to set both through the
    // returned index.
    int32_t AddPopulation(int32_t id) override
    {
        populations.push_back({id, -1, -1, {}});
        return int32_t(populations.size()) - 1;
    }
    void SetPopulationAnimal(int32_t i, int32_t animal) override { populations[size_t(i)].animal = animal; }
    void SetPopulationLicense(int32_t i, int32_t license) override
    {
        populations[size_t(i)].license = license;
        // Groups go as soon as the licence is set; a ResizeGroups after this call would bring them
        // back.
        if (license == 2)
            populations[size_t(i)].groups.clear();
    }
    void SetPopulationSpawnMap(int32_t, int32_t) override {}
    // Resizing keeps the groups already there, which lets values from the file survive a merge.
    void ResizeGroups(int32_t i, int32_t count) override { populations[size_t(i)].groups.resize(size_t(count)); }
    SQuilmSpawnGroup GetGroup(int32_t i, int32_t group) const override
    {
        return populations[size_t(i)].groups[size_t(group)];
    }
    void SetGroup(int32_t i, int32_t group, const SQuilmSpawnGroup& value) override
    {
        populations[size_t(i)].groups[size_t(group)] = value;
    }
};
} // namespace

// Only the reserve's entries apply; a species the game does not know keeps
// the population's type; a licence of 2 empties the groups, also of the
// populations read from the file.
TEST(QuilmSpawnDataTest, SpawnDataMergesTheReservesPopulations)
{
    CQuilmSession session;
    FillFrom(session, R"({"spawn_licenses": [1, 2], "spawn": [
        {"population_id": 301, "species": 99, "group": [{"male_count": -1, "female_count": 2}]},
        {"population_id": 299, "species": 10},
        {"population_id": 312, "species": 10, "group": [{}, {}]}]})");
    CSpawnTarget target;
    // The reply's male_count of -1 means no value, so these 4 males have to remain while
    // female_count 2 is taken over.
    target.populations[0].groups[0].males = 4;
    NQuilmSpawnData::ApplySpawnData(session, target, 3);

    ASSERT_EQ(target.populations.size(), 3u) << "299 belongs to reserve 2";
    EXPECT_EQ(target.populations[0].animal, 0) << "species 99 is unknown";
    ASSERT_EQ(target.populations[0].groups.size(), 1u);
    EXPECT_EQ(target.populations[0].groups[0].males, 4);
    EXPECT_EQ(target.populations[0].groups[0].females, 2);
    // The reply has no entry for 302. It gets its licence from its animal, type 1, whose entry in
    // the list is 2.
    EXPECT_EQ(target.populations[1].license, 2);
    EXPECT_TRUE(target.populations[1].groups.empty());
    EXPECT_EQ(target.populations[2].id, 312);
    EXPECT_EQ(target.populations[2].animal, 0);
    // Two empty objects still make two groups, and the licence 1 of type 0 leaves them in place.
    EXPECT_EQ(target.populations[2].groups.size(), 2u);
}
