/*
 * Serialises cull grids, merged models and batch files, and builds the sample world's versions of
 * them. The writers turn plain descriptions into bytes in a fixed field order, while the Make
 * functions compute such descriptions from placements or a square count. Model indices, index
 * ranges and positions link the pieces: a grid placement names its model by its place in the name
 * list, and the sample batch models draw index ranges of the buffers that MakeMergedSquares lays
 * out. The sample grid and batch file take their heights from a ground function supplied by the
 * caller.
 */
#include "WorldWriter.h"

#include "TreeWriter.h"

#include "Base/Key.h"
#include "TextureTool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace NModelTool
{
namespace
{
// Normal numbers and zero only: enough for texture coordinates.
uint16_t HalfOf(float value)
{
    // Zero has no normal form: the clamp below would turn it into the smallest normal number.
    // Negative zero comes out as plain zero too.
    if (value == 0.0f)
        return 0;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    // This moves the exponent from the float bias 127 to the half bias 15. For 0.5 it is 126 - 127
    // + 15 = 14, giving 0x3800.
    const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
    const uint32_t mantissa = (bits >> 13) & 0x3FF;
    // The clamp avoids exponent 0 (subnormals) and 31 (infinity and NaN). Values beyond the range
    // keep their mantissa bits and take the nearest exponent allowed; the lower mantissa bits are
    // cut off, not rounded.
    return uint16_t(sign | (uint32_t(std::clamp(exponent, 1, 30)) << 10) | mantissa);
}

void PutMatrix(CByteWriter& out, const TMatrixWords& m)
{
    for (float word : m)
        out.F32(word);
}

void PutPlaced(CByteWriter& out, const SBatchPlaced& placed)
{
    PutMatrix(out, placed.matrix);
    out.Text(placed.name);
}

bool WriteWorldToolFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                        std::string& error)
{
    // The code is not looked at: if the folder is missing, opening the file fails and the stream
    // test below reports it.
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out)
        return true;
    error = "cannot write " + path.string();
    return false;
}
} // namespace

TMatrixWords TranslationWords(float x, float y, float z)
{
    // The translation sits in words 12 to 14, where MakeCullGrid reads x and z back to choose a
    // cell.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

std::vector<uint8_t> WriteCullGrid(const SCullGridFile& file)
{
    CByteWriter out;
    uint32_t namesSize = 0;
    // Each name counts its terminating zero, matching the bytes written at the end: "ab" and "c"
    // take 5.
    for (const std::string& name : file.names)
        namesSize += uint32_t(name.size()) + 1;
    // A non-negative override replaces the real count in the header only. The lists below are
    // still written in full, so an override can make header and data disagree.
    auto pick = [](int64_t given, size_t real) { return given >= 0 ? uint32_t(given) : uint32_t(real); };
    out.U32(file.magic);
    out.U32(file.version);
    out.U32(pick(file.instanceCount, file.matrices.size()));
    out.U32(pick(file.modelCount, file.names.size()));
    out.U32(pick(file.namesSize, namesSize));
    // Version 1 has no cell size field, so everything after it lies four bytes earlier than in the
    // other versions.
    if (file.version != 1)
        out.U32(file.cellSize);
    out.U32(pick(file.indexCount, file.indexList.size()));
    out.U32(pick(file.cellCount, file.cells.size()));
    // Each bound takes four floats, the last one zero.
    for (const float* bounds : {file.boundsMin, file.boundsMax})
    {
        for (int i = 0; i < 3; ++i)
            out.F32(bounds[i]);
        out.F32(0.0f);
    }
    out.F32(0.0f);
    for (const TMatrixWords& m : file.matrices)
        PutMatrix(out, m);
    for (uint16_t m : file.modelIndex)
        out.U16(m);
    // Only version 3 carries these two lists; for other versions whatever the description holds in
    // them is dropped.
    if (file.version == 3)
    {
        for (const auto& centre : file.lodCentres)
            for (float v : centre)
                out.F32(v);
        for (float factor : file.lodFactors)
            out.F32(factor);
    }
    for (uint16_t index : file.indexList)
        out.U16(index);
    for (const SCullGridCellDesc& cell : file.cells)
    {
        out.U16(cell.first);
        for (uint16_t count : cell.count)
            out.U16(count);
    }
    for (const std::string& name : file.names)
    {
        out.Raw(name.data(), name.size());
        out.U8(0);
    }
    return std::move(out.Bytes());
}

SCullGridFile MakeCullGrid(const float boundsMin[3], const float boundsMax[3], uint32_t cellSize,
                           const std::vector<SGridPlacement>& placements,
                           const std::vector<std::string>& names)
{
    SCullGridFile file;
    file.cellSize = cellSize;
    std::copy(boundsMin, boundsMin + 3, file.boundsMin);
    std::copy(boundsMax, boundsMax + 3, file.boundsMax);
    file.names = names;
    const float width = boundsMax[0] - boundsMin[0];
    const float depth = boundsMax[2] - boundsMin[2];
    // One cell is added even when the size divides evenly, and the cells are then shrunk to fill
    // the width exactly. A width of 128 with cell size 16 gives 9 cells of about 14.22, so the
    // stored cellSize is not the real cell width.
    const int nx = int(std::trunc(width / float(cellSize))) + 1;
    const int nz = int(std::trunc(depth / float(cellSize))) + 1;
    const float cellWidth = width / float(nx);
    const float cellDepth = depth / float(nz);
    // Three lists per cell, cells running along x first: band b of cell (x, z) is at (z * nx + x)
    // * 3 + b.
    std::vector<std::vector<uint16_t>> bands(size_t(nx * nz) * 3);
    for (size_t i = 0; i < placements.size(); ++i)
    {
        const SGridPlacement& p = placements[i];
        // These four lists run in parallel, and a placement's position in them is the number
        // stored in the index list. That number has 16 bits, which limits a grid to 65536
        // placements.
        file.matrices.push_back(p.matrix);
        file.modelIndex.push_back(p.model);
        file.lodCentres.push_back({0, 0, 0});
        file.lodFactors.push_back(-1.0f);
        // Placements outside the bounds go to the nearest border cell instead of being lost. With
        // the sample's bounds, x = 20 gives 84 / 14.22 = 5.9, so cell 5.
        const int x = std::clamp(int((p.matrix[12] - boundsMin[0]) / cellWidth), 0, nx - 1);
        const int z = std::clamp(int((p.matrix[14] - boundsMin[2]) / cellDepth), 0, nz - 1);
        bands[size_t(z * nx + x) * 3 + size_t(std::clamp(p.band, 0, 2))].push_back(uint16_t(i));
    }
    for (int cell = 0; cell < nx * nz; ++cell)
    {
        SCullGridCellDesc desc;
        // Only the cell's start is stored; a band begins after the counts of the bands before it.
        // With first 5 and counts 1, 0, 2, band 2 covers entries 6 and 7.
        desc.first = uint16_t(file.indexList.size());
        for (int band = 0; band < 3; ++band)
        {
            const std::vector<uint16_t>& list = bands[size_t(cell) * 3 + size_t(band)];
            desc.count[band] = uint16_t(list.size());
            file.indexList.insert(file.indexList.end(), list.begin(), list.end());
        }
        file.cells.push_back(desc);
    }
    // The reader takes no empty index list.
    if (file.indexList.empty())
        file.indexList.push_back(0);
    return file;
}

std::vector<uint8_t> WriteMergedBody(const SMergedBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    out.U8(body.ownsBuffers);
    out.U32(body.mergeIndex);
    // The body takes one of two forms: with its own buffers it ends after the indices and its
    // pieces are not written; otherwise only the pieces are, and vertices and indices are ignored.
    if (body.ownsBuffers)
    {
        out.U32(uint32_t(body.vertices.size()));
        for (const SMergedVertex& v : body.vertices)
        {
            for (float p : v.position)
                out.F32(p);
            for (uint16_t h : v.uv)
                out.U16(h);
        }
        out.U32(uint32_t(body.indices.size()));
        for (uint16_t index : body.indices)
            out.U16(index);
        return std::move(out.Bytes());
    }
    out.U32(uint32_t(body.pieces.size()));
    for (const SMergedPieceDesc& piece : body.pieces)
    {
        for (float word : piece.rows)
            out.F32(word);
        out.U16(piece.startIndex);
        out.U16(piece.triangleCount);
    }
    return std::move(out.Bytes());
}

SMergedBody MakeMergedSquares(uint32_t count, uint32_t mergeIndex, const std::string& texture)
{
    SMergedBody body;
    body.ownsBuffers = 1;
    body.mergeIndex = mergeIndex;
    body.textures[0] = texture;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Squares are one unit wide with centres two apart. Square i owns vertices 4i to 4i + 3
        // and indices 6i to 6i + 5, which the sample's pieces count on.
        const float cx = 2.0f * float(i);
        const uint16_t base = uint16_t(body.vertices.size());
        const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
        for (const auto& corner : corners)
        {
            SMergedVertex v;
            v.position[0] = cx + corner[0];
            v.position[2] = corner[1];
            // Corners at -0.5 and 0.5 become exactly 0 and 1, both of which HalfOf converts
            // without loss.
            v.uv[0] = HalfOf(corner[0] + 0.5f);
            v.uv[1] = HalfOf(corner[1] + 0.5f);
            body.vertices.push_back(v);
        }
        // Counter-clockwise seen from above, as the generic plane.
        for (uint16_t k : {0, 1, 2, 0, 2, 3})
            body.indices.push_back(uint16_t(base + k));
    }
    return body;
}

std::vector<uint8_t> WriteMergedModel(const SMergedBody& body, const float boundsMin[3],
                                      const float boundsMax[3])
{
    SModelHeader header;
    std::copy(boundsMin, boundsMin + 3, header.boundsMin);
    std::copy(boundsMax, boundsMax + 3, header.boundsMax);
    return WriteModelFile(header, {{MakeKeyFromString(std::string("Merged")), WriteMergedBody(body)}});
}

std::vector<uint8_t> WriteBatchFile(const SBatchFile& file)
{
    CByteWriter out;
    out.U32(file.version);
    PutPlaced(out, file.whole);
    out.U32(uint32_t(file.parts.size()));
    for (const SBatchPartDesc& part : file.parts)
    {
        PutPlaced(out, part.self);
        out.U32(uint32_t(part.children.size()));
        for (const SBatchPlaced& child : part.children)
            PutPlaced(out, child);
    }
    out.U32(uint32_t(file.merged.size()));
    for (const std::string& name : file.merged)
        out.Text(name);
    out.Text(file.extra);
    return std::move(out.Bytes());
}

bool WriteSampleBatchModels(const std::string& folder, std::string& error)
{
    const std::filesystem::path root(folder);
    // Three squares centred at x = 0, 2 and 4 span -0.5 to 4.5, so a different count needs
    // different bounds.
    const float low[3] = {-0.5f, 0.0f, -0.5f};
    const float high[3] = {4.5f, 0.0f, 0.5f};
    const SMergedBody squares = MakeMergedSquares(3, 0, "batch.dds");
    SMergedBody whole;
    whole.textures[0] = "batch.dds";
    // One piece with identity rows covers all six triangles of the three squares.
    whole.pieces.push_back({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0, 6});
    SMergedBody part = whole;
    part.pieces.clear();
    // The same triangles are split into one piece per square: two triangles each, starting at
    // indices 0, 6 and 12.
    for (uint16_t i = 0; i < 3; ++i)
        part.pieces.push_back({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, uint16_t(i * 6), 2});
    // The chain stops at the first file that fails, so error names that file and the later ones
    // are not attempted.
    return WriteWorldToolFile(root / "Models" / "Sample" / "batch_merged.rbm",
                              WriteMergedModel(squares, low, high), error) &&
           WriteWorldToolFile(root / "Models" / "Sample" / "batch_whole.rbm",
                              WriteMergedModel(whole, low, high), error) &&
           WriteWorldToolFile(root / "Models" / "Sample" / "batch_part.rbm",
                              WriteMergedModel(part, low, high), error) &&
           WriteWorldToolFile(root / "Models" / "Sample" / "batch.dds",
                              NTextureTool::BuildFlatDds(8, 8, kBatchColour), error);
}

std::vector<uint8_t> SampleCullGrid(float (*groundHeight)(float x, float z), const float* ropePivot)
{
    std::vector<SGridPlacement> placements;
    if (ropePivot)
    {
        // One-metre crates: the column 2.5 m west of the pivot up to the
        // pivot's height, then the arm back over the pivot.
        const float columnX = ropePivot[0] - 2.5f;
        const float z = ropePivot[2];
        // Down from the arm; the lowest stands in the ground.
        const float ground = groundHeight(columnX, z);
        // Here y is a crate's centre, and crates are added while their top is above the ground.
        // With the pivot at 10 and the ground at 6.2 the centres are 9.5, 8.5, 7.5 and 6.5, the
        // lowest reaching down to 6.0.
        for (float y = ropePivot[1] - 0.5f; y + 0.5f > ground; y -= 1.0f)
            placements.push_back({TranslationWords(columnX, y, z), 0, 2});
        // The arm's underside is level with the pivot. For a pivot at x = 0 the crates stand at
        // -2.5, -1.5, -0.5 and 0.5.
        for (float x = columnX; x - 0.5f <= ropePivot[0]; x += 1.0f)
            placements.push_back({TranslationWords(x, ropePivot[1] + 0.5f, z), 0, 2});
    }
    for (int i = 0; i < kSampleGridCrates; ++i)
    {
        const float angle = float(i) * 6.2831853f / float(kSampleGridCrates);
        const float x = kSampleGridRadius * std::cos(angle);
        const float z = kSampleGridRadius * std::sin(angle);
        // The crate is lifted by half its height to rest on the ground; the trees below need no
        // lift, as their model stands on its origin.
        placements.push_back({TranslationWords(x, groundHeight(x, z) + 0.5f, z), 0, 2});
    }
    for (int i = 0; i < kSampleGridTrees; ++i)
    {
        // Behind the start's view (+z), so the start picture keeps its sky
        // and its crate.
        const float angle = 3.14159265f + (float(i) + 0.5f) * 3.14159265f / float(kSampleGridTrees);
        const float x = kSampleGridTreeRadius * std::cos(angle);
        const float z = kSampleGridTreeRadius * std::sin(angle);
        placements.push_back({TranslationWords(x, groundHeight(x, z), z), 1, 2});
    }
    // The lantern on the ring's crate straight ahead of the start's view
    // (+z), its glow in the start picture.
    const float lanternZ = kSampleGridRadius;
    // The height is that of a ring crate's top: its centre 0.5 above the ground plus half its
    // size.
    placements.push_back({TranslationWords(0.0f, groundHeight(0.0f, lanternZ) + 1.0f, lanternZ), 2, 2});
    // The road piece lies along the camp's south road (x = 20, 8 m wide),
    // on the east verge: its blocks are read and draw nothing.
    placements.push_back({TranslationWords(kSampleGridRoadX, groundHeight(kSampleGridRoadX, kSampleGridRoadZ),
                                           kSampleGridRoadZ),
                          3, 2});
    const float low[3] = {-64.0f, -200.0f, -64.0f};
    const float high[3] = {64.0f, 400.0f, 64.0f};
    // The order of these names gives meaning to the model numbers used above: 0 crate, 1 tree, 2
    // lantern, 3 road.
    return WriteCullGrid(
        MakeCullGrid(low, high, 16, placements, {kCrateModel, kTreeModel, kLanternModel, kRoadModel}));
}

std::vector<uint8_t> SampleBatchFile(float (*groundHeight)(float x, float z))
{
    const float x = 20.0f;
    const float z = -12.0f;
    // The ground is sampled once, at the first square, and that height serves the whole batch, so
    // the crates stay level on sloping ground.
    const float y = groundHeight(x, z) + 0.1f;
    SBatchFile file;
    file.whole = {TranslationWords(x, y, z), kBatchWholeModel};
    SBatchPartDesc part;
    part.self = {TranslationWords(x, y, z), kBatchPartModel};
    // The crates use the same spacing of two as MakeMergedSquares, so child i stands over square
    // i.
    for (int i = 0; i < 3; ++i)
        part.children.push_back({TranslationWords(x + 2.0f * float(i), y + 0.5f, z), kCrateModel});
    file.parts.push_back(part);
    file.merged.push_back(kBatchMergedModel);
    file.extra = kBatchWholeModel;
    return WriteBatchFile(file);
}
} // namespace NModelTool
