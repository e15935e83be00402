/*
 * Checks the queries on the streamed terrain map: heights, normals, materials, the coarse world
 * grid and the game zones, then the material table and displacement maps loaded from disk. The
 * first fixture writes samples straight into resident patch records and queries by world position,
 * so no streaming runs. The second builds a temporary directory tree; its files must be written
 * before a CTerrainMap is constructed, because the constructor loads them. The last test pins how
 * construction leaves the random generator.
 */
#include "LandscapeTestSupport.h"

#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Vector.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
// Stored heights are integer codes; expected values are worked out in codes and multiplied by this
// at the end.
constexpr float kUnit = NTerrainMap::kHeightUnit;

class TerrainMapTest : public testing::Test
{
protected:
    // Patch (px, pz) resident with flat ground of height code h and material 0.
    CTerrainMapStreamPatchGame& Flat(int px, int pz, uint16_t h)
    {
        // The slot only finds the record. Its x and z must be set as well, so that it stands for
        // patch (px, pz). The returned reference lets a test change single samples afterwards.
        CTerrainMapStreamPatchGame& record = m_parts.map->GetPatch(NPatchGrid::RingSlot(px, pz));
        record.x = px;
        record.z = pz;
        record.heights.fill(h);
        record.materials.fill(0);
        return record;
    }
    // Patches are 512 m wide and patch 0 starts at -16384, so patch 32 starts at 0 and patch 31 at
    // -512. The tests use it for z too.
    static float WorldX(int px, float local) { return -16384.0f + 512.0f * px + local; }

    // Declared before m_parts, so it exists before the landscape parts are built and outlives
    // them.
    CLandscapeDiagnostics m_diagnostics;
    SLandscapeParts m_parts;
};

TEST_F(TerrainMapTest, HeightInterpolatesTheFourMetreGrid)
{
    CTerrainMapStreamPatchGame& record = Flat(32, 32, 1000);
    // Cell (10, 20) has corners at samples (12, 22) .. (13, 23).
    record.heights[NTerrainMap::SampleIndex(13, 22)] = 1400;
    // The sample grid has two extra samples on the low side, which is why cell 10 starts at sample
    // 12. The fourth corner, (12, 22), keeps the 1000 from Flat.
    record.heights[NTerrainMap::SampleIndex(12, 23)] = 1800;
    record.heights[NTerrainMap::SampleIndex(13, 23)] = 2200;
    const float x = WorldX(32, 41.0f); // fx 0.25 in cell 10
    const float z = WorldX(32, 82.0f); // fz 0.5 in cell 20
    // Interpolation runs along x first and then along z: 1100 and 1900 on the two edges, and 1500
    // halfway between them.
    const float hA = 1000 + 0.25f * 400;
    const float hB = 1800 + 0.25f * 400;
    EXPECT_FLOAT_EQ(m_parts.map->GetTerrainHeight({x, 0.0f, z}), (hA + 0.5f * (hB - hA)) * kUnit);
    // The grid height takes the low corner of the cell without rounding: z at 20.5 cells still
    // reads row 20, where rounding up would give 1800.
    EXPECT_FLOAT_EQ(m_parts.map->GetTerrainGridHeight({x, 0.0f, z}), 1000 * kUnit);
    // The shifted point is at local 44 and 84, exactly on cell (11, 21), which is sample (13, 23).
    EXPECT_FLOAT_EQ(m_parts.map->GetTerrainGridHeight({x + 3.0f, 0.0f, z + 2.0f}), 2200 * kUnit);
}

TEST_F(TerrainMapTest, PatchBordersAndTheLastCentimetre)
{
    // Neighbouring patches each store their own copy of the samples along a shared border. A patch
    // has 128 cells to a side, so sample 130 of the left patch is the same point as sample 2 of
    // the right one, and both copies must agree for the height to be continuous.
    CTerrainMapStreamPatchGame& left = Flat(31, 32, 100);
    CTerrainMapStreamPatchGame& right = Flat(32, 32, 100);
    // On the border x = -16384 + 512 k the position belongs to patch k, samples 2 and 3.
    right.heights[NTerrainMap::SampleIndex(2, 2)] = 500;
    left.heights[NTerrainMap::SampleIndex(130, 2)] = 500; // the same point, seen by the neighbour
    const float border = WorldX(32, 0.0f);
    const float z = WorldX(32, 0.0f);
    EXPECT_FLOAT_EQ(m_parts.map->GetTerrainHeight({border, 0.0f, z}), 500 * kUnit);
    EXPECT_NEAR(m_parts.map->GetTerrainHeight({border - 0.0001f, 0.0f, z}), 500 * kUnit, 0.01f);

    // Local 511.99 reads samples 129 and 130, never 131.
    for (int j = 0; j < NTerrainMap::kSamplesPerSide; ++j)
        left.heights[NTerrainMap::SampleIndex(131, j)] = 60000;
    // The position is 127.9975 cells in, so cell 127 is used. The code there is 100, and even a
    // small share of the 60000 in column 131 would break the limit.
    const float h = m_parts.map->GetTerrainHeight({WorldX(31, 511.99f), 0.0f, WorldX(32, 100.0f)});
    EXPECT_LT(h, 200 * kUnit);
}

TEST_F(TerrainMapTest, DisplacementAddsBiasAndBlendsMaterialsSmoothly)
{
    CTerrainMapStreamPatchGame& record = Flat(32, 32, 3000);
    STerrainMaterial& plain = m_parts.map->EditMaterial(0);
    plain.displacementBias = 0.25f;
    // Strength 0 and bias b: exactly the bilinear height plus b.
    EXPECT_FLOAT_EQ(m_parts.map->GetTerrainHeight({WorldX(32, 17.3f), 0.0f, WorldX(32, 5.1f)}),
                    3000 * kUnit + 0.25f);

    STerrainMaterial& bumpy = m_parts.map->EditMaterial(1);
    bumpy.displacementMap = 2;
    bumpy.displacementStrength = 1.0f;
    // Each texel holds its own column number, so a measured displacement tells which column was
    // read.
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u)
            m_parts.map->SetDisplacementTexel(2, u, v, uint8_t(u));
    // Material 1 at the corners of cell 11 on x (samples 13 onward): cell 10 blends 0 -> 1.
    for (int j = 0; j < NTerrainMap::kSamplesPerSide; ++j)
        for (int i = 13; i < NTerrainMap::kSamplesPerSide; ++i)
            record.materials[NTerrainMap::SampleIndex(i, j)] = 1;
    const float z = WorldX(32, 2.0f);
    // This takes off the flat ground and the 0.25 bias of material 0. Plain ground therefore reads
    // 0, and material 1, which adds only texel / 255, reads that minus 0.25.
    auto displacement = [&](float local) {
        return m_parts.map->GetTerrainHeight({WorldX(32, local), 0.0f, z}) - 3000 * kUnit - 0.25f;
    };
    // Inside material 1: the texel steps once per whole metre.
    EXPECT_NEAR(displacement(48.0f), 48 / 255.0f - 0.25f, 1e-4f);
    // The texel is picked by the whole metre and not filtered, so 48.9 still reads column 48.
    EXPECT_NEAR(displacement(48.9f), 48 / 255.0f - 0.25f, 1e-4f);
    EXPECT_NEAR(displacement(49.0f), 49 / 255.0f - 0.25f, 1e-4f);
    // Across cell 10 (40..44 m) the weight of material 1 is the smoothstep of the fraction.
    const float fx = 0.25f;
    // At 41 m the fraction is 0.25 and the weight 0.0625 * 2.5 = 0.15625, less than a linear blend
    // would give.
    const float weight = fx * fx * (3 - 2 * fx);
    const float texel = (41 / 255.0f) - 0.25f; // material 1's displacement there
    EXPECT_NEAR(displacement(41.0f), weight * texel, 1e-5f);
    // At the low corner of the cell the weight is 0, so material 1 adds nothing and the blend
    // begins without a step.
    EXPECT_NEAR(displacement(40.0f), 0.0f, 1e-6f);
}

TEST_F(TerrainMapTest, NormalsSampleAndMaterialQueries)
{
    CTerrainMapStreamPatchGame& record = Flat(32, 32, 2000);
    const CVector3f flat = m_parts.map->GetTerrainNormal({WorldX(32, 100.0f), 0.0f, WorldX(32, 100.0f)});
    EXPECT_FLOAT_EQ(flat.x, 0.0f);
    EXPECT_FLOAT_EQ(flat.y, 1.0f);
    EXPECT_FLOAT_EQ(flat.z, 0.0f);
    // A slope rising along x: the normal leans back along -x, equally for both forms.
    for (int j = 0; j < NTerrainMap::kSamplesPerSide; ++j)
        for (int i = 0; i < NTerrainMap::kSamplesPerSide; ++i)
            record.heights[NTerrainMap::SampleIndex(i, j)] = uint16_t(2000 + 10 * i);
    const CVector3f p{WorldX(32, 200.0f), 0.0f, WorldX(32, 200.0f)};
    const CVector3f n = m_parts.map->GetTerrainNormal(p);
    const CVector3f g = m_parts.map->GetTerrainGridNormal(p);
    // Dividing by y removes the normalisation and leaves minus the slope: 10 codes of rise for
    // each 4 m between samples.
    EXPECT_NEAR(n.x / n.y, -10 * kUnit / 4.0f, 1e-4f);
    EXPECT_NEAR(g.x / g.y, -10 * kUnit / 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(n.z, 0.0f);

    // Local 200 m is cell 50, stored at sample 52 because of the two border samples.
    record.materials[NTerrainMap::SampleIndex(2 + 50, 2 + 50)] = 7;
    m_parts.map->EditMaterial(7).displacementBias = 1.5f;
    // At 3.9 m into a 4 m cell the nearest sample would be 51 + 2, so this point shows that the
    // queries take the low corner instead.
    const CVector3f corner{WorldX(32, 200.0f + 3.9f), 0.0f, WorldX(32, 200.0f + 0.5f)};
    EXPECT_EQ(m_parts.map->GetTerrainMaterial(corner)->material, 7);
    // The height comes from one sample without interpolation: 2000 + 10 * 52 = 2520 codes, plus
    // the bias of material 7.
    EXPECT_FLOAT_EQ(m_parts.map->GetTerrainSampleHeight(corner), (2000 + 10 * 52) * kUnit + 1.5f);
    // Outside the world and NaN are clamped into it instead of reading past the grid.
    EXPECT_TRUE(std::isfinite(m_parts.map->GetTerrainHeight({1e30f, 0.0f, -1e30f})));
    // NaN fails ordinary comparisons, so it is tested apart from the huge finite values; the query
    // must still end on an existing material.
    EXPECT_NE(m_parts.map->GetTerrainMaterial({std::nanf(""), 0.0f, 0.0f}), nullptr);
}

TEST_F(TerrainMapTest, CoarseHeightWrapsAtTheWorldEdge)
{
    NLibrary::CRamStream empty(static_cast<const void*>(nullptr), 0);
    // One code covers 64 m, so 512 columns span the whole 32768 m of the world. The index is
    // column + 512 * row.
    std::vector<uint16_t> global(512 * 512, 0);
    for (int gz = 0; gz < 512; ++gz)
    {
        global[0 + 512 * gz] = 6400;
        global[511 + 512 * gz] = 0;
    }
    // The stream length is in bytes, two for each code.
    NLibrary::CRamStream stream(static_cast<const void*>(global.data()), global.size() * 2);
    ASSERT_TRUE(m_parts.map->ReadGlobal(stream));
    // x = 16383.9 lies in column 511; its +1 neighbour wraps to column 0.
    const float fx = (16383.9f + 16384.0f) / 64.0f - 511.0f;
    // The position is about 0.9984 of the way across column 511, so almost all of the height,
    // about 6390 codes, comes from column 0. Without the wrap the result would be near 0.
    EXPECT_NEAR(m_parts.map->GetCoarseTerrainHeight({16383.9f, 0.0f, 0.0f}), fx * 6400 * kUnit, 1e-3f);
    EXPECT_FLOAT_EQ(m_parts.map->GetCoarseTerrainHeight({-16384.0f, 0.0f, 100.0f}), 6400 * kUnit);
    // A short map keeps what arrived.
    EXPECT_FALSE(m_parts.map->ReadGlobal(empty));
    EXPECT_FLOAT_EQ(m_parts.map->GetCoarseTerrainHeight({-16384.0f, 0.0f, 100.0f}), 6400 * kUnit);
}

TEST_F(TerrainMapTest, GameZoneBytesOfTheCornerCells)
{
    // The patch coordinates differ on purpose, so swapping x and z would miss this record.
    CGameZoneMapStreamPatch& zones = m_parts.zones->GetPatch(NPatchGrid::RingSlot(40, 20));
    zones.zone[0] = 0x3C;
    // A position of 511 on both axes falls in the last cell, 63 + 64 * 63 = 4095, with 64 cells of
    // 8 m to a side.
    zones.zone[4095] = 0xFC;
    EXPECT_EQ(m_parts.zones->GetGameZoneByte({WorldX(40, 0.0f), 0.0f, WorldX(20, 0.0f)}), 0x3C);
    EXPECT_EQ(m_parts.zones->GetGameZoneByte({WorldX(40, 511.0f), 0.0f, WorldX(20, 511.0f)}), 0xFC);
}

// Files under a temporary master root: the material table and displacement maps.
class TerrainMapFilesTest : public testing::Test
{
protected:
    TerrainMapFilesTest()
    {
        // The process number keeps test programs that run at the same time out of each other's
        // directory.
        m_root = std::filesystem::temp_directory_path() / ("tervok-terrainmap-" + std::to_string(::getpid()));
        // A directory left behind under the same process number would bring old maps into tests
        // that count missing ones, so it is removed first.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "climate");
        std::filesystem::create_directories(m_root / "Textures" / "Landscape");
        m_paths.SetMasterRoot(m_root.string() + "/");
        m_paths.SetDirectory(CPathManager::KeyOf("TextureDirectory"), "Textures\\");
    }
    ~TerrainMapFilesTest() override { std::filesystem::remove_all(m_root); }

    // Writes one child for each entry under "materials", keeping only the keys given, so a test
    // can leave a key out and see its default.
    void WriteMaterials(const std::vector<std::vector<std::pair<const char*, int>>>& entries)
    {
        using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
        CPropertyContainer root;
        CPropertyContainer& list = root.CreateChild(CPropertyContainer::MakeKey("materials"));
        int n = 0;
        for (const auto& entry : entries)
        {
            // The running number gives each entry a key of its own within the list.
            const std::string name = "m" + std::to_string(n++);
            CPropertyContainer& child = list.CreateChild(CPropertyContainer::MakeKey(name.c_str()));
            for (const auto& [key, value] : entry)
                child.SetInt(CPropertyContainer::MakeKey(key), value);
        }
        // A failed assertion here returns from this helper only; the calling test goes on and then
        // fails on the missing table as well.
        ASSERT_TRUE(NPropertyFileText::SaveReplacing(
            (m_root / "climate" / "terrain_materials.bin").string(),
            [&root](NLibrary::CStream& stream) { return CFile::WriteBinaryContainer(stream, root); }));
    }
    // Fills a map file with one repeated byte. A complete map is 256 * 256 = 65536 bytes, and any
    // smaller size makes a short one.
    void WriteMap(int d, size_t size, uint8_t value)
    {
        std::ofstream file(m_root / "Textures" / "Landscape" /
                               ("RTDisplacement_" + std::to_string(d) + ".raw"),
                           std::ios::binary);
        file << std::string(size, char(value));
    }

    std::filesystem::path m_root;
    CPathManager m_paths;
    CLandscapeDiagnostics m_diagnostics;
};

TEST_F(TerrainMapFilesTest, MaterialTableSkipsAndMendsBadEntries)
{
    WriteMaterials({
        {{"Material", 3}, {"RTDisplace", 2}, {"GameMaterial", 9}, {"Smoke", 1}},
        {{"Material", 300}, {"GameMaterial", 5}},                // outside the table: skipped
        {{"Material", 4}, {"RTDisplace", 7}, {"GroundHaze", 0}}, // no such map: map 0
        {{"GameMaterial", 1}},                                   // no material number
    });
    CStreamPatchManagerInstance manager("");
    // The table is read during construction, so the messages counted below have been recorded by
    // the time this returns.
    CTerrainMap map(&manager, &m_paths);
    EXPECT_EQ(map.GetMaterial(3).displacementMap, 2);
    EXPECT_EQ(map.GetMaterial(3).gameMaterial, 9);
    // The entry does not mention GroundHaze, yet the flag is set: haze is on unless an entry turns
    // it off, as material 4 does. Smoke has to be asked for.
    EXPECT_EQ(map.GetMaterial(3).flags,
              STerrainMaterial::E_FLAG_SMOKE | STerrainMaterial::E_FLAG_GROUND_HAZE);
    EXPECT_EQ(map.GetMaterial(4).displacementMap, 0);
    EXPECT_EQ(map.GetMaterial(4).flags, 0u);
    // If 300 had been clamped into the table, its game material 5 would stand here.
    EXPECT_EQ(map.GetMaterial(255).gameMaterial, 0);
    // A material that no entry names still carries its own number.
    EXPECT_EQ(map.GetMaterial(200).material, 200);
    EXPECT_EQ(m_diagnostics.Count("material 300 outside 0..255"), 1u);
    EXPECT_EQ(m_diagnostics.Count("displacement map 7 outside 0..3"), 1u);
    EXPECT_EQ(m_diagnostics.Count("Error reading material"), 1u);
}

TEST_F(TerrainMapFilesTest, DisplacementMapsAreTiledAndMissingBytesReadAsZero)
{
    WriteMap(0, 65536, 200);
    WriteMap(1, 1000, 50); // short: the first 1000 texels, then zeros
    // Map 2 and 3 are missing.
    CStreamPatchManagerInstance manager("");
    CTerrainMap map(&manager, &m_paths);
    EXPECT_EQ(map.GetDisplacementTexel(0, 255, 255), 200);
    EXPECT_EQ(map.GetDisplacementTexel(1, 999, 0), 50); // u wraps: 999 & 255 = 231 in row 0
    EXPECT_EQ(map.GetDisplacementTexel(1, 231, 3), 50);
    // Texel (231, 3) is byte 231 + 3 * 256 = 999, the last one in the file; this one is byte 1000,
    // the first that must read as zero.
    EXPECT_EQ(map.GetDisplacementTexel(1, 232, 3), 0);
    EXPECT_EQ(map.GetDisplacementTexel(3, 7, 7), 0);
    EXPECT_EQ(m_diagnostics.Count("Couldn't load"), 1u);
    EXPECT_EQ(m_diagnostics.Count("is short"), 1u);
    // Maps 2 and 3 are reported one by one, apart from map 1, which was found but ended early.
    EXPECT_EQ(m_diagnostics.Count("no displacement map"), 2u);
}

TEST(TerrainMapRandom, ConstructionLeavesTheRunTimeGeneratorAfter240Draws)
{
    // Builds the reference first: seed 0, 240 numbers thrown away, and the next one kept as the
    // expected value.
    NPlatform::SRand(0);
    for (int i = 0; i < 240; ++i)
        NPlatform::Rand();
    const int expected = NPlatform::Rand();
    // A different seed makes sure that a match can come only from the constructor setting the
    // generator itself, not from state left by the reference run.
    NPlatform::SRand(12345);
    CStreamPatchManagerInstance manager("");
    CTerrainMap map(&manager, nullptr);
    EXPECT_EQ(NPlatform::Rand(), expected);
}
} // namespace
