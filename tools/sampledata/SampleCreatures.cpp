/*
 * Builds the ambient creatures' drawing data in memory and writes it as six files. The flyers
 * share one atlas, painted sprite by sprite into a pixel buffer and wrapped as a DDS, while the
 * fish, the rat and the rat's leg are stretched cubes wrapped as model files with flat 8 x 8
 * textures. WriteCreatureAssets drives it all, and each result goes through OnDisk for its path
 * and WriteBytes for the disk. Nothing is kept between calls.
 */
#include "SampleCreatures.h"

#include "Base/Key.h"
#include "Graphics/TextureImage.h"
#include "ModelWriter.h"
#include "PopulationTool.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace
{
constexpr uint32_t kAtlasEdge = 256;
constexpr uint32_t kRowHeight = kAtlasEdge / 8;

// One sprite's cell in the atlas and its two colours, written 0xAARRGGBB.
struct SAtlasRow
{
    int row;
    // The half the sprite takes: 0 birds (u 0..0.5), 1 insects (0.5..1).
    int half;
    uint32_t body;
    uint32_t wing;
};

// Stores the low byte first, so memory holds blue, green, red, alpha as A8R8G8B8 expects. There is
// no bounds check: x and y must stay below kAtlasEdge.
void Put(std::vector<uint8_t>& image, uint32_t x, uint32_t y, uint32_t colour)
{
    for (uint32_t b = 0; b < 4; ++b)
        image[(size_t(y) * kAtlasEdge + x) * 4 + b] = uint8_t(colour >> (8 * b));
}

// A wing narrowing to its tip at the left, and a body ellipse at the right
// (from u = 0.2578 of the half).
void DrawSprite(std::vector<uint8_t>& image, const SAtlasRow& sprite)
{
    const uint32_t left = uint32_t(sprite.half) * kAtlasEdge / 2;
    const uint32_t quarter = kAtlasEdge / 4;
    const uint32_t top = uint32_t(sprite.row) * kRowHeight;
    for (uint32_t y = 0; y < kRowHeight; ++y)
    {
        const float v = (float(y) + 0.5f) / float(kRowHeight);
        for (uint32_t x = 0; x < quarter; ++x)
        {
            const float root = (float(x) + 0.5f) / float(quarter);
            // The wing's half-height grows with root: the tip column covers pixel rows 13 to 18 of
            // 32, the last one rows 2 to 29.
            if (std::fabs(v - 0.5f) < 0.1f + 0.35f * root)
                Put(image, left + x, top + y, sprite.wing);
        }
        // Columns 64 and 65 of the half stay transparent between wing and body.
        for (uint32_t x = quarter + 2; x < 2 * quarter; ++x)
        {
            const float u = (float(x - quarter - 2) + 0.5f) / float(quarter - 2) * 2.0f - 1.0f;
            const float w = v * 2.0f - 1.0f;
            // At u = 0 the test holds for any w in the row, so the row's top and bottom edges cut
            // the ellipse flat.
            if (u * u + 0.6f * w * w < 0.8f)
                Put(image, left + x, top + y, sprite.body);
        }
    }
}

std::vector<uint8_t> BuildAtlas()
{
    // Zero bytes mean alpha 0, so whatever no sprite paints, including rows 3 to 7, stays
    // transparent.
    std::vector<uint8_t> image(size_t(kAtlasEdge) * kAtlasEdge * 4, 0);
    const SAtlasRow sprites[] = {{0, 0, 0xFF202024u, 0xFF303038u},
                                 {1, 0, 0xFF182038u, 0xFF283050u},
                                 {2, 1, 0xFF303020u, 0xA0C0C8D0u}};
    for (const SAtlasRow& sprite : sprites)
        DrawSprite(image, sprite);
    return NGraphicsEngine::WriteDds({kAtlasEdge, kAtlasEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false},
                                     {image.data()});
}

// A box of the given half extents about centre, textured with texture.
std::vector<uint8_t> BoxModel(const float centre[3], const float half[3], const char* texture)
{
    NModelTool::SGenericBlockDesc box = NModelTool::MakeGenericCube(0.5f);
    box.textures[0] = texture;
    // The factor 2 * half relies on cube corners at +-0.5. For the rat's y, 0.07 + 2 * 0.04 * 0.5
    // gives a top of 0.11, matching the header bounds computed below.
    for (NGraphicsEngine::SGenericVertex& vertex : box.vertices)
        for (int axis = 0; axis < 3; ++axis)
            vertex.position[axis] = centre[axis] + 2.0f * half[axis] * vertex.position[axis];
    NModelTool::SModelHeader header;
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = centre[axis] - half[axis];
        header.boundsMax[axis] = centre[axis] + half[axis];
    }
    return NModelTool::WriteModelFile(
        header, {{MakeKeyFromString(std::string("General")),
                  NModelTool::WriteGeneralBody({}, NModelTool::MakeGeneralMesh(box))}});
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    // A failure here is not reported by itself: without the folder the open fails, and the stream
    // check below sets error.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out)
        return true;
    error = "cannot write " + path.string();
    return false;
}

std::filesystem::path OnDisk(const std::string& folder, std::string relative)
{
    // Where a backslash is an ordinary filename character, an unconverted path would name one
    // oddly called file instead of nested folders.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return std::filesystem::path(folder) / relative;
}

std::vector<uint8_t> FlatTexture(uint32_t colour)
{
    std::vector<uint8_t> level(8 * 8 * 4);
    for (size_t i = 0; i < 64; ++i)
        for (uint32_t b = 0; b < 4; ++b)
            level[i * 4 + b] = uint8_t(colour >> (8 * b));
    return NGraphicsEngine::WriteDds({8, 8, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}
} // namespace

namespace NSampleData
{
bool WriteCreatureAssets(const std::string& folder, std::string& error)
{
    // Forward is +z; the rat stands on its legs' height.
    const float fishCentre[3] = {0.0f, 0.0f, 0.0f};
    const float fishHalf[3] = {0.05f, 0.06f, 0.18f};
    const float ratCentre[3] = {0.0f, 0.07f, 0.0f};
    const float ratHalf[3] = {0.05f, 0.04f, 0.11f};
    // The leg spans y from -0.05 to 0, so its origin is at its top end.
    const float legCentre[3] = {0.0f, -0.025f, 0.0f};
    const float legHalf[3] = {0.01f, 0.025f, 0.01f};
    const std::string fish = std::string(NPopulationTool::kFishModel) + ".rbm";
    const std::string rat = std::string(NPopulationTool::kRatModel) + ".rbm";
    const std::string leg = std::string(NPopulationTool::kRatLegModel) + ".rbm";
    // The chain stops at the first failure, leaving that file's message in error and the files
    // already written on disk.
    return WriteBytes(OnDisk(folder, "Textures\\Creatures\\creatures_dif.dds"), BuildAtlas(), error) &&
           WriteBytes(OnDisk(folder, fish), BoxModel(fishCentre, fishHalf, "trout.dds"), error) &&
           WriteBytes(OnDisk(folder, rat), BoxModel(ratCentre, ratHalf, "rat.dds"), error) &&
           WriteBytes(OnDisk(folder, leg), BoxModel(legCentre, legHalf, "rat.dds"), error) &&
           WriteBytes(OnDisk(folder, "Models\\Creatures\\trout.dds"), FlatTexture(0xFF6A7850u), error) &&
           WriteBytes(OnDisk(folder, "Models\\Creatures\\rat.dds"), FlatTexture(0xFF4A3C30u), error);
}
} // namespace NSampleData
