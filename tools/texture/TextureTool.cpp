/*
 * Builds small DDS files in memory and writes them, with two cube maps, a PNG and a property file
 * of texture names, below a data folder. WriteSampleTextures drives the work: it takes names and
 * sizes from the tables, has a Build function make the bytes and passes them to WriteFile through
 * OnDisk. Solid images get their pixels from SolidLevel and their colours from LevelColour, so a
 * level can be recognised by colour alone. The first failure ends the run with a message, and
 * files written before it stay on disk.
 */
#include "TextureTool.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Graphics/TextureImage.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

using namespace NPlatform;

namespace NTextureTool
{
namespace
{
using CGammaFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Colours whose channels survive 5:6:5 quantisation unchanged.
constexpr uint32_t kColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF,
                                 0xFFFF00FF, 0xFFFFFFFF, 0xFF000000, 0xFF840000, 0xFF008200,
                                 0xFF000084, 0xFF848200, 0xFF008284, 0xFF840084};
constexpr uint32_t kColourCount = sizeof(kColours) / sizeof(kColours[0]);

// Returns the bytes of one level filled with a single 0xAARRGGBB colour. ImageLevelBytes sets the
// size. A format other than A8R8G8B8 is taken to be block compressed, with 8 bytes a block for
// DXT1 and 16 for the rest.
std::vector<uint8_t> SolidLevel(uint32_t format, uint32_t width, uint32_t height, uint32_t colour)
{
    const uint32_t bytes = NGraphicsEngine::ImageLevelBytes(format, width, height);
    std::vector<uint8_t> level(bytes);
    if (format == D3DFMT_A8R8G8B8)
    {
        // Writes the colour lowest byte first, which gives blue, green, red, alpha in memory:
        // 0xFF3080C0 becomes C0 80 30 FF, repeated.
        for (uint32_t i = 0; i < bytes; ++i)
            level[i] = uint8_t(colour >> (8 * (i % 4)));
        return level;
    }
    // A block whose two endpoints are the colour and whose indices pick the
    // first; DXT2..5 put an opaque alpha block first.
    const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    const uint16_t c = To565(colour);
    for (uint32_t at = 0; at < bytes; at += blockBytes)
    {
        uint8_t* block = level.data() + at;
        if (blockBytes == 16)
        {
            // Filled with ones, this half means opaque both as DXT3's explicit 4-bit alphas and as
            // DXT5's endpoints of 255 with index 7.
            std::fill(block, block + 8, uint8_t(0xFF));
            block += 8;
        }
        // Both endpoints are stored low byte first: 0xFF840000 packs to 0x8000 and gives 00 80 00
        // 80. The four index bytes behind them stay zero from the vector's construction, so the
        // texels use the first endpoint. Equal endpoints put DXT1 in its three-colour mode, where
        // index 3 would be transparent, so the indices must not be filled with ones.
        block[0] = block[2] = uint8_t(c);
        block[1] = block[3] = uint8_t(c >> 8);
    }
    return level;
}

// The result of create_directories is not looked at: if the folder cannot be made, opening the
// file fails, and the stream test below reports the path.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Turns a data-folder name with backslashes into a path that also works where a backslash is an
// ordinary character. The name is taken by value because it is changed here.
std::filesystem::path OnDisk(const std::string& folder, std::string relative)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return std::filesystem::path(folder) / relative;
}

// Writes the names as strings keyed "texture0", "texture1" and so on, inside a child container
// that is itself keyed "root". The numbering follows the order of GetGammaCorrectedNames.
bool WriteGammaList(const std::string& folder, std::string& error)
{
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(CPropertyContainer::MakeKey("root"));
    int index = 0;
    for (const std::string& name : GetGammaCorrectedNames())
        list.SetString(CPropertyContainer::MakeKey(("texture" + std::to_string(index++)).c_str()),
                       name.c_str());
    const std::filesystem::path path = OnDisk(folder, "Settings\\gammacorrect.bin");
    // The folder has to exist before the save; an error here shows up as a failed save.
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CGammaFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Level counts are full chains down to 1 x 1, for example 11 for an edge of 1024,
// except for sample_five_levels, which stops at 64 x 64.
const std::vector<SSampleTexture>& GetSampleTextures()
{
    static const std::vector<SSampleTexture> textures = {
        {"Textures\\sample_dxt1_1024.dds", 1024, 1024, D3DFMT_DXT1, 11},
        {"Textures\\sample_argb_2048x1024.dds", 2048, 1024, D3DFMT_A8R8G8B8, 12},
        {"Textures\\sample_argb_256.dds", 256, 256, D3DFMT_A8R8G8B8, 9},
        {"Textures\\sample_argb_64.dds", 64, 64, D3DFMT_A8R8G8B8, 7},
        {"Textures\\sample_five_levels.dds", 1024, 1024, D3DFMT_DXT1, 5},
        // The deer's clue marks and the clue indicators.
        {"Textures\\Decals\\deer_track_dif.dds", 64, 64, D3DFMT_A8R8G8B8, 7},
        {"Textures\\Decals\\deer_droppings_dif.dds", 64, 64, D3DFMT_A8R8G8B8, 7},
        {"Textures\\Decals\\deer_bed_dif.dds", 64, 64, D3DFMT_A8R8G8B8, 7},
        {"Textures\\Decals\\deer_blood_dif.dds", 64, 64, D3DFMT_A8R8G8B8, 7},
        {"Textures\\indicators\\indicator_clue1_active_dif.dds", 64, 64, D3DFMT_A8R8G8B8, 7},
        {"Textures\\indicators\\indicator_clue1_passive_dif.dds", 64, 64, D3DFMT_A8R8G8B8, 7},
    };
    return textures;
}

// These are bare file names without a folder. "Sample_ARGB_256.dds" differs in case from the file
// in GetSampleTextures, so only a comparison that ignores case matches the two.
const std::vector<std::string>& GetGammaCorrectedNames()
{
    static const std::vector<std::string> names = {"sky_nrm.dds", "Sample_ARGB_256.dds", "ui_backdrop.dds"};
    return names;
}

// Neighbouring levels take neighbouring colours, and a face shifts the start by three. Level 2 of
// face 4 gives (2 + 12) % 14 = 0, which is red. Up to 14 levels of one face differ, and so do the
// six faces at one level, but level 0 of face 1 has the same colour as level 3 of face 0.
uint32_t LevelColour(uint32_t level, uint32_t face) { return kColours[(level + 3 * face) % kColourCount]; }

// Drops the alpha and the low bits of the channels, keeping 5, 6 and 5 bits. Red 0x84 becomes 16
// and expands back to 0x84; green has one bit more, so its matching half value is 0x82, which
// becomes 32. A new entry in kColours has to survive this round trip as well.
uint16_t To565(uint32_t colour)
{
    const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

std::vector<uint8_t> BuildSolidDds(uint32_t width, uint32_t height, uint32_t format, uint32_t levels,
                                   bool cube)
{
    std::vector<std::vector<uint8_t>> storage;
    const uint32_t faces = cube ? 6 : 1;
    // WriteDds receives the levels face by face: the whole chain of face 0, then that of face 1,
    // and so on. The max keeps a side at 1 once the shift reaches zero: 2048 x 1024 at level 11 is
    // 1 x 1, not 1 x 0.
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < levels; ++level)
            storage.push_back(SolidLevel(format, std::max(1u, width >> level), std::max(1u, height >> level),
                                         LevelColour(level, face)));
    // The pointers borrow the buffers in storage, which therefore has to stay alive and unchanged
    // until WriteDds returns.
    std::vector<const uint8_t*> pointers;
    for (const std::vector<uint8_t>& level : storage)
        pointers.push_back(level.data());
    return NGraphicsEngine::WriteDds({width, height, levels, format, cube}, pointers);
}

std::vector<uint8_t> BuildFlatDds(uint32_t width, uint32_t height, uint32_t colour)
{
    const std::vector<uint8_t> level = SolidLevel(D3DFMT_A8R8G8B8, width, height, colour);
    return NGraphicsEngine::WriteDds({width, height, 1, D3DFMT_A8R8G8B8, false}, {level.data()});
}

// One level of a round mark: the colour, its alpha falling off from the
// centre to nothing at the edge.
static std::vector<uint8_t> BuildSpotDds(uint32_t edge, uint32_t colour)
{
    std::vector<uint8_t> level(size_t(edge) * edge * 4);
    // For an edge of 64 the centre is 31.5, between two texels, so the outermost columns and rows
    // lie at exactly -1 and 1. The edge must be above 1, because the centre is also the divisor.
    const float centre = 0.5f * float(edge - 1);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            const float dx = (float(x) - centre) / centre;
            const float dy = (float(y) - centre) / centre;
            // Is 1 at the centre and 0 on the unit circle; the clamp takes care of the corners,
            // whose distance is about 1.41.
            const float fall = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            // Doubling the falloff keeps the inner half of the radius at the colour's own alpha
            // and fades only the outer half. With alpha 0xC0 (192), a texel at distance 0.75 has a
            // falloff of 0.25 and gets about 96.
            const uint32_t alpha = uint32_t(255.0f * std::min(1.0f, 2.0f * fall) * float(colour >> 24) / 255.0f);
            const uint32_t texel = (colour & 0x00FFFFFFu) | (alpha << 24);
            for (uint32_t b = 0; b < 4; ++b)
                level[(size_t(y) * edge + x) * 4 + b] = uint8_t(texel >> (8 * b));
        }
    return NGraphicsEngine::WriteDds({edge, edge, 1, D3DFMT_A8R8G8B8, false}, {level.data()});
}

// The sprites of the sample particle files, the bullet holes' set and the wound.
const std::pair<const char*, uint32_t> kSpotTextures[] = {
    {"Textures\\smoke.dds", 0xFFC8C8C8},
    {"Textures\\spark.dds", 0xFFFFD040},
    {"Textures\\Decals\\Bullet_Hole_Metal_1_DIF.dds", 0xFF202020},
    {"Textures\\Decals\\Bullet_Hole_Metal_1_NRM.dds", 0xFF8080FF},
    {"Textures\\Decals\\Bullet_Hole_Metal_1_SPC.dds", 0xFF404040},
    {"Textures\\Decals\\Bullet_Hole_Glass_1_DIF.dds", 0xC0E0E8F0},
    {"Textures\\Decals\\Bullet_Hole_Glass_1_NRM.dds", 0xFF8080FF},
    {"Textures\\Decals\\Bullet_Hole_Glass_1_MPM.dds", 0xFF606060},
    // The wound an animal's body keeps where a shot struck.
    {"Textures\\Decals\\Wound_1_DIF.dds", 0xFF5A0A08},
    {"Textures\\Decals\\Wound_1_NRM.dds", 0xFF8080FF},
    {"Textures\\Decals\\Wound_1_SPC.dds", 0xFF303030},
};

// Existing files of the same names are overwritten. The order of the steps does not matter to the
// content, since no step reads what another wrote.
bool WriteSampleTextures(const std::string& folder, std::string& error)
{
    for (const auto& [name, colour] : kSpotTextures)
        if (!WriteFile(OnDisk(folder, name), BuildSpotDds(64, colour), error))
            return false;
    for (const SSampleTexture& texture : GetSampleTextures())
        if (!WriteFile(OnDisk(folder, texture.file),
                       BuildSolidDds(texture.width, texture.height, texture.format, texture.levels, false),
                       error))
            return false;
    // Five levels take the edge of 16 down to 1: 16, 8, 4, 2, 1.
    for (const char* cube : {"Textures\\GenericEnvCube_dif.dds", "Textures\\GlossyEnvCube_dif.dds"})
        if (!WriteFile(OnDisk(folder, cube),
                       BuildSolidDds(kCubeEdge, kCubeEdge, D3DFMT_A8R8G8B8, kCubeLevels, true), error))
            return false;
    std::vector<uint8_t> rgba;
    // The shifts pick red, green, blue, then alpha, so 0xFF3080C0 is stored as 30 80 C0 FF, unlike
    // the blue-first order of the DDS levels.
    for (uint32_t i = 0; i < kSamplePngWidth * kSamplePngHeight; ++i)
        for (uint32_t shift : {16u, 8u, 0u, 24u})
            rgba.push_back(uint8_t(kSamplePngColour >> shift));
    const std::filesystem::path png = OnDisk(folder, kSamplePng);
    std::error_code code;
    // The PNG does not go through WriteFile, so its folder is made here.
    std::filesystem::create_directories(png.parent_path(), code);
    if (!WriteImagePng(png.string(), rgba.data(), kSamplePngWidth, kSamplePngHeight))
    {
        error = "cannot write " + png.string();
        return false;
    }
    return WriteGammaList(folder, error);
}
} // namespace NTextureTool
