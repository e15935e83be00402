/*
 * Tests the life of navigation tiles in a cache, from request through streaming and a worker job
 * to removal. The fixture writes small files that are not real navmeshes, so a load can end but
 * the tile counts as failed. Progress comes only from the test's own loop: StreamStep moves the
 * file reads on, and system.Update adds the AI side. Tiles are counted by reference, and one that
 * no caller holds goes in Cache().Update once its load has ended.
 */
#include "AI/TileCache.h"
#include "AI/AIMemory.h"
#include "AI/PathfindingQueues.h"
#include "AI/PathfindingSystem.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "platform/System/AsyncIo.h"

#include <TestSupport/TempFolder.h>
#include <TestSupport/WaitUntil.h>

#include <gtest/gtest.h>

using namespace NVumAI;
using NTest::CTempFolder;
using NTest::WaitUntil;

namespace
{
// The folder is the id divided by 512, written as two hex digits: 16383 / 512 is 31, hence 1f.
// Valid ids run from 0 to 16383.
TEST(TileFileNameTest, FoldersOf512TilesAndOutOfRangeIdsNameTileZero)
{
    const struct
    {
        int id;
        const char* name;
    } cases[] = {
        {0, "patches/00/0.aitile"},         {511, "patches/00/511.aitile"}, {512, "patches/01/512.aitile"},
        {16383, "patches/1f/16383.aitile"}, {-5, "patches/00/0.aitile"},    {16384, "patches/00/0.aitile"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTileFileName(c.id), c.name) << c.id;
}

class TileCacheTest : public ::testing::Test
{
protected:
    TileCacheTest()
    {
        MemStartup();
        folder.Write(GetTileFileName(7), "navmesh bytes");
        folder.Write(GetTileFileName(0), "tile zero");
        system.Create(&streamer, folder.Path());
    }
    ~TileCacheTest() override
    {
        // The members are destroyed only after this body, so the system has to let go of its tiles
        // here, while the AI memory still exists.
        system.Destroy();
        MemShutdown();
    }

    CAITileCache& Cache() { return *system.GetTileCache(); }

    // A frame of the streamer: reads complete while the main loop sleeps alertably.
    void StreamStep()
    {
        streamer.Update();
        NPlatform::SleepEx(1, true);
    }

    // AI updates until the tile has finished loading.
    ::testing::AssertionResult LoadToEnd(int id)
    {
        CAITile* tile = Cache().FindTile(id);
        return WaitUntil(
            [&] {
                StreamStep();
                system.Update();
            },
            [&] { return !tile->IsStreaming(); }, "the tile's load ends");
    }

    CTempFolder folder;
    CResourceStreamer streamer;
    CAIPathfindingSystem system;
};

TEST_F(TileCacheTest, TileRequestedTwiceStreamsOnceAndGoesAfterItsLoad)
{
    Cache().RequestTile(7);
    Cache().RequestTile(7);
    ASSERT_EQ(Cache().GetTileCount(), 1u);
    CAITile* tile = Cache().FindTile(7);
    // One reference for each of the two requests and one for the cache itself.
    EXPECT_EQ(tile->GetReferenceCount(), 3);
    EXPECT_TRUE(tile->IsStreaming());
    EXPECT_EQ(tile->GetFileName(), folder.Path() + "/" + GetTileFileName(7));

    // Released by both callers while still streaming: kept until its load ends.
    Cache().ReleaseTile(7);
    Cache().ReleaseTile(7);
    // The count goes 3, 2, 1 and then stays at 1.
    Cache().ReleaseTile(7); // the cache's own reference is never given up here
    EXPECT_EQ(tile->GetReferenceCount(), 1);
    Cache().Update();
    ASSERT_EQ(Cache().FindTile(7), tile);

    ASSERT_TRUE(LoadToEnd(7));
    EXPECT_TRUE(tile->IsFailed()); // no navmesh is read from the bytes
    EXPECT_FALSE(tile->HasJob());
    // The end of the tile's load does not mean the streamer is done, so its work is driven to the
    // end separately.
    EXPECT_TRUE(WaitUntil([&] { StreamStep(); }, [&] { return streamer.IsIdle(); }, "streamer unlocked"));
    Cache().Update();
    EXPECT_EQ(Cache().FindTile(7), nullptr);
    EXPECT_EQ(Cache().GetTileCount(), 0u);
}

TEST_F(TileCacheTest, HeldTileStaysAndIsNeverLoadedTwice)
{
    Cache().RequestTile(7);
    ASSERT_TRUE(LoadToEnd(7));
    CAITile* tile = Cache().FindTile(7);
    Cache().Update();
    EXPECT_EQ(Cache().FindTile(7), tile);
    // A tile whose load has ended does not start another, even though this one failed.
    tile->StartLoad();
    EXPECT_FALSE(tile->IsStreaming());
    Cache().ReleaseTile(7);
    Cache().Update();
    EXPECT_EQ(Cache().GetTileCount(), 0u);
}

TEST_F(TileCacheTest, MissingOrEmptyTileFileFailsAtOnce)
{
    // Tile 30 has no file at all and tile 40 has one of zero bytes. Both fail inside RequestTile,
    // so they can be dropped without a single streaming step.
    folder.Write(GetTileFileName(40), "");
    for (int id : {30, 40})
    {
        Cache().RequestTile(id);
        CAITile* tile = Cache().FindTile(id);
        EXPECT_TRUE(tile->IsFailed()) << id;
        EXPECT_FALSE(tile->IsStreaming()) << id;
        Cache().ReleaseTile(id);
    }
    Cache().Update();
    EXPECT_EQ(Cache().GetTileCount(), 0u);
}

TEST_F(TileCacheTest, OutOfRangeIdsStreamTileZerosFileAndCompressedVariantWins)
{
    // Both ids lie just outside the range or below it and lead to the file of tile 0, which the
    // fixture wrote.
    Cache().RequestTile(-5);
    Cache().RequestTile(16384);
    EXPECT_EQ(Cache().FindTile(-5)->GetTileId(), 0);
    EXPECT_EQ(Cache().FindTile(16384)->GetFileName(), folder.Path() + "/patches/00/0.aitile");
    EXPECT_TRUE(Cache().FindTile(16384)->IsStreaming());

    folder.Write(GetTileFileName(12), "plain");
    // With both files present, the name with the added z is the one streamed.
    folder.Write(GetTileFileName(12) + "z", "packed");
    Cache().RequestTile(12);
    EXPECT_EQ(Cache().FindTile(12)->GetFileName(), folder.Path() + "/patches/00/12.aitilez");
}

TEST_F(TileCacheTest, DestroyingTheCacheTakesAQueuedJobOffTheWorker)
{
    Cache().RequestTile(7);
    CAITile* tile = Cache().FindTile(7);
    // Streamer updates only: the worker is never woken, so the job stays queued.
    ASSERT_TRUE(WaitUntil([&] { StreamStep(); }, [&] { return tile->HasJob(); }, "the load job exists"));
    EXPECT_TRUE(tile->GetJob()->IsQueued());
    EXPECT_EQ(system.GetWorkerQueue()->GetCount(), 1u);
    // The streamer stays busy as long as the queued job has not given up the loaded data.
    EXPECT_FALSE(streamer.IsIdle());

    // From here on tile must not be used. The streamer turning idle shows that the cancelled job
    // released its data, and the fixture's destructor calls Destroy a second time.
    system.Destroy();
    EXPECT_TRUE(WaitUntil([&] { StreamStep(); }, [&] { return streamer.IsIdle(); }, "streamer unlocked"));
}

// Counts its calls and answers each with the same value: true stays registered, false is taken off
// the list of that tile.
class CCountingListener final : public ITileLoadListener
{
public:
    explicit CCountingListener(bool keep) : m_keep(keep) {}
    bool OnTileLoaded(int) override
    {
        ++calls;
        return m_keep;
    }
    int calls = 0;

private:
    bool m_keep;
};

TEST_F(TileCacheTest, ListenersAnsweringFalseLeaveAndAnEmptyListGoes)
{
    CCountingListener keep(true), leave(false);
    Cache().AddListener(5, &leave);
    Cache().AddListener(5, &keep);
    Cache().AddListener(3, &leave);
    // leave is first in the list and removes itself during the call, yet keep must still be
    // reached.
    Cache().NotifyListeners(5);
    EXPECT_EQ(keep.calls, 1);
    EXPECT_EQ(leave.calls, 1);
    EXPECT_EQ(Cache().GetListenerEntryCount(), 2u);
    // leave was registered separately for tile 3, so it is called once more; its list is then
    // empty and the entry goes, which leaves only tile 5.
    Cache().NotifyListeners(3);
    EXPECT_EQ(Cache().GetListenerEntryCount(), 1u);
    Cache().NotifyListeners(5);
    EXPECT_EQ(keep.calls, 2);
    EXPECT_EQ(leave.calls, 2);
}
} // namespace
