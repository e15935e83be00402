/*
 * Builds vegetation models in memory, from shape generators through block bodies to whole model
 * files, and writes the sample tree's files to disk. The Make functions fill an SMeshBody with
 * vertex words and indices. The body writers put a kind's own fields between the version and the
 * rest of such a mesh, and the sample functions pair each body with its kind's key for
 * WriteModelFile. Stride, vertex words and block flags are set in separate places and must agree,
 * since nothing here checks one against another.
 */
#include "TreeWriter.h"

#include "Base/Key.h"
#include "TextureTool.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace NModelTool
{
namespace
{
// The mesh body without its leading version byte: the kinds write their own
// version first and their fields after it.
void PutMeshRest(CByteWriter& out, const SMeshBody& mesh, bool bigEndian)
{
    // The version is the first byte of the finished body, so the rest starts one byte in. The
    // caller must already have written mesh.version, or the block lacks it.
    const std::vector<uint8_t> body = WriteMeshBody(mesh, bigEndian);
    out.Raw(body.data() + 1, body.size() - 1);
}

// The first argument is the quad's first vertex: 4 gives 4 5 6, 4 6 7. Indices are 16 bits wide,
// so a mesh can address at most 65536 vertices.
void PutQuadIndices(std::vector<uint16_t>& indices, uint16_t first)
{
    // Corners 0 1 2 3 counter-clockwise seen from the front.
    for (uint16_t k : {0, 1, 2, 0, 2, 3})
        indices.push_back(uint16_t(first + k));
}
} // namespace

// The flags go in as given and are not derived from the mesh: 0x4 must come with a 32-byte stride,
// its absence with 40.
std::vector<uint8_t> WriteBarkBody(uint32_t flags, const SMeshBody& mesh, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(mesh.version);
    out.U32(flags);
    PutMeshRest(out, mesh, bigEndian);
    return std::move(out.Bytes());
}

// Unlike bark, the flags follow the kind's floats instead of coming straight after the version.
std::vector<uint8_t> WriteFoliageBody(const SFoliageParameters& parameters, const SMeshBody& mesh, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(mesh.version);
    for (float value : parameters.values)
        out.F32(value);
    out.U32(parameters.flags);
    PutMeshRest(out, mesh, bigEndian);
    return std::move(out.Bytes());
}

std::vector<uint8_t> WriteBillboardFoliageBody(const SMeshBody& mesh, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(mesh.version);
    PutMeshRest(out, mesh, bigEndian);
    return std::move(out.Bytes());
}

// Neighbouring sides share no vertices, because each face carries its own flat normal. Every side
// adds four vertices and six indices, so six sides make 24 and 36.
SMeshBody MakeBarkPrism(int sides, float radius, float y0, float y1, bool dirt)
{
    SMeshBody mesh;
    // The stride is in bytes and must match the floats inserted per corner below: 3 + 7 = 10
    // floats with dirt, 3 + 5 = 8 without.
    mesh.stride = dirt ? 40 : 32;
    for (int side = 0; side < sides; ++side)
    {
        const float a0 = 6.2831853f * float(side) / float(sides);
        const float a1 = 6.2831853f * float(side + 1) / float(sides);
        // The normal points through the middle of the face. With four sides, side 0 runs from 0 to
        // 90 degrees and its normal is (0.707, 0, 0.707).
        const float mid = 0.5f * (a0 + a1);
        const float nx = std::cos(mid);
        const float nz = std::sin(mid);
        // Seen from outside, a1 lies to the left of a0.
        const float corners[4][3] = {{radius * std::cos(a0), y0, radius * std::sin(a0)},
                                     {radius * std::cos(a1), y0, radius * std::sin(a1)},
                                     {radius * std::cos(a1), y1, radius * std::sin(a1)},
                                     {radius * std::cos(a0), y1, radius * std::sin(a0)}};
        // The last side ends at u = sides rather than going back to 0, so the texture keeps its
        // direction across the closing edge. Scaled by 0.5, the base texture repeats every two
        // sides and every two units of height.
        const float u[4] = {float(side), float(side + 1), float(side + 1), float(side)};
        const float v[4] = {y0, y0, y1, y1};
        const uint16_t first = uint16_t(mesh.vertexWords.size() / (mesh.stride / 4));
        for (int k = 0; k < 4; ++k)
        {
            std::vector<float>& w = mesh.vertexWords;
            w.insert(w.end(), corners[k], corners[k] + 3);
            if (dirt)
                w.insert(w.end(), {u[k] * 0.5f, v[k] * 0.5f, u[k] * 0.25f, v[k] * 0.25f, nx, 0.0f, nz});
            else
                w.insert(w.end(), {1.0f, u[k] * 0.5f, v[k] * 0.5f, nx, nz});
        }
        // Bottom a0, bottom a1, top a1 run clockwise seen from outside: the
        // triangles take them the other way round.
        for (uint16_t k : {0, 2, 1, 0, 3, 2})
            mesh.indices.push_back(uint16_t(first + k));
    }
    return mesh;
}

SMeshBody MakeFoliageCards(int count, float width, float y0, float y1)
{
    SMeshBody mesh;
    mesh.stride = 40;
    for (int card = 0; card < count; ++card)
    {
        // The cards spread over half a turn only, as each one reaches to both sides of the axis:
        // three cards stand at 0, 60 and 120 degrees.
        const float angle = 3.14159265f * float(card) / float(count);
        const float dx = 0.5f * width * std::cos(angle);
        const float dz = 0.5f * width * std::sin(angle);
        // This is the card's direction turned by a quarter, on the side from which its corners run
        // counter-clockwise. At angle 0 it is +z.
        const float nx = -std::sin(angle);
        const float nz = std::cos(angle);
        const float corners[4][5] = {{-dx, y0, -dz, 0.0f, 1.0f},
                                     {dx, y0, dz, 1.0f, 1.0f},
                                     {dx, y1, dz, 1.0f, 0.0f},
                                     {-dx, y1, -dz, 0.0f, 0.0f}};
        const uint16_t first = uint16_t(mesh.vertexWords.size() / 10);
        // The sway weight rises from 0 at y0 to 1 at y1, so the two heights must differ or the
        // division has a zero divisor.
        for (const auto& c : corners)
            mesh.vertexWords.insert(mesh.vertexWords.end(),
                                    {c[0], c[1], c[2], c[3], c[4], (c[1] - y0) / (y1 - y0), 1.0f, nx, 0.0f, nz});
        PutQuadIndices(mesh.indices, first);
    }
    return mesh;
}

SMeshBody MakeBillboardCards(const std::vector<float>& centres, float halfWidth, float halfHeight)
{
    SMeshBody mesh;
    mesh.stride = 28;
    const float corners[4][4] = {{0, 1, -1, -1}, {1, 1, 1, -1}, {1, 0, 1, 1}, {0, 0, -1, 1}};
    // Adding to i instead of subtracting from the unsigned size keeps an empty list from wrapping
    // around. An incomplete last triple is skipped: five floats give one quad.
    for (size_t i = 0; i + 2 < centres.size(); i += 3)
    {
        const uint16_t first = uint16_t(mesh.vertexWords.size() / 7);
        // All four vertices repeat the centre; only the UV and the corner offsets tell them apart.
        for (const auto& c : corners)
            mesh.vertexWords.insert(mesh.vertexWords.end(), {centres[i], centres[i + 1], centres[i + 2], c[0], c[1],
                                                             c[2] * halfWidth, c[3] * halfHeight});
        PutQuadIndices(mesh.indices, first);
    }
    return mesh;
}

std::vector<uint8_t> BuildDiscDds(uint32_t edge, uint32_t colour)
{
    std::vector<uint8_t> dds = NTextureTool::BuildFlatDds(edge, edge, colour);
    // The texels are the last edge * edge * 4 bytes, so counting back from the end finds them
    // without knowing the header's size. This holds only for a single level of four-byte texels.
    const size_t pixels = dds.size() - size_t(edge) * edge * 4;
    const float middle = 0.5f * float(edge);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            // Distances are measured from texel centres. With edge 16, texel (0, 0) lies at (-7.5,
            // -7.5), and 112.5 exceeds 64, so it is cleared; texel (7, 0) gives 56.5 and keeps its
            // colour.
            const float dx = float(x) + 0.5f - middle;
            const float dy = float(y) + 0.5f - middle;
            if (dx * dx + dy * dy <= middle * middle)
                continue;
            uint8_t* texel = &dds[pixels + (size_t(y) * edge + x) * 4];
            texel[0] = texel[1] = texel[2] = texel[3] = 0;
        }
    return dds;
}

std::vector<uint8_t> SampleTreeModel()
{
    SModelHeader header;
    const float low[3] = {-1.5f, 0.0f, -1.5f};
    const float high[3] = {1.5f, kTreeHeight, 1.5f};
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = low[axis];
        header.boundsMax[axis] = high[axis];
    }
    SMeshBody trunk = MakeBarkPrism(6, 0.18f, 0.0f, 3.0f, true);
    trunk.textures[0] = "tree_bark.dds";
    trunk.textures[2] = "tree_dirt.dds";
    SMeshBody branch = MakeBarkPrism(4, 0.07f, 0.0f, 1.0f, false);
    branch.textures[0] = "tree_bark.dds";
    // The branch leans out of the trunk: its words are turned by hand.
    for (size_t i = 0; i < branch.vertexWords.size(); i += 8)
    {
        // Both old values are read first, because each new one needs both. The turn is 45 degrees
        // towards +x, followed by a lift of 1.6: the axis point at height 0 goes to (0, 1.6), the
        // one at height 1 to (0.707, 2.307).
        const float x = branch.vertexWords[i];
        const float y = branch.vertexWords[i + 1];
        branch.vertexWords[i] = x * 0.7071f + y * 0.7071f;
        branch.vertexWords[i + 1] = 1.6f + y * 0.7071f - x * 0.7071f;
    }
    SMeshBody crown = MakeFoliageCards(3, 2.6f, 2.0f, kTreeHeight);
    crown.textures[0] = "tree_leaves.dds";
    SMeshBody wetCrown = MakeFoliageCards(2, 1.4f, 1.7f, 2.9f);
    // Ten words make one 40-byte vertex, and only x moves, so UVs and sway weights stay as built.
    for (size_t i = 0; i < wetCrown.vertexWords.size(); i += 10)
        wetCrown.vertexWords[i] += 0.9f;
    wetCrown.textures[0] = "tree_leaves.dds";
    SFoliageParameters wet;
    wet.flags = 0x08;
    SMeshBody cards = MakeBillboardCards({-0.9f, 0.35f, 0.4f, 0.8f, 0.3f, -0.6f, 0.2f, 0.3f, 1.0f}, 0.4f, 0.35f);
    cards.textures[0] = "tree_card.dds";
    // The flags here repeat the choice made when the prisms were built: the trunk with dirt gets
    // 0, the branch without it 0x4.
    return WriteModelFile(header, {{MakeKeyFromString(std::string("VegetationBark")), WriteBarkBody(0, trunk)},
                                   {MakeKeyFromString(std::string("VegetationBark")), WriteBarkBody(0x4, branch)},
                                   {MakeKeyFromString(std::string("VegetationFoliage")), WriteFoliageBody({}, crown)},
                                   {MakeKeyFromString(std::string("VegetationFoliage")), WriteFoliageBody(wet, wetCrown)},
                                   {MakeKeyFromString(std::string("BillboardFoliage")),
                                    WriteBillboardFoliageBody(cards)}});
}

std::vector<uint8_t> SampleBushModel()
{
    SModelHeader header;
    // The bounds follow from the crown: cards 1.6 wide reach 0.8 from the axis and end at
    // kBushHeight.
    const float low[3] = {-0.8f, 0.0f, -0.8f};
    const float high[3] = {0.8f, kBushHeight, 0.8f};
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = low[axis];
        header.boundsMax[axis] = high[axis];
    }
    SMeshBody stem = MakeBarkPrism(4, 0.05f, 0.0f, 0.5f, false);
    stem.textures[0] = "tree_bark.dds";
    SMeshBody crown = MakeFoliageCards(3, 1.6f, 0.2f, kBushHeight);
    crown.textures[0] = "tree_leaves.dds";
    return WriteModelFile(header, {{MakeKeyFromString(std::string("VegetationBark")), WriteBarkBody(0x4, stem)},
                                   {MakeKeyFromString(std::string("VegetationFoliage")), WriteFoliageBody({}, crown)}});
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleTreeTextures()
{
    // These names must equal the ones the sample models put in their texture slots.
    return {{"tree_bark.dds", NTextureTool::BuildFlatDds(8, 8, kTreeBarkColour)},
            {"tree_dirt.dds", NTextureTool::BuildFlatDds(8, 8, 0x40302010)},
            {"tree_leaves.dds", BuildDiscDds(16, kTreeLeafColour)},
            {"tree_card.dds", BuildDiscDds(16, kTreeCardColour)}};
}

bool WriteSampleTree(const std::string& folder, std::string& error)
{
    const std::filesystem::path models = std::filesystem::path(folder) / "Models" / "Sample";
    std::error_code ignored;
    // The error code overload does not throw on a file system error; a folder that could not be
    // made shows up below as a file that cannot be written.
    std::filesystem::create_directories(models, ignored);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = SampleTreeTextures();
    files.emplace_back("tree.rbm", SampleTreeModel());
    files.emplace_back("bush.rbm", SampleBushModel());
    for (const auto& [name, bytes] : files)
    {
        std::ofstream out(models / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // A failed open also leaves the stream in a failed state, so one test covers opening and
        // writing. The first failure ends the loop, and files already written stay.
        if (!out)
        {
            error = "cannot write " + (models / name).string();
            return false;
        }
    }
    return true;
}
} // namespace NModelTool
