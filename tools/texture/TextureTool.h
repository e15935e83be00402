#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The sample textures: every level of a file one colour of its own, so that
// a reader can tell which source level ended up where.
namespace NTextureTool
{
struct SSampleTexture
{
    const char* file; // under the data folder
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t levels;
};

// The test textures under "Textures\": a 1024 DXT1 chain, a 2048 x 1024
// A8R8G8B8 chain, 256 and 64 square chains and a 1024 DXT1 of five levels.
const std::vector<SSampleTexture>& GetSampleTextures();
// The names "Settings\gammacorrect.bin" lists.
const std::vector<std::string>& GetGammaCorrectedNames();
constexpr const char* kSamplePng = "Textures\\sample_image.png";
constexpr uint32_t kSamplePngWidth = 48;
constexpr uint32_t kSamplePngHeight = 20;
constexpr uint32_t kSamplePngColour = 0xFF3080C0;
constexpr uint32_t kCubeEdge = 16;
constexpr uint32_t kCubeLevels = 5;

// 0xAARRGGBB of a level (and, for cubes, of a face).
uint32_t LevelColour(uint32_t level, uint32_t face = 0);
// The colour as a DXT1 endpoint stores it.
uint16_t To565(uint32_t colour);
// A DDS file image of solid levels (A8R8G8B8 or DXT1..5), each face and
// level in LevelColour.
std::vector<uint8_t> BuildSolidDds(uint32_t width, uint32_t height, uint32_t format, uint32_t levels,
                                   bool cube);

// A one-level A8R8G8B8 DDS file image of one colour (0xAARRGGBB).
std::vector<uint8_t> BuildFlatDds(uint32_t width, uint32_t height, uint32_t colour);

// The sample textures, the two environment cubes, the PNG and the gamma list
// into folder. False with a message in error when a file is not written.
bool WriteSampleTextures(const std::string& folder, std::string& error);
} // namespace NTextureTool
