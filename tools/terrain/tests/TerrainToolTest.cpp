#include "TerrainTool.h"

#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"

#include <gtest/gtest.h>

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
        m_folder = std::filesystem::temp_directory_path() / ("tervok-terrain-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path path = m_folder / name;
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
    EXPECT_NE(out.str().find("level 10: 1024 nodes"), std::string::npos) << out.str();
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    EXPECT_FALSE(NTerrainTool::PrintInfo(Write("Terrain_Win32.dat", cut), out, error));
}

TEST(TerrainToolHeights, HillsCrossTheSeaLevelInsideTheWrittenPatches)
{
    float low = 1e9f;
    float high = -1e9f;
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
} // namespace
