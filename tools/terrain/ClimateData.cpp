/*
 * Builds a set of sample climate files in memory and writes them below a data folder: property
 * containers in binary form, DDS maps and atlases, and a bitmap of lighting colours. WriteClimate
 * drives it all, first the containers and the bitmap, then the maps, then the atlases, and stops
 * at the first write that fails with the path in the error text. Texels are computed as 0xAARRGGBB
 * words and become bytes in BuildWordDds, while the atlases are put together block by block in
 * compressed form. The values come from small pure functions of position, zone or hour, and the
 * speckle from fixed integer hashes, so a rerun computes the same texels. The Sample functions
 * stand outside the unnamed namespaces, so other code can compute the same values the files hold.
 */
#include "TerrainTool.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Graphics/TextureImage.h"
#include "System/Landscape/ClimateZone.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace NTerrainTool
{
namespace
{
using CClimateDataFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ClimateDataKey(const char* name) { return CPropertyContainer::MakeKey(name); }

bool WriteClimateBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                       std::string& error)
{
    // The error_code overload keeps create_directories from throwing. Its code is not read, since
    // a folder that could not be made shows up as a failed open just below.
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state through the write, so this check catches
    // a missing folder or a refused file as well.
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool WriteContainer(const std::filesystem::path& path, const CPropertyContainer& root, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    // The lambda borrows root by reference and passes the result of the binary write back to
    // SaveReplacing, so one test covers both the container and the file.
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CClimateDataFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// A one-level A8R8G8B8 DDS of the given texels (0xAARRGGBB words).
std::vector<uint8_t> BuildWordDds(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels)
{
    NGraphicsEngine::SImageInfo info;
    info.width = width;
    info.height = height;
    info.levels = 1;
    info.format = NPlatform::D3DFMT_A8R8G8B8;
    // The caller must pass width x height texels, as the buffer is sized from the vector and the
    // header from the two numbers. Shifting puts the low byte first whatever the host's byte
    // order: 0xFF102030 becomes 30 20 10 FF, that is blue, green, red, alpha.
    std::vector<uint8_t> bytes(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        for (size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = uint8_t(texels[i] >> (8 * b));
    return NGraphicsEngine::WriteDds(info, {bytes.data()});
}

// Texture of the diffuse atlas's tiles (8 x 4 of 512 texels): each block
// mixes two colours of its tile with speckled indices; other atlases are
// solid blocks.
struct STilePalette
{
    // Goes into endpoint 0 of a block and dark into endpoint 1. In each palette below light is the
    // larger number, which in a DXT1 block selects the mode with four opaque colours; swapped, one
    // index would mean transparent.
    uint16_t light;
    uint16_t dark;
};

// Takes channels from 0 to 255 and drops the low bits, keeping 5, 6 and 5. For example (120, 140,
// 60) gives 15, 35 and 7, packed as 0x7C67.
uint16_t Rgb565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// Tiles without a case of their own share the dark green of the default, so any tile number gets a
// usable pair.
STilePalette TilePalette(int tile)
{
    switch (tile)
    {
    case kTileMeadow:
        return {Rgb565(120, 140, 60), Rgb565(60, 90, 30)};
    case kTileRock:
        return {Rgb565(140, 132, 120), Rgb565(80, 76, 70)};
    case kTileSand:
        return {Rgb565(190, 170, 120), Rgb565(140, 120, 80)};
    default:
        return {Rgb565(80, 120, 40), Rgb565(35, 70, 20)};
    }
}

// Mixes the seed into 32 bits, which a block reads as sixteen two-bit colour indices. The unsigned
// products wrap by design. Seed 0 stays 0, so the first block of level 0 is solid light colour.
uint32_t SpeckleIndices(uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return h;
}

// Fills one mip level with 8-byte colour blocks, row by row. The size of bytes must be a multiple
// of 8 and belong to the same width and level, or the block positions worked out below drift from
// the picture.
void FillDiffuseLevel(std::vector<uint8_t>& bytes, uint32_t width, uint32_t level)
{
    // Rounds up to whole blocks and never falls below one: a level 2 texels wide gives (2 + 3) / 4
    // = 1, and a width shifted down to 0 still gives 1, which keeps the division by blocksX valid.
    const uint32_t blocksX = std::max(1u, ((width >> level) + 3) / 4);
    for (size_t at = 0, block = 0; at < bytes.size(); at += 8, ++block)
    {
        const uint32_t bx = uint32_t(block % blocksX);
        const uint32_t by = uint32_t(block / blocksX);
        const uint32_t tileTexels = std::max(1u, 512u >> level);
        // A tile shrinks with the level, so its number is found from texel positions. At level 0
        // block column 130 starts at texel 520, and 520 / 512 = 1 is the second tile; block row
        // 128 starts the second row of tiles, at number 8. Once tiles are smaller than a block,
        // the block takes the tile at its corner. The remainders keep the number within 0 to 31.
        const int tile = int((bx * 4 / tileTexels) % 8 + 8 * ((by * 4 / tileTexels) % 4));
        const STilePalette palette = TilePalette(tile);
        // Both endpoints are stored low byte first, followed by the four index bytes.
        bytes[at] = uint8_t(palette.light);
        bytes[at + 1] = uint8_t(palette.light >> 8);
        bytes[at + 2] = uint8_t(palette.dark);
        bytes[at + 3] = uint8_t(palette.dark >> 8);
        // The level is part of the seed, so that the speckle differs from one mip level to the
        // next.
        const uint32_t indices = SpeckleIndices(uint32_t(block) * 31u + level);
        for (int b = 0; b < 4; ++b)
            bytes[at + 4 + size_t(b)] = uint8_t(indices >> (8 * b));
    }
}

// An atlas in its fixed layout, every level written.
std::vector<uint8_t> BuildAtlas(int atlas)
{
    const CClimateZone::SAtlasLayout& layout = CClimateZone::GetAtlasLayout(atlas);
    NGraphicsEngine::SImageInfo info;
    info.width = layout.width;
    info.height = layout.height;
    info.levels = layout.levels;
    info.format = layout.format;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<const uint8_t*> pointers;
    for (uint32_t level = 0; level < layout.levels; ++level)
    {
        // The bytes start as zero, and the branch for the other atlases relies on it: with all
        // colour indices 0, each texel shows endpoint 0 and the block is solid.
        std::vector<uint8_t> bytes(CClimateZone::GetLevelSize(layout, level));
        if (atlas == CClimateZone::E_ATLAS_DIFFUSE)
        {
            FillDiffuseLevel(bytes, layout.width, level);
            levels.push_back(std::move(bytes));
            continue;
        }
        // DXT1 blocks are 8 bytes of colour. The other formats are taken as 16-byte blocks with
        // the colour in the second half, so block - 8 finds endpoint 0 in both: offset 0 or offset
        // 8.
        const uint32_t block = layout.format == NPlatform::D3DFMT_DXT1 ? 8 : 16;
        for (size_t at = 0; at < bytes.size(); at += block)
        {
            bytes[at + block - 8] = uint8_t(0x40 + 0x20 * atlas); // colour endpoint 0
            // The high byte falls by one per level, so the levels can be told apart. Atlas 1 has
            // endpoint 0x8A60 at level 0 and 0x8960 at level 1.
            bytes[at + block - 7] = uint8_t(0x8A - level);
        }
        levels.push_back(std::move(bytes));
    }
    // The pointers only borrow the bytes that levels owns, so levels must stay alive and unchanged
    // until WriteDds has returned.
    for (const std::vector<uint8_t>& level : levels)
        pointers.push_back(level.data());
    return NGraphicsEngine::WriteDds(info, pointers);
}

// Calls zoneAt for each texel, z choosing the row. The result must lie within 0 to 7, as a larger
// one would run into the five upper red bits, which are set here: zone 0 gives 0xFFF80000 and zone
// 1 gives 0xFFF90000.
std::vector<uint32_t> ZoneMapTexels(int (*zoneAt)(int, int))
{
    std::vector<uint32_t> texels(size_t(kZoneMapSide) * kZoneMapSide);
    for (int z = 0; z < kZoneMapSide; ++z)
        for (int x = 0; x < kZoneMapSide; ++x)
            // Only the low three bits of the red byte count.
            texels[size_t(z) * kZoneMapSide + size_t(x)] = 0xFF000000u | uint32_t(0xF8 | zoneAt(x, z)) << 16;
    return texels;
}

bool WriteMetaMaterials(const std::filesystem::path& path, std::string& error)
{
    CPropertyContainer root;
    root.SetInt(ClimateDataKey("num_slope_slots"), 2);
    CPropertyContainer& zones = root.CreateChild(ClimateDataKey("zones"));
    const char* const names[kSampleZoneCount] = {"lowland", "highland"};
    for (int zone = 0; zone < kSampleZoneCount; ++zone)
    {
        CPropertyContainer& entry = zones.CreateChild(ClimateDataKey(names[zone]));
        entry.SetInt(ClimateDataKey("zone_index"), zone);
        entry.SetString(ClimateDataKey("zone_name"), names[zone]);
        // Only the first component names a texture, the one with the zone's own number; the other
        // three hold -1.
        entry.SetVec4(ClimateDataKey("in_textures"), CVector4f(float(zone), -1.0f, -1.0f, -1.0f));
    }
    CPropertyContainer& materials = root.CreateChild(ClimateDataKey("materials"));
    for (int global = 0; global < 3; ++global)
    {
        const std::string name = "meta_" + std::to_string(global);
        CPropertyContainer& entry = materials.CreateChild(ClimateDataKey(name.c_str()));
        // Materials 0 and 1 belong to zone 0 and material 2 to zone 1. The meta index counts from
        // 1 and runs on across the zones, while the global index counts from 0.
        entry.SetInt(ClimateDataKey("zone_index"), global == 2 ? 1 : 0);
        entry.SetInt(ClimateDataKey("meta_index"), global + 1);
        entry.SetInt(ClimateDataKey("global_index"), global);
        CPropertyValue slopes;
        slopes.SetFloatList({float(global), float(global + 1), 0.5f, 1.0f, 2.0f, 3.0f, 0.25f, 0.75f});
        entry.SetValue(ClimateDataKey("slope_slots"), slopes);
    }
    return WriteContainer(path, root, error);
}

// Appends the low count bytes of value, lowest first; count may be at most 4. A value of 24 with
// count 2 adds 18 00 in hexadecimal.
void PutLittle(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// 24-bit, bottom-up; pixel n of the picture as seen is entry n of the table's
// order (gradient, colour, variant, hour).
std::vector<uint8_t> MakeLightingBitmap()
{
    // A row takes 80 x 3 = 240 bytes, already a multiple of 4 as the bitmap format demands, so no
    // padding is written. Another width could need some.
    constexpr uint32_t kWidth = 80, kHeight = 48, kPitch = kWidth * 3;
    std::vector<uint8_t> bytes = {'B', 'M'};
    // The two headers take 14 + 40 = 54 bytes, which is also where the pixels start; with 240 x 48
    // bytes of pixels the file is 11574 bytes long.
    PutLittle(bytes, 54 + kPitch * kHeight, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, 54, 4);
    // The height is positive, which means rows stored from the bottom up; the last loop has to
    // follow that order.
    for (uint32_t v : {40u, kWidth, kHeight})
        PutLittle(bytes, v, 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, 24, 2);
    for (uint32_t v : {0u, kPitch * kHeight, 2835u, 2835u, 0u, 0u})
        PutLittle(bytes, v, 4);
    std::vector<uint8_t> seen(size_t(kPitch) * kHeight);
    for (int n = 0; n < int(kWidth * kHeight); ++n)
    {
        // The hour runs fastest and the gradient slowest, 24 x 2 x 5 = 240 pixels to a gradient.
        // Pixel 1000 is gradient 4 with 40 left over: colour 0, variant 1, hour 16. The 3840
        // pixels make 16 gradients, numbered 0 to 15.
        const int h = n % 24, v = (n / 24) % 2, c = (n / 48) % 5, g = n / 240;
        uint8_t rgb[3];
        SampleLightingPixel(g, c, v, h, rgb);
        // The bitmap stores blue first, so channel k lands at byte 2 - k.
        for (int k = 0; k < 3; ++k)
            seen[size_t(n) * 3 + size_t(2 - k)] = rgb[k];
    }
    // Copies the rows from last to first, turning the picture as seen into the stored order.
    for (int row = int(kHeight) - 1; row >= 0; --row)
        bytes.insert(bytes.end(), seen.begin() + row * int(kPitch), seen.begin() + (row + 1) * int(kPitch));
    return bytes;
}

// Writes the complete set of values. Only exposure, tint and saturation differ between the
// callers; the rest are the same for day and night.
void WritePostEffectSet(CPropertyContainer& set, float exposure, const float tint[3], float saturation)
{
    const std::pair<const char*, float> values[] = {
        {"color_tint_red", tint[0]},    {"color_tint_green", tint[1]}, {"color_tint_blue", tint[2]},
        {"bloom_saturation", 1.0f},     {"bloom_contrast", 1.0f},      {"bloom_lighten", 0.5f},
        {"bloom_darken", 0.5f},         {"blur", 0.0f},                {"focal_distance", 0.0f},
        {"dynamic_exposure_offset", 0}, {"dynamic_exposure", 1.0f},    {"dynamic_exposure_key", 0.22f},
        {"saturation", saturation},     {"saturation_mask_bias", 0},   {"saturation_mask_factor", 0},
        {"saturation_mask_cap", 0},     {"static_exposure", exposure}, {"max_dof", 1.0f}};
    for (const auto& [name, value] : values)
        set.SetFloat(ClimateDataKey(name), value);
}

// The day look matches the post chain's own settings file, so that the day
// is unchanged; nights are darker and bluer.
void WriteSamplePostEffects(CPropertyContainer& root)
{
    CPropertyContainer& post = root.CreateChild(ClimateDataKey("post_effects"));
    CPropertyContainer& blend = post.CreateChild(ClimateDataKey("day_night_blend"));
    blend.SetFloat(ClimateDataKey("dawn_start_time"), 5.0f);
    blend.SetFloat(ClimateDataKey("dawn_end_time"), 7.0f);
    blend.SetFloat(ClimateDataKey("dusk_start_time"), 19.0f);
    blend.SetFloat(ClimateDataKey("dusk_end_time"), 21.0f);
    const float dayTint[3] = {1.0f, 0.95f, 0.9f};
    const float nightTint[3] = {0.8f, 0.85f, 1.0f};
    WritePostEffectSet(post.CreateChild(ClimateDataKey("default_params")), 1.0f, dayTint, 1.0f);
    WritePostEffectSet(post.CreateChild(ClimateDataKey("default_night_params")), 0.8f, nightTint, 0.7f);
    // Zone 2's nights are greyer still at the heart of the zone.
    CPropertyContainer& zone = post.CreateChild(ClimateDataKey("zone_2"));
    // This zone sets only a night saturation, 0.5 against the 0.7 of the default night, and gives
    // no other value.
    zone.SetInt(ClimateDataKey("game_zone_id"), 2);
    CPropertyContainer& night = zone.CreateChild(ClimateDataKey("max_params_night"));
    night.SetFloat(ClimateDataKey("saturation"), 0.5f);
}

// The fog as the atmosphere has it without the child, written out.
void WriteSampleFog(CPropertyContainer& root)
{
    CPropertyContainer& fog = root.CreateChild(ClimateDataKey("fog"));
    const std::pair<const char*, float> times[] = {
        {"dawn_start_time", 5.0f}, {"dawn_end_time", 8.0f}, {"dusk_start_time", 17.0f}, {"dusk_end_time", 19.0f}};
    for (const auto& [name, value] : times)
        fog.SetFloat(ClimateDataKey(name), value);
    // Day and night get equal values, so the blend times above do not change the fog's distance or
    // height.
    for (const char* set : {"day_params", "night_params"})
    {
        CPropertyContainer& params = fog.CreateChild(ClimateDataKey(set));
        params.SetFloat(ClimateDataKey("distance_fog_start"), 0.0f);
        params.SetFloat(ClimateDataKey("distance_fog_end"), 32000.0f);
        params.SetFloat(ClimateDataKey("height_fog_density"), 0.0f);
        params.SetFloat(ClimateDataKey("height_fog_start"), 0.0f);
        params.SetFloat(ClimateDataKey("height_fog_range"), 100.0f);
    }
}

bool WriteLandscapeEffects(const std::filesystem::path& root, std::string& error)
{
    CPropertyContainer effects;
    effects.SetFloat(ClimateDataKey("lazy_speed"), 1.0f);
    CPropertyContainer& zones = effects.CreateChild(ClimateDataKey("game_zones"));
    // Gradients 0 to 5 are the ones the lighting part below refers to: 0 to 3 for the game zones,
    // 4 for the sky and 5 for under water.
    for (int gradient = 0; gradient < 6; ++gradient)
        zones.SetInt(ClimateDataKey(("max_gradient_" + std::to_string(gradient)).c_str()), 3);
    CPropertyContainer& precipitation = effects.CreateChild(ClimateDataKey("precipitation"));
    for (int gameZone = 0; gameZone < 16; ++gameZone)
    {
        const std::string name = "game_zone_" + std::to_string(gameZone);
        CPropertyContainer& entry = precipitation.CreateChild(ClimateDataKey(name.c_str()));
        entry.SetInt(ClimateDataKey("game_zone_id"), gameZone);
        entry.SetFloat(ClimateDataKey("min_snow_amount"), SampleMinSnow(gameZone));
        entry.SetFloat(ClimateDataKey("max_snow_amount"), SampleMaxSnow(gameZone));
        entry.SetFloat(ClimateDataKey("min_precipitation"), 0.5f);
        entry.SetFloat(ClimateDataKey("max_precipitation"), 1.0f);
    }
    CPropertyContainer& lighting = effects.CreateChild(ClimateDataKey("lighting"));
    lighting.SetString(ClimateDataKey("lighting_gradients"), kLightingGradientsFile);
    lighting.SetFloat(ClimateDataKey("sky_bottom"), 30.0f);
    lighting.SetFloat(ClimateDataKey("sky_height"), 70.0f);
    lighting.SetFloat(ClimateDataKey("sky_maxdepth"), 1000.0f);
    lighting.SetFloat(ClimateDataKey("sea_maxdepth"), 100.0f);
    for (int gameZone = 0; gameZone < 16; ++gameZone)
    {
        char key[32];
        // The zone number is padded to two digits, from gradient_for_zone_00 to
        // gradient_for_zone_15, unlike the game_zone_ names above. The longest key has 20
        // characters and fits the buffer.
        std::snprintf(key, sizeof key, "gradient_for_zone_%02i", gameZone);
        // The remainder spreads the zones over gradients 0 to 3: zone 6 gets gradient 2. Gradients
        // 4 and 5 stay free for sky and water, which SampleLightingPixel tints in their own way.
        lighting.SetInt(ClimateDataKey(key), gameZone % 4);
    }
    lighting.SetInt(ClimateDataKey("gradient_for_zone_sky"), 4);
    lighting.SetInt(ClimateDataKey("gradient_for_zone_underwater"), 5);
    WriteSamplePostEffects(effects);
    WriteSampleFog(effects);
    // The bitmap goes first, and if it fails the container is not written.
    return WriteClimateBytes(root / "Textures" / "Landscape" / "lighting_gradients.bmp", MakeLightingBitmap(),
                             error) &&
           WriteContainer(root / "Settings" / "landscape_effects.bin", effects, error);
}
} // namespace

// Forest stands: kilometre-wide patches of grass ground (not the camp's
// clearing, the shore or rock).
bool SampleForestAt(float x, float z)
{
    if (MaterialAt(x, z) != 1)
        return false;
    // Each sine has half waves of roughly a kilometre along its own axis, and the inner sine
    // shifts its phase along the other axis, so the stands get winding edges instead of a grid.
    // The threshold lies a little below zero, so forest covers more than half of the pattern.
    const float stand = std::sin(x * 0.0031f + 1.7f * std::sin(z * 0.0017f)) *
                        std::sin(z * 0.0027f + 1.3f * std::sin(x * 0.0021f));
    return stand > -0.15f;
}

namespace
{
// The landscape data texture: forest in green, one texel per 128 m.
std::vector<uint32_t> ForestDataTexels()
{
    constexpr int kSide = kForestDataSide;
    constexpr float kTexel = 32768.0f / float(kSide);
    std::vector<uint32_t> texels(size_t(kSide) * kSide);
    for (int z = 0; z < kSide; ++z)
        for (int x = 0; x < kSide; ++x)
        {
            // Half a texel is added to sample at the centre: with 128 m texels, column 0 is taken
            // at x = -16320, not at the terrain's edge.
            const float wx = -16384.0f + (float(x) + 0.5f) * kTexel;
            const float wz = -16384.0f + (float(z) + 0.5f) * kTexel;
            texels[size_t(z) * kSide + size_t(x)] = SampleForestAt(wx, wz) ? 0xFF00FF00u : 0xFF000000u;
        }
    return texels;
}

// Scrambles a number into evenly spread bits for the speckle and the crown heights. The result
// depends on the input alone, and the unsigned products may wrap.
uint32_t Hash(uint32_t a)
{
    a = (a ^ 61u) ^ (a >> 16);
    a *= 9u;
    a ^= a >> 4;
    a *= 0x27D4EB2Du;
    return a ^ (a >> 15);
}

// The canopy seen from afar: dark crowns speckled lighter, 64 x 64.
std::vector<uint32_t> CanopyTexels()
{
    std::vector<uint32_t> texels(64 * 64);
    for (uint32_t i = 0; i < texels.size(); ++i)
    {
        // Shade runs from 0 to 39, so green peaks at 0x44 + 39 = 107 and red and blue stay lower.
        // No channel can overflow into its neighbour when the word is put together.
        const uint32_t shade = Hash(i) % 40u;
        texels[i] = 0xFF000000u | (0x1Cu + shade / 2) << 16 | (0x44u + shade) << 8 | (0x1Au + shade / 3);
    }
    return texels;
}

// The fins' treeline: eight pointed crowns across, feet in the first row;
// above the crowns the texels are clear.
std::vector<uint32_t> TreelineTexels()
{
    constexpr int kWidth = 128;
    constexpr int kHeight = 64;
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (int x = 0; x < kWidth; ++x)
    {
        const float u = (float(x) + 0.5f) / float(kWidth);
        // Where the column lies within its crown, from 0 to 1, with the tip at 0.5.
        const float within = u * 8.0f - std::floor(u * 8.0f);
        // The hash of the crown's number, 0 to 7, gives all its columns one height between 0.75
        // and 0.95. A crown of 0.75 reaches that at its tip and falls to about 0.41 at its sides,
        // as 0.33 + 0.42 x 0.2, so neighbouring crowns join above the ground line.
        const float tall = 0.75f + 0.2f * float(Hash(uint32_t(u * 8.0f)) % 100u) / 100.0f;
        // The ground stands a third of the way up the fin (its foot is 15 m down).
        const float top = 0.33f + (tall - 0.33f) * (1.0f - std::fabs(within - 0.5f) * 1.6f);
        for (int y = 0; y < kHeight; ++y)
        {
            const float v = (float(y) + 0.5f) / float(kHeight);
            const uint32_t shade = Hash(uint32_t(y * kWidth + x)) % 24u;
            texels[size_t(y) * kWidth + size_t(x)] =
                v < top ? 0xFF000000u | (0x18u + shade / 2) << 16 | (0x3Au + shade) << 8 | (0x16u + shade / 3)
                        : 0x00000000u;
        }
    }
    return texels;
}
} // namespace

// Climate zone 1 lies east of the sample terrain; the centre is zone 0.
int SampleClimateZone(int x, int z)
{
    (void)z;
    // With patches of 512 m counted from -16384, column 40 begins at x = 4096.
    return x >= 40 ? 1 : 0;
}

// Has the same split as SampleClimateZone, but feeds a map of its own. The unused z is there
// because ZoneMapTexels takes a function of both coordinates.
int SampleTextureZone(int x, int z)
{
    (void)z;
    return x >= 40 ? 1 : 0;
}

// Daylight from 8 to 16, night before 5 and after 20, and a warm light
// between. The ambient colour of the day is 1 / 1.5 in gamma space, so that
// the landscape's ambient boost brings it to white; variant 1 (a zone's
// heart) is the plain day, variant 0 (its border) a little warmer.
void SampleLightingPixel(int g, int c, int v, int h, uint8_t rgb[3])
{
    const float hour = float(h);
    // Share of daylight, rising over three hours and falling over four: 1/3 at 6 and 1/2 at 18. At
    // exactly 5 and 20 no branch applies and it stays 0.
    float day = 0.0f;
    if (hour >= 8.0f && hour <= 16.0f)
        day = 1.0f;
    else if (hour > 5.0f && hour < 8.0f)
        day = (hour - 5.0f) / 3.0f;
    else if (hour > 16.0f && hour < 20.0f)
        day = (20.0f - hour) / 4.0f;
    static const float kDay[5][3] = {{170, 170, 170}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
                                     {255, 255, 255}};
    static const float kNight[5][3] = {{40, 45, 75}, {25, 30, 60}, {30, 30, 40}, {70, 75, 100}, {70, 75, 100}};
    static const float kWarm[3] = {1.0f, 0.75f, 0.55f};
    const float warmth = 1.0f - std::fabs(2.0f * day - 1.0f); // 1 halfway through dawn and dusk
    for (int k = 0; k < 3; ++k)
    {
        // Colour 0 at hour 18 has day 0.5 and warmth 1. Its blue is 75 + 95 x 0.5 = 122.5, the
        // warm light takes 0.45 x 0.6 = 27 percent of it, and about 89.4 is left. Red is never
        // lowered by the warmth. The index c must be 0 to 4, the rows of the tables.
        float value = kNight[c][k] + (kDay[c][k] - kNight[c][k]) * day;
        value *= 1.0f - warmth * (1.0f - kWarm[k]) * 0.6f;
        if (v == 0)
            value *= k == 0 ? 1.0f : (k == 1 ? 0.98f : 0.95f);
        if (g == 4) // high in the sky: bluer
            value *= k == 2 ? 1.0f : 0.92f;
        if (g == 5) // under water: dark green-blue
            value *= k == 0 ? 0.3f : (k == 1 ? 0.6f : 0.7f);
        // The clamp keeps the conversion to a byte defined, and the fraction is cut off: 89.4 is
        // stored as 89.
        rgb[k] = uint8_t(std::clamp(value, 0.0f, 255.0f));
    }
}

// Both bounds rise by 0.05 per game zone and stay 0.3 apart: zone 10 has 0.5 and 0.8.
float SampleMinSnow(int gameZone) { return 0.05f * float(gameZone); }
float SampleMaxSnow(int gameZone) { return 0.05f * float(gameZone) + 0.3f; }

// Returns false at the first file that cannot be written; the files written before it stay on
// disk.
bool WriteClimate(const std::string& dataFolder, std::string& error)
{
    const std::filesystem::path root(dataFolder);
    const std::filesystem::path landscape = root / "Textures" / "Landscape";
    CPropertyContainer count;
    count.SetInt(ClimateDataKey("zone_count"), kSampleZoneCount);
    if (!WriteContainer(root / "climate" / "num_zones.bin", count, error) ||
        !WriteMetaMaterials(root / "climate" / "meta_materials.bin", error) ||
        !WriteLandscapeEffects(root, error))
        return false;
    const std::vector<uint32_t> plain(size_t(kZoneMapSide) * kZoneMapSide, 0xFF808080u);
    // One texel per 512 m patch, taken at its centre.
    auto blend = [](int kind) {
        // The first patch is sampled at -16128, which is 256 m inside the edge. The kinds used
        // below are 0 for the slopes, 1 for the materials and 2 for the weights.
        std::vector<uint32_t> texels(size_t(kZoneMapSide) * kZoneMapSide);
        for (int z = 0; z < kZoneMapSide; ++z)
            for (int x = 0; x < kZoneMapSide; ++x)
                texels[size_t(z * kZoneMapSide + x)] = TerrainTextureTexel(
                    kind, -16384.0f + 512.0f * float(x) + 256.0f, -16384.0f + 512.0f * float(z) + 256.0f, 512.0f);
        return texels;
    };
    // Entry 5 is 0xFF050A0F. From entry 86 on, blue passes 255 and carries into green, yet the 128
    // colours stay distinct and the alpha is untouched.
    std::vector<uint32_t> colours(16 * 8);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | uint32_t(i * 0x010203u);
    // All the images are built here before the first of them is written. The sizes given to
    // BuildWordDds must match what each texel function returns.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"climatezonemap.dds", BuildWordDds(kZoneMapSide, kZoneMapSide, ZoneMapTexels(&SampleClimateZone))},
        {"texturezonemap.dds", BuildWordDds(kZoneMapSide, kZoneMapSide, ZoneMapTexels(&SampleTextureZone))},
        {"globalcolorpixelmap.dds", BuildWordDds(16, 8, colours)},
        {"globaldisplaceatlas.dds", BuildWordDds(kZoneMapSide, kZoneMapSide, plain)},
        {"globalmetamaterials.dds", BuildWordDds(kZoneMapSide, kZoneMapSide, blend(1))},
        {"globalmetaweights.dds", BuildWordDds(kZoneMapSide, kZoneMapSide, blend(2))},
        {"globalslopes.dds", BuildWordDds(kZoneMapSide, kZoneMapSide, blend(0))},
        {"data.dds", BuildWordDds(kForestDataSide, kForestDataSide, ForestDataTexels())},
        {"forest_dif.dds", BuildWordDds(64, 64, CanopyTexels())},
        {"forestfin_dif.dds", BuildWordDds(128, 64, TreelineTexels())},
    };
    for (const auto& file : files)
        if (!WriteClimateBytes(landscape / file.name, file.bytes, error))
            return false;
    // The names are indexed by atlas number together with BuildAtlas, so they must keep the order
    // of the atlas constants and there must be one for each.
    const char* const atlases[] = {"diffuseatlas_0_DIF.dds", "normalatlas_0.dds", "grassatlas_0_DIF.dds"};
    for (int atlas = 0; atlas < CClimateZone::E_ATLAS_COUNT; ++atlas)
        if (!WriteClimateBytes(root / "climate" / "zone_0" / atlases[atlas], BuildAtlas(atlas), error))
            return false;
    return true;
}
} // namespace NTerrainTool
