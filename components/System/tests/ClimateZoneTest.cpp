/*
 * Exercises a climate zone object against property files in a temporary folder and textures held
 * in plain memory, so no graphics device is involved. Zone maps are packed from generated texels
 * and then looked up by world position; settings go to disk through Save and are read back by the
 * tested object. The atlas tests write files whose size decides how many chunks are requested,
 * then hand the chunk bytes to ResourceCreated themselves. The path manager instance and the
 * resource streamer are global, so the fixture resets the first and the atlas tests flush the
 * second before their climate object goes away.
 */
#include "System/Landscape/ClimateZone.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/Texture.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/Render/RenderTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using CClimateTestFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// Levels in memory; the size the device would report.
class CMemoryTexture final : public NGraphicsEngine::CTextureBase
{
public:
    // Sizes are in bytes, one per level, and set both the level count and the buffers. The buffers
    // start zeroed, which lets a test recognise a level that no upload has touched.
    CMemoryTexture(uint32_t width, uint32_t height, uint32_t format, const std::vector<uint32_t>& levelSizes)
        : m_widthAll(width), m_heightAll(height)
    {
        m_format = format;
        m_levelCount = uint8_t(levelSizes.size());
        for (uint32_t size : levelSizes)
            levels.emplace_back(size, uint8_t(0));
    }
    uint32_t GetWidth(uint32_t level) const override { return m_widthAll >> level; }
    uint32_t GetHeight(uint32_t level) const override { return m_heightAll >> level; }
    uint32_t GetMemorySize() const override { return 0; }
    void* Lock(uint32_t level, int32_t& pitch) override
    {
        // Four bytes per texel, as the A8R8G8B8 map needs: 64 texels give a pitch of 256. A level
        // without a buffer yields null instead of reading past the vector.
        pitch = int32_t(m_widthAll >> level) * 4;
        return level < levels.size() ? levels[level].data() : nullptr;
    }
    void Unlock(uint32_t) override {}
    bool Reload() override { return false; }
    std::string GetName() const override { return "memory"; }
    bool WriteToStream(NLibrary::CStream&) const override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }
    bool ReportMemory(std::vector<NGraphicsEngine::SMemoryRecord>&, uint32_t) const override { return false; }

    std::vector<std::vector<uint8_t>> levels;

private:
    uint32_t m_widthAll;
    uint32_t m_heightAll;
};

// Atlases made in memory; a height other than the layout's stands for a
// texture the device could not make whole.
class CTestClimateZone final : public CClimateZone
{
public:
    // At 0 the texture gets the layout's own height. Another value changes the reported height
    // alone; the level buffers still follow the layout.
    uint32_t createdHeight = 0;

protected:
    TexturePtr CreateAtlasTexture(const SAtlasLayout& layout, const std::string&) override
    {
        std::vector<uint32_t> sizes;
        for (uint32_t level = 0; level < layout.levels; ++level)
            sizes.push_back(GetLevelSize(layout, level));
        return std::make_shared<CMemoryTexture>(layout.width, createdHeight ? createdHeight : layout.height,
                                                layout.format, sizes);
    }
};

} // namespace

namespace NClimateZoneTests
{
class ClimateZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.Path() + "/");
        CPathManager::SetInstance(&paths);
    }
    // The instance is a plain pointer to a member of this fixture, so it has to be cleared before
    // that member is destroyed.
    void TearDown() override { CPathManager::SetInstance(nullptr); }

    void Save(const std::string& relative, const CPropertyContainer& root)
    {
        // Write creates an empty file and returns its full path, then the binary container
        // replaces it. A failed ASSERT leaves only this helper; the calling test carries on and
        // finds no usable settings.
        const std::string path = folder.Write(relative, "");
        ASSERT_TRUE(NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream) {
            return CClimateTestFile::WriteBinaryContainer(stream, root);
        })) << path;
    }

    // The map as texels: zone of (x, z) given by a function.
    template <class F> static void PackMap(SZoneMap& map, int width, int height, F zoneAt)
    {
        // Rows run along z, so texel (x, z) sits at z * width + x. The zone fills the low three
        // bits of the red byte under five set bits: zone 3 becomes 0xFFFB0000, and a lookup
        // without a mask would return 251. zoneAt must therefore stay within 0..7.
        std::vector<uint32_t> texels(size_t(width) * size_t(height));
        for (int z = 0; z < height; ++z)
            for (int x = 0; x < width; ++x)
                texels[size_t(z * width + x)] = 0xFFF80000u | uint32_t(zoneAt(x, z)) << 16;
        map.PackWords(texels.data(), width, height, width);
    }

    // Members are destroyed from the bottom up, so the folder outlives the paths that point into
    // it.
    NTest::CTempFolder folder;
    CPathManager paths;
    NTest::CDiagnostics diagnostics;
};
} // namespace NClimateZoneTests
using NClimateZoneTests::ClimateZoneTest;

namespace
{
// Records the callback's calls in order.
class CRecordingCallback final : public CClimateZone::IClimateZoneCallback
{
public:
    void LoadZone(int zone) override { calls.push_back("enter " + std::to_string(zone)); }
    void ReleaseZone(int zone) override { calls.push_back("leave " + std::to_string(zone)); }
    void ReleaseAll() override { calls.push_back("reset"); }
    void Update() override {}
    std::vector<std::string> calls;
};
} // namespace

TEST_F(ClimateZoneTest, LookupsReadTheNibbleUnderAPositionAndClampToTheEdges)
{
    CClimateZone climate;
    // Column and row both count: zone = (x + z) & 7 on a 64 x 64 map.
    PackMap(climate.GetClimateMap(), 64, 64, [](int x, int z) { return (x + z) & 7; });
    // The 64 texels span -16384 to 16384, so one covers 512 m and x = 0 falls in column 16384 /
    // 512 = 32. For (-99999, -15360) the column clamps to 0 and the row is 1024 / 512 = 2, hence
    // zone 2. At 1.0e9 both clamp to 63, and 126 & 7 is 6.
    struct
    {
        float x, z;
        int zone;
    } cases[] = {
        {-16384.0f, -16384.0f, 0},           {-16384.0f + 512.0f, -16384.0f, 1}, // even then odd column
        {-99999.0f, -16384.0f + 1024.0f, 2},                                  // left of the world: column 0
        {16383.0f, -16384.0f, 63 & 7},       {1.0e9f, 1.0e9f, (63 + 63) & 7}, // far beyond: the last texel
        {0.0f, 0.0f, (32 + 32) & 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(climate.GetClimateZone(CVector3f(c.x, 0.0f, c.z)), c.zone) << c.x << ", " << c.z;
    // Nothing packed, a map too narrow: zone 0.
    EXPECT_EQ(climate.GetTextureZone(CVector3f(0.0f, 0.0f, 0.0f)), 0);
    // Each texel holds 5, so the 0 that follows shows that the map was refused and not merely read
    // at another place.
    PackMap(climate.GetTextureMap(), 1, 64, [](int, int) { return 5; });
    EXPECT_EQ(climate.GetTextureZone(CVector3f(0.0f, 0.0f, 0.0f)), 0);
}

TEST_F(ClimateZoneTest, ZoneMapPacksTheLowThreeBitsOfTheRedByte)
{
    CMemoryTexture texture(64, 64, NPlatform::D3DFMT_A8R8G8B8, {64 * 64 * 4});
    // The upper five bits are set to prove that Pack masks them off. As the width 64 is a multiple
    // of 8, texel & 7 equals the column's low three bits in each row, so column 3 must read as
    // zone 3.
    for (size_t texel = 0; texel < 64 * 64; ++texel)
        texture.levels[0][4 * texel + 2] = uint8_t(0xF8 | (texel & 7)); // red byte: B G R A
    SZoneMap map;
    map.Pack(&texture);
    EXPECT_EQ(map.width, 64);
    EXPECT_EQ(map.texelsPerPatchX, 1);
    EXPECT_EQ(map.GetZone(-16384.0f + 3 * 512.0f, -16384.0f), 3);

    CMemoryTexture compressed(64, 64, NPlatform::D3DFMT_DXT1, {64 * 64 / 2});
    // The same map is packed a second time on purpose: the position that just gave 3 must now give
    // 0, so a format Pack can't read also drops the earlier content. DXT1 needs half a byte per
    // texel, hence the smaller buffer.
    map.Pack(&compressed);
    EXPECT_EQ(map.GetZone(-16384.0f + 3 * 512.0f, -16384.0f), 0);
    EXPECT_TRUE(diagnostics.Saw("zone 0 everywhere"));
}

TEST_F(ClimateZoneTest, UpdatesEnterZoneZeroFirstThenTheZoneAroundTheCameraAndLeaveIt)
{
    CClimateZone climate;
    CRecordingCallback callback;
    climate.SetCallback(&callback);
    climate.Init(); // no files: messages, no zones
    // Zone 3 only in the texel right of the centre texel's column.
    PackMap(climate.GetClimateMap(), 64, 64, [](int x, int) { return x == 33 ? 3 : 0; });

    const CVector3f centre(0.0f, 0.0f, 0.0f);
    // The return value is the zone to enter, or -1 when there is nothing to do. The first call
    // answers 0 and leaves the current zone at -1; the second, from the same spot, looks around
    // and finds 3. The camera stands in column 32, and column 33 begins at x = 512.
    EXPECT_EQ(climate.UpdateClimateZone(centre), 0);
    EXPECT_EQ(climate.GetCurrentClimateZone(), -1);
    EXPECT_EQ(climate.UpdateClimateZone(centre), 3);                           // one 512 m step east
    EXPECT_EQ(climate.UpdateClimateZone(CVector3f(100.0f, 0.0f, 100.0f)), -1); // same 128 m cell
    // Far west: zone 0 all around, 3 is left and nothing entered.
    EXPECT_EQ(climate.UpdateClimateZone(CVector3f(-8000.0f, 0.0f, 0.0f)), -1);
    // At x = -8000 the camera is in column 16, far from column 33, so zone 3 can't be kept and no
    // zone remains current.
    EXPECT_EQ(climate.GetCurrentClimateZone(), -1);

    climate.Update(centre);
    // The direct UpdateClimateZone calls returned 0 and 3 without an "enter" being recorded; only
    // Update passes the returned zone on to LoadZone. Leaving 3 must come before entering it
    // again.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"reset", "leave 3", "enter 3"}));
    // The callback was declared after the climate object and is destroyed first, so the pointer to
    // it is taken back here.
    climate.SetCallback(nullptr);
}

TEST_F(ClimateZoneTest, MetaMaterialsFillTheTablesAndSkipWhatTheyCannotHold)
{
    CPropertyContainer root;
    root.SetInt(K("num_slope_slots"), 2);
    CPropertyContainer& zones = root.CreateChild(K("zones"));
    CPropertyContainer& z0 = zones.CreateChild(K("a"));
    z0.SetInt(K("zone_index"), 0);
    z0.SetString(K("zone_name"), "low");
    // The vector lists the texture zones this zone feeds. Entry -1 is passed over without a
    // message, 9 is reported, and 0 and 2 remain.
    z0.SetVec4(K("in_textures"), CVector4f(0.0f, 2.0f, -1.0f, 9.0f)); // 9: no such texture zone
    CPropertyContainer& z1 = zones.CreateChild(K("b"));
    z1.SetInt(K("zone_index"), 5); // only two zones
    CPropertyContainer& materials = root.CreateChild(K("materials"));
    // One row per outcome: "m15" has the highest meta index that fits, "m16" is one too high,
    // "neg" has a global index outside the table, and "none" lacks a global index and gets no
    // "outside" message. Only global 4 is stored, so the table grows to five entries and 0 to 3
    // stay undefined.
    const struct
    {
        const char* name;
        int zone, meta, global;
        bool hasGlobal;
    } rows[] = {
        {"m15", 0, 15, 4, true}, {"m16", 0, 16, 5, true}, {"neg", 0, 1, -2, true}, {"none", 0, 2, 0, false}};
    for (const auto& row : rows)
    {
        CPropertyContainer& entry = materials.CreateChild(K(row.name));
        entry.SetInt(K("zone_index"), row.zone);
        entry.SetInt(K("meta_index"), row.meta);
        if (row.hasGlobal)
            entry.SetInt(K("global_index"), row.global);
        CPropertyValue slopes;
        // A slot takes four values, so the two slots hold eight and the ninth, 99, is dropped.
        slopes.SetFloatList({10.0f, 3.0f, 1.0f, 0.5f, 20.0f, 4.0f, 0.0f, 1.0f, 99.0f}); // one too many
        entry.SetValue(K("slope_slots"), slopes);
    }
    Save("climate/meta_materials.bin", root);

    CClimateZone climate;
    climate.ReadMetaMaterials();
    ASSERT_EQ(climate.GetMaterials().size(), 5u);
    const CClimateZone::SMetaMaterial& material = climate.GetMaterials()[4];
    EXPECT_TRUE(material.defined);
    EXPECT_EQ(material.metaIndex, 15);
    EXPECT_EQ(material.slopes, (std::vector<float>{10.0f, 3.0f, 1.0f, 0.5f, 20.0f, 4.0f, 0.0f, 1.0f}));
    EXPECT_EQ(material.textureZones, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(climate.GetMetaIndex(4), 15);
    EXPECT_EQ(climate.GetMetaIndex(0), 0);
    ASSERT_EQ(climate.GetTextureZones().size(), 3u);
    EXPECT_EQ(climate.GetTextureZones()[2].name, "low");
    EXPECT_EQ(climate.GetTextureZones()[2].materials, (std::vector<int32_t>{4}));
    EXPECT_EQ(diagnostics.CountContaining("Too high meta material index"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("outside"), 3u); // texture zone 9, zone 5, global -2
    EXPECT_EQ(diagnostics.CountContaining("without zone_index"), 1u);

    // Row texture zone x 16 + meta index, slot s: R = value 0, G = value 1,
    // B and A scaled from 0..1.
    climate.CreateMetaMaterialTextures();
    const std::vector<uint32_t>& texels = climate.GetMetaIndexTexels();
    // Slot 0 holds 10, 3, 1 and 0.5: R is 0x0A, G is 0x03, B is 255 and A is 127.5 cut to 0x7F,
    // packed in the order A, R, G, B. The next line reads slot 1 in texture zone 2, so the
    // material must be written for both of its zones. Slot 2 was not given and stays 0.
    EXPECT_EQ(texels[size_t(15 * 16 + 0)], 0x7F0A03FFu);
    EXPECT_EQ(texels[size_t((2 * 16 + 15) * 16 + 1)], 0xFF140400u);
    EXPECT_EQ(texels[size_t(15 * 16 + 2)], 0u);
}

// The missing file must be tried first, as Save creates it for the second half. ReadZoneCount both
// returns the count and keeps it for GetZoneCount.
TEST_F(ClimateZoneTest, ZoneCountComesFromItsFileOrIsFour)
{
    CClimateZone climate;
    EXPECT_EQ(climate.ReadZoneCount(), 4);
    EXPECT_TRUE(diagnostics.Saw("Couldn't load '"));
    CPropertyContainer root;
    root.SetInt(K("zone_count"), 2);
    Save("climate/num_zones.bin", root);
    EXPECT_EQ(climate.ReadZoneCount(), 2);
    EXPECT_EQ(climate.GetZoneCount(), 2);
}

namespace NClimateZoneTests
{
// Atlas files that exist, each a given number of bytes.
class ClimateAtlasTest : public ClimateZoneTest
{
protected:
    void WriteAtlases(uint32_t size)
    {
        const char* const names[] = {"diffuseatlas_0_DIF.dds", "normalatlas_0.dds", "grassatlas_0_DIF.dds"};
        for (const char* name : names)
            folder.Write(std::string("climate/zone_0/") + name, std::string(size, '\0'));
    }
    // Whatever is still queued leaves before the handler does.
    static void Flush()
    {
        // Queued requests refer to the climate object of the test, so this has to run while that
        // object still exists.
        CResourceStreamer::GetInstance()->ClearQueues();
        CResourceStreamer::GetInstance()->Update();
    }
    // The chunks of an atlas: level bytes numbered so that each copy shows.
    static std::vector<uint8_t> Chunk(uint32_t size, uint8_t seed)
    {
        std::vector<uint8_t> bytes(size);
        // Neighbouring bytes differ by 7 modulo 256, so a copy shifted by one byte is noticed; the
        // pattern repeats after 256 bytes.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(seed + i * 7);
        return bytes;
    }
    static uint32_t SecondChunkSize(int atlas)
    {
        // The first chunk spends 128 bytes on the DDS header, so it carries kChunkSize - 128 bytes
        // of level 0. The second holds the rest of level 0 and the following levels except the
        // smallest, which the loop leaves out by stopping at level + 1 < levels.
        const CClimateZone::SAtlasLayout& layout = CClimateZone::GetAtlasLayout(atlas);
        uint32_t size = CClimateZone::GetLevelSize(layout, 0) - (CClimateZone::kChunkSize - 128);
        for (uint32_t level = 1; level + 1 < layout.levels; ++level)
            size += CClimateZone::GetLevelSize(layout, level);
        return size;
    }
};
} // namespace NClimateZoneTests
using NClimateZoneTests::ClimateAtlasTest;

TEST_F(ClimateAtlasTest, AnAtlasAboveTheItemSizeIsRequestedInTwoChunks)
{
    // The two sizes sit on either side of the limit. Chunks are numbered two per atlas, so 0 and 1
    // belong to atlas 0. A file of exactly kChunkSize needs no second chunk, and that one counts
    // as done at once; a single byte more leaves it open.
    for (const uint32_t size : {CClimateZone::kChunkSize, CClimateZone::kChunkSize + 1})
    {
        WriteAtlases(size);
        CTestClimateZone climate;
        climate.RequestZone(0);
        EXPECT_EQ(climate.GetLoadingZone(), 0);
        EXPECT_FALSE(climate.IsChunkDone(0));
        EXPECT_EQ(climate.IsChunkDone(1), size == CClimateZone::kChunkSize) << size;
        Flush();
    }
}

TEST_F(ClimateAtlasTest, SixChunksCompleteTheZoneWhichIsNotRequestedAgain)
{
    WriteAtlases(CClimateZone::kChunkSize + 1);
    CTestClimateZone climate;
    climate.Init();
    climate.RequestZone(0);
    for (int atlas = 0; atlas < CClimateZone::E_ATLAS_COUNT; ++atlas)
    {
        const std::vector<uint8_t> head = Chunk(CClimateZone::kChunkSize, uint8_t(atlas));
        const std::vector<uint8_t> tail = Chunk(SecondChunkSize(atlas), uint8_t(100 + atlas));
        const std::string name(1, char('0' + atlas));
        EXPECT_TRUE(climate.ResourceCreated(name + "a", head.data(), uint32_t(head.size())));
        // Even with the last atlas begun, the zone isn't reported as loaded until its second chunk
        // has arrived.
        EXPECT_EQ(climate.GetLoadedTextureZone(), -1);
        EXPECT_TRUE(climate.ResourceCreated(name + "b", tail.data(), uint32_t(tail.size())));

        auto* texture = dynamic_cast<CMemoryTexture*>(climate.GetAtlas(atlas, 0).get());
        ASSERT_NE(texture, nullptr);
        const std::vector<uint8_t>& level0 = texture->levels[0];
        // Byte 128 of the head is the first after the header. The head ends at level 0 offset
        // 3145599, the tail continues at 3145600 and supplies 1048704 bytes up to the level's end,
        // and its next byte opens level 1. An error of one byte at a seam would break these
        // checks.
        EXPECT_EQ(level0[0], head[128]);
        EXPECT_EQ(level0[3145599], head[CClimateZone::kChunkSize - 1]);
        EXPECT_EQ(level0[3145600], tail[0]);
        EXPECT_EQ(level0.back(), tail[1048703]);
        EXPECT_EQ(texture->levels[1][0], tail[1048704]);
        EXPECT_EQ(texture->levels.back()[0], 0); // the smallest level is not written
    }
    EXPECT_EQ(climate.GetLoadedTextureZone(), 0);
    EXPECT_EQ(climate.GetLoadingZone(), -1);
    EXPECT_EQ(climate.GetDiffuseAtlas()->GetWidth(0), 4096u);
    EXPECT_EQ(climate.GetGrassAtlas()->GetWidth(0), 2048u);
    EXPECT_FALSE(diagnostics.Saw("Failed creating"));

    // Zone 0 everywhere (no maps): loaded, so never asked for again.
    EXPECT_EQ(climate.UpdateTextureZone(CVector3f(0.0f, 0.0f, 0.0f)), -1);
    // Moving 5000 m rules out that the first -1 came merely from standing still.
    EXPECT_EQ(climate.UpdateTextureZone(CVector3f(5000.0f, 0.0f, 0.0f)), -1);
    Flush();
}

TEST_F(ClimateAtlasTest, AShortSecondChunkOrAWrongTextureFailsThatAtlasOnly)
{
    WriteAtlases(CClimateZone::kChunkSize + 1);
    CTestClimateZone climate;
    climate.RequestZone(0);
    const std::vector<uint8_t> head = Chunk(CClimateZone::kChunkSize, 1);
    // One byte short is enough to fail the atlas. Both its chunks still count as done, so a
    // failure doesn't keep the zone waiting, and atlas 1, whose first chunk is number 2, is
    // unaffected.
    const std::vector<uint8_t> shortTail = Chunk(SecondChunkSize(0) - 1, 2);
    climate.ResourceCreated("0a", head.data(), uint32_t(head.size()));
    climate.ResourceCreated("0b", shortTail.data(), uint32_t(shortTail.size()));
    EXPECT_TRUE(climate.IsChunkDone(0));
    EXPECT_TRUE(climate.IsChunkDone(1));
    EXPECT_FALSE(climate.IsChunkDone(2));
    EXPECT_EQ(diagnostics.CountContaining("Failed creating ClimateZone texture"), 1u);

    // From here on the created texture has a height other than the layout's. The first chunk
    // already fails the atlas, and chunk 3 is marked done although it was not delivered.
    climate.createdHeight = 1024;
    climate.ResourceCreated("1a", head.data(), uint32_t(head.size()));
    EXPECT_TRUE(climate.IsChunkDone(2));
    EXPECT_TRUE(climate.IsChunkDone(3));
    EXPECT_EQ(diagnostics.CountContaining("Failed creating ClimateZone texture"), 2u);

    // Cancelling resets the chunk states and lets go of the atlases, including what atlas 0 had
    // received.
    climate.ResourceCanceled();
    EXPECT_TRUE(diagnostics.Saw("CClimateZone.cpp: Reading detail textures was canceled"));
    EXPECT_EQ(climate.GetLoadingZone(), -1);
    EXPECT_FALSE(climate.IsChunkDone(0));
    EXPECT_EQ(climate.GetAtlas(0, 0), nullptr);
    // Delivered after the cancellation: ignored.
    EXPECT_TRUE(climate.ResourceCreated("2a", head.data(), uint32_t(head.size())));
    EXPECT_EQ(climate.GetAtlas(2, 0), nullptr);
    Flush();
}
