/*
 * Checks that generated patch and world files can be read back through PrintInfo, that cut or
 * lengthened ones are refused, and that the height and slope formulas keep their promised ranges.
 * The file tests build the bytes in memory and store them in a folder of their own, because
 * PrintInfo takes a path and picks the format by file name. The height tests need no files.
 */
#include "TerrainTool.h"

#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
class TerrainToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders. Leftovers under the same id are removed first.
        m_folder = std::filesystem::temp_directory_path() / ("tervok-terrain-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path path = m_folder / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::filesystem::path m_folder;
};

TEST_F(TerrainToolTest, InfoPrintsTheSectionsOfAGeneratedPatch)
{
    const std::string path = Write("terrain_win32_28_31.dat", NTerrainTool::BuildPatchFile(28, 31));
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(NTerrainTool::PrintInfo(path, out, error)) << error;
    // Offset 4 is the leading separator. The size is one word plus three bytes for each of 132 x
    // 132 samples: 4 + 3 * 17424 = 52276.
    EXPECT_NE(out.str().find("section 1 terrain map: offset 4, 52276 bytes"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("section 5 vegetation models:"), std::string::npos);
    EXPECT_NE(out.str().find("section 7 game-zone map:"), std::string::npos);
}

TEST_F(TerrainToolTest, InfoRefusesATruncatedPatchAndTrailingBytes)
{
    std::vector<uint8_t> bytes = NTerrainTool::BuildPatchFile(30, 30);
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 100);
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    // Both directions matter: the first copy ends inside the last section, the second has one byte
    // too many.
    for (const auto& damaged : {cut, longer})
    {
        std::ostringstream out;
        std::string error;
        EXPECT_FALSE(NTerrainTool::PrintInfo(Write("terrain_win32_30_30.dat", damaged), out, error));
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    }
}

TEST_F(TerrainToolTest, WorldFileReadsBackWholeAndATruncatedOneIsRefused)
{
    const std::vector<uint8_t> bytes = NTerrainTool::BuildWorldFile();
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(NTerrainTool::PrintInfo(Write("Terrain_Win32.dat", bytes), out, error)) << error;
    // 1024 nodes are 32 x 32, each 1024 m wide.
    EXPECT_NE(out.str().find("level 10: 1024 nodes"), std::string::npos) << out.str();
    // Three bytes less cuts into the last node written, so the reader has to get through all the
    // others before it can notice.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    EXPECT_FALSE(NTerrainTool::PrintInfo(Write("Terrain_Win32.dat", cut), out, error));
}

TEST(TerrainToolHeights, HillsCrossTheSeaLevelInsideTheWrittenPatches)
{
    float low = 1e9f;
    float high = -1e9f;
    // The range matches patches 27 to 36: ten patches of 512 m make 5120 m, centred on the origin.
    for (float z = -2560.0f; z < 2560.0f; z += 64.0f)
        for (float x = -2560.0f; x < 2560.0f; x += 64.0f)
        {
            low = std::min(low, NTerrainTool::HeightAt(x, z));
            high = std::max(high, NTerrainTool::HeightAt(x, z));
        }
    EXPECT_LT(low, 200.0f);
    EXPECT_GT(high, 200.0f);
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(high, 2200.0f);
}
// The shading reads the ground's normal from the slope map: green the x
// part and blue the z part, each 0..255 for -1..1, pointing away from the
// rise, and always inside the unit disc (else the shader falls back).
TEST(TerrainToolHeights, TheSlopeMapCarriesTheGroundsNormal)
{
    float steepest = 0.0f;
    for (float z = -2560.0f; z < 2560.0f; z += 80.0f)
        for (float x = -2560.0f; x < 2560.0f; x += 80.0f)
        {
            // The span of 16 m must match the differences over 8 m to each side below. Rounding to
            // a byte costs up to 0.5 / 127.5, about 0.004, well inside the tolerance of 0.01.
            const uint32_t texel = NTerrainTool::TerrainTextureTexel(0, x, z, 16.0f);
            const float nx = float((texel >> 8) & 0xFF) / 127.5f - 1.0f;
            const float nz = float(texel & 0xFF) / 127.5f - 1.0f;
            const float dx = (NTerrainTool::HeightAt(x + 8.0f, z) - NTerrainTool::HeightAt(x - 8.0f, z)) / 16.0f;
            const float dz = (NTerrainTool::HeightAt(x, z + 8.0f) - NTerrainTool::HeightAt(x, z - 8.0f)) / 16.0f;
            const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
            ASSERT_NEAR(nx, -dx / length, 0.01f) << x << ", " << z;
            ASSERT_NEAR(nz, -dz / length, 0.01f) << x << ", " << z;
            ASSERT_LE(nx * nx + nz * nz, 1.0f);
            steepest = std::max(steepest, std::sqrt(nx * nx + nz * nz));
        }
    // Guards against a pass on flat ground, where every normal would be near zero and the checks
    // above would prove little.
    EXPECT_GT(steepest, 0.2f);
}

} // namespace
