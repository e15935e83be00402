/*
 * Tests how road files, particle data and static collision enter a location or a loader and leave
 * it again. Two fixtures install their own road, particle and physics managers as the global
 * instances, so the counts the tests read come from objects the fixture owns. Sample bytes are
 * built in memory and then read through RAM streams, a temporary folder or a packed archive, and
 * the tests compare what the loaders and locations hold with what the managers count. Loading
 * comes first, then the checks, then the unload or release whose effect on the managers is checked
 * last.
 */
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/World/Location.h"
#include "Game/World/RoadFileLoader.h"
#include "Game/World/StaticCollisionInstance.h"
#include "GameSystem/Game.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Resources/SarcFile.h"
#include "PfxTool.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppCode.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "SampleData.h"
#include "SampleParticles.h"
#include "System/Landscape/RoadManager.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace NLocationEntriesTest
{
// Two roads of four points each. Road one has inner points at x 10 and 20 with z 0 and 10; road
// two has the same x values with both inner points at z 40. The position checks below rest on
// these numbers, so changing a point changes their expected values.
std::string TwoRoads()
{
    return NSampleData::SampleRoadFile(
        {{"one", 1, 0, {{0, 0, 0, 1}, {10, 0, 0, 1}, {20, 0, 10, 1}, {30, 0, 10, 1}}},
         {"two", 1, 0, {{0, 5, 0, 1}, {10, 5, 40, 1}, {20, 5, 40, 1}, {30, 5, 0, 1}}}});
}

// The managers are fixture members, so they outlive the loaders and locations that are locals of a
// test body. The game state is a global that some tests change, so the destructor puts it back to
// the start state for the next test.
class RoadSystemsTest : public ::testing::Test
{
protected:
    RoadSystemsTest()
    {
        CRoadManager::SetInstance(&m_roads);
        NParticleSystem::CParticleManager::SetInstance(&m_particles);
    }
    ~RoadSystemsTest() override { g_gameState = E_GAME_START; }

    // Feeds bytes straight to the loader without touching the disk. The key is derived from the
    // same name the stream carries, so error messages and cache entries can be matched to that
    // name.
    void Read(CRoadFileLoader& loader, const std::string& name, const std::string& bytes)
    {
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), name);
        loader.LoadRoad(CRoadFileLoader::FileKey(name), stream);
    }

    CRoadManager m_roads;
    NParticleSystem::CParticleManager m_particles;
};

TEST_F(RoadSystemsTest, LoadersOfOneFileReadItOnceAndKeepTheirOwnCopies)
{
    NTest::CTempFolder folder;
    std::filesystem::create_directories(std::filesystem::path(folder.Path()) / "Editor" / "Roads");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a loader opens it.
    std::ofstream(std::filesystem::path(folder.Path()) / "Editor" / "Roads" / "Valley.rds", std::ios::binary)
        << TwoRoads();
    const NTest::CWorkingFolder working(folder.Path());
    CPropertyContainer node;
    node.SetString(CRoadFileLoader::kFileKey, "Valley.rds");
    auto first = std::make_unique<CRoadFileLoader>();
    first->SetProperties(node);
    CRoadFileLoader second;
    // Another folder and other letter case, yet the load count stays at 1: the file is recognised
    // by its bare name, ignoring case.
    second.Load("Other\\VALLEY.RDS");
    EXPECT_EQ(m_roads.GetFileLoads(), 1);
    ASSERT_EQ(first->GetRoads().size(), 2u);
    ASSERT_EQ(second.GetRoads().size(), 2u);
    // Both loaders come from one read but hold separate road objects, hence 2 + 2 = 4 roads in the
    // manager.
    EXPECT_NE(first->GetRoads()[0], second.GetRoads()[0]);
    EXPECT_TRUE(first->IsLoadedHere());
    EXPECT_FALSE(second.IsLoadedHere());
    EXPECT_EQ(m_roads.GetRoadCount(), 4u);
    // Destroying the loader that did the read also drops the cached file. The second loader's two
    // roads stay, so the manager goes from 4 to 2.
    first.reset();
    EXPECT_FALSE(m_roads.IsFileCached("valley.rds"));
    EXPECT_EQ(m_roads.GetRoadCount(), 2u);
    EXPECT_EQ(second.GetRoads().size(), 2u);
}

TEST_F(RoadSystemsTest, RoadsAreCentredAndFollowTheirPlacement)
{
    // The common box: x 0..30, y 0..5, z 0..40 (every point, the bounds of the inner ones).
    CRoadFileLoader byMinimum;
    Read(byMinimum, "a.rds", TwoRoads());
    EXPECT_FLOAT_EQ(byMinimum.GetRoads()[0]->GetCurve().GetPoints()[1].position.x, 0.0f);

    CRoadFileLoader centred;
    CPropertyContainer node;
    node.SetInt(CRoadFileLoader::kCentreOnBoxKey, 1);
    centred.SetProperties(node);
    Read(centred, "a.rds", TwoRoads());
    const CVector3f moved = centred.GetRoads()[0]->GetCurve().GetPoints()[1].position;
    // The second stored point is (10, 0, 0) and the box centre is x 15, z 20, so centring gives 10
    // - 15 = -5 and 0 - 20 = -20.
    EXPECT_FLOAT_EQ(moved.x, -5.0f);
    EXPECT_FLOAT_EQ(moved.z, -20.0f);

    CMatrix4f there;
    there.SetRotationXYZ(CVector3f(0.3f, 1.1f, 0.0f));
    there.SetTranslation(CVector3f(100.0f, 2.0f, -50.0f));
    centred.SetTransform(there);
    EXPECT_NE(centred.GetRoads()[0]->GetCurve().GetPoints()[1].position.x, moved.x);
    // Going back to the identity undoes the earlier placement through its inverse, so the result
    // carries rounding error and is compared with a tolerance.
    centred.SetTransform(CMatrix4f());
    const CVector3f back = centred.GetRoads()[0]->GetCurve().GetPoints()[1].position;
    EXPECT_NEAR(back.x, moved.x, 1e-3f);
    EXPECT_NEAR(back.z, moved.z, 1e-3f);

    NTest::CDiagnostics diagnostics;
    CMatrix4f flat;
    // A zero on the diagonal makes the matrix singular. Applying it still works, because only the
    // previous identity has to be inverted; the next call has to invert this one and fails, which
    // gives exactly one message.
    flat.m[1][1] = 0.0f;
    centred.SetTransform(flat);
    centred.SetTransform(CMatrix4f());
    EXPECT_EQ(diagnostics.CountContaining("cannot be inverted"), 1u);
    EXPECT_FLOAT_EQ(centred.GetRoads()[0]->GetCurve().GetPoints()[1].position.y, 0.0f) << "flattened, kept";
}

TEST_F(RoadSystemsTest, MissingFilesLeaveTheLoaderEmpty)
{
    CRoadFileLoader loader;
    CPropertyContainer node;
    // An empty name leaves only the folder as the path, and the loader ends up with no roads.
    // Placing such an empty loader must also be harmless.
    node.SetString(CRoadFileLoader::kFileKey, "");
    loader.SetProperties(node);
    EXPECT_EQ(loader.GetPath(), "Editor\\Roads\\");
    EXPECT_TRUE(loader.GetRoads().empty());
    loader.SetTransform(CMatrix4f());
    NTest::CDiagnostics diagnostics;
    Read(loader, "bad.rds", "NOPE");
    EXPECT_EQ(diagnostics.CountContaining("Error reading roadfile bad.rds"), 1u);
    EXPECT_TRUE(loader.GetRoads().empty());
}

TEST_F(RoadSystemsTest, LocationsReleaseTheirRoadsAndKeepParticleDataWhileLoading)
{
    const std::string roads = TwoRoads();
    // The run state goes first because its unload leaves the particle manager at 0, so the single
    // entry counted in the second pass was added by that pass.
    for (const int state : {int(E_GAME_RUN), int(E_GAME_LOAD)})
    {
        g_gameState = state;
        CLocation location(false, nullptr);
        NLibrary::CRamStream own(roads.data(), roads.size());
        location.LoadRoad("mine.rds", own, "mine.rds");
        NLibrary::CRamStream extra(roads.data(), roads.size());
        // The third argument names the location's own road file. This name differs from it, so the
        // file is cached but adds no roads: the count stays at 2 instead of 4.
        location.LoadRoad("extra.rds", extra, "mine.rds");
        EXPECT_EQ(location.GetRoads().size(), 2u) << "only the own file's roads";
        EXPECT_EQ(m_roads.GetRoadCount(), 2u);
        EXPECT_TRUE(m_roads.IsFileCached("extra.rds"));
        CPropertyContainer particleRoot;
        NSampleData::SampleSparkTrailParticles(particleRoot);
        const std::string effects = NSampleData::SampleParticleFileBytes(particleRoot);
        NLibrary::CRamStream data(effects.data(), effects.size());
        location.LoadParticleSystemData("a.psmb", data);
        EXPECT_EQ(location.GetParticleData().size(), 1u);
        location.Unload();
        EXPECT_EQ(m_roads.GetRoadCount(), 0u);
        EXPECT_FALSE(m_roads.IsFileCached("extra.rds"));
        EXPECT_FALSE(m_roads.IsFileCached("mine.rds"));
        // Unload releases the particle data in the run state, but during loading the manager keeps
        // it.
        EXPECT_EQ(m_particles.GetDataCount(), state == E_GAME_LOAD ? 1u : 0u);
    }
}

// Through the resource loader: the archive's own road file (its name + ".rds")
// gives the location its roads; another road file of it is only cached.
// Unloading releases both files.
TEST_F(RoadSystemsTest, AnArchiveAddsOnlyItsOwnRoadFileAndReleasesBothOnUnload)
{
    NTest::CTempFolder folder;
    CPathManager paths;
    paths.SetMasterRoot(folder.Path() + "/");
    CPathManager::SetInstance(&paths);
    // A shared_ptr calls its deleter even for a null pointer, so this acts as a scope guard.
    // Declared after the path manager, it clears the global instance before that object is
    // destroyed, also when an ASSERT returns early.
    const std::shared_ptr<void> restorePaths(nullptr, [](void*) { CPathManager::SetInstance(nullptr); });
    const std::string extra = NSampleData::SampleRoadFile(
        {{"far", 1, 0, {{100, 0, 0, 1}, {110, 0, 0, 1}, {120, 0, 10, 1}, {130, 0, 10, 1}}}});
    CSarcWriter writer;
    std::string error, packed;
    ASSERT_TRUE(writer.Add("Global/lodge.rds", TwoRoads(), error)) << error;
    ASSERT_TRUE(writer.Add("Global/trails.rds", extra, error)) << error;
    ASSERT_TRUE(writer.BuildCompressed(packed, 6, error)) << error;
    folder.Write("Global/lodge.blz", packed);

    g_gameState = E_GAME_RUN;
    CResourceStreamer streamer;
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    {
        CLocation location(false, nullptr, streamer);
        ASSERT_TRUE(location.LoadPlainArchive("Global/lodge"));
        // Loading is asynchronous, so frames are pumped by hand. The alertable sleep lets finished
        // reads report back on this thread, and the frame limit turns a stalled load into a failed
        // check instead of a hang.
        for (int frame = 0; frame < 5000 && location.GetState() != CResourceContainer::STATE_LOADED; ++frame)
        {
            streamer.Update();
            NPlatform::SleepEx(1, true);
            location.Update();
        }
        ASSERT_EQ(location.GetState(), CResourceContainer::STATE_LOADED);
        EXPECT_EQ(location.GetRoads().size(), 2u) << "only the own file's roads";
        EXPECT_EQ(m_roads.GetRoadCount(), 2u);
        EXPECT_TRUE(m_roads.IsFileCached("Global/lodge.rds"));
        EXPECT_TRUE(m_roads.IsFileCached("Global/trails.rds"));
        location.Unload();
        EXPECT_EQ(m_roads.GetRoadCount(), 0u);
        EXPECT_FALSE(m_roads.IsFileCached("Global/lodge.rds"));
        EXPECT_FALSE(m_roads.IsFileCached("Global/trails.rds"));
    }
    streamer.ClearQueues();
}

// Builds an instance block and a matching collision tree for a crate at the origin and a rock 12
// units along x. The sample resources are held in a member declared after the physics system, so
// they exist while bodies are composed and are released before that system is destroyed.
class LocationCollisionTest : public ::testing::Test
{
protected:
    LocationCollisionTest()
    {
        CPhysicsSystem::SetInstance(&m_system);
        CMatrix4f east;
        east.SetTranslation(CVector3f(12.0f, 0.0f, 0.0f));
        std::string error;
        EXPECT_TRUE(
            NPfxTool::BuildStaticCollision({{"crate", CMatrix4f()}, {"rock", east}}, m_block, m_tree, error));
        for (const char* name : {"crate", "rock"})
        {
            std::vector<uint8_t> bytes;
            NPfxTool::BuildSample(name, 4, bytes);
            m_live.push_back(CPfxInstance::CreateResource(std::string(name) + ".pfx", bytes.data(),
                                                          uint32_t(bytes.size())));
        }
    }

    void Compose(CLocation& location, CollisionInstanceList& list)
    {
        NLibrary::CRamStream stream(m_block.data(), m_block.size());
        location.LoadInstancedStaticCollisionToList("static.pfi", stream, list);
    }
    void StoreTree(CLocation& location)
    {
        NLibrary::CRamStream stream(m_tree.data(), m_tree.size());
        location.LoadStaticCollision("collision.pfs", stream);
    }

    CPhysicsSystem m_system;
    std::vector<uint8_t> m_block, m_tree;
    std::vector<std::shared_ptr<IResource>> m_live;
};

TEST_F(LocationCollisionTest, ComposedBodiesEnterTheWorldOnLayer18)
{
    CLocation location(false, nullptr);
    CollisionInstanceList list;
    // The tree must be stored before composing, because the composed bodies take their shape from
    // it; the leaf count is compared further down.
    StoreTree(location);
    ASSERT_TRUE(dynamic_cast<const CPfxMoppCode*>(location.GetStaticCollision().get()));
    Compose(location, list);
    ASSERT_EQ(list.size(), 2u);
    for (const auto& held : list)
    {
        auto* body = dynamic_cast<CPfxRigidBody*>(
            dynamic_cast<CLocationCollisionInstance&>(*held).GetInstance().get());
        ASSERT_TRUE(body);
        m_system.FlushPendingChanges();
        // Only the low 16 bits of the filter word are compared with the layer, so the upper bits
        // may hold anything.
        EXPECT_EQ(body->GetRigidBody()->GetFilterWord() & 0xFFFFu, 18u);
    }
    const auto& tree =
        dynamic_cast<CPfxRigidBody&>(*dynamic_cast<CLocationCollisionInstance&>(*list[0]).GetInstance())
            .GetRigidBody()
            ->GetShape();
    const auto* stored = dynamic_cast<const CPfxMoppCode*>(location.GetStaticCollision().get());
    EXPECT_EQ(tree->GetTreeLeaves().size(), stored->GetCode()->size()) << "built from the stored tree";
    EXPECT_TRUE(location.GetComposer());
    location.Unload();
    EXPECT_FALSE(location.GetStaticCollision());
    EXPECT_FALSE(location.GetComposer());
    list.clear();
}

TEST_F(LocationCollisionTest, ASecondStoredTreeReplacesTheFirst)
{
    CLocation location(false, nullptr);
    StoreTree(location);
    // A weak pointer does not keep the tree alive, so its expiry proves the location let go of the
    // first tree when the second arrived.
    std::weak_ptr<IPfxInstance> first = location.GetStaticCollision();
    StoreTree(location);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(location.GetStaticCollision());
    const std::vector<uint8_t> none;
    NLibrary::CRamStream empty(none.data(), none.size());
    location.LoadStaticCollision("empty.pfs", empty);
    EXPECT_TRUE(location.GetStaticCollision()) << "an empty entry changes nothing";
}
} // namespace NLocationEntriesTest
