/*
 * Checks how impostor cards and forest fins are built, by comparing the built data with values
 * worked out by hand. For cards, ReadImpostorTable turns a property list and card files into a
 * table indexed by id, and AddImpostorInstance packs such entries into a block's scratch area,
 * whose raw bytes the tests read back. For fins, vertices and indices go into plain arrays that
 * are inspected directly. The path manager instance and the scratch areas are shared between
 * tests, so the fixtures set them up again before each one.
 */
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Base/Stream.h"
#include "Graphics/Camera.h"
#include "System/Landscape/TerrainRenderBlockForestFin.h"
#include "System/Landscape/TreeImpostor.h"
#include "System/Landscape/VegetationPatchFins.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace NVegetationImpostorTests
{
using CImpostorTestFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
using NGraphicsEngine::SImpostorScratch;

uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

class ImpostorTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Card files are looked up below this directory, so the reader finds what SaveCard wrote
        // into the temporary folder.
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.Path() + "/");
        CPathManager::SetInstance(&paths);
    }
    // The instance is a bare pointer to the fixture's own member, so it is cleared before that
    // member is destroyed.
    void TearDown() override { CPathManager::SetInstance(nullptr); }

    // Stores uv pairs and triangle indices as a binary property container. The first write creates
    // an empty file and yields its path; SaveReplacing then puts the real content there. A failed
    // ASSERT here leaves only this helper, not the calling test.
    void SaveCard(const char* name, std::vector<float> uvs, std::vector<int32_t> indices)
    {
        CPropertyContainer card;
        CPropertyValue uvValue, indexValue;
        uvValue.SetFloatList(std::move(uvs));
        indexValue.SetIntList(std::move(indices));
        card.SetValue(K("uv_values"), uvValue);
        card.SetValue(K("indices"), indexValue);
        const std::string path = folder.Write(std::string("climate/common/") + name, "");
        ASSERT_TRUE(NPropertyFileText::SaveReplacing(path, [&card](NLibrary::CStream& stream) {
            return CImpostorTestFile::WriteBinaryContainer(stream, card);
        }));
    }
    // Adds one entry whose frame runs from (0.5, 0.25) to (0.75, 0.75), so it is 0.25 wide and 0.5
    // high; the expected texture coordinates below rest on this. An id of -2 leaves the id
    // property out altogether, and a null uvFile leaves out the file name, which asks for the
    // default quad.
    static CPropertyContainer& AddEntry(CPropertyContainer& list, const char* key, int32_t id, const char* uvFile,
                                        bool single = false)
    {
        CPropertyContainer& entry = list.CreateChild(K(key));
        if (id != -2)
            entry.SetInt(K("id"), id);
        entry.SetVec2(K("center"), CVector2f(2.0f, 4.0f));
        entry.SetVec4(K("first_impostor_frame"), CVector4f(0.5f, 0.25f, 0.75f, 0.75f));
        entry.SetVec3(K("offset"), CVector3f(1.0f, 2.0f, 3.0f));
        entry.SetInt(K("use_single_impostor"), single ? 1 : 0);
        if (uvFile)
            entry.SetString(K("uv_file"), uvFile);
        return entry;
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    NTest::CDiagnostics diagnostics;
};

TEST_F(ImpostorTableTest, CardsComeFromTheUvFileOrTheDefaultQuadAndBadEntriesAreRefused)
{
    SaveCard("card.bin", {0.25f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}, {0, 1, 2});
    // Three vertices allow the indices 0 to 2, so the 3 makes this card unusable.
    SaveCard("stray.bin", {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f}, {0, 1, 3});
    CPropertyContainer list;
    // The entry says CARD.uv while the stored file is card.bin, so the reader has to map both the
    // case and the extension.
    AddEntry(list, "uv", 0, "CARD.uv");
    AddEntry(list, "single", 1, "card.uv", true);
    AddEntry(list, "quad", 3, nullptr); // 2 stays a gap
    // The name climbs out of the card folder. It is refused, but the entry itself stays and gets
    // the default quad, as entry 4 shows below.
    AddEntry(list, "escape", 4, "../card.uv");
    AddEntry(list, "stray", 5, "stray.uv");
    AddEntry(list, "huge", 5000, nullptr);
    AddEntry(list, "negative", -1, nullptr);
    AddEntry(list, "none", -2, nullptr);
    SImpostorTable table;
    ReadImpostorTable(list, table);
    // The highest accepted id is 5, and the table is sized by id and not by the number of entries:
    // 0 to 5 makes six slots, including the gap at 2.
    ASSERT_EQ(table.entries.size(), 6u) << "5000 and the entries without an id add nothing";

    const SImpostorEntry& uv = table.entries[0];
    ASSERT_EQ(uv.vertices.size(), 3u);
    // The size is twice the centre, 4 by 8, and the expected corner fits a card centred on its
    // origin: (0.5 - 0.25) * 4 = 1 and (0.5 - 1) * 8 = -4.
    EXPECT_FLOAT_EQ(uv.vertices[0].x, 1.0f);
    EXPECT_FLOAT_EQ(uv.vertices[0].y, -4.0f);
    EXPECT_FLOAT_EQ(uv.vertices[0].s, 0.25f * 0.25f); // u times the frame width
    EXPECT_FLOAT_EQ(uv.vertices[0].t, 0.5f);
    EXPECT_FLOAT_EQ(uv.size[1], 8.0f);
    EXPECT_FLOAT_EQ(uv.offset[2], 3.0f);
    const SImpostorEntry& single = table.entries[1];
    ASSERT_TRUE(single.single);
    // A single impostor has the frame's left edge, 0.5, already added to s, whereas the normal
    // card above holds only the offset inside the frame.
    EXPECT_FLOAT_EQ(single.vertices[0].s, 0.25f * 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(single.vertices[0].s2, 0.25f);

    EXPECT_TRUE(table.entries[2].IsEmpty());
    EXPECT_EQ(table.entries[2].id, -1);
    const std::vector<int32_t> quadIndices = {1, 2, 0, 0, 2, 3};
    for (size_t id : {size_t(3), size_t(4)})
    {
        const SImpostorEntry& quad = table.entries[id];
        ASSERT_EQ(quad.vertices.size(), 4u) << id;
        EXPECT_EQ(quad.indices, quadIndices) << id;
        EXPECT_FLOAT_EQ(quad.vertices[2].x, 2.0f);
        EXPECT_FLOAT_EQ(quad.vertices[2].y, -4.0f);
        EXPECT_FLOAT_EQ(quad.vertices[1].s2, -0.25f);
    }
    EXPECT_TRUE(table.entries[5].IsEmpty()) << "an index past the vertices";
    EXPECT_EQ(diagnostics.CountContaining("is refused"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("past 4095"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("indices past"), 1u);

    // Ids outside the table give the shared empty entry, compared here by address, so a caller
    // gets a usable reference for a bad id too.
    EXPECT_EQ(&GetImpostorEntry(table, -1), &table.empty);
    EXPECT_EQ(&GetImpostorEntry(table, 6), &table.empty);
    EXPECT_EQ(&GetImpostorEntry(table, 3), &table.entries[3]);
    // The maxima run over all entries: the quad's 4 vertices and 6 indices outdo the 3 and 3 of
    // the file card.
    EXPECT_EQ(table.maxVertices, 4);
    EXPECT_EQ(table.maxIndices, 6);
}

// Card blocks on the kinds' scratch areas (no device: the buffers stay
// empty, the scratch and counts are what a build would copy).
class ImpostorBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The kinds own the scratch areas, so they are created before the blocks are reset. The
        // reset also drops what an earlier test left there.
        NGraphicsEngine::CreateTreeImpostorTypes(false);
        ResetImpostorBlock(top);
        ResetImpostorBlock(trunk);
    }

    // Makes a card whose corner k lies at (k, -k), so that a packed corner can be traced back to
    // its vertex number.
    static SImpostorEntry Card(int vertices, std::vector<int32_t> indices, bool single)
    {
        SImpostorEntry entry;
        for (int k = 0; k < vertices; ++k)
            entry.vertices.push_back({float(k), -float(k), 0.5f, 0.25f, 0.125f, 1.0f});
        entry.indices = std::move(indices);
        entry.frame[2] = entry.frame[3] = 0.5f;
        entry.single = single;
        return entry;
    }
    // Reads a signed 16-bit value at a byte offset within a vertex. The scratch is a byte array,
    // so the value is copied out and not read through a cast pointer.
    static int16_t Short(const SImpostorScratch& scratch, int vertex, int offset)
    {
        int16_t value = 0;
        std::memcpy(&value, &scratch.vertices[size_t(vertex) * SImpostorScratch::kStride + size_t(offset)], 2);
        return value;
    }

    NTest::CDiagnostics diagnostics;
    NGraphicsEngine::CTreeImpostorTopRB top;
    NGraphicsEngine::CTreeImpostorTrunkRB trunk;
    const float at[3] = {0.5f, 12.0f, 0.25f};
};

TEST_F(ImpostorBlockTest, NormalCardsGrowUpwardsSingleCardsDownFromTheEnd)
{
    const SImpostorEntry quad = Card(4, {1, 2, 0, 0, 2, 3}, false);
    ASSERT_TRUE(AddImpostorInstance(quad, top, at, 3.14159265f));
    ASSERT_TRUE(AddImpostorInstance(quad, top, at, 0.0f));
    const SImpostorScratch& scratch = top.GetScratch();
    EXPECT_EQ(top.normalTriangles, 4);
    EXPECT_EQ(scratch.indices[6], 5) << "the second card's indices start at its first vertex";
    EXPECT_EQ(scratch.vertices[22], 127) << "angle pi";
    EXPECT_EQ(scratch.vertices[4 * SImpostorScratch::kStride + 22], 0) << "angle 0";
    // 0.5 * 32767 is 16383.5, and the fraction is cut off.
    EXPECT_EQ(Short(scratch, 0, 4), 16383) << "x 0.5 of the cell";
    EXPECT_EQ(Short(scratch, 1, 8), 65) << "corner x 1 m";

    const SImpostorEntry ten = Card(10, {0, 1, 2}, true);
    const SImpostorEntry four = Card(4, {1, 2, 0, 0, 2, 3}, true);
    // Single cards fill the vertices from the end. The ten vertices of the first card take the ten
    // places above 6133, so vertex 0 of the second lands on 6133 and its later vertices on lower
    // numbers.
    ASSERT_TRUE(AddImpostorInstance(ten, trunk, at, 0.0f));
    ASSERT_TRUE(AddImpostorInstance(four, trunk, at, 0.0f));
    const SImpostorScratch& trunks = trunk.GetScratch();
    const int32_t end = SImpostorScratch::kMaxIndices;
    // The first card holds the last three indices, end - 3 to end - 1, and the second card the six
    // before them.
    const std::vector<uint16_t> written(trunks.indices.begin() + end - 9, trunks.indices.begin() + end - 3);
    // Written downwards: the card's last index lies lowest.
    EXPECT_EQ(written, (std::vector<uint16_t>{6133 - 3, 6133 - 2, 6133 - 0, 6133 - 0, 6133 - 2, 6133 - 1}));
    EXPECT_EQ(Short(trunks, 6133 - 2, 8), 131) << "card vertex 2 sits at 6133 - 2";
    EXPECT_EQ(Short(trunks, 6133, 16), 0) << "trunks keep no second coordinates";
    EXPECT_EQ(trunk.singleTriangles, 3);
    BuildImpostorBuffers(trunk);
    // The build takes the start of the single run from the lowest index written: 3 + 6 indices
    // below the end.
    EXPECT_EQ(trunk.singleStartIndex, end - 9);

    ResetImpostorBlock(trunk);
    EXPECT_EQ(trunk.singleTriangles, 0);
    EXPECT_EQ(trunks.lastFreeVertex, SImpostorScratch::kMaxVertices - 1);
}

TEST_F(ImpostorBlockTest, ACardThatWouldNotFitIsNotAddedAndReportedOncePerCell)
{
    const SImpostorEntry quad = Card(4, {1, 2, 0, 0, 2, 3}, false);
    const SImpostorEntry single = Card(4, {0, 1, 2}, true);
    EXPECT_FALSE(AddImpostorInstance(SImpostorEntry(), top, at, 0.0f)) << "the empty entry";
    ASSERT_TRUE(AddImpostorInstance(single, top, at, 0.0f));
    int added = 0;
    // Fills the block until the first refusal. The single card already took four vertices from the
    // end, so the quads get what remains, four at a time.
    while (AddImpostorInstance(quad, top, at, 0.0f))
        ++added;
    EXPECT_EQ(added, (SImpostorScratch::kMaxVertices - 4) / 4);
    EXPECT_FALSE(AddImpostorInstance(single, top, at, 0.0f));
    // Two calls were refused for lack of room, the one that ended the loop and the single card,
    // yet there is one message.
    EXPECT_EQ(diagnostics.CountContaining("cell is full"), 1u);
    // The two runs grow towards each other and may meet, but must not overlap.
    EXPECT_LE(top.GetScratch().normalVertexCursor, top.GetScratch().singleVertexCursor);

    ResetImpostorBlock(top);
    EXPECT_TRUE(AddImpostorInstance(quad, top, at, 0.0f)) << "the next cell starts empty";
}

float Ground210(const CVector3f&) { return 210.0f; }
float Ground215(const CVector3f&) { return 215.0f; }

TEST(ForestFinTest, FeetTopsPatternsAndTheSharedIndices)
{
    NGraphicsEngine::CTerrainRenderBlockForestFin block;
    uint8_t vertices[NGraphicsEngine::CTerrainRenderBlockForestFin::kVertexCount * 8];
    struct
    {
        // A foot lies 15 m below the ground and a raised top 30 m above it: 215 gives 200 and 245.
        // For 210 the foot is at 195 and the top stays there too, so the fin has no height.
        float (*ground)(const CVector3f&);
        float foot, top;
    } cases[] = {{&Ground210, 195.0f, 195.0f}, {&Ground215, 200.0f, 245.0f}};
    for (const auto& c : cases)
    {
        // The bounds are passed in and tightened, so they start the wrong way round: the minimum
        // above any height used here, the maximum below.
        float minimum = 2200.0f, maximum = 0.0f;
        block.BuildVertices(GetPatchCellCorner(9, 1, 2), vertices, minimum, maximum, c.ground);
        float foot = 0.0f, top = 0.0f;
        // A vertex takes 8 bytes and starts with its height as a float. Each grid point has two
        // vertices, the foot first and then the top.
        std::memcpy(&foot, vertices, 4);
        std::memcpy(&top, vertices + 8, 4);
        EXPECT_EQ(foot, c.foot);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(minimum, c.foot);
        EXPECT_EQ(maximum, c.top);
        EXPECT_EQ(vertices[7], 255);
        EXPECT_EQ(vertices[15], 0);
    }
    // Grid points (0, 0), (1, 0), (0, 1), (1, 1): patterns 0, 42, 85, 127.
    const int points[4] = {0, 1, 9, 10};
    const uint8_t patterns[4] = {0, 42, 85, 127};
    // Point p has its foot at vertex 2 * p, and a row holds nine points, so (0, 1) is point 9 and
    // its pattern lies in byte 18 * 8 + 6.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(vertices[size_t(2 * points[k]) * 8 + 6], patterns[k]) << k;
    EXPECT_EQ(vertices[size_t(2 * 80) * 8 + 4], 255) << "u of the last column";

    uint16_t indices[NGraphicsEngine::CTerrainRenderBlockForestFin::kIndexCount];
    NGraphicsEngine::CTerrainRenderBlockForestFin::BuildIndices(indices);
    const std::vector<uint16_t> first(indices, indices + 9);
    // The first two triangles are the fin from point 0 to point 1. The third begins the fin to
    // point 9 in the next row, whose foot is vertex 18.
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 0, 1, 18}));
    // The last of the 8 by 8 squares starts at point 70, vertex 140. Adding 19 gives 159, the top
    // of point 79, still below the 162 vertices of 81 points.
    EXPECT_EQ(indices[1535], 2 * (7 + 9 * 7) + 19);
    EXPECT_LT(*std::max_element(indices, indices + 1536), 162);

    const CVector3f corner = GetPatchCellCorner(9, 1, 2);
    // A level 9 cell is 512 m wide and the numbering starts at -16384: -16384 + 512 = -15872 and
    // -16384 + 2 * 512 = -15360.
    EXPECT_EQ(corner.x, -15872.0f);
    EXPECT_EQ(corner.z, -15360.0f);
}

TEST(ForestFinTest, ACellAtOrBelowTheWaterIsNeverDrawn)
{
    // No terrain: the coarse ground is 0, so every fin folds under water.
    CVegetationPatchFins cell;
    cell.Build(3, 4);
    EXPECT_EQ(cell.x, 3);
    EXPECT_FALSE(cell.IsAboveWater());
    EXPECT_LE(cell.boxMax[1], 200.0f);
    EXPECT_EQ(cell.boxMin[0], GetPatchCellCorner(9, 3, 4).x);
    NGraphicsEngine::CCamera camera;
    EXPECT_FALSE(cell.Draw(camera));
}
} // namespace NVegetationImpostorTests
