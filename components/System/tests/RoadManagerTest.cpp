/*
 * Exercises the road manager with road files built in memory and with roads made in code. Float,
 * Road and Section assemble the bytes of a file, and Load passes them to the manager under a name
 * that serves as the cache key. A test then takes copies of the cached roads and, where needed,
 * adds them to the per-kind lists that the searches walk. Caching a file and listing its roads are
 * separate steps: loading alone puts nothing in the lists.
 */
#include "System/Landscape/RoadManager.h"

#include "Base/Stream.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace NRoadManagerTest
{
std::string Float(float value)
{
    // The bits are copied out and written as a little-endian integer, the same order as the other
    // fields.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return NTest::Le32(bits);
}

// One road record of a "ROA2" section with `points` points along x from x0.
std::string Road(const std::string& name, uint32_t kind, float x0, uint16_t decorations = 0, uint16_t points = 4)
{
    // The record starts with a 16-bit name length and the name, then five 32-bit fields of which
    // the fourth is the kind, then the 16-bit point count. Each point takes four floats: x, y, z
    // and one more value, 16 bytes in all.
    std::string out = NTest::Le16(uint16_t(name.size())) + name + NTest::Le32(3) + NTest::Le32(0) +
                      NTest::Le32(0) + NTest::Le32(kind) + NTest::Le32(0) + NTest::Le16(points);
    for (int i = 0; i < points; ++i)
        out += Float(x0 + 10.0f * float(i)) + Float(1.0f) + Float(0.0f) + Float(1.0f);
    // A decoration takes 12 bytes. The count is written even when it is zero, so a record without
    // decorations ends in two zero bytes.
    out += NTest::Le16(decorations) + std::string(12u * decorations, '\x01');
    return out;
}

std::string Section(const std::vector<std::string>& roads)
{
    // Records follow the tag and the 16-bit count without separators or sizes, so a reader that
    // loses its place in one record cannot find the next.
    std::string out = "ROA2" + NTest::Le16(uint16_t(roads.size()));
    for (const std::string& road : roads)
        out += road;
    return out;
}

class RoadManagerTest : public ::testing::Test
{
protected:
    void Load(const std::string& bytes, const std::string& name)
    {
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), name);
        m_roads.LoadRoadFile(stream, name);
    }
    CRoadManager m_roads;
};

TEST_F(RoadManagerTest, FilesAreReadOnceAndHandedOutAsCopies)
{
    // The records differ in kind to cover the mapping on load: 0 comes back as kind 2 and is
    // meshed, 6 is a meshed rail, and 3 has no mesh.
    Load(Section({Road("CITY street", 0, 0.0f, 2), Road("rails", 6, 100.0f), Road("trail", 3, 50.0f)}),
         "a.rds");
    std::vector<CRoadManager::CRoadPtr> first, second;
    ASSERT_TRUE(m_roads.CopyRoadsOfFile("a.rds", first));
    ASSERT_TRUE(m_roads.CopyRoadsOfFile("a.rds", second));
    ASSERT_EQ(first.size(), 3u);
    // Separate objects for each caller mean that changing a road from one copy leaves the other
    // copies alone.
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(first[0]->GetKind(), 2);
    EXPECT_TRUE(first[0]->IsMeshed());
    EXPECT_TRUE(first[0]->IsUrban());
    EXPECT_FLOAT_EQ(first[0]->GetHalfWidth(), 6.0f);
    EXPECT_EQ(first[0]->GetDecorationCount(), 2u);
    EXPECT_TRUE(first[1]->IsRail() && first[1]->IsMeshed());
    EXPECT_FALSE(first[2]->IsMeshed());
    // Inner points only: x from 10 to 20.
    EXPECT_FLOAT_EQ(first[0]->GetBoundsMin().x, 10.0f);
    EXPECT_FLOAT_EQ(first[0]->GetBoundsMax().x, 20.0f);
    EXPECT_FALSE(m_roads.CopyRoadsOfFile("b.rds", first));

    // A second load of the name keeps the roads read first.
    Load(Section({Road("x", 0, 0)}), "a.rds");
    // The second load reads no roads but still counts as a use, so two releases are needed before
    // the file leaves the cache.
    EXPECT_EQ(m_roads.GetFileUseCount("a.rds"), 2u);
    second.clear();
    ASSERT_TRUE(m_roads.CopyRoadsOfFile("a.rds", second));
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0]->GetName(), "CITY street");
    // The first release brings the count from 2 to 1 and the file stays; the second brings it to 0
    // and the file goes.
    m_roads.ReleaseRoadFile("a.rds");
    EXPECT_TRUE(m_roads.IsFileCached("a.rds"));
    m_roads.ReleaseRoadFile("a.rds");
    EXPECT_FALSE(m_roads.IsFileCached("a.rds"));
}

TEST_F(RoadManagerTest, DamagedFilesKeepTheRoadsBeforeTheDamage)
{
    NTest::CDiagnostics diagnostics;
    const std::string whole = Section({Road("one", 0, 0), Road("two", 0, 50)});
    // Nine bytes off the end remove the last road's 2-byte decoration count and 7 of the 16 bytes
    // of its fourth point. Road "two" is therefore incomplete while "one" is whole.
    Load(whole.substr(0, whole.size() - 9), "cut.rds");
    std::vector<CRoadManager::CRoadPtr> roads;
    ASSERT_TRUE(m_roads.CopyRoadsOfFile("cut.rds", roads));
    EXPECT_EQ(roads.size(), 1u);
    // Three bytes do not even fill the four-byte tag, so no cache entry is made at all.
    Load("ROA", "short.rds");
    EXPECT_FALSE(m_roads.IsFileCached("short.rds"));
    // A negative count reads nothing.
    Load("ROAD" + NTest::Le16(0xFFFF) + Road("x", 0, 0), "negative.rds");
    roads.clear();
    // 0xFFFF is -1 as a signed 16-bit count. The file is cached, so the copy succeeds, but it
    // holds no roads; this differs from the file that was too short.
    ASSERT_TRUE(m_roads.CopyRoadsOfFile("negative.rds", roads));
    EXPECT_TRUE(roads.empty());
    EXPECT_GE(diagnostics.CountContaining("CRoadManager"), 2u);
}

TEST_F(RoadManagerTest, RoadsJoinAndLeaveTheListOfTheirKind)
{
    NTest::CDiagnostics diagnostics;
    Load(Section({Road("a", 0, 0), Road("b", 0, 50), Road("odd", 12, 0)}), "k.rds");
    std::vector<CRoadManager::CRoadPtr> roads;
    m_roads.CopyRoadsOfFile("k.rds", roads);
    // The road of kind 12 survives loading and copying and is turned down only here, with one
    // message.
    for (const auto& road : roads)
        m_roads.AddRoad(road);
    EXPECT_EQ(m_roads.GetRoads(2).size(), 2u);
    EXPECT_EQ(m_roads.GetRoadCount(), 2u) << "kind 12 has no list";
    EXPECT_EQ(diagnostics.CountContaining("has kind 12"), 1u);
    // `roads` still holds a second pointer to this road, and the removal goes through. After the
    // clear below, the same kind of call leaves the list as it is.
    m_roads.RemoveRoad(m_roads.GetRoads(2).front());
    EXPECT_EQ(m_roads.GetRoads(2).size(), 1u);
    EXPECT_EQ(m_roads.GetRoads(2).front(), roads[1]);
    // The list's own pointer alone: nothing to remove.
    roads.clear();
    m_roads.RemoveRoad(m_roads.GetRoads(2).front());
    EXPECT_EQ(m_roads.GetRoads(2).size(), 1u);
}
TEST_F(RoadManagerTest, ShortCurvesAreDroppedAndTheirBoxStaysEmpty)
{
    // A curve needs four points, two shaping points and two inner ones. The record with three is
    // still read to its end, otherwise "four" could not follow it.
    Load(Section({Road("three", 0, 0, 0, 3), Road("four", 0, 0)}), "s.rds");
    std::vector<CRoadManager::CRoadPtr> roads;
    ASSERT_TRUE(m_roads.CopyRoadsOfFile("s.rds", roads));
    ASSERT_EQ(roads.size(), 1u);
    EXPECT_EQ(roads[0]->GetName(), "four");

    CRoad road;
    for (float x : {0.0f, 10.0f})
        road.GetCurve().AddPoint(CVector3f(x, 0.0f, 0.0f), 0.5f);
    // Two points leave no inner point to grow the box, so it keeps its inverted start, with the
    // minimum above the maximum. Code that uses the bounds can recognise an empty box by this.
    road.UpdateBounds();
    EXPECT_GT(road.GetBoundsMin().x, road.GetBoundsMax().x);
}

// A road along x at height y with its inner control points at x0 + 10 and
// x0 + 20 (the end points 10 m beyond).
CRoadManager::CRoadPtr LevelRoad(float x0, float y, float z = 0.0f)
{
    auto road = std::make_shared<CRoad>();
    for (int i = 0; i < 4; ++i)
        road->GetCurve().AddPoint(CVector3f(x0 + 10.0f * float(i), y, z), 0.5f);
    road->UpdateBounds();
    return road;
}

TEST_F(RoadManagerTest, RoadsNearAreFoundByTheirControlPointsIn3D)
{
    // Distances from the origin to the nearest inner points are sqrt(25 + 900) = 30.4 m for
    // `below`, sqrt(25 + 1600) = 40.3 m for `level` and 40 m for `wide`. A radius of 20 thus finds
    // none, 31 finds one and 41 finds three.
    const auto below = LevelRoad(-15.0f, -30.0f);      // inner points at -5 and 5, 30 m down
    const auto level = LevelRoad(-15.0f, 0.0f, 40.0f); // 40 m off in z
    const auto high = LevelRoad(-15.0f, 6000.0f);
    // Its curve passes through the centre between points 80 m apart.
    auto wide = std::make_shared<CRoad>();
    for (float x : {-100.0f, -40.0f, 40.0f, 100.0f})
        wide->GetCurve().AddPoint(CVector3f(x, 0.0f, 0.0f), 0.5f);
    wide->UpdateBounds();
    for (const auto& road : {below, level, high, wide})
        m_roads.AddRoad(road);

    struct SCase
    {
        float radius;
        size_t found;
    } cases[] = {{20.0f, 0}, {31.0f, 1}, {41.0f, 3}};
    std::vector<CRoadManager::CRoadPtr> out;
    // `out` is reused, and the check after the loop looks at the result for the last radius, 41.
    for (const SCase& c : cases)
        EXPECT_EQ(m_roads.FindRoadsNear(out, CVector3f(0.0f, 0.0f, 0.0f), c.radius), c.found) << c.radius;
    EXPECT_EQ(out[0], below) << "list order, the roads above 5000 m never";
    // Unmeshed kinds take no part.
    below->SetKindFromType(4);
    EXPECT_EQ(m_roads.FindRoadsNear(out, CVector3f(0.0f, 0.0f, 0.0f), 41.0f), 2u);
}

TEST_F(RoadManagerTest, RoadEndsMeetWithinSevenMetresHorizontally)
{
    NTest::CDiagnostics diagnostics;
    const auto road = LevelRoad(0.0f, 0.0f); // ends (inner points) at x = 10 and 20
    m_roads.AddRoad(road);
    std::vector<CRoadManager::CRoadPtr> roads;
    std::vector<int32_t> ends;
    struct SCase
    {
        // Height is ignored, so 50 m up or 40 m down makes no difference. A distance of 6.9 m
        // matches and exactly 7.0 m does not. The point at x = 26.9 is 6.9 m from the end at 20,
        // which is end 1.
        CVector3f point;
        size_t found;
        int32_t end;
    } cases[] = {{{10.0f, 50.0f, 6.9f}, 1, 0}, {{10.0f, 0.0f, 7.0f}, 0, 0}, {{26.9f, -40.0f, 0.0f}, 1, 1}};
    for (const SCase& c : cases)
    {
        ASSERT_EQ(m_roads.FindRoadEndsAt(roads, ends, c.point), c.found) << c.point.z;
        if (c.found)
        {
            EXPECT_EQ(ends[0], c.end);
        }
    }
    auto stub = std::make_shared<CRoad>();
    // A road without control points has no ends to compare. The search reports it, passes over it
    // and still returns the other road.
    stub->SetName("stub");
    m_roads.AddRoad(stub);
    EXPECT_EQ(m_roads.FindRoadEndsAt(roads, ends, CVector3f(10.0f, 0.0f, 0.0f)), 1u);
    EXPECT_EQ(diagnostics.CountContaining("Error: Road 'stub' has too few control points!!!"), 1u);
}
} // namespace NRoadManagerTest
