/*
 * Checks where animals are placed in the world and what they are given at creation. The map tests
 * build a file in memory, load it through a stream and probe single cells and the search for a
 * free one. The population tests share a fixture whose manager knows one animal type. The
 * placement test joins both: it loads a map into a population, builds groups and then lets the
 * manager choose positions, in that order.
 */
#include "Base/Bitmap.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/BinaryMap.h"
#include "Game/AnimalPopulation/WorldGrid.h"

#include "TestSupport/Diagnostics.h"

#include <gmock/gmock.h>

#include <cmath>

namespace NPopulationPlacementTest
{
uint32_t PlacementKey(const char* name) { return CPropertyContainer::MakeKey(name); }

void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A columns x rows map file with the given forbidden cells of layer 0.
std::vector<uint8_t> MapFile(uint32_t columns, uint32_t rows, const std::vector<std::pair<int, int>>& blocked,
                             uint32_t layers = 2)
{
    // The header is four words (columns, rows, bits a layer, layers), followed by the bits of
    // layer 0 and then those of the next layer. Tests patch bytes by offset, so this order
    // matters: the bits a layer start at byte 8.
    std::vector<uint8_t> bytes;
    PutWord(bytes, columns);
    PutWord(bytes, rows);
    PutWord(bytes, columns * rows);
    PutWord(bytes, layers);
    // Evaluated from the left, so the division drops odd bits before the layers multiply: 16 x 8
    // with 2 layers gives 32 bytes, 3 x 3 gives 2.
    std::vector<uint8_t> bits(columns * rows / 8 * layers, 0);
    for (const auto& [row, column] : blocked)
    {
        // Cells run row by row. With 16 columns, cell (7, 15) is n = 127, which sets bit 7 of byte
        // 15.
        const uint32_t n = uint32_t(row) * columns + uint32_t(column);
        bits[n / 8] = uint8_t(bits[n / 8] | (1u << (n % 8)));
    }
    bytes.insert(bytes.end(), bits.begin(), bits.end());
    return bytes;
}

bool ReadMap(CBinaryMap2D& map, const std::vector<uint8_t>& bytes)
{
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "test.apm");
    return map.Read(stream, "test.apm");
}

// All but the listed cells forbidden.
std::vector<std::pair<int, int>> AllBut(uint32_t columns, uint32_t rows,
                                        const std::vector<std::pair<int, int>>& free)
{
    std::vector<std::pair<int, int>> blocked;
    for (int r = 0; r < int(rows); ++r)
        for (int c = 0; c < int(columns); ++c)
            if (std::find(free.begin(), free.end(), std::make_pair(r, c)) == free.end())
                blocked.push_back({r, c});
    return blocked;
}

TEST(BinaryMapTest, OutsideIsBlockedAndBitsAreLeastSignificantFirst)
{
    CBinaryMap2D map;
    ASSERT_TRUE(ReadMap(map, MapFile(16, 8, {{0, 1}, {7, 15}})));
    // u picks the column and v the row. With 16 x 8 cells, u = 1.5 / 16 and v = 0.01 fall in
    // column 1 of row 0, which is set. Exactly 1.0 already counts as outside, as does -0.01.
    struct SCase
    {
        float u, v;
        bool blocked;
    } cases[] = {{1.0f, 0.5f, true},       {0.5f, 1.0f, true},        {0.999f, 0.5f, false},
                 {1.5f / 16, 0.01f, true}, {0.5f / 16, 0.01f, false}, {0.999f, 0.999f, true},
                 {-0.01f, 0.5f, true}};
    for (const SCase& c : cases)
        EXPECT_EQ(map.IsBlocked(c.u, c.v, 0), c.blocked) << c.u << " " << c.v;
    EXPECT_EQ(map.TestBit(7, 15, 0), 1);
    EXPECT_EQ(map.TestBit(7, 15, 1), 0);
    // A map with one layer reads the attract layer clear.
    ASSERT_TRUE(ReadMap(map, MapFile(16, 8, {{0, 0}}, 1)));
    // Cell (0, 0) is set in the one layer present, so a read that fell back to layer 0 would fail
    // here.
    EXPECT_FALSE(map.IsBlocked(0.01f, 0.01f, 1));
}

TEST(BinaryMapTest, CutOrMisshapenFilesAreRefusedAndBlockEverything)
{
    NTest::CDiagnostics diagnostics;
    std::vector<uint8_t> cut = MapFile(16, 8, {});
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> wrongWidth = MapFile(16, 8, {});
    wrongWidth[8] = 120; // 120 bits a layer, not 16 x 8
    std::vector<uint8_t> oddWidth = MapFile(3, 3, {});
    // 3 x 3 cells do not fill whole bytes, and the six zero bytes end inside the 16-byte header.
    for (const auto& bytes : {cut, wrongWidth, oddWidth, std::vector<uint8_t>(6, 0)})
    {
        CBinaryMap2D map;
        EXPECT_FALSE(ReadMap(map, bytes));
        // Blocking is the failure state: without a usable map no place counts as free, and 0
        // columns show that nothing of the bad header was kept.
        EXPECT_TRUE(map.IsBlocked(0.5f, 0.5f, 0));
        EXPECT_EQ(map.GetColumns(), 0u);
    }
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("refused"));
    CBinaryMap2D missing;
    EXPECT_FALSE(missing.Load("no/such/map.apm"));
    EXPECT_TRUE(missing.IsBlocked(0.5f, 0.5f, 0));
}

TEST(BinaryMapTest, FreeCellSearchWalksTheRingsInOrder)
{
    // The ring around (5, 5) in search order: in each row the left cell and then the right one,
    // and after those the cells above and below the centre.
    const std::vector<std::pair<int, int>> ring = {{4, 4}, {4, 6}, {5, 4}, {5, 6},
                                                   {6, 4}, {6, 6}, {4, 5}, {6, 5}};
    // Freeing the ring's cells from the back: each time the earliest free one wins.
    for (size_t first = ring.size(); first-- > 0;)
    {
        // The first round frees (6, 5) alone; the next adds (4, 5), which must then win, and so on
        // up to (4, 4). The centre stays blocked throughout.
        std::vector<std::pair<int, int>> free(ring.begin() + long(first), ring.end());
        CBinaryMap2D map;
        ASSERT_TRUE(ReadMap(map, MapFile(16, 16, AllBut(16, 16, free))));
        int32_t row = -1;
        int32_t column = -1;
        ASSERT_TRUE(map.FindFreeCell(5, 5, row, column));
        EXPECT_EQ(std::make_pair(int(row), int(column)), ring[first]);
    }
    // Nothing free within 20 cells; a free cell in ring 21 is not reached.
    CBinaryMap2D far;
    ASSERT_TRUE(ReadMap(far, MapFile(64, 64, AllBut(64, 64, {{5, 47}}))));
    int32_t row = 0;
    int32_t column = 0;
    EXPECT_FALSE(far.FindFreeCell(5, 26, row, column));
    EXPECT_TRUE(far.FindFreeCell(5, 27, row, column));
}

class PopulationPlacementTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CPropertyContainer types;
        CPropertyContainer& deer =
            types.CreateChild(PlacementKey("animal_types")).CreateChild(PlacementKey("deer"));
        deer.SetString(PlacementKey("type_id_name"), "deer");
        deer.SetInt(PlacementKey("quilm_id"), 0);
        deer.SetString(PlacementKey("class_name"), "quadruped");
        deer.SetFloat(PlacementKey("min_weight_male"), 60.0f);
        deer.SetFloat(PlacementKey("max_weight_male"), 100.0f);
        deer.SetFloat(PlacementKey("min_weight_female"), 40.0f);
        deer.SetFloat(PlacementKey("max_weight_female"), 60.0f);
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        // MakePopulation takes the first type by index, so an empty list has to stop the test
        // here.
        ASSERT_FALSE(manager.EditAnimalTypes().empty());
    }

    std::unique_ptr<CAnimalPopulation> MakePopulation(int32_t males, int32_t females)
    {
        return std::make_unique<CAnimalPopulation>(manager, 101, *manager.EditAnimalTypes()[0], males,
                                                   females, "", std::vector<SPaperDollShare>{{1, 0}},
                                                   std::vector<SPaperDollShare>{{1, 1}});
    }

    NTest::CDiagnostics diagnostics;
    CAnimalPopulationManager manager;
};

TEST_F(PopulationPlacementTest, GroupsTakeTheirSexesAndDisabledGroupsDisableTheirMembers)
{
    auto population = MakePopulation(3, 2);
    population->ResetGroups(1);
    SGroupDefinition group;
    group.males = 2;
    group.females = 1;
    group.radius = 30;
    group.enabled = false;
    group.textureId = 4;
    population->BuildGroup(0, group);
    population->BuildGroup(1, group); // outside: refused
    const auto& animals = population->GetAnimals();
    // Males come first in the list, at 0 to 2, then females at 3 and 4. The group takes the first
    // two males and the first female.
    const int32_t expectedGroups[] = {0, 0, -1, 0, -1};
    for (size_t i = 0; i < animals.size(); ++i)
    {
        EXPECT_EQ(animals[i]->groupIndex, expectedGroups[i]) << i;
        // State 9 marks the members of a disabled group, and texture id 4 shows up as -5;
        // ungrouped animals keep 0 for both.
        EXPECT_EQ(animals[i]->stateRecord.state, expectedGroups[i] == 0 ? 9 : 0) << i;
        EXPECT_EQ(animals[i]->textureChoice, expectedGroups[i] == 0 ? -5 : 0) << i;
    }
    const SPopulationGroup& built = population->GetGroups()[0];
    EXPECT_EQ(built.leader, animals[0].get());
    EXPECT_FLOAT_EQ(built.radius, 30.0f);
    EXPECT_FALSE(built.enabled);
    population->EnableGroup(0);
    EXPECT_TRUE(population->GetGroups()[0].enabled);
    EXPECT_EQ(animals[3]->stateRecord.state, 0);
    // Leaders are the first living member.
    population->EditGroups()[0].members[0]->stateRecord.state = 6;
    // A member in state 6 is passed over, so the lead moves from animal 0 to animal 1.
    population->EditGroups()[0].ElectLeader();
    EXPECT_EQ(population->GetGroups()[0].leader, animals[1].get());
}

TEST_F(PopulationPlacementTest, WeightsFollowTheNormalDrawAndGiveSizePercents)
{
    CAnimalType& type = *manager.EditAnimalTypes()[0];
    type.minScale = 0.9f;
    type.maxScale = 1.2f;
    auto population = MakePopulation(400, 0);
    float sum = 0.0f;
    for (const auto& animal : population->GetAnimals())
    {
        EXPECT_GE(animal->weight, 60.0f);
        EXPECT_LE(animal->weight, 100.0f);
        EXPECT_EQ(animal->sizePercent % 10, 0);
        sum += animal->weight;
    }
    EXPECT_NEAR(sum / 400.0f, 80.0f, 2.0f);
    // Scale minScale + 0.1 x span at the female minimum: 0.93 -> 90; 1.07 -> 100.
    CPopulationAnimal& animal = *population->GetAnimals()[0];
    // With sigma and mean both at 0 the draw has no spread left and lands on the middle of the
    // male range, (60 + 100) / 2 = 80.
    manager.EditSettings().weightUseNormalDistribution = true;
    manager.EditSettings().weightSigma = 0.0f;
    manager.EditSettings().weightMean = 0.0f;
    type.minScale = 1.0f;
    type.maxScale = 1.1f;
    population->DrawWeight(animal);
    EXPECT_FLOAT_EQ(animal.weight, 80.0f);
    EXPECT_EQ(animal.sizePercent, 100);
}

TEST_F(PopulationPlacementTest, AnAlarmReachesEachAnimalOnceFromTheCursor)
{
    auto population = MakePopulation(3, 0);
    // Moving the cursor first makes the alarm start part-way through the list, so the three steps
    // have to wrap round to reach all three animals.
    population->AdvanceCursor();
    population->RaiseAlarm(0.4f, 0.5f, 0.5f);
    for (int step = 0; step < 3; ++step)
    {
        population->Step();
        population->AdvanceCursor();
    }
    EXPECT_FALSE(population->IsAlarmed());
    for (const auto& animal : population->GetAnimals())
    {
        EXPECT_EQ(animal->stateRecord.state, 3);
        EXPECT_FLOAT_EQ(animal->stateRecord.threatLevel, 0.4f);
    }
    // A further step must not deliver the alarm again: the threat stays at 0.4 and does not grow.
    population->Step();
    EXPECT_FLOAT_EQ(population->GetAnimals()[1]->stateRecord.threatLevel, 0.4f);
}

TEST_F(PopulationPlacementTest, RandomIndexBelowTwoDrawsNothing)
{
    // A copy of the generator, not a reference: both give the same next number only if the two
    // calls in between drew none.
    CRandomMT reference = manager.GetRandom();
    EXPECT_EQ(manager.RandomIndex(0), 0);
    EXPECT_EQ(manager.RandomIndex(1), 0);
    EXPECT_EQ(manager.GetRandom().Next(), reference.Next());
}

// A 16 x 16 grid whose single bright pixel sits at image row 2, column 9.
SDensityGrid OnePixelGrid()
{
    SDensityGrid grid;
    grid.width = 16;
    grid.height = 16;
    grid.cells.assign(16 * 16 * 4, 0.0f);
    grid.cells[(2 * 16 + 9) * 4] = 0.5f;
    return grid;
}

TEST_F(PopulationPlacementTest, OneBrightPixelIsTheOnlyCellDrawnAndAnEmptyGridGivesTheCorner)
{
    const SDensityGrid grid = OnePixelGrid();
    int32_t row = 0;
    int32_t column = 0;
    for (int i = 0; i < 20; ++i)
    {
        // The whole weight of 0.5 lies in one cell, so each draw must hit it. Image rows and map
        // rows count from opposite ends: 15 - 2 = 13.
        manager.PickDensityCell(grid, 0.5f, row, column);
        EXPECT_EQ(row, 13);
        EXPECT_EQ(column, 9);
    }
    // A total of 0 leaves nothing to draw from, and the outputs, still 13 and 9 from the loop,
    // must be set to the corner.
    manager.PickDensityCell(SDensityGrid(), 0.0f, row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

TEST(DensityGridTest, BottomUpRowsDepthsAndSizeChecks)
{
    SBitmap bitmap;
    bitmap.infoHeader.width = 2;
    bitmap.infoHeader.height = 2;
    bitmap.infoHeader.bitsPerPixel = 24;
    // Rows padded to 8 bytes; the first stored row is the bottom one.
    bitmap.infoHeader.imageSize = 16;
    bitmap.pixels = {1, 2, 128, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 64, 9, 9};
    SDensityGrid grid = SDensityGrid::FromBitmap(bitmap);
    ASSERT_EQ(grid.cells.size(), 16u);
    // The third byte of a pixel becomes the weight, divided by 256: 128 gives 0.5 at row 1, column
    // 0, and 64 gives 0.25 at row 0, column 1. The first byte ends up as component 2.
    EXPECT_FLOAT_EQ(grid.Weight(1, 0), 0.5f);
    EXPECT_FLOAT_EQ(grid.Weight(0, 1), 0.25f);
    EXPECT_FLOAT_EQ(grid.cells[(1 * 2 + 0) * 4 + 2], 1.0f / 256.0f);
    bitmap.pixels.resize(15);
    EXPECT_TRUE(SDensityGrid::FromBitmap(bitmap).cells.empty());
    bitmap.infoHeader.bitsPerPixel = 16;
    EXPECT_TRUE(SDensityGrid::FromBitmap(bitmap).cells.empty());
}
} // namespace NPopulationPlacementTest

namespace NPopulationPlacementTest
{
TEST_F(PopulationPlacementTest, FixedStartsFreeAnimalsAndMembersPulledIntoTheLeadersCell)
{
    // Fixed start (100, -200); the unloadable density image leaves W = 0, so
    // free animals draw cell (0, 0). A fixed seed: a throw can land inside
    // the free cell by chance, with nothing to pull.
    manager.GetRandom().Seed(1234u);
    auto population = MakePopulation(3, 0);
    ASSERT_TRUE(ReadMap(population->EditForbiddenMap(), MapFile(16, 16, {})));
    population->ResetGroups(1);
    SGroupDefinition fixed;
    fixed.males = 2;
    fixed.radius = 10;
    fixed.positionX = 100;
    fixed.positionZ = -200;
    population->BuildGroup(0, fixed);
    const std::string noImage = "no/such/density.bmp";
    manager.InitAnimalPositions(*population, &noImage);
    const auto& animals = population->GetAnimals();
    // The middle of the map is 0.5 and the map spans 32768 units: u = 0.5 + 100 / 32768 and v =
    // 0.5 + 200 / 32768, since v grows as z falls.
    EXPECT_NEAR(animals[0]->u, 0.5030518f, 1e-6f);
    EXPECT_NEAR(animals[0]->v, 0.5061035f, 1e-6f);
    EXPECT_FALSE(animals[0]->stateRecord.movesWhileInitialising);
    EXPECT_FALSE(animals[1]->stateRecord.movesWhileInitialising);
    EXPECT_LE(std::hypot(NWorldGrid::ToX(animals[1]->u) - 100.0f, NWorldGrid::ToZ(animals[1]->v) + 200.0f),
              10.5f);
    // The throw keeps a tenth of the cell clear at both sides, so in cell (0, 0) u * 16 lies
    // between 0.1 and 0.9.
    EXPECT_GE(animals[2]->u * 16.0f, 0.1f - 1e-4f);
    EXPECT_LE(animals[2]->u * 16.0f, 0.9f + 1e-4f);
    EXPECT_FLOAT_EQ(animals[2]->homeV, animals[2]->v);

    // Only cell (5, 5) is free: the leader is moved there by the ring search,
    // and a member thrown far away is pulled just inside it.
    auto pulled = MakePopulation(2, 0);
    ASSERT_TRUE(ReadMap(pulled->EditForbiddenMap(), MapFile(16, 16, AllBut(16, 16, {{5, 5}}))));
    pulled->ResetGroups(1);
    SGroupDefinition wide;
    wide.males = 2;
    wide.radius = 100000;
    pulled->BuildGroup(0, wide);
    manager.InitAnimalPositions(*pulled, &noImage);
    for (const auto& animal : pulled->GetAnimals())
    {
        EXPECT_NE(animal->stateRecord.state, 5);
        EXPECT_EQ(int(animal->u * 16.0f), 5);
        EXPECT_EQ(int(animal->v * 16.0f), 5);
    }
    const float fu = pulled->GetAnimals()[1]->u * 16.0f - 5.0f;
    const float fv = pulled->GetAnimals()[1]->v * 16.0f - 5.0f;
    // A pulled member stops a hundredth of a cell inside the edge, at 0.01 or 0.99. One axis is
    // enough, as the other may already have been within the cell.
    const auto atEdge = [](float f) { return std::abs(f - 0.01f) < 1e-3f || std::abs(f - 0.99f) < 1e-3f; };
    EXPECT_TRUE(atEdge(fu) || atEdge(fv)) << fu << " " << fv;

    // Nothing free within reach: the free animal freezes at (0, 0).
    auto frozen = MakePopulation(1, 0);
    // The search starts at (0, 0), and (40, 40) lies 40 rings out, past its reach of 20.
    ASSERT_TRUE(ReadMap(frozen->EditForbiddenMap(), MapFile(64, 64, AllBut(64, 64, {{40, 40}}))));
    manager.InitAnimalPositions(*frozen, &noImage);
    EXPECT_EQ(frozen->GetAnimals()[0]->stateRecord.state, 5);
    EXPECT_FLOAT_EQ(frozen->GetAnimals()[0]->u, 0.0f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("COULDN'T SET ANIMAL START LOCATION: 0 0."));
}
} // namespace NPopulationPlacementTest
