/*
 * Tests the mesh manager from reading its settings to building road meshes and placing
 * decorations. The fixture owns a road manager, whose mesh manager is under test, and a camera
 * manager; it sets widths and profiles directly, so only the tests of the settings need files.
 * Roads built by Straight are added to the road manager, which is where junctions and range
 * searches find them. The camera position drives the rest: which roads get a mesh, how fine it is,
 * which decorations exist and which lamps are lit.
 */
#include "System/Landscape/RoadMeshManager.h"

#include "Base/HalfFloat.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Base/Stream.h"
#include "Graphics/CameraManager.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlockSplineRoad.h"
#include "LandscapeTestSupport.h"
#include "System/Landscape/RoadManager.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using NGraphicsEngine::SSplineRoadVertex;

namespace NRoadMeshManagerTest
{
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

using CHashedFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

std::string WriteSettings(const NTest::CTempFolder& folder, const std::string& name, const CPropertyContainer& root)
{
    const std::string path = folder / name;
    // A failed save is only recorded, since ASSERT cannot be used in a function that returns a
    // value. The path is returned regardless.
    EXPECT_TRUE(NPropertyFileText::SaveReplacing(
        path, [&root](NLibrary::CStream& stream) { return CHashedFile::WriteBinaryContainer(stream, root); }));
    return path;
}

CPropertyValue FloatList(const std::vector<float>& values)
{
    CPropertyValue value;
    value.SetFloatList(values);
    return value;
}

// A profile of `points` points evenly across the road, flat.
SRoadProfile FlatProfile(int points)
{
    SRoadProfile profile;
    for (int i = 0; i < points; ++i)
    {
        // Three points give x = 0, 0.5 and 1. At least two are needed, because a single one would
        // divide zero by zero. The texture coordinate equals x, so both lists keep the same
        // length, as a usable profile requires.
        const float x = float(i) / float(points - 1);
        profile.positions.emplace_back(x, 0.0f);
        profile.texcoords.push_back(x);
    }
    return profile;
}

// A kind-2 road from a to b on the ground with shaping points 4 m beyond
// each end and an inner point every `spacing` metres.
std::shared_ptr<CRoad> Straight(CVector3f a, CVector3f b, float halfWidth, float spacing = 10.0f)
{
    auto road = std::make_shared<CRoad>();
    road->SetHalfWidth(halfWidth);
    // The points a and b must differ, since their difference is normalised. Point a becomes end 0
    // of the road and b end 1, an order the junction tests rely on.
    const CVector3f along = (b - a).Normalized();
    // Rounding makes the real spacing fit the length, and the minimum of one step keeps both ends
    // for short roads. For 40 m at 10 m there are 4 steps, so 5 inner points and 7 in all with the
    // shaping points.
    const int steps = std::max(1, int(std::round(CVector3f::Distance(a, b) / spacing)));
    road->GetCurve().AddPoint(a - along * 4.0f, 0.5f);
    for (int i = 0; i <= steps; ++i)
        road->GetCurve().AddPoint(a + (b - a) * (float(i) / float(steps)), 0.5f);
    road->GetCurve().AddPoint(b + along * 4.0f, 0.5f);
    road->UpdateBounds();
    return road;
}

// Stands in for the creator of real decorations and records where each one is placed. The list is
// held by a shared pointer because the creator itself is moved into the mesh manager; a test
// copies the pointer first and can read the list afterwards.
class CRecordingCreator final : public IDecoratorCreator
{
public:
    class CLamp final : public IRoadDecoration
    {
    public:
        // Every decoration asks for a light, so whether it gets one depends on the manager's own
        // rule for the kind.
        bool IsLightWanted() const override { return true; }
    };
    std::shared_ptr<IRoadDecoration> Create(const CPropertyContainer&, const CMatrix4f& transform) override
    {
        placed->push_back(transform.GetTranslation());
        return std::make_shared<CLamp>();
    }
    std::shared_ptr<std::vector<CVector3f>> placed = std::make_shared<std::vector<CVector3f>>();
};

class RoadMeshManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CRoadManager::SetInstance(&m_roads);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        CRoadMeshManager& meshes = Meshes();
        // A road belongs to the class whose start its full width reaches, going by the first four
        // values. The last entry is for rails, which are chosen by kind, so it need not follow the
        // rising order.
        const float starts[] = {0.0f, 6.0f, 10.0f, 16.0f, 12.0f};
        for (int c = 0; c < CRoadMeshManager::kClassCount; ++c)
        {
            meshes.SetStartWidth(c, starts[c]);
            // With one metre per tile, the texture coordinate along the road equals the distance
            // in metres, which the fade test uses to find vertices.
            meshes.SetTileLength(c, 1.0f);
            meshes.SetProfile(c, FlatProfile(2));
        }
    }
    void TearDown() override { NGraphicsEngine::CCameraManager::SetInstance(nullptr); }

    CRoadMeshManager& Meshes() { return m_roads.GetMeshManager(); }
    void SetCamera(const CVector3f& position)
    {
        CMatrix4f world;
        world.SetTranslation(position);
        m_cameras.GetActiveCamera().SetWorld(world);
    }
    // The fades and pass row the junction rule gives the road.
    struct SEnds
    {
        // Both ends start out fading. The junction rule only clears the flag of an end that joins
        // another road, so an end that meets nothing stays true.
        bool fades[2] = {true, true};
        int32_t row = 0;
    };
    SEnds Resolve(const std::shared_ptr<CRoad>& road)
    {
        // The mesh is a temporary holder with no geometry: the rule writes the row into it, and
        // the fades into the array that is passed.
        CRoadMesh mesh(CMatrix4f(), road);
        SEnds ends;
        Meshes().ResolveRoadEnds(mesh, Meshes().GetClassOfRoad(*road), ends.fades, *road);
        ends.row = mesh.passRow;
        return ends;
    }

    CRoadManager m_roads;
    NGraphicsEngine::CCameraManager m_cameras;
};

// Each refused file must leave the manager unusable, with one message, and must leave the global
// byte order as it was. That setting is shared by other readers, so an early return that skipped
// restoring it would spoil whatever is read next.
TEST_F(RoadMeshManagerTest, SettingsWithoutTheRightVersionAreRefusedAndTheByteOrderComesBack)
{
    NTest::CTempFolder folder;
    CPropertyContainer noRoads;
    noRoads.CreateChild(Key("other"));
    CPropertyContainer noVersion;
    noVersion.CreateChild(Key("roads")).SetInt(Key("roadcount"), 1);
    CPropertyContainer newer;
    // 1.0001 prints as 1.00 with two decimals, which is why the expected message seems to ask for
    // the version the file already has. The check itself is finer than the printed number.
    newer.CreateChild(Key("roads")).SetFloat(Key("version"), 1.0001f);
    struct SCase
    {
        std::string file;
        const char* message;
    } cases[] = {
        {folder / "missing.bin", "CRoadMeshManager: Could not read file"},
        {WriteSettings(folder, "no_roads.bin", noRoads), "invalid/wrong format for property container"},
        {WriteSettings(folder, "no_version.bin", noVersion), "does not have a version number! It needs to be "
                                                              "upgraded to version 1.00."},
        {WriteSettings(folder, "newer.bin", newer), "has version 1.00 but it needs to be upgraded to version 1.00."},
    };
    // Both starting orders are tried, because with only one of them a manager that always left the
    // same fixed value would pass.
    for (bool bigEndianBefore : {false, true})
        for (const SCase& c : cases)
        {
            // A new collector for each case keeps the count of 1 from including messages of
            // earlier cases.
            NTest::CDiagnostics diagnostics;
            NLibrary::g_readBigEndian = bigEndianBefore;
            CPropertyContainer params;
            params.SetString(Key("road_file"), c.file.c_str());
            params.SetInt(Key("swap_endian"), 0); // the files here are little-endian
            CRoadMeshManager meshes;
            EXPECT_FALSE(meshes.InitializeSystem(params)) << c.file;
            EXPECT_EQ(NLibrary::g_readBigEndian, bigEndianBefore) << c.file;
            EXPECT_EQ(diagnostics.CountContaining(c.message), 1u) << c.file;
            EXPECT_FALSE(meshes.IsInitialized());
            EXPECT_EQ(meshes.GetPass(0), nullptr);
        }
    // Puts the global back to little-endian for the tests that follow, as the last pass of the
    // loop left it big-endian.
    NLibrary::g_readBigEndian = false;
}

TEST_F(RoadMeshManagerTest, ClassesProfilesAndSpawnDistancesAreRead)
{
    NTest::CTempFolder folder;
    CPropertyContainer root;
    CPropertyContainer& roads = root.CreateChild(Key("roads"));
    roads.SetFloat(Key("version"), 1.0f);
    // Seven classes are announced but only three have nodes. The surplus over five is reported
    // once and ignored, and classes 3 and 4 simply have nothing to read.
    roads.SetInt(Key("roadcount"), 7);
    roads.SetInt(Key("atlas_index_for_game_zone_3"), 0x102);
    // Only the first profile is usable: six floats make three points, matched by three texture
    // coordinates. The second has three floats, which leaves half a point, and the third has two
    // points but one texture coordinate.
    const std::vector<float> positions[] = {{0, 0, 0.5f, 1, 1, 0}, {0, 0, 1}, {0, 0, 1, 0}};
    const std::vector<float> texcoords[] = {{0, 0.5f, 1}, {0, 1}, {0}};
    for (int c = 0; c < 3; ++c)
    {
        CPropertyContainer& node = roads.CreateChild(Key(("road_" + std::to_string(c)).c_str()));
        node.SetFloat(Key("start_width"), 4.0f * float(c));
        CPropertyContainer& profile = node.CreateChild(Key("profile"));
        profile.SetFloat(Key("height"), 0.25f);
        profile.SetInt(Key("smooth_mesh_edges"), 1);
        profile.SetValue(Key("positions"), FloatList(positions[c]));
        profile.SetValue(Key("texcoords"), FloatList(texcoords[c]));
    }
    CPropertyContainer decorations;
    CPropertyContainer& kinds = decorations.CreateChild(Key("road_decorations"));
    kinds.CreateChild(Key("road_decoration_6")).SetFloat(Key("spawn_distance"), 30.0f);
    kinds.CreateChild(Key("road_decoration_9")).SetFloat(Key("spawn_distance"), 30.0f);

    NTest::CDiagnostics diagnostics;
    CPropertyContainer params;
    params.SetString(Key("road_file"), WriteSettings(folder, "roads.bin", root).c_str());
    params.SetString(Key("decoration_file"), WriteSettings(folder, "decorations.bin", decorations).c_str());
    params.SetInt(Key("swap_endian"), 0);
    CRoadMeshManager meshes;
    ASSERT_TRUE(meshes.InitializeSystem(params));
    EXPECT_TRUE(meshes.IsInitialized());
    EXPECT_EQ(diagnostics.CountContaining("7 road classes described, the first 5 kept"), 1u);
    EXPECT_FLOAT_EQ(meshes.GetStartWidth(2), 8.0f);
    ASSERT_EQ(meshes.GetProfile(0).positions.size(), 3u);
    EXPECT_FLOAT_EQ(meshes.GetProfile(0).positions[1].y, 1.0f);
    EXPECT_TRUE(meshes.GetProfile(0).smoothMeshEdges);
    // An odd position count, and too few texture coordinates: empty.
    EXPECT_TRUE(meshes.GetProfile(1).positions.empty());
    EXPECT_TRUE(meshes.GetProfile(2).positions.empty());
    // Two messages belong to profiles 1 and 2. The classes without a node add none.
    EXPECT_EQ(diagnostics.CountContaining("unusable profile"), 2u);
    // The distance is stored squared, so it can be compared with a squared length without a root:
    // 30 m becomes 900. A kind without a node has 0.
    EXPECT_FLOAT_EQ(meshes.GetSpawnDistanceSquared(6), 900.0f);
    EXPECT_FLOAT_EQ(meshes.GetSpawnDistanceSquared(0), 0.0f);
}

TEST_F(RoadMeshManagerTest, ClassesFollowTheFullWidthAndDetailFollowsTheDistance)
{
    struct SClass
    {
        float halfWidth;
        // The half width is doubled before the comparison, and a start belongs to its class: 2.9
        // gives 5.8 m and class 0, while 3.0 gives 6 m and class 1. Even 200 m stays in class 3,
        // as width never leads to the rail class.
        int roadClass;
    } classes[] = {{2.9f, 0}, {3.0f, 1}, {4.9f, 1}, {5.0f, 2}, {8.0f, 3}, {100.0f, 3}};
    for (const SClass& c : classes)
        EXPECT_EQ(Meshes().GetRoadClass(c.halfWidth), c.roadClass) << c.halfWidth;
    auto rail = Straight({0, 0, 0}, {40, 0, 0}, 1.0f);
    // By its width of 2 m this road would be class 0; the kind takes precedence.
    rail->SetKindFromType(CRoad::kRailKind);
    EXPECT_EQ(Meshes().GetClassOfRoad(*rail), CRoadMeshManager::kRailClass);

    struct SStep
    {
        float distance;
        // The step doubles between 119.5 and 120.5 m and again between 319.5 and 320.5 m for a
        // range of 800 m. The function takes the squared distance, hence the product in the call.
        float step;
    } steps[] = {{119.5f, 1.0f}, {120.5f, 2.0f}, {319.5f, 2.0f}, {320.5f, 4.0f}};
    for (const SStep& s : steps)
        EXPECT_FLOAT_EQ(CRoadMeshManager::GetLodStep(s.distance * s.distance, 800.0f, 1.0f), s.step) << s.distance;
}

TEST_F(RoadMeshManagerTest, MeshesSweepTheProfileAndFadeAtDeadEnds)
{
    Meshes().SetProfile(0, FlatProfile(3));
    // 32 m along x: eight segments of 4 m, d = 0, 4, 8, ...
    auto road = std::make_shared<CRoad>();
    road->SetHalfWidth(1.0f);
    for (float x : {-10.0f, 0.0f, 32.0f, 42.0f})
        road->GetCurve().AddPoint(CVector3f(x, 0.0f, 0.0f), 0.5f);
    CRoadMesh mesh(CMatrix4f(), road);
    Meshes().GenerateMesh(*road, mesh, 800.0f, true, true);
    const auto vertices = Meshes().GetLastVertices();
    // Each of the eight segments has two samples of three profile points, 6 vertices, plus 2 that
    // join it to the next: 8 * 8 = 64. They form one triangle strip, so there are 62 primitives.
    ASSERT_EQ(vertices.size(), 8u * (6u + 2u));
    EXPECT_EQ(mesh.GetBlock()->GetVertexCount(), vertices.size());
    EXPECT_EQ(mesh.GetBlock()->GetPrimitiveCount(), vertices.size() - 2);
    EXPECT_EQ(mesh.GetBlock()->variant, 0);
    for (const SSplineRoadVertex& v : vertices)
    {
        EXPECT_EQ(v.colour1[0], 128);
        EXPECT_EQ(v.colour1[1], 255);
        EXPECT_EQ(v.colour1[2], 128);
        // The road lies at height 0 and its mesh 5 cm above, which keeps it clear of the ground it
        // covers.
        EXPECT_FLOAT_EQ(v.position[1], 0.05f);
    }
    // Tile length 1: v is the distance along the road. Beyond L - 24 = 8 the
    // end's rule replaces the start's.
    auto fadeAt = [&vertices](float distance) {
        // The first vertex within 1 cm of the distance is enough, since those of one sample share
        // their fade. The fallback of -1 matches none of the expected values, so a missing sample
        // fails the test.
        for (const SSplineRoadVertex& v : vertices)
            if (std::fabs(v.uv[1] - distance) < 0.01f)
                return int(v.colour0[3]);
        return -1;
    };
    // A fade runs over 24 m and is scaled to 255. At 4 m the start gives 255 * 4 / 24 = 42.5,
    // stored as 42, and at 8 m it gives 85. At 12 m the end rule applies with 20 m left: 255 * 20
    // / 24 = 212.5, stored as 213, where the start rule would give about 127.
    struct SFade
    {
        float distance;
        int fade;
    } fades[] = {{0.0f, 0}, {4.0f, 42}, {8.0f, 85}, {12.0f, 213}, {24.0f, 85}, {28.0f, 43}, {32.0f, 0}};
    for (const SFade& f : fades)
        EXPECT_EQ(fadeAt(f.distance), f.fade) << f.distance;
    // Across the road: the three profile points of the first sample, then
    // the joining copies of the segment's last vertex and of its first point.
    EXPECT_FLOAT_EQ(vertices[0].position[2], -1.0f);
    // The two samples of a segment alternate in the strip: even indices belong to the first and
    // odd ones to the second. Vertices 0, 2 and 4 therefore cross the road at z = -1, 0 and 1.
    EXPECT_FLOAT_EQ(vertices[2].position[2], 0.0f);
    EXPECT_EQ(vertices[4].colour0[0], 255);
    // Repeating vertex 5 and then vertex 1 gives triangles without area. They carry the strip from
    // one edge of the road back to the other, where the next segment starts, without drawing
    // anything across.
    EXPECT_EQ(std::memcmp(&vertices[6], &vertices[5], sizeof(SSplineRoadVertex)), 0);
    EXPECT_EQ(std::memcmp(&vertices[7], &vertices[1], sizeof(SSplineRoadVertex)), 0);

    // With both fades off, the very first sample is fully opaque, where it was 0 before.
    Meshes().GenerateMesh(*road, mesh, 800.0f, false, false);
    EXPECT_EQ(Meshes().GetLastVertices()[0].colour0[3], 255);
    // Nothing within the range: no vertices.
    SetCamera(CVector3f(5000.0f, 0.0f, 0.0f));
    Meshes().GenerateMesh(*road, mesh, 800.0f, true, true);
    // The range is 800 m and the camera is nearly 5000 m away. The mesh keeps its block but with
    // no primitives, so nothing of the earlier geometry is drawn.
    EXPECT_TRUE(Meshes().GetLastVertices().empty());
    EXPECT_EQ(mesh.GetBlock()->GetPrimitiveCount(), 0u);
}

TEST_F(RoadMeshManagerTest, RoadEndsJoinOrFadeByClassAndDirection)
{
    const CVector3f j(0.0f, 0.0f, 0.0f);
    // Class 1 (half width 3.5): a straight pair, then a corner.
    {
        // Both roads start at the junction, so end 0 is the one that meets the other and end 1
        // lies 40 m away on its own.
        auto east = Straight(j, {40, 0, 0}, 3.5f);
        auto west = Straight(j, {-40, 0, 0}, 3.5f);
        m_roads.AddRoad(east);
        m_roads.AddRoad(west);
        const SEnds ends = Resolve(east);
        EXPECT_FALSE(ends.fades[0]);
        EXPECT_TRUE(ends.fades[1]);
        // The roads are taken out again because the rule looks at the roads that are listed. A
        // leftover would change the number of roads at the junction for the next case.
        m_roads.RemoveRoad(west);
        auto north = Straight(j, {0, 0, -40}, 3.5f);
        m_roads.AddRoad(north);
        EXPECT_TRUE(Resolve(east).fades[0]) << "a right angle keeps the fade";
        m_roads.RemoveRoad(north);
        m_roads.RemoveRoad(east);
    }
    // Three class-2 roads (half width 6): the pair in row 0, the branch
    // without a partner loses its fade and goes to row 1.
    auto east = Straight(j, {40, 0, 0}, 6.0f);
    auto west = Straight(j, {-40, 0, 0}, 6.0f);
    auto north = Straight(j, {0, 0, -40}, 6.0f);
    for (const auto& road : {east, west, north})
        m_roads.AddRoad(road);
    // East and west run straight through and pair up, so both lose the fade. North has no opposite
    // road here, and without the separate row it would share one with the pair it runs into.
    SEnds ends = Resolve(east);
    EXPECT_FALSE(ends.fades[0]);
    EXPECT_EQ(ends.row, 0);
    ends = Resolve(north);
    EXPECT_FALSE(ends.fades[0]);
    EXPECT_EQ(ends.row, 1);
    // The fourth road: roads pointing along z take row 1.
    auto south = Straight(j, {0, 0, 40}, 6.0f);
    m_roads.AddRoad(south);
    // With four roads there are two straight pairs, and direction decides the row: the pair along
    // z takes 1 and the pair along x keeps 0.
    EXPECT_EQ(Resolve(north).row, 1);
    EXPECT_EQ(Resolve(south).row, 1);
    EXPECT_EQ(Resolve(east).row, 0);
    EXPECT_TRUE(Resolve(south).fades[1]) << "the far end meets nothing";

    // Class 0 (half width 1) at a junction of three keeps its fade.
    for (const auto& road : {east, west, north, south})
        m_roads.RemoveRoad(road);
    auto narrowEast = Straight(j, {40, 0, 0}, 1.0f);
    auto narrowWest = Straight(j, {-40, 0, 0}, 1.0f);
    auto narrowNorth = Straight(j, {0, 0, -40}, 1.0f);
    for (const auto& road : {narrowEast, narrowWest, narrowNorth})
        m_roads.AddRoad(road);
    // For the narrowest class only a straight partner removes the fade. East still has one in
    // west, while the branch to the north has none.
    EXPECT_TRUE(Resolve(narrowNorth).fades[0]);
    EXPECT_FALSE(Resolve(narrowEast).fades[0]);
}

TEST_F(RoadMeshManagerTest, RangeSearchesFollowTheCameraCellAndReplacedMeshesDieAFrameLate)
{
    SLandscapeParts landscape; // the build step waits for a terrain map
    SetCamera(CVector3f(0.5f, 0.0f, 0.5f));
    // Builds stop when their budget runs out; the next frames go on.
    auto update = [this] {
        // Stops as soon as no road is waiting to be built. The limit of 100 frames turns a build
        // that never finishes into a failed check rather than an endless loop.
        for (int frame = 0; frame < 100; ++frame)
        {
            Meshes().Update();
            if (Meshes().GetRoadsInRange().empty())
                return;
        }
    };
    auto first = Straight({0, 0, 0}, {40, 0, 0}, 1.0f);
    m_roads.AddRoad(first);
    update();
    EXPECT_EQ(Meshes().GetRangeSearchCount(), 1u);
    ASSERT_EQ(Meshes().GetActiveMeshes().size(), 1u);

    auto second = Straight({0, 0, 100}, {40, 0, 100}, 1.0f);
    m_roads.AddRoad(second);
    SetCamera(CVector3f(49.5f, 0.0f, 0.5f)); // 49 m on, the same cell
    update();
    // Moving from 0.5 to 49.5 m stays within one 50 m cell, so no search takes place and the
    // second road, though listed and near, has no mesh yet.
    EXPECT_EQ(Meshes().GetRangeSearchCount(), 1u);
    EXPECT_EQ(Meshes().GetActiveMeshes().size(), 1u);

    // Cells divide height as well, so moving from y = 0 to 50 alone starts a search. That search
    // finds the second road and also rebuilds the first, whose old mesh is retired.
    SetCamera(CVector3f(49.5f, 50.0f, 0.5f)); // a cell up
    update();
    EXPECT_EQ(Meshes().GetRangeSearchCount(), 2u);
    EXPECT_EQ(Meshes().GetActiveMeshes().size(), 2u);
    EXPECT_EQ(Meshes().GetRetiredMeshCount(), 1u) << "the first road's old mesh";
    // A replaced mesh outlives one RenderUpdate and goes in the second, since the frame being
    // drawn may still refer to it.
    Meshes().RenderUpdate();
    EXPECT_EQ(Meshes().GetRetiredMeshCount(), 1u) << "still drawn this frame";
    Meshes().RenderUpdate();
    EXPECT_EQ(Meshes().GetRetiredMeshCount(), 0u);

    // A road that leaves the range loses its mesh at the next search.
    m_roads.RemoveRoad(second);
    // Forces a search without moving the camera. The mesh of the removed road goes at once, with
    // no Update needed in between.
    Meshes().RefreshRoadsInRange();
    ASSERT_EQ(Meshes().GetActiveMeshes().size(), 1u);
    EXPECT_EQ(Meshes().GetActiveMeshes()[0]->GetRoad(), first);
}

TEST_F(RoadMeshManagerTest, DecorationsSitAtTheirClampedPointAndLampsGetLights)
{
    NGraphicsEngine::CLightManager lights;
    NGraphicsEngine::CLightManager::SetInstance(&lights);
    auto creator = std::make_unique<CRecordingCreator>();
    // This copy has to be taken before the move below, after which `creator` is empty.
    const auto placed = creator->placed;
    Meshes().SetDecorationCreator(std::move(creator));
    // A reach of 100 m from the camera at the origin covers the whole road, so distance drops
    // nothing in the first placement.
    for (int kind = 0; kind < CRoadMeshManager::kDecorationKinds; ++kind)
        Meshes().SetSpawnDistance(kind, 100.0f);

    // Ten points along x at 0, 10, ..., 90.
    auto road = std::make_shared<CRoad>();
    for (int i = 0; i < 10; ++i)
        road->GetCurve().AddPoint(CVector3f(10.0f * float(i), 0.0f, 0.0f), 0.5f);
    auto record = [](uint8_t id, uint8_t kind, uint8_t point, float y) {
        // The record is 0 apart from the bytes set here: a half float at bytes 2 and 3, low byte
        // first, for the height, then id, kind and point index at 8, 9 and 10. FloatToHalf works
        // on the bits of a float, hence the bit_cast.
        CRoad::SDecoration d{};
        const uint16_t half = FloatToHalf(std::bit_cast<uint32_t>(y));
        d[2] = uint8_t(half & 0xFF);
        d[3] = uint8_t(half >> 8);
        d[8] = id;
        d[9] = kind;
        d[10] = point;
        return d;
    };
    // Point indices are limited to 1 through 7 for ten points, so 0 moves up to 1, 200 comes down
    // to 7 and 4 stays. The last record has kind 9, which is refused with a message, leaving four
    // of five.
    road->GetDecorations() = {record(1, 1, 0, 2.5f), record(2, 2, 200, 0.0f), record(3, 3, 4, 0.0f),
                              record(4, 6, 4, 0.0f), record(5, 9, 4, 0.0f)};
    NTest::CDiagnostics diagnostics;
    Meshes().PlaceDecorations(road);
    ASSERT_EQ(placed->size(), 4u);
    EXPECT_FLOAT_EQ((*placed)[0].x, 10.0f) << "index 0 sits at point 1";
    EXPECT_FLOAT_EQ((*placed)[0].y, 2.5f);
    EXPECT_FLOAT_EQ((*placed)[1].x, 70.0f) << "index 200 of ten points sits at point 7";
    EXPECT_EQ(diagnostics.CountContaining("decoration of kind 9"), 1u);
    // This is a reference to the manager's own list, so the later checks see what each further
    // call leaves in it.
    const auto& decorations = Meshes().GetDecorations();
    ASSERT_EQ(decorations.size(), 4u);
    // Kind 3 gets no light although its decoration asks for one; kinds 1, 2 and 6 do.
    const bool lit[] = {true, true, false, true};
    for (size_t i = 0; i < decorations.size(); ++i)
        EXPECT_EQ(decorations[i]->light != nullptr, lit[i]) << i;
    ASSERT_NE(decorations[0]->light, nullptr);
    // A new light is off until the first light update has measured its distance.
    EXPECT_FALSE(decorations[0]->light->active);

    // Full strength within 13.3 m, off from 40 m.
    SetCamera(CVector3f(10.0f, 7.5f, 0.0f));
    // The camera is 5 m above the first decoration, well within full strength, and 60 m along the
    // road from the second, which lies beyond the 40 m limit.
    CRoadMeshManager::UpdateDecorationLights();
    EXPECT_TRUE(decorations[0]->light->active);
    EXPECT_FLOAT_EQ(decorations[0]->light->lightColour[1], 0.7f);
    EXPECT_FALSE(decorations[1]->light->active) << "60 m away";

    // Placing again keeps what stays within reach and drops what left it.
    SetCamera(CVector3f(-85.0f, 0.0f, 0.0f));
    // From x = -85 the decorations are 95, 155, 125 and 125 m away, so only the first is within
    // the reach of 100 m.
    Meshes().PlaceDecorations(road);
    EXPECT_EQ(decorations.size(), 1u);
    Meshes().RemoveDecorations(*road);
    EXPECT_TRUE(decorations.empty());
    // `lights` is local to this test, so the global pointer must be cleared before it goes out of
    // scope. The decorations that hold its lights have been removed just before.
    NGraphicsEngine::CLightManager::SetInstance(nullptr);
}
} // namespace NRoadMeshManagerTest
