/*
 * Covers the cull grid from its file bytes to the pixels it puts on screen. A grid description is
 * written to bytes and read into a collection, and damaged descriptions must be refused with a
 * message. The reader fills in models and empty record slots; instances are made later, in steps,
 * through the manager, so drawing and point queries come after creation. Drawing picks instances
 * by the distance band of their cells, while the walk tests check how a rectangle of cells is
 * halved until single cells are reached.
 */
#include "Graphics/ModelCollection.h"
#include "Base/Stream.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderPass.h"
#include "ModelWorldTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"
#include "WorldWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace NModelTool;

namespace ModelCollectionTests
{
// The stream name matters: the cell limit test expects to find it in the message.
bool ReadGrid(const std::vector<uint8_t>& bytes, CModelCollection& collection)
{
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "test.cgd");
    return CModelCollection::Read(stream, collection);
}

// Instances on a line along x over bounds 0..width x 0..depth.
SCullGridFile LineGrid(int instances, float width, float depth, uint32_t cellSize)
{
    std::vector<SGridPlacement> placements;
    // Positions step by width / instances from 0, so the last one stays short of the far bound: 3
    // over 1000 land at 0, 333.3 and 666.7. All use model 0 and sit in band 2, the one still drawn
    // at the greatest distance.
    for (int i = 0; i < instances; ++i)
        placements.push_back({TranslationWords(float(i) * width / float(instances), 0, 1), 0, 2});
    const float low[3] = {0, -10, 0};
    const float high[3] = {width, 10, depth};
    return MakeCullGrid(low, high, cellSize, placements, {"a.rbm"});
}

TEST(CullGridRead, VersionOneCellsEndExactlyAtTheBounds)
{
    NTest::CDiagnostics diagnostics;
    SCullGridFile file = LineGrid(3, 1000, 500, 50);
    file.version = 1;
    CModelCollection collection;
    ASSERT_TRUE(ReadGrid(WriteCullGrid(file), collection)) << diagnostics.Text();
    const SCullGrid& grid = collection.GetGrid();
    EXPECT_EQ(grid.cellSize, 50);
    // The count is the extent over the cell size, plus one: 1000 / 50 + 1 = 21 and 500 / 50 + 1 =
    // 11. The cells are then shrunk to fit the bounds, 1000 / 21 = 47.619 wide and 500 / 11 =
    // 45.4545 deep, so the stored size of 50 is not the real one.
    EXPECT_EQ(grid.nx, 21);
    EXPECT_EQ(grid.nz, 11);
    EXPECT_NEAR(grid.cellWidth, 47.619f, 0.001f);
    EXPECT_NEAR(grid.cellDepth, 45.4545f, 0.001f);
    EXPECT_EQ(collection.GetInstanceCount(), 3u);
    EXPECT_FALSE(collection.HasLodData());
    // No model manager: every model is empty and nothing will be created.
    ASSERT_EQ(collection.GetModels().size(), 1u);
    EXPECT_EQ(collection.GetModels()[0], nullptr);
    // The slots are there from the read on, one for each instance, even though no instance fills
    // them.
    EXPECT_EQ(collection.GetRecords().size(), 3u);
}

TEST(CullGridRead, TheCellLimitHoldsAtFiveThousandSixHundredAndTwentyFive)
{
    NTest::CDiagnostics diagnostics;
    SCullGridFile file = LineGrid(2, 74.5f, 74.5f, 1); // 75 x 75 cells
    ASSERT_EQ(file.cells.size(), 5625u);
    CModelCollection collection;
    EXPECT_TRUE(ReadGrid(WriteCullGrid(file), collection)) << diagnostics.Text();
    // One cell more than 5625 goes over the limit. The same collection is read into again, so the
    // zero count afterwards shows that a refused read also drops the 2 instances it held before.
    file.cells.push_back({});
    EXPECT_FALSE(ReadGrid(WriteCullGrid(file), collection));
    EXPECT_TRUE(
        diagnostics.Contains("[CULLGRID] This cullgrid is insane. Ain't loading it mate. (test.cgd)\n"));
    EXPECT_EQ(collection.GetInstanceCount(), 0u);
}

TEST(CullGridRead, DamagedFilesAreRefusedWithAReason)
{
    // The base file has 4 instances, one model name and 3 x 3 cells. That makes instance index 4,
    // model index 1 and a tenth cell the first values out of range.
    const SCullGridFile good = LineGrid(4, 100, 100, 50);
    struct SCase
    {
        const char* name;
        void (*damage)(SCullGridFile&);
        const char* message;
    };
    // Each entry breaks one field of a copy of the good file and names a part of the message it
    // must cause. For the names, a size of 3 ends inside "a.rbm" before its terminator, and a
    // model count of 2 asks for a second name that is not there.
    const SCase cases[] = {
        {"magic", [](SCullGridFile& f) { f.magic = 0x12345678; }, "not a cull grid"},
        {"version", [](SCullGridFile& f) { f.version = 4; }, "unknown version"},
        {"cell size", [](SCullGridFile& f) { f.cellSize = 0; }, "cell size below 1"},
        {"no index list", [](SCullGridFile& f) { f.indexCount = 0; }, "no index list"},
        {"too many cells", [](SCullGridFile& f) { f.cells.resize(10); }, "more cells than the grid holds"},
        {"index past the instances", [](SCullGridFile& f) { f.indexList[0] = 4; },
         "index past the instances"},
        {"model past the names", [](SCullGridFile& f) { f.modelIndex[2] = 1; }, "model index past"},
        {"cell past the index list", [](SCullGridFile& f) { f.cells[3].count[2] = 9; },
         "cell past the index list"},
        {"unterminated names", [](SCullGridFile& f) { f.namesSize = 3; }, "model names run past"},
        {"more models than names", [](SCullGridFile& f) { f.modelCount = 2; }, "model names run past"},
        {"instances past the end", [](SCullGridFile& f) { f.instanceCount = 1000000; },
         "longer than the file"},
        {"huge index list", [](SCullGridFile& f) { f.indexCount = 0xFFFFFFF0; }, "longer than the file"},
        {"nan bounds", [](SCullGridFile& f) { f.boundsMax[0] = std::numeric_limits<float>::quiet_NaN(); },
         "not finite"},
        {"inverted bounds", [](SCullGridFile& f) { f.boundsMax[2] = -5; }, "bounds inverted"},
        {"huge grid", [](SCullGridFile& f) { f.boundsMax[0] = 1e30f; }, "grid too large"},
    };
    for (const SCase& c : cases)
    {
        // Messages are collected afresh for each case, so one case cannot pass on the message of
        // another.
        NTest::CDiagnostics diagnostics;
        SCullGridFile file = good;
        c.damage(file);
        CModelCollection collection;
        EXPECT_FALSE(ReadGrid(WriteCullGrid(file), collection)) << c.name;
        EXPECT_TRUE(diagnostics.CountContaining(c.message) > 0) << c.name << ": " << diagnostics.Text();
        EXPECT_TRUE(collection.GetRecords().empty()) << c.name;
    }
    // Every cut of a good file fails without reading past its end.
    const std::vector<uint8_t> bytes = WriteCullGrid(good);
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        NTest::CDiagnostics quiet;
        // The cut is copied to a vector of exactly that length, so no valid bytes lie behind its
        // end. Lengths go up one by one, and even a file short of just its last byte must fail.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        CModelCollection collection;
        EXPECT_FALSE(ReadGrid(cut, collection)) << size;
    }
}

// Records the rectangles it is shown and splits every larger one.
class CRecordingWalk : public CCullGridCallback
{
public:
    using CCullGridCallback::CCullGridCallback;
    // The base class has set the current rectangle by the time this is called. The cell is
    // negative for a rectangle of several cells, and those are pursued further by calling Split.
    // The box is minimum x, y, z and then maximum x, y, z; it is stored as x from, x to, z from, z
    // to.
    void Visit(int cell, const float box[6]) override
    {
        seen.push_back({cell, m_rect.firstX, m_rect.firstZ, m_rect.countX, m_rect.countZ});
        boxes.push_back({box[0], box[3], box[2], box[5]});
        if (cell < 0 && splitting)
            Split();
    }
    struct SSeen
    {
        int cell, x, z, countX, countZ;
    };
    std::vector<SSeen> seen;
    std::vector<std::array<float, 4>> boxes;
    bool splitting = true;
};

TEST(CullGridWalk, RectanglesSplitAlongTheLongerSideIntoHalvesThenCells)
{
    NTest::CDiagnostics diagnostics;
    CModelCollection collection;
    ASSERT_TRUE(ReadGrid(WriteCullGrid(LineGrid(1, 100, 100, 20)), collection)); // 6 x 6
    struct SCase
    {
        CCullGridCallback::SRect rect;
        CCullGridCallback::SRect first;
        CCullGridCallback::SRect second;
    };
    // The first half gets the count divided by two, rounded down, and the second the rest. Three
    // rows split into 1 and 2; five columns from x 1 split into 2 and 3, so the second half starts
    // at x 3.
    const SCase cases[] = {
        {{0, 0, 3, 3}, {0, 0, 3, 1}, {0, 1, 3, 2}}, // a tie splits z
        {{1, 2, 5, 2}, {1, 2, 2, 2}, {3, 2, 3, 2}},
    };
    for (const SCase& c : cases)
    {
        CRecordingWalk walk(collection.GetGrid(), collection);
        walk.Walk(c.rect);
        // The whole, its first half and at least one more entry must exist, as the checks below
        // index entry 1 and search from entry 2.
        ASSERT_GE(walk.seen.size(), 3u);
        EXPECT_EQ(walk.seen[0].cell, -1);
        EXPECT_EQ(walk.seen[1].x, c.first.firstX);
        EXPECT_EQ(walk.seen[1].z, c.first.firstZ);
        EXPECT_EQ(walk.seen[1].countX, c.first.countX);
        EXPECT_EQ(walk.seen[1].countZ, c.first.countZ);
        // The second half comes after every piece of the first.
        const auto second = std::find_if(walk.seen.begin() + 2, walk.seen.end(), [&](const auto& s) {
            return s.x == c.second.firstX && s.z == c.second.firstZ && s.countX == c.second.countX &&
                   s.countZ == c.second.countZ;
        });
        ASSERT_NE(second, walk.seen.end());
        size_t cells = 0;
        for (const auto& s : walk.seen)
            cells += s.cell >= 0;
        // Splitting must end in as many single cells as the rectangle covers: 9 for the first case
        // and 10 for the second.
        EXPECT_EQ(cells, size_t(c.rect.countX * c.rect.countZ));
    }
    // A single cell is visited with its index and its own box.
    CRecordingWalk one(collection.GetGrid(), collection);
    one.Walk({2, 3, 1, 1});
    ASSERT_EQ(one.seen.size(), 1u);
    // Cells are numbered along x first, so the index is z * nx + x, here 20.
    EXPECT_EQ(one.seen[0].cell, 3 * 6 + 2);
    // The grid is square and starts at 0, so the width also serves for z: the cell spans 2 to 3
    // widths in x and begins at 3 widths in z.
    const float w = collection.GetGrid().cellWidth;
    EXPECT_FLOAT_EQ(one.boxes[0][0], 2 * w);
    EXPECT_FLOAT_EQ(one.boxes[0][1], 3 * w);
    EXPECT_FLOAT_EQ(one.boxes[0][2], 3 * w);
}

class ModelCollectionDrawTest : public ModelWorldFixture
{
protected:
    void TearDown() override
    {
        // The collections would otherwise live until the fixture object is destroyed, after the
        // base has been torn down.
        collections.clear();
        ModelWorldFixture::TearDown();
    }

    CModelCollection& Load(const SCullGridFile& file)
    {
        // Held by pointer so that the references handed out stay valid when a second load makes
        // the vector grow.
        collections.push_back(std::make_unique<CModelCollection>());
        EXPECT_TRUE(ReadGrid(WriteCullGrid(file), *collections.back())) << DiagnosticText();
        return *collections.back();
    }

    void CreateAll(CModelCollection& collection)
    {
        // One call may stop at its time budget, so it is repeated. The loop ends because a call
        // makes progress by at least one instance, however slow the clock.
        while (collection.GetNextToCreate() < collection.GetInstanceCount())
            collection.CreateInstances(*manager);
    }

    // Returns the model pass entries added by this draw alone, as older ones are cleared first.
    int Drawn(CModelCollection& collection)
    {
        ClearModelPasses();
        collection.Draw(*manager);
        return CountModelPasses();
    }

    std::vector<std::unique_ptr<CModelCollection>> collections;
};

TEST_F(ModelCollectionDrawTest, CreationStopsAtTheBudgetButMakesOneEachUpdate)
{
    CModelCollection& collection = Load(LineGrid(10, 100, 100, 50));
    NTest::CFakeTime time;
    struct SCase
    {
        int64_t step;
        uint32_t created;
    };
    // The counter is read at the start and after each instance.
    for (const SCase& c : {SCase{400, 3}, SCase{5000, 1}})
    {
        time.SetTickStep(c.step);
        const uint32_t before = collection.GetNextToCreate();
        collection.CreateInstances(*manager);
        EXPECT_EQ(collection.GetNextToCreate() - before, c.created) << c.step;
    }
    // A clock that stands still never uses up the budget, so the remaining 6 can be created
    // freely.
    time.SetTickStep(0);
    CreateAll(collection);
    for (SGameModelInstance* record : collection.GetRecords())
        ASSERT_NE(record, nullptr);
    // Once all are made the names go.
    EXPECT_TRUE(collection.GetNames().empty());
    // Instances from a grid must not show up among the manager's dynamic records.
    EXPECT_TRUE(manager->GetDynamicRecords().empty());
}

TEST_F(ModelCollectionDrawTest, BandsFollowTheCellDistanceAndTwoCellsDrawOnce)
{
    // One cell 10 x 10 around (0, -100): one instance in band 0, two in band
    // 1, four in band 2.
    std::vector<SGridPlacement> placements;
    for (int band = 0; band < 3; ++band)
        for (int k = 0; k < (1 << band); ++k)
            placements.push_back({TranslationWords(float(k) - 2.0f, 0, -100), 0, band});
    const float low[3] = {-5, -10, -105};
    const float high[3] = {5, 10, -95};
    // A cell size of 100 over an extent of 10 gives 10 / 100 rounded down, plus one: a single
    // cell. All seven instances are thus judged by the same distance.
    CModelCollection& collection = Load(MakeCullGrid(low, high, 100, placements, {kCrateModel}));
    CreateAll(collection);
    struct SCase
    {
        float z;
        int drawn;
    };
    // The cell's near edge is at z -95, which puts it 95, 80 and 395 away in z. The nearest camera
    // gets all bands, 1 + 2 + 4 = 7. The middle distance loses band 0 and draws 6, and the
    // farthest keeps just the 4 of band 2.
    for (const SCase& c : {SCase{0.0f, 6}, SCase{-15.0f, 7}, SCase{300.0f, 4}})
    {
        LookFrom(0, c.z);
        EXPECT_EQ(Drawn(collection), c.drawn) << c.z;
    }

    // An instance listed in two cells is drawn once.
    SCullGridFile twice = LineGrid(1, 20, 10, 10); // 3 x 2 cells
    twice.names = {kCrateModel};
    twice.matrices[0] = TranslationWords(5, 0, -5);
    twice.boundsMin[2] = -10;
    twice.boundsMax[2] = 0;
    // Both entries name instance 0. The first cell's list starts at entry 0 and the second's at
    // entry 1, each with one instance in band 2, so the draw meets the same instance twice.
    twice.indexList = {0, 0};
    for (auto& cell : twice.cells)
        cell = {};
    twice.cells[0] = {0, {0, 0, 1}};
    twice.cells[1] = {1, {0, 0, 1}};
    CModelCollection& shared = Load(twice);
    CreateAll(shared);
    LookFrom(5, 10);
    EXPECT_EQ(Drawn(shared), 1);
}

TEST_F(ModelCollectionDrawTest, AnEmptyModelLeavesItsRecordsNull)
{
    SCullGridFile file = LineGrid(4, 100, 100, 50);
    file.names = {kCrateModel, "Models\\Sample\\pink.rbm"};
    file.modelIndex = {0, 1, 0, 1};
    CModelCollection& collection = Load(file);
    ASSERT_NE(collection.GetModels()[1], nullptr); // the pink box stands in
    // A collection whose model manager gave nothing at all.
    NModelSystem::CModelManager::SetInstance(nullptr);
    CModelCollection& empty = Load(file);
    NModelSystem::CModelManager::SetInstance(&models);
    CreateAll(collection);
    CreateAll(empty);
    for (SGameModelInstance* record : collection.GetRecords())
        EXPECT_NE(record, nullptr);
    for (SGameModelInstance* record : empty.GetRecords())
        EXPECT_EQ(record, nullptr);
    // Drawing has to step over null records.
    EXPECT_EQ(Drawn(empty), 0);
}

TEST_F(ModelCollectionDrawTest, DecalAndSphereQueriesFindTheRecordsAtAPoint)
{
    std::vector<SGridPlacement> placements = {{TranslationWords(10, 0, 10), 0, 0},
                                              {TranslationWords(30, 0, 30), 0, 2}};
    const float low[3] = {0, -10, 0};
    const float high[3] = {40, 10, 40};
    CModelCollection& collection = Load(MakeCullGrid(low, high, 10, placements, {kCrateModel}));
    CreateAll(collection);
    SGameModelInstance* first = collection.GetRecords()[0];
    manager->IsRecordVisible(first, cameras->GetActiveCamera()); // fills the world box
    ASSERT_FLOAT_EQ(first->worldMax[0], 10.5f);
    struct SCase
    {
        CVector3f point;
        bool found;
    };
    // A crate at 10 fills 9.5 to 10.5. Its lower corner counts as inside and its upper face as
    // outside, so a point on the face between two touching boxes belongs to one of them.
    for (const SCase& c : {SCase{{10, 0, 10}, true}, SCase{{9.5f, -0.5f, 9.5f}, true},
                           SCase{{10.5f, 0, 10}, false}, SCase{{20, 0, 20}, false}})
    {
        std::vector<SGameModelInstance*> hits;
        manager->ForEachDecalTarget(collection, c.point, hits);
        EXPECT_EQ(hits.size(), c.found ? 1u : 0u) << c.point.x;
        if (c.found && !hits.empty())
        {
            EXPECT_EQ(hits[0], first);
        }
    }
    // The crate's radius is its corner's distance: about 0.87.
    std::vector<SSphereHit> near;
    // The point is 0.5 off in x and 0.2 in z, about 0.54 from the centre and inside the radius.
    // The later query at x 31 is a full 1.0 away and must find nothing.
    manager->ForEachInSphere(collection, CVector3f(30.5f, 0, 30.2f), near);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].record, collection.GetRecords()[1]);
    EXPECT_FLOAT_EQ(near[0].centre.x, 30.0f);
    std::vector<SSphereHit> far;
    manager->ForEachInSphere(collection, CVector3f(31.0f, 0, 30.0f), far);
    EXPECT_TRUE(far.empty());
    // A reach grows every sphere: 3 m from the crate is within 0.87 + 2.5.
    std::vector<SSphereHit> reached;
    CSphereCallback(collection.GetGrid(), collection, CVector3f(33.0f, 0, 30.0f), reached, 2.5f).WalkAll();
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].record, collection.GetRecords()[1]);
    std::vector<SSphereHit> shortOfIt;
    // With a reach of 2 the limit is about 2.87, just short of the 3 to the crate.
    CSphereCallback(collection.GetGrid(), collection, CVector3f(33.0f, 0, 30.0f), shortOfIt, 2.0f).WalkAll();
    EXPECT_TRUE(shortOfIt.empty());
}

TEST_F(ModelCollectionDrawTest, UnloadReleasesOrFadesTheRecordsAndTheManagerWalksTheList)
{
    CModelCollection& collection = Load(LineGrid(3, 100, 100, 50));
    // An update creates at least one instance even when its time is used up, so three updates are
    // sure to make all three.
    manager->UpdateStatic();
    manager->UpdateStatic();
    manager->UpdateStatic();
    ASSERT_EQ(collection.GetNextToCreate(), 3u);
    // The pointers are taken before the unload because it empties the collection's list. The
    // manager can still be asked about them afterwards.
    SGameModelInstance* fading = collection.GetRecords()[0];
    SGameModelInstance* released = collection.GetRecords()[1];
    // This flag decides the record's way out: set, it fades; the second record, left as created,
    // is released directly.
    fading->fadeOutOnUnload = 1;
    collection.Unload();
    EXPECT_TRUE(manager->IsFadingOut(fading));
    EXPECT_TRUE(manager->IsReleased(released));
    EXPECT_EQ(collection.GetInstanceCount(), 0u);
    EXPECT_TRUE(collection.GetRecords().empty());
    manager->UpdateStatic(); // nothing left to walk
}
TEST_F(ModelCollectionDrawTest, AFrameShowsTheCratesWhereTheGridPlacesThem)
{
    std::vector<SGridPlacement> placements = {{TranslationWords(-3, 0.5f, 0), 0, 0},
                                              {TranslationWords(3, 0.5f, 0), 0, 0}};
    const float low[3] = {-20, -10, -20};
    const float high[3] = {20, 10, 20};
    Load(MakeCullGrid(low, high, 10, placements, {kCrateModel}));
    // Created in view, the crates fade in over the first updates.
    for (int i = 0; i < 6; ++i)
        Frame(CVector3f(0, 8, 10), CVector3f(0, 0, 0), [] {});
    for (float x : {-3.0f, 3.0f})
    {
        // The crates are centred at y 0.5, so y 1.0 is on their top face, where the first colour
        // channel must lead the second.
        const std::array<int, 3> crate = At(CVector3f(x, 1.0f, 0));
        EXPECT_GT(crate[0], crate[1] + 20) << x << ": " << crate[0] << " " << crate[1] << " " << crate[2];
    }
    // The crates end at x -2.5 and 2.5, so the middle shows the green behind them, with hardly any
    // of the first channel.
    const std::array<int, 3> between = At(CVector3f(0, 0.5f, 0));
    EXPECT_GT(between[1], 200);
    EXPECT_LT(between[0], 50);
}
} // namespace ModelCollectionTests
