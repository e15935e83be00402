#include "SkinnedWriter.h"

#include "Base/Key.h"
#include "TextureTool.h"

#include <filesystem>
#include <fstream>

namespace NModelTool
{
namespace
{
// The reader swaps every 32-bit word of a big-endian vertex, these included.
void WriteSkinnedBytes(CByteWriter& out, const uint8_t (&bytes)[4])
{
    if (!out.BigEndian())
        out.Raw(bytes, 4);
    else
        for (int i = 3; i >= 0; --i)
            out.U8(bytes[i]);
}

bool WriteSkinnedToolFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                          std::string& error)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out)
        return true;
    error = "cannot write " + path.string();
    return false;
}
} // namespace

std::vector<uint8_t> WriteSkinnedGeneralBody(const SSkinnedBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    out.U32(body.flags);
    for (float value : body.values)
        out.F32(value);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    out.U32(uint32_t(body.vertices.size()));
    for (const SSkinnedVertex& vertex : body.vertices)
    {
        for (float p : vertex.position)
            out.F32(p);
        WriteSkinnedBytes(out, vertex.weights);
        WriteSkinnedBytes(out, vertex.bones);
    }
    const size_t second = body.secondCount < 0 ? body.vertices.size() : size_t(body.secondCount);
    out.U32(uint32_t(second));
    for (size_t i = 0; i < second; ++i)
    {
        const SSkinnedVertex& vertex = body.vertices[i % body.vertices.size()];
        WriteSkinnedBytes(out, vertex.normal);
        WriteSkinnedBytes(out, vertex.second);
        WriteSkinnedBytes(out, vertex.third);
        out.F32(vertex.uv[0]);
        out.F32(vertex.uv[1]);
    }
    out.U32(uint32_t(body.batches.size()));
    for (const SSkinBatchDesc& batch : body.batches)
    {
        out.U32(batch.indexCount);
        out.U32(batch.firstVertex);
        out.U32(uint32_t(batch.bones.size()));
        for (uint16_t bone : batch.bones)
            out.U16(bone);
    }
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    return std::move(out.Bytes());
}

SSkinnedBody MakeSkinnedQuads(uint32_t count, float left, float step, float size)
{
    SSkinnedBody body;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < count; ++i)
    {
        for (const auto& corner : corners)
        {
            SSkinnedVertex vertex;
            vertex.position[0] = left + float(i) * step + corner[0] * size;
            vertex.position[1] = (corner[1] - 0.5f) * size;
            vertex.uv[0] = corner[0];
            vertex.uv[1] = 1.0f - corner[1];
            body.vertices.push_back(vertex);
        }
        body.batches.push_back({6, 4 * i, {uint16_t(i)}});
    }
    body.indices = {0, 1, 2, 0, 2, 3};
    return body;
}

std::vector<uint8_t> WriteSkinnedMergeFile(const SMergeModelDesc& model, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U32(model.version);
    out.U32(model.magic);
    out.U32(uint32_t(model.pieces.size()));
    for (float v : model.boundsMin)
        out.F32(v);
    for (float v : model.boundsMax)
        out.F32(v);
    out.F32(model.value);
    for (const SMergePieceDesc& piece : model.pieces)
    {
        const uint32_t vertices = uint32_t(piece.streamA.size() / 10);
        out.U32(vertices);
        out.U32(uint32_t(piece.indices.size()));
        for (float word : piece.streamA)
            out.F32(word);
        for (uint32_t word : piece.streamB)
            out.U32(word);
        for (uint16_t index : piece.indices)
            out.U16(index);
        for (const std::string& texture : piece.textures)
            out.Text(texture);
    }
    for (const auto* list : {&model.listA, &model.listB})
    {
        out.U32(uint32_t(list->size()));
        for (const auto& [name, word] : *list)
        {
            out.Text(name);
            out.U32(word);
        }
    }
    return std::move(out.Bytes());
}

SMergePieceDesc MakeMergePiece(uint32_t vertexCount, const std::string& texture)
{
    SMergePieceDesc piece;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        for (uint32_t j = 0; j < 10; ++j)
            piece.streamA.push_back(float(i) + float(j) / 10.0f);
        for (uint32_t j = 0; j < 8; ++j)
            piece.streamB.push_back(i * 8 + j);
    }
    for (uint32_t i = 0; i + 2 < vertexCount; i += 3)
        piece.indices.insert(piece.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    piece.textures[0] = texture;
    return piece;
}

std::vector<uint8_t> SampleMergeModelFile()
{
    SMergeModelDesc merge;
    merge.pieces = {MakeMergePiece(6, ""), MakeMergePiece(3, "")};
    merge.listA = {{"ms_point_2", 2}};
    merge.listB = {{"head", 1}, {"neck", 0}};
    return WriteSkinnedMergeFile(merge);
}

bool WriteSampleSkinnedModels(const std::string& folder, std::string& error)
{
    const std::filesystem::path root(folder);
    SSkinnedBody quads = MakeSkinnedQuads(2, kSkinnedQuadLeft, kSkinnedQuadStep, kSkinnedQuadSize);
    quads.textures[0] = "skin.dds";
    // A small eye in front of the first quad, glossy only up close.
    SSkinnedBody eye = MakeSkinnedQuads(1, -0.7f, 0.0f, 0.2f);
    eye.flags = 0x4;
    eye.textures[0] = "skin.dds";
    for (SSkinnedVertex& vertex : eye.vertices)
        vertex.position[2] = 0.05f;
    SModelHeader header;
    header.boundsMin[0] = kSkinnedQuadLeft;
    header.boundsMax[0] = kSkinnedQuadLeft + kSkinnedQuadStep + kSkinnedQuadSize;
    header.boundsMin[1] = -kSkinnedQuadSize / 2;
    header.boundsMax[1] = kSkinnedQuadSize / 2;
    header.boundsMin[2] = -0.1f;
    header.boundsMax[2] = 0.1f;
    const uint32_t skinned = MakeKeyFromString(std::string("SkinnedGeneral"));
    const std::vector<uint8_t> model = WriteModelFile(
        header, {{skinned, WriteSkinnedGeneralBody(quads)}, {skinned, WriteSkinnedGeneralBody(eye)}});
    return WriteSkinnedToolFile(root / "Models" / "Sample" / "skinned.rbm", model, error) &&
           WriteSkinnedToolFile(root / "Models" / "Sample" / "skin.dds",
                                NTextureTool::BuildFlatDds(8, 8, kSkinColour), error) &&
           WriteSkinnedToolFile(root / "Models" / "Sample" / "pieces.smm", SampleMergeModelFile(), error);
}
} // namespace NModelTool
