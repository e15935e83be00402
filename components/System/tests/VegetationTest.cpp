/*
 * Checks the landscape vegetation code with GoogleTest, from the grid arithmetic of camera-centred
 * rings up to the manager, zone sets, placed models and streamed patches. The ring tests call free
 * functions, while later groups use fixtures that build their input in memory or write small
 * property files to a temporary folder. Several collaborators are reached through global instances
 * or accessors, so fixtures and tests install them before use and clear them before the objects
 * die. Manager tests follow one pattern: move the camera, call Update, then read and reset the
 * rebuild counter of each ring of interest.
 */
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Base/Stream.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/VegetationSet.h"
#include "System/Landscape/VegetationStreamPatch.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace NVegetationTests
{
using CVegetationTestFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Property containers are addressed by key and not by text, so each name used to write or look up
// a child has to pass through here.
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// The world position of the centre of a cell of the level.
CVector3f CellCentre(int32_t level, int32_t x, int32_t z)
{
    // Cells are 2^level metres wide and counted from -16384 on both axes. Level 6 gives 64 m, so
    // cell 10 has its centre at -16384 + 10.5 * 64 = -15712.
    const float size = float(1 << level);
    return CVector3f(-16384.0f + (float(x) + 0.5f) * size, 0.0f, -16384.0f + (float(z) + 0.5f) * size);
}

// Records the cells in the order the ring visitor yields them and drops its third argument, the
// inner flag, which one test below checks on its own.
std::vector<std::pair<int32_t, int32_t>> RingOrder(const CVector3f& camera, int32_t level, int32_t side)
{
    std::vector<std::pair<int32_t, int32_t>> cells;
    ForEachRingCell(camera, level, side, [&](int32_t x, int32_t z, bool) { cells.emplace_back(x, z); });
    return cells;
}

// --- rings ------------------------------------------------------------------

TEST(VegetationRingTest, ThreeByThreeVisitsTheCentreThenTheCornersInLockStep)
{
    // The camera stands in the middle of cell (10, 20), so subtracting 10 and 20 from the visited
    // cells leaves offsets from the ring's centre.
    const auto cells = RingOrder(CellCentre(6, 10, 20), 6, 3);
    // The order matters here, not just the set: first the centre, then the four corners, then the
    // four edge middles, with each group of four stepping round the centre by quarter turns.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0},  {1, -1}, {1, 1},  {-1, 1}, {-1, -1},
                                                               {0, -1}, {1, 0},  {0, 1},  {-1, 0}};
    ASSERT_EQ(cells.size(), expected.size());
    for (size_t i = 0; i < cells.size(); ++i)
    {
        EXPECT_EQ(cells[i].first - 10, expected[i].first) << i;
        EXPECT_EQ(cells[i].second - 20, expected[i].second) << i;
    }
}

TEST(VegetationRingTest, EveryCellOfTheSquareIsVisitedOnceForOddAndEvenSides)
{
    // Side 1 has nothing but a centre, and the even sides have no central cell. Side 10 about cell
    // 100 must cover 95 to 104, five cells down and four up.
    for (int32_t side : {1, 2, 3, 4, 7, 10, 11, 15})
    {
        const auto cells = RingOrder(CellCentre(3, 100, 200), 3, side);
        // A set drops repeats, so equal sizes of the set and the list prove that no cell was
        // visited twice.
        const std::set<std::pair<int32_t, int32_t>> unique(cells.begin(), cells.end());
        EXPECT_EQ(cells.size(), size_t(side * side)) << side;
        EXPECT_EQ(unique.size(), cells.size()) << side;
        // Even squares reach one cell further towards negative x and z.
        const int32_t low = side / 2, high = side % 2 ? side / 2 : side / 2 - 1;
        for (const auto& [x, z] : cells)
        {
            EXPECT_TRUE(x >= 100 - low && x <= 100 + high && z >= 200 - low && z <= 200 + high) << side;
        }
        // Only the outermost square is not inner.
        std::vector<bool> inner;
        ForEachRingCell(CellCentre(3, 100, 200), 3, side, [&](int32_t x, int32_t z, bool in) {
            const int32_t d = std::max(std::abs(x - 100), std::abs(z - 200));
            const bool outer = side % 2 ? d == side / 2 : (x == 100 - low || z == 200 - low || x == 100 + high ||
                                                           z == 200 + high);
            // The centre of an odd square is left out because its flag does not follow the rule:
            // the manager test below expects false there even though the cell is surrounded by
            // others.
            if (!(side % 2 && d == 0))
            {
                EXPECT_EQ(in, !outer) << side << " " << x << " " << z;
            }
        });
    }
}

// A ring stays on its cell while the camera is less than the margin past
// the cell's border; beyond it, or further than one cell, it follows.
TEST(VegetationRingTest, ARingHoldsItsCellWhileTheCameraSwaysOnItsBorder)
{
    // One axis at a time: the camera coordinate, the cell held from before, and the cell that must
    // come out.
    struct SCase
    {
        float x;
        int32_t held;
        int32_t expected;
    };
    // Level 3 (8 m cells); x = 0 is the line between cells 2047 and 2048.
    const SCase cases[] = {
        {0.3f, 2047, 2047},   {-0.3f, 2048, 2048}, {0.99f, 2047, 2047}, {1.01f, 2047, 2048},
        {-1.01f, 2048, 2047}, {4.0f, 2048, 2048},  {9.0f, 2047, 2049},  {0.3f, 2147483647, 2048},
    };
    // The margin at this level lies between 0.99 and 1.01 m. At x = 1.01 the held cell 2047 is
    // given up for 2048, while 9.0 is more than a whole cell past the border and lands on (9 +
    // 16384) / 8 = 2049. The largest int32 acts as no held cell, so even 0.3 m gives the camera's
    // own cell.
    for (const SCase& c : cases)
        EXPECT_EQ(HoldGridCoordinate(3, c.x, c.held), c.expected) << c.x << " held " << c.held;
    // The axes are held independently: x = 0.5 is within the margin and stays on 2047, while z =
    // 9.5 is 1.5 m past the end of cell 2048 and moves on.
    const SGridCell cell = HoldGridCell(3, 0.5f, 9.5f, SGridCell{2047, 2048});
    EXPECT_EQ(cell.x, 2047);
    EXPECT_EQ(cell.z, 2049);
}

TEST(VegetationRingTest, ACameraOnACellBorderBelongsToTheLargerCell)
{
    // The camera is exactly on the lower border of cells 5 and 9, and a ring of side 1 shows
    // directly which cell it is assigned to.
    const auto cells = RingOrder(CVector3f(-16384.0f + 64.0f * 5.0f, 0.0f, -16384.0f + 64.0f * 9.0f), 6, 1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0], std::make_pair(5, 9));
}

TEST(VegetationRingTest, DetailLevelsSetTheGrassRingBladesAndDistances)
{
    // Levels 0 and 1 share the same first distance, 70 / 1.5 or about 46.67, but differ in ring
    // side and blade count. The distances are compared with a tolerance because they are computed
    // floats.
    const struct
    {
        int32_t level;
        int8_t side;
        int32_t blades;
        float first;
    } cases[] = {{0, 7, 8, 70.0f / 1.5f}, {1, 9, 10, 70.0f / 1.5f}, {2, 11, 12, 70.0f}, {3, 15, 15, 84.0f}};
    for (const auto& c : cases)
    {
        const SVegetationDetail detail = MakeVegetationDetail(c.level);
        EXPECT_EQ(detail.grassRingSide, c.side) << c.level;
        EXPECT_EQ(detail.grassBlades, c.blades) << c.level;
        EXPECT_NEAR(detail.distances[0], c.first, 1e-3f) << c.level;
    }
    EXPECT_NEAR(MakeVegetationDetail(0).distances[1], 20.0f, 1e-4f);
    EXPECT_NEAR(MakeVegetationDetail(3).distances[3], 72.0f, 1e-4f);
}

// A manager with its rings, every terrain patch resident unless a test says
// otherwise, and zone 0's models ready.
class VegetationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Makes zone 0's models ready. Without this step the model ring builds nothing, as the
        // test that releases the models shows.
        sets.GetSet(0)->CreateCollision();
        // Shared patch state is set up before each test and shut down in TearDown, so the two
        // calls have to stay paired.
        CVegetationPatch::Initialize(2);
        // Counts of rebuilds per update must not depend on how busy the machine is.
        manager.updateBudgetMicroseconds = 10'000'000;
        // The query captures the fixture and reads its members on each call, so a test can hide or
        // reveal a patch between two updates without installing a new query.
        manager.SetPatchResidentQuery([this](int32_t px, int32_t pz) {
            return resident && !(px == hiddenX && pz == hiddenZ);
        });
    }
    void TearDown() override { CVegetationPatch::Shutdown(); }

    // Reads the ring's rebuild count and sets it back to zero, so a call reports what was built
    // since the previous call for the same ring. A test that skips a call carries the older
    // rebuilds into its next reading.
    int32_t Rebuilds(int ring)
    {
        CVegetationRing* cells = GetVegetationRing(ring);
        const int32_t count = cells->rebuilds;
        cells->rebuilds = 0;
        return count;
    }

    NTest::CDiagnostics diagnostics;
    // Members are destroyed in reverse order, so the manager goes before the sets, and the
    // diagnostics outlive both.
    CVegetationSetCollection sets{1, false, false};
    CVegetationManager manager;
    bool resident = true;
    // Patch coordinates of the one patch reported as not resident; -1 hides none.
    int32_t hiddenX = -1, hiddenZ = -1;
};

TEST_F(VegetationManagerTest, OneCellMoveRebuildsOneEdgeAndAResetRebuildsEverything)
{
    // The first update fills whole squares: 7 * 7 = 49 model cells, 15 * 15 = 225 fins, and 11 *
    // 11 = 121 each for impostors and grass.
    manager.Update(CellCentre(6, 200, 300));
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_MODELS), 49);
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_FINS), 225);
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_IMPOSTORS), 121);
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_GRASS), 121);
    EXPECT_EQ(GetVegetationCell(200, 300)->x, 200);
    EXPECT_FALSE(GetVegetationCell(200, 300)->inner); // the centre of an odd ring

    // The 7-wide model ring moves from columns 197-203 to 198-204, so one column of seven cells is
    // new. The same 64 m step is eight grass cells, hence eight new columns of eleven.
    manager.Update(CellCentre(6, 201, 300));
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_MODELS), 7);
    EXPECT_EQ(GetVegetationCell(204, 300)->x, 204);
    EXPECT_EQ(GetVegetationCell(198, 300)->x, 198); // kept

    // The 8 m grass ring moved by eight of its cells.
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_GRASS), 8 * 11);
    // Updating again from the same place must cost nothing, since the cells already hold the right
    // coordinates.
    manager.Update(CellCentre(6, 201, 300));
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_MODELS), 0);

    // The request is consumed by the next Update, which clears the flag and rebuilds every cell
    // although the camera has not moved.
    manager.resetRequest = true;
    manager.Update(CellCentre(6, 201, 300));
    EXPECT_FALSE(manager.resetRequest);
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_MODELS), 49);
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_GRASS), 121);
}

TEST_F(VegetationManagerTest, CellsOutsideTheWorldAreSkippedNotWrapped)
{
    // The camera is in cell 0 on both axes, so the 7-wide ring spans -3 to 3. Just 0 to 3 exist in
    // the world, which leaves 4 * 4 = 16 cells.
    manager.Update(CVector3f(-16380.0f, 0.0f, -16380.0f));
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_MODELS), 16); // 0..3 on both axes
    // Walks the slots directly to see that the negative cells left their slots empty and did not
    // come back as cells on the far side of the world.
    for (size_t slot = 0; slot < GetVegetationRing(CVegetationManager::E_RING_MODELS)->GetSlotCount(); ++slot)
    {
        const CVegetationCell& cell = GetVegetationRing(CVegetationManager::E_RING_MODELS)->GetSlot(slot);
        EXPECT_TRUE(cell.IsEmpty() || (cell.x <= 3 && cell.z <= 3));
    }
}

TEST_F(VegetationManagerTest, CellsWaitForTheirTerrainPatchAndTheSetsModels)
{
    // A terrain patch is eight model cells wide, so cell (200, 300) lies in patch (25, 37) by
    // integer division.
    hiddenX = 200 / 8;
    hiddenZ = 300 / 8;
    manager.Update(CellCentre(6, 200, 300));
    EXPECT_TRUE(GetVegetationCell(200, 300)->IsEmpty());
    // The camera stays put and no reset is asked for, yet the cell must now appear: a cell that
    // had to wait is tried again on a later update.
    hiddenX = -1;
    manager.Update(CellCentre(6, 200, 300));
    EXPECT_EQ(GetVegetationCell(200, 300)->z, 300);
    // Called just to zero the counter, so that the zero expected further down speaks for the last
    // update alone.
    Rebuilds(CVegetationManager::E_RING_MODELS);

    // The reset asks for every cell again, but with the models released none may be built.
    sets.GetSet(0)->ReleaseModels();
    manager.resetRequest = true;
    manager.Update(CellCentre(6, 200, 300));
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_MODELS), 0);
}

TEST_F(VegetationManagerTest, DisabledRingsAreNeitherBuiltNorLeftStale)
{
    manager.grass = false;
    manager.Update(CellCentre(6, 200, 300));
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_GRASS), 0);
    manager.enabled = false;
    // With the manager disabled this update builds nothing. The 49 rebuilds read next come from
    // the first update, whose count had not been collected yet, and cell (230, 300) must not have
    // been entered.
    manager.Update(CellCentre(6, 230, 300));
    EXPECT_EQ(Rebuilds(CVegetationManager::E_RING_MODELS), 49);
    EXPECT_NE(GetVegetationCell(230, 300)->x, 230);
}

TEST(VegetationIndexTableTest, AShortFileIsReportedAndAWholeOneIsSwappedWhenAsked)
{
    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    CVegetationManager manager;
    EXPECT_FALSE(manager.ReadIndexTable(folder / "missing.bin"));
    EXPECT_EQ(diagnostics.CountContaining("CVegetationManager::ReadIndexTable: unable to find"), 1u);

    // The file is filled with ones while entry 0 must still read 0, so a short file leaves none of
    // its bytes in the table.
    EXPECT_FALSE(manager.ReadIndexTable(folder.Write("short.bin", std::string(100, '\x01'))));
    EXPECT_EQ(diagnostics.CountContaining("fewer than 16384 bytes"), 1u);
    EXPECT_EQ(manager.GetIndexTable()[0], 0u);

    // 16384 bytes make 4096 entries of four bytes. Byte 4 is the first byte of entry 1, which
    // reads as 1 in plain order and as 0x01000000 once swapped.
    std::string bytes(16384, '\0');
    bytes[4] = 1;
    const std::string whole = folder.Write("whole.bin", bytes);
    ASSERT_TRUE(manager.ReadIndexTable(whole));
    EXPECT_EQ(manager.GetIndexTable()[1], 1u);
    // This switch is global, so it is put back straight after the read; left on, it would swap the
    // data read by later tests.
    NLibrary::g_readBigEndian = true;
    EXPECT_TRUE(manager.ReadIndexTable(whole));
    NLibrary::g_readBigEndian = false;
    EXPECT_EQ(manager.GetIndexTable()[1], 0x01000000u);
}

// --- sets ---------------------------------------------------------------------

class VegetationSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Paths under MasterRoot now lead into the temporary folder. The global instance points at
        // a member of the fixture, so TearDown has to clear it before that member is destroyed.
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.Path() + "/");
        CPathManager::SetInstance(&paths);
    }
    void TearDown() override { CPathManager::SetInstance(nullptr); }

    // Creates an empty file first to obtain its full path, then replaces it with the container in
    // binary form. A failing ASSERT here leaves just this helper; the calling test runs on.
    void Save(const std::string& relative, const CPropertyContainer& root)
    {
        const std::string path = folder.Write(relative, "");
        ASSERT_TRUE(NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream) {
            return CVegetationTestFile::WriteBinaryContainer(stream, root);
        })) << path;
    }
    // The entry's key merely tells it from its siblings. The group string selects trees or bushes,
    // and the type string names the vegetation type to grow.
    static void AddEntry(CPropertyContainer& types, const char* key, const char* kind, const char* type)
    {
        CPropertyContainer& entry = types.CreateChild(K(key));
        entry.SetString(K("group"), kind);
        entry.SetString(K("type"), type);
    }
    // A zone's types file with the named types, and a sets file with one
    // group of that name growing the first type everywhere.
    void SaveZone(int zone, const std::vector<const char*>& typeNames, const char* groupName)
    {
        // Folder and file names both carry the zone number, as in
        // climate/zone_1/vegetation_set_1.bin.
        const std::string base = "climate/zone_" + std::to_string(zone) + "/";
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
        for (const char* name : typeNames)
            list.CreateChild(K(name)).SetString(K("name"), name);
        Save(base + "vegetation_types_" + std::to_string(zone) + ".bin", types);
        CPropertyContainer sets;
        CPropertyContainer& group = sets.CreateChild(K(groupName));
        group.SetString(K("name"), groupName);
        CPropertyContainer& entries = group.CreateChild(K("types"));
        // The entry takes the last name in the list, which therefore must not be empty. With pine
        // and spruce the group grows spruce, and the count of 64 gives it every slot.
        AddEntry(entries, "only", "tree", typeNames.back());
        entries.GetChild(K("only")).SetInt(K("how_many_of_sixtyfour"), 64);
        Save(base + "vegetation_set_" + std::to_string(zone) + ".bin", sets);
    }
    static int Count(const SVegetationGroup::TSelector& selector, int16_t value)
    {
        return int(std::count(selector.begin(), selector.end(), value));
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    NTest::CDiagnostics diagnostics;
};

TEST_F(VegetationSetTest, GroupCountsFollowProbabilityAndStopAtSixtyFour)
{
    CVegetationSet set;
    CPropertyContainer types;
    CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
    for (const char* name : {"oak", "birch", "hazel"})
        list.CreateChild(K(name)).SetString(K("name"), name);
    // Types are read before the group because the group's entries name types and are stored as
    // indices; a name unknown at that moment becomes -1.
    set.ReadVegetationTypes(types);

    CPropertyContainer group;
    group.SetString(K("name"), "meadow");
    CPropertyContainer& entries = group.CreateChild(K("types"));
    AddEntry(entries, "a", "tree", "oak");
    // 0.3 of 64 slots is 19.2, counted as 20. The other 44 tree slots hold -1.
    entries.GetChild(K("a")).SetFloat(K("probability"), 0.3f);
    AddEntry(entries, "b", "bush", "birch");
    entries.GetChild(K("b")).SetInt(K("how_many_of_sixtyfour"), 40);
    // The two bush entries ask for 40 + 40 = 80 slots and only 64 exist. Whichever key comes
    // second gets the remaining 24, so the check below adds both counts.
    AddEntry(entries, "c", "bush", "hazel");
    entries.GetChild(K("c")).SetInt(K("how_many_of_sixtyfour"), 40);
    AddEntry(entries, "d", "tree", "rowan"); // no such type: -1, stored as any index
    AddEntry(entries, "e", "flower", "oak"); // ignored
    set.ReadGroup(group);

    const SVegetationGroup* read = set.FindGroup("meadow");
    ASSERT_NE(read, nullptr);
    const int32_t oak = set.FindTypeIndex("oak");
    const int32_t birch = set.FindTypeIndex("birch");
    const int32_t hazel = set.FindTypeIndex("hazel");
    // Children come in key order: count what each entry could reach.
    EXPECT_EQ(Count(read->treeSelector, int16_t(oak)), 20);
    EXPECT_EQ(Count(read->treeSelector, -1), 44);
    EXPECT_EQ(Count(read->bushSelector, int16_t(birch)) + Count(read->bushSelector, int16_t(hazel)), 64);
    EXPECT_EQ(read->treeTypes.size(), 2u);
    EXPECT_TRUE(std::find(read->treeTypes.begin(), read->treeTypes.end(), -1) != read->treeTypes.end());
    EXPECT_EQ(read->grassTypes.size(), 0u);
    EXPECT_EQ(set.FindGroup(""), nullptr);

    // Fractions are taken up to the next whole slot, and a probability of 0 still yields one slot.
    const struct
    {
        float probability;
        int32_t count;
    } counts[] = {{1.0f, 64}, {0.5f, 32}, {0.0f, 1}, {0.3f, 20}};
    for (const auto& c : counts)
    {
        CPropertyContainer entry;
        entry.SetFloat(K("probability"), c.probability);
        EXPECT_EQ(CVegetationSet::SelectorCount(entry), c.count) << c.probability;
    }
}

TEST_F(VegetationSetTest, ZoneZeroNamesWinAndZonesWithoutSetsGetTheEmptyDefault)
{
    CPropertyContainer count;
    // Three zones are announced but files are saved for just zones 0 and 1, which leaves zone 2 to
    // the fallback.
    count.SetInt(K("zone_count"), 3);
    Save("climate/num_zones.bin", count);
    SaveZone(0, {"pine"}, "forest");
    SaveZone(1, {"pine", "spruce"}, "forest");
    CClimateZone climate;
    CClimateZone::SetInstance(&climate);
    {
        CVegetationSetCollection collection;
        CVegetationSet& zone1 = GetVegetationSet(1);
        // Zone 0's pine comes first, followed by zone 1's own pine and spruce. Duplicates are
        // kept, and a lookup by name returns the first match, index 0.
        ASSERT_EQ(zone1.GetTypes().size(), 3u);
        EXPECT_EQ(zone1.FindTypeIndex("pine"), 0);
        ASSERT_EQ(zone1.GetGroups().size(), 2u);
        EXPECT_EQ(zone1.FindGroup("forest"), zone1.GetGroups()[0].get());
        // Both zones have a forest. Zone 1's own would grow spruce, so 64 slots of index 0 show
        // that zone 0's group was the one found.
        EXPECT_EQ(Count(zone1.FindGroup("forest")->treeSelector, 0), 64);

        // Zone 2 has no files: it keeps zone 0's vegetation and says so.
        EXPECT_EQ(GetVegetationSet(2).GetTypes().size(), 1u);
        EXPECT_GE(diagnostics.CountContaining("Couldn't open vegetation types from"), 1u);
        EXPECT_GE(diagnostics.CountContaining("Couldn't open leaf types from"), 1u);

        // Zones out of range, negative ones included, share one empty set; comparing addresses
        // proves that it is the same object.
        for (int zone : {8, 100, -1})
        {
            EXPECT_TRUE(GetVegetationSet(zone).GetTypes().empty()) << zone;
            EXPECT_EQ(&GetVegetationSet(zone), &GetVegetationSet(8)) << zone;
        }
        EXPECT_EQ(climate.GetVegetationSet(1), &zone1);
    }
    // The inner block has ended the collection's life, and with it the global pointer must be
    // gone.
    EXPECT_EQ(CVegetationSetCollection::GetInstance(), nullptr);
    CClimateZone::SetInstance(nullptr);
}

TEST_F(VegetationSetTest, TypesKeepDefaultsForAbsentKeysAndReadCosinesAndFlags)
{
    CVegetationSet set;
    CPropertyContainer types;
    CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
    CPropertyContainer& oak = list.CreateChild(K("oak"));
    oak.SetString(K("name"), "oak");
    // The range is given in degrees and stored as cosines: 0 becomes 1.0 and 60 becomes 0.5, so
    // the minimum angle holds the larger cosine.
    oak.SetVec2(K("slope_range"), CVector2f(0.0f, 60.0f));
    // Plain inversion of 0.25 would give 4, but the type is expected to hold 1.
    oak.SetFloat(K("cluster_radius"), 0.25f);
    oak.SetInt(K("has_collision"), 1);
    oak.SetInt(K("terrain_normal"), 0);
    list.CreateChild(K("bare")).SetString(K("name"), "bare");
    set.ReadVegetationTypes(types);
    // Types are looked up by name because children are read in key order, not in the order they
    // were added.
    const SVegetationType& read = set.GetTypes()[size_t(set.FindTypeIndex("oak"))];
    EXPECT_NEAR(read.slopeCosMin, 1.0f, 1e-6f);
    EXPECT_NEAR(read.slopeCosMax, 0.5f, 1e-6f);
    EXPECT_EQ(read.inverseClusterRadius, 1.0f);
    EXPECT_TRUE(read.hasCollision);
    EXPECT_FALSE(read.terrainNormal);
    const SVegetationType& bare = set.GetTypes()[size_t(set.FindTypeIndex("bare"))];
    EXPECT_EQ(bare.heightMin, 201.0f);
    EXPECT_EQ(bare.heightMax, 2200.0f);
    EXPECT_EQ(bare.vegetationType, 3);
    EXPECT_EQ(bare.billboard, -1);
}

TEST_F(VegetationSetTest, LeafTypesLeaveGapsAsDefaultsAndSkipHostileNumbers)
{
    CVegetationSet set;
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(K("leaf_types"));
    // The number is the index in the resulting list, so the highest usable one, 3, makes four
    // entries. One billion and -4 are skipped with a message; they must neither size the list nor
    // index it.
    const int32_t numbers[] = {3, 0, 1000000000, -4};
    const char* keys[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
    {
        CPropertyContainer& leaf = list.CreateChild(K(keys[i]));
        leaf.SetInt(K("type"), numbers[i]);
        // Sizes follow the order of adding: number 3 gets 1.0 and number 0 gets 2.0. Indices 1 and
        // 2 were never given and keep size 0.
        leaf.SetFloat(K("size"), float(i + 1));
    }
    set.ReadLeafTypes(root);
    ASSERT_EQ(set.GetLeafTypes().size(), 4u);
    EXPECT_EQ(set.GetLeafTypes()[3].size, 1.0f);
    EXPECT_EQ(set.GetLeafTypes()[0].size, 2.0f);
    EXPECT_EQ(set.GetLeafTypes()[1].size, 0.0f);
    EXPECT_EQ(set.GetLeafTypes()[2].size, 0.0f);
    EXPECT_EQ(diagnostics.CountContaining("is skipped"), 2u);
}

TEST_F(VegetationSetTest, GrassShapesComeFromTheUvFileOrTheQuadAndBadShapesAreRefused)
{
    // Writes a grass shape file: a texture rectangle from 0 to 0.5, a flat list of u, v pairs, and
    // the triangle indices into those pairs.
    auto shapeFile = [this](const char* name, std::vector<float> uvs, std::vector<int32_t> indices) {
        CPropertyContainer shape;
        shape.SetVec2(K("lower_left"), CVector2f(0.0f, 0.0f));
        shape.SetVec2(K("upper_right"), CVector2f(0.5f, 0.5f));
        CPropertyValue uvValue, indexValue;
        uvValue.SetFloatList(std::move(uvs));
        indexValue.SetIntList(std::move(indices));
        shape.SetValue(K("uv_values"), uvValue);
        shape.SetValue(K("indices"), indexValue);
        Save(std::string("climate/zone_0/") + name, shape);
    };
    shapeFile("blade.bin", {0.0f, 0.0f, 0.5f, 0.0f, 0.25f, 0.5f}, {0, 1, 2});
    // Five pairs make one vertex more than the quad has, and the next file has an index 3 with
    // just vertices 0 to 2. Both must be turned down.
    shapeFile("five.bin", {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f}, {0, 1, 2});
    shapeFile("stray.bin", {0, 0, 1, 0, 1, 1}, {0, 1, 3});

    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(K("grass_types"));
    const struct
    {
        // BLADE.bin was saved in lower case, so finding it must not depend on letter case. The
        // entry with ../ tries to leave the zone's folder.
        const char* name;
        const char* uvFile;
    } grasses[] = {{"uv", "BLADE.bin"}, {"five", "five.bin"},     {"stray", "stray.bin"},
                   {"up", "../x.bin"},  {"lost", "missing.bin"}, {"quad", nullptr}};
    for (const auto& g : grasses)
    {
        CPropertyContainer& entry = list.CreateChild(K(g.name));
        entry.SetString(K("name"), g.name);
        entry.SetFloat(K("sway_factor"), 2.0f);
        entry.SetFloat(K("max_growth_angle"), 90.0f);
        // A null name leaves the key out altogether, and that absence is what selects the quad
        // built from the texture rectangle.
        if (g.uvFile)
            entry.SetString(K("uv_file"), g.uvFile);
        entry.SetFloat(K("tex_rect_x2"), 0.5f);
        entry.SetFloat(K("tex_rect_y2"), 2.0f);
    }
    CVegetationSet set;
    set.ReadGrassTypes(root, 0);
    // Fit just for names in the table: an unknown one gives -1, which turns into a huge index when
    // cast to size_t.
    auto grass = [&](const char* name) -> const SGrassType& {
        return set.GetGrassTypes()[size_t(set.FindGrassTypeIndex(CVegetationSet::GrassKey(name)))];
    };
    const SGrassType& uv = grass("uv");
    ASSERT_EQ(uv.vertexCount, 3u);
    EXPECT_EQ(uv.indexCount, 3u);
    // Vertex 2 is at (0.25, 0.5) in a rectangle 0.5 wide. Its v is at the upper edge, giving
    // height factor 0, and its u is midway, giving side 0 on a scale where the right edge is 1.
    EXPECT_FLOAT_EQ(uv.vertices[2].heightFactor, 0.0f);
    EXPECT_FLOAT_EQ(uv.vertices[1].side, 1.0f);
    EXPECT_FLOAT_EQ(uv.vertices[2].side, 0.0f);
    // Texture coordinates are stored in 0-255 steps: 0.5 * 255 = 127.5 is cut to 127. The sway
    // factor of 2.0 would scale to 510 and is held at 255.
    EXPECT_EQ(uv.vertices[1].u, 127);
    EXPECT_FLOAT_EQ(uv.sway, 255.0f);
    EXPECT_NEAR(uv.maxGrowthAngle, 1.5707964f, 1e-5f);
    for (const char* refused : {"five", "stray", "up", "lost"})
    {
        EXPECT_EQ(grass(refused).vertexCount, 0u) << refused;
        EXPECT_EQ(grass(refused).indexCount, 0u) << refused;
    }
    // Four names end without vertices but three messages are expected, so one of them is left
    // empty without this wording.
    EXPECT_EQ(diagnostics.CountContaining("is refused"), 3u);
    const SGrassType& quad = grass("quad");
    ASSERT_EQ(quad.vertexCount, 4u);
    EXPECT_EQ(quad.indexCount, 6u);
    EXPECT_EQ(quad.vertices[1].u, 127);
    EXPECT_EQ(quad.vertices[2].v, 255); // clamped
    EXPECT_EQ(quad.indices[5], 3u);
    EXPECT_EQ(set.FindGrassTypeIndex(CVegetationSet::GrassKey("none")), -1);
}

TEST_F(VegetationSetTest, ModelsComeFromTheModelSystemAndGoOnRelease)
{
    CVegetationSet set;
    CPropertyContainer types;
    CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
    // The named model file does not exist, which leaves the type's model null while the set as a
    // whole still counts as ready.
    list.CreateChild(K("absent")).SetString(K("lodfile"), "Models\\none.rbm");
    set.ReadVegetationTypes(types);
    set.CreateCollision();
    EXPECT_TRUE(set.AreModelsReady()); // even with a type left without its model
    EXPECT_EQ(set.GetTypes()[0].model, nullptr);
    set.ReleaseModels();
    EXPECT_FALSE(set.AreModelsReady());
}

// --- models -------------------------------------------------------------------

class VegetationModelTest : public ::testing::Test
{
protected:
    // A set of one type whose model stands height metres tall.
    void MakeType(float height, float sway = 1.0f)
    {
        // Only the bounds and radius are filled in. With the lower bound at y = 0, the upper bound
        // alone sets the model's height.
        auto model = std::make_shared<NModelSystem::CMeshModel>();
        const float lo[3] = {-1.0f, 0.0f, -1.0f}, hi[3] = {1.0f, height, 1.0f};
        std::copy(lo, lo + 3, model->boundsMin);
        std::copy(hi, hi + 3, model->boundsMax);
        model->radius = height;
        CPropertyContainer types;
        CPropertyContainer& entry = types.CreateChild(K("vegetation_types")).CreateChild(K("t"));
        entry.SetString(K("name"), "t");
        entry.SetFloat(K("sway_factor"), sway);
        set = std::make_unique<CVegetationSet>();
        set->ReadVegetationTypes(types);
        // The instance is attached by hand after the types are read, so no model file is needed.
        // The single type has index 0.
        set->GetTypes()[0].model = std::make_unique<NModelSystem::CModelInstance>(model);
    }

    NTest::CDiagnostics diagnostics;
    std::unique_ptr<CVegetationSet> set;
};

class CCountingHandler final : public CVegetationModel::SHandler
{
public:
    void OnVegetationModelReleased(CVegetationModel&) override { ++calls; }
    int calls = 0;
};

TEST_F(VegetationModelTest, AHandlerAddedTwiceHearsTheReleaseOnce)
{
    MakeType(10.0f);
    CVegetationModel model;
    ASSERT_TRUE(model.Create(*set, CVector3f(5.0f, 0.0f, 5.0f), 0, 0.0f));
    CCountingHandler first, second, third;
    // The second add of the same handler must change neither its place nor the number of calls.
    // After the second handler is removed, the other two keep their order.
    model.AddHandler(&first);
    model.AddHandler(&second);
    model.AddHandler(&first);
    model.AddHandler(&third);
    model.RemoveHandler(&second);
    ASSERT_EQ(model.GetHandlers().size(), 2u);
    EXPECT_EQ(model.GetHandlers()[0], &first);
    EXPECT_EQ(model.GetHandlers()[1], &third);
    model.Release();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(model.GetInstance(), nullptr);
}

TEST_F(VegetationModelTest, ModelsBelowEightMetresAreLitByTheGround)
{
    // The limit is strict: 8.0 m is not small, 7.9 m is.
    const struct
    {
        float height;
        bool small;
    } cases[] = {{8.0f, false}, {7.9f, true}, {30.0f, false}};
    for (const auto& c : cases)
    {
        // Replaces the fixture's set and destroys the previous one. The model is declared inside
        // the loop, so it is gone before the set it was created from.
        MakeType(c.height);
        CVegetationModel model;
        ASSERT_TRUE(model.Create(*set, CVector3f(0.0f, 0.0f, 0.0f), 0, 0.0f));
        EXPECT_EQ((model.GetFlags() & CVegetationModel::kSmallModel) != 0, c.small) << c.height;
        EXPECT_EQ(model.GetInstance()->colour1[1], 255);
        // The first colour value is checked only for tall models, since a small one takes its
        // lighting from the ground.
        if (!c.small)
        {
            EXPECT_EQ(model.GetInstance()->colour1[0], 255);
        }
    }
}

TEST_F(VegetationModelTest, ATypeWithoutItsModelIsReported)
{
    MakeType(5.0f);
    set->GetTypes()[0].model.reset();
    set->GetTypes()[0].modelFile = "Models\\gone.rbm";
    CVegetationModel model;
    EXPECT_FALSE(model.Create(*set, CVector3f(), 0, 0.0f));
    EXPECT_EQ(diagnostics.Count("Vegetation model Models\\gone.rbm is not in zone archive!\n"), 1u);
    // The set has one type, so index 5 is out of range and must fail instead of reading past the
    // list.
    EXPECT_FALSE(model.Create(*set, CVector3f(), 5, 0.0f));
}

TEST_F(VegetationModelTest, SwayIsFullWithinHalfTheFirstDistanceAndOffFromIt)
{
    const float d0 = GetVegetationDetail().distances[0];
    EXPECT_EQ(CVegetationModel::SwayStrength(d0 * 0.5f, d0), 1.0f);
    EXPECT_EQ(CVegetationModel::SwayStrength(0.0f, d0), 1.0f);
    // Between half the distance and the full distance the strength falls in a straight line: at
    // 0.75 * d0 it is (1 - 0.75) / 0.5 = 0.5.
    EXPECT_NEAR(CVegetationModel::SwayStrength(d0 * 0.75f, d0), 0.5f, 1e-5f);
    EXPECT_EQ(CVegetationModel::SwayStrength(d0, d0), 0.0f);
    EXPECT_EQ(CVegetationModel::SwayStrength(d0 * 3.0f, d0), 0.0f);

    MakeType(10.0f);
    CVegetationModel model;
    ASSERT_TRUE(model.Create(*set, CVector3f(100.0f, 0.0f, 100.0f), 0, 0.3f));
    // A copy, so the resting transform stays available for comparison after the sway updates.
    const CMatrix4f placed = model.GetTransform();
    auto current = [&model]() {
        NModelSystem::CModelInstance* instance = model.GetInstance();
        // The instance keeps two world matrices and the lowest bit of the frame counter picks the
        // one in use, so the test has to read that same one.
        return instance->world[NGraphicsEngine::GetGraphicsFrameCounter() & 1];
    };
    model.UpdateSway(CVector3f(100.0f + d0, 0.0f, 100.0f), 1.0f, 2.0f);
    // At the first distance the strength is 0, and the matrix must equal the resting one byte for
    // byte, not merely closely.
    EXPECT_EQ(std::memcmp(current().m, placed.m, sizeof(placed.m)), 0);
    model.UpdateSway(CVector3f(100.0f, 0.0f, 100.0f), 1.0f, 2.0f);
    EXPECT_NE(std::memcmp(current().m, placed.m, sizeof(placed.m)), 0);
    EXPECT_EQ(current().GetTranslation().x, 100.0f); // bending leaves the foot in place
}

TEST_F(VegetationModelTest, GroundAlignmentKeepsAnOrthonormalFrameAndThePosition)
{
    MakeType(5.0f);
    CVegetationModel model;
    ASSERT_TRUE(model.Create(*set, CVector3f(1.0f, 2.0f, 3.0f), 0, 0.0f));
    model.SetTransform(CVector3f(1.0f, 2.0f, 3.0f), true, 1.0f);
    const CMatrix4f& m = model.GetTransform();
    // Without terrain the ground is level: alignment is the plain turn.
    CMatrix4f yaw;
    // Only the 3 by 3 rotation part is compared; the position is checked separately afterwards.
    yaw.SetRotationY(1.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.m[i][j], yaw.m[i][j], 1e-5f);
    EXPECT_EQ(m.GetTranslation().z, 3.0f);
}

// --- stream patches -------------------------------------------------------------

TEST(VegetationStreamPatchTest, TheFifthDistinctPatchReleasesTheOldest)
{
    // Declared before the patches, so the manager and its list of recent patches are destroyed
    // after them.
    CVegetationManager manager;
    std::vector<std::unique_ptr<CVegetationModelStreamPatch>> patches;
    for (int i = 0; i < 5; ++i)
    {
        patches.push_back(std::make_unique<CVegetationModelStreamPatch>());
        // Patch i at z = 10 covers cells from i * 8 and 80 onwards, which is why the lookups below
        // pass those cell coordinates.
        patches.back()->x = i;
        patches.back()->z = 10;
        const std::string bytes(2000, char(i));
        patches.back()->items.push_back(nullptr);
        patches.back()->ResourceCreated("square", bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(patches.back()->codeTable, nullptr);
        // The code table points into the patch's own unpacked block, so it is valid only as long
        // as that block is.
        EXPECT_EQ(patches.back()->codeTable - patches.back()->unpacked, 1032);
    }
    for (int i = 0; i < 4; ++i)
        GetVegetationMoppCode(*patches[size_t(i)], i * 8, 80);
    // Cell (24, 81) belongs to patch (3, 10) as well, by 24 / 8 and 81 / 8, so the list stays 3,
    // 2, 1, 0 with the newest first.
    GetVegetationMoppCode(*patches[3], 24, 81); // the front again: nothing changes
    ASSERT_EQ(manager.GetRecentPatches().size(), 4u);
    EXPECT_EQ(manager.GetRecentPatches()[0].x, 3);
    EXPECT_EQ(manager.GetRecentPatches()[3].x, 0);

    // Using patch 1 again moves it forward and makes the list 1, 3, 2, 0. Adding patch 4 then
    // drops patch 0 and leaves 4, 1, 3, 2.
    GetVegetationMoppCode(*patches[1], 8, 80); // to the front
    EXPECT_EQ(manager.GetRecentPatches()[0].x, 1);
    GetVegetationMoppCode(*patches[4], 32, 80);
    ASSERT_EQ(manager.GetRecentPatches().size(), 4u);
    EXPECT_EQ(manager.GetRecentPatches()[0].x, 4);
    EXPECT_EQ(patches[0]->codeTable, nullptr); // the oldest went
    EXPECT_TRUE(patches[0]->buffer.empty());
    EXPECT_NE(patches[2]->codeTable, nullptr);

    // A patch without its table answers the shared empty code untouched.
    CVegetationModelStreamPatch empty;
    // A patch never loaded and one already released must return the very same object, so addresses
    // are compared. Such a lookup must not enter the list either, and patch 4 stays in front.
    const CPfxMoppCode& code = GetVegetationMoppCode(empty, 0, 0);
    EXPECT_EQ(&code, &GetVegetationMoppCode(*patches[0], 0, 0));
    EXPECT_EQ(manager.GetRecentPatches()[0].x, 4);
    // Cell 9 is number 1 within its patch of eight, so the slot is 1 * 8 + 3 = 11.
    EXPECT_EQ(VegetationMoppSlot(9, 3), 11);
}
} // namespace NVegetationTests
