/*
 * Computes the sea's textures from formulas and writes them as DDS files under "Textures/Water".
 * For each file a small function gives the colour at (u, v), MakeWaterDds samples it over a square
 * picture and WriteWaterFile stores the bytes. The writes are chained with &&, so the first
 * failure ends the run with its error set, and files written before it stay on disk.
 */
#include "SampleWater.h"

#include "Graphics/TextureImage.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <system_error>
#include <vector>

namespace NSampleData
{
namespace
{
constexpr float kWaterTwoPi = 6.2831853f;

// The fraction is cut off, not rounded: 0.5 * 255 = 127.5 becomes 127. The clamp comes first
// because converting an out-of-range float to a byte is undefined.
uint8_t WaterByte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// An edge x edge A8R8G8B8 picture from a colour of (u, v) in 0..1 (red,
// green, blue, alpha, each 0..1).
std::vector<uint8_t> MakeWaterDds(uint32_t edge, const std::function<void(float, float, float*)>& colourAt)
{
    std::vector<uint8_t> level;
    level.reserve(size_t(edge) * edge * 4);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            // Alpha starts at 1, so a colour function that sets only the first three values gives
            // an opaque picture.
            float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            // Samples lie at pixel centres: with an edge of 4, u takes 0.125, 0.375, 0.625 and
            // 0.875.
            colourAt((float(x) + 0.5f) / float(edge), (float(y) + 0.5f) / float(edge), c);
            // A8R8G8B8 is stored in memory as blue, green, red, alpha, hence c[2] first.
            level.insert(level.end(), {WaterByte(255.0f * c[2]), WaterByte(255.0f * c[1]), WaterByte(255.0f * c[0]),
                                       WaterByte(255.0f * c[3])});
        }
    return NGraphicsEngine::WriteDds({edge, edge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

bool WriteWaterFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    // A failure here is not tested by itself: the file then does not open, and the check after the
    // write reports it.
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Tiling ripples: a normal map of three crossing waves.
void WaterBumpAt(float u, float v, float* c)
{
    // Whole-number factors of u and v make each wave end where it began, so the picture tiles
    // without a seam.
    const float nx = 0.35f * std::cos(kWaterTwoPi * (3.0f * u + v)) + 0.2f * std::sin(kWaterTwoPi * (5.0f * v - 2.0f * u));
    const float nz = 0.35f * std::sin(kWaterTwoPi * (u - 2.0f * v)) + 0.15f * std::cos(kWaterTwoPi * (4.0f * u + 3.0f * v));
    // The amplitudes limit nx to 0.55 and nz to 0.5, so ny stays above 0.66; the max only matters
    // if they are raised.
    const float ny = std::sqrt(std::max(1.0f - nx * nx - nz * nz, 0.0f));
    // Maps -1..1 to 0..1 and puts the upward part in blue: a flat spot gives (0.5, 0.5, 1).
    c[0] = 0.5f + 0.5f * nx;
    c[1] = 0.5f + 0.5f * nz;
    c[2] = 0.5f + 0.5f * ny;
}

void WaterFoamAt(float u, float v, float* c)
{
    // The two terms add at most 0.25 each way, which keeps f within 0..1.
    const float f = 0.5f + 0.25f * std::sin(kWaterTwoPi * 7.0f * u) * std::sin(kWaterTwoPi * 5.0f * v) +
                    0.25f * std::sin(kWaterTwoPi * (11.0f * u + 13.0f * v));
    c[0] = c[1] = c[2] = f;
    c[3] = f;
}
} // namespace

bool WriteSampleWater(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path water = folder / "Textures" / "Water";
    auto write = [&](const char* name, uint32_t edge, const std::function<void(float, float, float*)>& colourAt) {
        return WriteWaterFile(water / name, MakeWaterDds(edge, colourAt), error);
    };
    return write("water_bump.dds", 64, WaterBumpAt) &&
           write("global_water_mask.dds", 16,
                 [](float, float, float* c) { c[0] = c[1] = c[2] = 0.8f; }) &&
           write("water_surface_dif.dds", 32,
                 [](float u, float v, float* c) {
                     // The ripple of 0.04 is smaller than the least base colour, 0.06, so no
                     // channel goes below zero.
                     const float w = 0.04f * std::sin(kWaterTwoPi * (u + 2.0f * v));
                     c[0] = 0.06f + w;
                     c[1] = 0.22f + w;
                     c[2] = 0.30f + w;
                 }) &&
           write("wave_foam_dif.dds", 32, WaterFoamAt) &&
           write("water_properties.dds", 4,
                 [](float, float, float* c) {
                     c[0] = 0.5f;
                     c[1] = 0.5f;
                     c[2] = 0.5f;
                 }) &&
           write("water_godrays_dif.dds", 64,
                 [](float u, float, float* c) {
                     const float s = 0.5f + 0.5f * std::sin(kWaterTwoPi * 6.0f * u) * std::sin(kWaterTwoPi * 2.0f * u);
                     c[0] = c[1] = c[2] = s;
                 }) &&
           write("water_godrays_alphamask.dds", 32,
                 [](float u, float v, float* c) {
                     // A tent over u, 0 at both sides and 1 in the middle, fading as v grows: u =
                     // 0.25, v = 0.5 gives 0.5 * 0.5 = 0.25.
                     const float across = 1.0f - std::fabs(2.0f * u - 1.0f);
                     c[0] = c[1] = c[2] = across * (1.0f - v);
                 }) &&
           write("wave_dif.dds", 32,
                 [](float, float v, float* c) {
                     // A soft band along v = 0.5, falling to exp(-4), about 0.02, at the top and
                     // bottom.
                     c[0] = c[1] = c[2] = std::exp(-16.0f * (v - 0.5f) * (v - 0.5f));
                 }) &&
           write("wave_mask.dds", 32, [](float u, float v, float* c) {
               // Half a sine wave each way: 1 in the middle and fading to 0 at all four borders.
               c[0] = c[1] = c[2] = std::sin(0.5f * kWaterTwoPi * u) * std::sin(0.5f * kWaterTwoPi * v);
           });
}
} // namespace NSampleData
