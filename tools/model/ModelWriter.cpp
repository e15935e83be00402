/*
 * Builds model files in memory and writes a sample set of them to disk. The Make functions fill
 * plain descriptions of geometry, the body writers turn those into bytes through a CByteWriter,
 * and WriteModelFile wraps finished bodies in a header and block records. Bodies are copied in as
 * raw bytes, so a body and the file around it must be written with the same byte order.
 * WriteSampleModels runs the whole path for the sample folder and stops at the first file that
 * cannot be written, leaving its message in the error string.
 */
#include "ModelWriter.h"

#include "BuildingWriter.h"
#include "SkinnedWriter.h"

#include "Base/Key.h"
#include "Graphics/TextureImage.h"
#include "TextureTool.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace NModelTool
{
void CByteWriter::U16(uint16_t value)
{
    // The swap takes the host to be little-endian: 0x1234 becomes 0x3412, whose bytes lie in
    // memory as 12 34. The cast drops the high bits left by the shift, which is done in int.
    if (m_bigEndian)
        value = uint16_t(value << 8 | value >> 8);
    Raw(&value, 2);
}

void CByteWriter::U32(uint32_t value)
{
    // Reverses the four bytes, so 0x11223344 becomes 0x44332211 and is stored as 11 22 33 44.
    if (m_bigEndian)
        value = (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
    Raw(&value, 4);
}

void CByteWriter::F32(float value)
{
    uint32_t word = 0;
    // Copies the bits instead of converting the value, so 1.0f goes to U32 as 0x3F800000 and gets
    // the same byte swap as an integer.
    std::memcpy(&word, &value, 4);
    U32(word);
}

void CByteWriter::Text(const std::string& text)
{
    // Only the length depends on the byte order. No terminating zero is written, and an empty
    // string comes out as four zero bytes.
    U32(uint32_t(text.size()));
    Raw(text.data(), text.size());
}

void CByteWriter::Raw(const void* data, size_t size)
{
    // Nothing is swapped here, so multi-byte values must already be in the output order when they
    // come in this way.
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

std::vector<uint8_t> WriteModelFile(const SModelHeader& header, const std::vector<SBlockRecord>& blocks,
                                    bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.Text(header.tag);
    out.U32(header.major);
    out.U32(header.minor);
    out.U32(header.revision);
    for (float v : header.boundsMin)
        out.F32(v);
    for (float v : header.boundsMax)
        out.F32(v);
    out.U32(uint32_t(blocks.size()));
    // No body length is stored, so a reader finds the check word only by consuming exactly the
    // body. An empty body puts the check word straight after the hash.
    for (const SBlockRecord& block : blocks)
    {
        out.U32(block.hash);
        out.Raw(block.body.data(), block.body.size());
        out.U32(block.check);
    }
    // Bytes() returns a reference, so without the move the return would copy the whole buffer. The
    // writer is local and is not used again.
    return std::move(out.Bytes());
}

std::vector<uint8_t> WriteMeshBody(const SMeshBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    // The count is derived from the words: with stride 40 there are 10 words a vertex, so 30
    // floats give 3 vertices. A stride below 4 gives no words, and the test then writes 0 instead
    // of dividing by zero. The stride itself is not stored, so the reader has to know it.
    const uint32_t words = body.stride / 4;
    out.U32(words ? uint32_t(body.vertexWords.size() / words) : 0);
    // Every word is swapped as one 32-bit value, whatever it holds. Bytes packed into a word keep
    // their order only in little-endian output.
    for (float word : body.vertexWords)
        out.F32(word);
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    return std::move(out.Bytes());
}

std::vector<uint8_t> WriteBoxBody(const SBoxBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    // Four floats make a position, so the 32 floats of MakeBoxBody are written as 8 vertices.
    out.U32(uint32_t(body.positions.size() / 4));
    for (float word : body.positions)
        out.F32(word);
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    return std::move(out.Bytes());
}

SBoxBody MakeBoxBody(const float centre[3], const float halfExtents[3])
{
    SBoxBody body;
    for (int corner = 0; corner < 8; ++corner)
        for (int axis = 0; axis < 3; ++axis)
        {
            // Bit 0 of the corner number picks the x side, bit 1 the y side and bit 2 the z side.
            // Corner 5 (binary 101) is at +x, -y, +z. The index list relies on this numbering.
            const float sign = (corner >> axis) & 1 ? 1.0f : -1.0f;
            body.positions.push_back(centre[axis] + sign * halfExtents[axis]);
            // Pushed after z, the last axis, so that w becomes the fourth float of the corner.
            if (axis == 2)
                body.positions.push_back(1.0f);
        }
    // Corner bits: x 1, y 2, z 4.
    body.indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    return body;
}

// Sets each 32-bit word to 255, not to all one bits. Entries that MakeWindowPane does not assign
// keep this value.
SWindowBody::SWindowBody() { std::fill(std::begin(table), std::end(table), 0xFFu); }

std::vector<uint8_t> WriteDeformableWindowBody(const SWindowBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    out.U32(uint32_t(body.vertices.size()));
    // Written field by field because the groups swap as 16-bit values and the rest as 32-bit ones.
    // The sizes add up to 16 + 8 + 16 + 8 = 48 bytes a vertex.
    for (const SWindowVertex& vertex : body.vertices)
    {
        for (float value : vertex.position)
            out.F32(value);
        for (uint16_t value : vertex.group)
            out.U16(value);
        for (float value : vertex.dent)
            out.F32(value);
        for (float value : vertex.uv)
            out.F32(value);
    }
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    // No count goes before the table: it is a fixed 256 words, 1024 bytes.
    for (uint32_t word : body.table)
        out.U32(word);
    return std::move(out.Bytes());
}

SWindowBody MakeWindowPane(uint32_t cells, float size, float depth)
{
    SWindowBody body;
    // A row of quads needs one vertex more than it has cells: 4 cells give 5 vertices a row and 25
    // in all. The cell count must be at least 1, because positions and UVs divide by it.
    const uint32_t row = cells + 1;
    for (uint32_t z = 0; z < row; ++z)
        for (uint32_t x = 0; x < row; ++x)
        {
            SWindowVertex vertex;
            // Runs from -size / 2 to size / 2: with size 2 and 4 cells, x goes -1, -0.5, 0, 0.5,
            // 1.
            vertex.position[0] = size * (float(x) / float(cells) - 0.5f);
            vertex.position[2] = size * (float(z) / float(cells) - 0.5f);
            // Gives the vertex its own number as its first group, matching the table entry set
            // below. The other three groups stay 0.
            vertex.group[0] = uint16_t(z * row + x);
            vertex.dent[1] = -depth;
            vertex.uv[0] = float(x) / float(cells);
            vertex.uv[1] = float(z) / float(cells);
            body.vertices.push_back(vertex);
        }
    for (uint32_t z = 0; z < cells; ++z)
        for (uint32_t x = 0; x < cells; ++x)
        {
            // The quad's corners are a, its neighbour b in x, and c and d one row further in z.
            // With 4 cells the first quad has a 0, b 1, c 5 and d 6, giving the triangles 0 5 6
            // and 0 6 1, counter-clockwise seen from +y.
            const uint16_t a = uint16_t(z * row + x);
            const uint16_t b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + row);
            const uint16_t d = uint16_t(c + 1);
            body.indices.insert(body.indices.end(), {a, c, d, a, d, b});
        }
    // The second bound keeps a pane of more than 256 vertices from writing past the table. For 25
    // vertices, entries 0 to 24 are set and the others stay 255.
    for (uint32_t j = 0; j < row * row && j < 256; ++j)
        body.table[j] = j;
    return body;
}

SMeshBody MakeMeshBody(uint32_t vertexCount)
{
    SMeshBody body;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const float p = float(i);
        // Ten floats match the default stride of 40 bytes; change both together. The positions all
        // lie on one line, so the triangles built from them have no area.
        const float vertex[10] = {p, p, p, 0, 1, 0, 0.5f, 0.5f, 1, 1};
        body.vertexWords.insert(body.vertexWords.end(), vertex, vertex + 10);
    }
    // Adding 2 to i instead of subtracting from the count avoids unsigned wrap-around for counts
    // below 2. Vertices left over get no triangle: 7 vertices give 0 1 2 and 3 4 5. Indices are
    // 16-bit, so vertices past 65535 cannot be named.
    for (uint32_t i = 0; i + 2 < vertexCount; i += 3)
        body.indices.insert(body.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    return body;
}

// The entries are single bytes, so this makes each one 255; WriteGenericBlock later widens them to
// words.
SGenericBlockDesc::SGenericBlockDesc() { std::memset(deformTable, 0xFF, sizeof(deformTable)); }

void WriteGenericBlock(CByteWriter& out, const SGenericBlockDesc& block)
{
    out.Text(block.kindName);
    for (const std::string& texture : block.textures)
        out.Text(texture);
    out.U32(block.sortKey);
    out.U8(block.extra[0]);
    out.U8(block.extra[1]);
    out.U32(uint32_t(block.vertices.size()));
    // Taken by value on purpose: the swap below works in place and must not change the caller's
    // block.
    for (NGraphicsEngine::SGenericVertex vertex : block.vertices)
    {
        // Raw copies the vertex as it lies in memory, so its fields have to be swapped beforehand
        // for big-endian output.
        if (out.BigEndian())
            NGraphicsEngine::SwapGenericVertex(vertex);
        out.Raw(&vertex, sizeof(vertex));
    }
    out.U32(uint32_t(block.indices.size()));
    for (uint16_t index : block.indices)
        out.U16(index);
    out.U32(uint32_t(block.skinBatches.size()));
    for (const NGraphicsEngine::CSkinBatch& batch : block.skinBatches)
    {
        out.U32(batch.indexCount);
        out.U32(batch.firstVertex);
        out.U32(batch.boneCount);
        // The second bound stops at the end of the bones held. The count is already written by
        // then, so boneCount must not exceed bones.size(), or fewer entries would follow than it
        // announces.
        for (uint32_t i = 0; i < batch.boneCount && i < batch.bones.size(); ++i)
            out.U16(batch.bones[i]);
    }
    // Each table byte is written as a 32-bit word, so 256 entries take 1024 bytes.
    for (uint8_t entry : block.deformTable)
        out.U32(entry);
}

std::vector<uint8_t> WriteGenericModelFile(const std::vector<SGenericBlockDesc>& blocks, bool bigEndian,
                                           const std::string& tag)
{
    // One writer serves the tag, the count and the blocks, so they share one byte order. Unlike
    // WriteModelFile, this form has no bounds, kind hashes or check words; a block names its kind
    // in text.
    CByteWriter out(bigEndian);
    out.Text(tag);
    out.U32(uint32_t(blocks.size()));
    for (const SGenericBlockDesc& block : blocks)
        WriteGenericBlock(out, block);
    return std::move(out.Bytes());
}

SGenericBlockDesc MakeGenericCube(float h)
{
    // Per face: the outward axis, u axis and v axis (v runs down the image).
    struct SFace
    {
        float n[3], u[3], v[3];
    };
    static const SFace faces[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
    };
    SGenericBlockDesc block;
    for (const SFace& face : faces)
    {
        // Taken before the face's vertices are added, so it is the number of its corner 0: 0, 4, 8
        // and so on up to 20. Faces share no vertices because their normals differ.
        const uint16_t base = uint16_t(block.vertices.size());
        for (int corner = 0; corner < 4; ++corner)
        {
            const float su = (corner & 1) ? 1.0f : -1.0f;
            const float sv = (corner & 2) ? 1.0f : -1.0f;
            NGraphicsEngine::SGenericVertex vertex{};
            for (int axis = 0; axis < 3; ++axis)
            {
                // Starts at the face's centre and steps to a corner along u and v. For the +x face
                // with h 0.5, corner 0 is 0.5 * ((1,0,0) - (0,0,-1) - (0,-1,0)) = (0.5, 0.5, 0.5).
                vertex.position[axis] = h * (face.n[axis] + su * face.u[axis] + sv * face.v[axis]);
                vertex.normal[axis] = face.n[axis];
                vertex.tangent[axis] = face.u[axis];
                vertex.binormal[axis] = face.v[axis];
            }
            // Maps the signs -1 and 1 to the texture coordinates 0 and 1.
            vertex.uv0[0] = 0.5f + 0.5f * su;
            vertex.uv0[1] = 0.5f + 0.5f * sv;
            for (float& c : vertex.colour)
                c = 1.0f;
            block.vertices.push_back(vertex);
        }
        // Corners 0 (-u,-v), 1 (+u,-v), 2 (-u,+v), 3 (+u,+v); u x v = -n, so
        // 0 2 1 and 1 2 3 are counter-clockwise seen from outside.
        block.indices.insert(block.indices.end(),
                             {uint16_t(base), uint16_t(base + 2), uint16_t(base + 1), uint16_t(base + 1),
                              uint16_t(base + 2), uint16_t(base + 3)});
    }
    return block;
}

SGenericBlockDesc MakeGenericPlane(float h)
{
    SGenericBlockDesc block;
    for (int corner = 0; corner < 4; ++corner)
    {
        const float su = (corner & 1) ? 1.0f : -1.0f;
        const float sv = (corner & 2) ? 1.0f : -1.0f;
        // Zeroed first, so that the components not assigned below, such as the height, are 0.
        NGraphicsEngine::SGenericVertex vertex{};
        // With h 16, corner 1 lies at (16, 0, -16) and has UV (1, 0).
        vertex.position[0] = h * su;
        vertex.position[2] = h * sv;
        vertex.normal[1] = 1.0f;
        vertex.tangent[0] = 1.0f;
        vertex.binormal[2] = 1.0f;
        vertex.uv0[0] = 0.5f + 0.5f * su;
        vertex.uv0[1] = 0.5f + 0.5f * sv;
        for (float& c : vertex.colour)
            c = 1.0f;
        block.vertices.push_back(vertex);
    }
    // As the cube's top face: x cross z = -y, so 0 2 1 and 1 2 3 turn
    // counter-clockwise seen from above.
    block.indices = {0, 2, 1, 1, 2, 3};
    return block;
}

std::vector<uint8_t> WriteGeneralBody(const SGeneralParameters& p, const SMeshBody& mesh, bool bigEndian)
{
    CByteWriter out(bigEndian);
    // The version is fixed at 0 here; the one in the mesh has no effect, since its byte is dropped
    // below.
    out.U8(0);
    for (float v : p.channelTextureMask)
        out.F32(v);
    out.F32(p.useChannelTextures);
    for (float v : p.channelAOMask)
        out.F32(v);
    out.F32(p.useChannelAO);
    out.F32(p.depthOffset);
    out.F32(p.specularPower);
    out.U32(p.flags);
    SMeshBody rest = mesh;
    // Needs the same byte order as the parameters, because the result is appended without another
    // swap.
    std::vector<uint8_t> body = WriteMeshBody(rest, bigEndian);
    // The mesh body starts with its own version byte; General's comes first.
    out.Raw(body.data() + 1, body.size() - 1);
    return std::move(out.Bytes());
}

SMeshBody MakeGeneralMesh(const SGenericBlockDesc& generic)
{
    // Extra bytes, skin batches and the deformation table of the generic block are not carried
    // over, as a mesh body has no place for them.
    SMeshBody body;
    for (int i = 0; i < 8; ++i)
        body.textures[i] = generic.textures[i];
    body.sortKey = generic.sortKey;
    for (const NGraphicsEngine::SGenericVertex& vertex : generic.vertices)
    {
        // Ten words a vertex fit the body's default stride of 40, which is left unchanged.
        float words[10];
        NGraphicsEngine::GenericToGeneralVertex(vertex, words);
        body.vertexWords.insert(body.vertexWords.end(), words, words + 10);
    }
    // The indices stay valid as they are because vertices are converted one for one and in order.
    body.indices = generic.indices;
    return body;
}

std::vector<uint8_t> WriteRoadBody(const SRoadBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    out.U32(uint32_t(body.positions.size() / 3));
    // Stops before an incomplete last position, in step with the rounded-down count: 7 floats give
    // a count of 2 and 6 floats written.
    for (size_t i = 0; i + 2 < body.positions.size(); i += 3)
        for (size_t k = 0; k < 3; ++k)
            out.F32(body.positions[i + k]);
    // The second stream has its own count, so a block with positions only writes 0 here and goes
    // on with the indices.
    out.U32(uint32_t(body.second.size()));
    for (const SRoadVertex& vertex : body.second)
    {
        out.F32(vertex.u);
        out.F32(vertex.v);
        // Four single bytes have no byte order, so they are copied unswapped.
        out.Raw(vertex.normal, 4);
    }
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    return std::move(out.Bytes());
}

SRoadBody MakeRoadStrip(uint32_t segments, float width, float length)
{
    SRoadBody body;
    body.textures[0] = "road.dds";
    for (uint32_t row = 0; row <= segments; ++row)
    {
        // The fallback to 1 avoids dividing by zero; no segments then give two vertices and no
        // triangles. With 4 segments over 24 m the rows lie at z 0, 6, 12, 18 and 24.
        const float z = length * float(row) / float(segments ? segments : 1);
        for (int side = 0; side < 2; ++side)
        {
            body.positions.insert(body.positions.end(), {side ? width * 0.5f : -width * 0.5f, 0.0f, z});
            SRoadVertex vertex;
            vertex.u = float(side);
            // Dividing by the width repeats the texture once per width travelled: a strip 6 wide
            // and 24 long ends at v = 4. The width must not be 0.
            vertex.v = z / width;
            body.second.push_back(vertex);
        }
    }
    for (uint32_t row = 0; row < segments; ++row)
    {
        // Each row adds a left and a right vertex, so row r starts at 2r. The first quad is 0 2 1
        // and 1 2 3, counter-clockwise seen from above.
        const auto a = uint16_t(row * 2);
        body.indices.insert(body.indices.end(), {a, uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 1),
                                                 uint16_t(a + 2), uint16_t(a + 3)});
    }
    return body;
}

namespace
{
bool WriteModelToolFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                        std::string& error)
{
    std::error_code ignored;
    // The result is ignored because a folder that could not be made shows up as a failed open
    // below.
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test covers both opening
    // and writing. The error text is touched only on failure.
    if (out)
        return true;
    error = "cannot write " + path.string();
    return false;
}

// One General box from low to high, textured as given.
std::vector<uint8_t> WriteItemBoxModel(const float low[3], const float high[3], const char* texture)
{
    // This cube spans -0.5 to 0.5, exactly 1 on each axis, which lets the loop below scale it
    // directly by the box's size.
    SGenericBlockDesc box = MakeGenericCube(0.5f);
    box.textures[0] = texture;
    SModelHeader header;
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = low[axis];
        header.boundsMax[axis] = high[axis];
    }
    // Scales and shifts the cube onto the box: for the rifle's x from 0.1 to 0.15, -0.5 becomes
    // 0.125 - 0.025 = 0.1. The normals can stay, as scaling along the axes keeps the faces'
    // directions.
    for (NGraphicsEngine::SGenericVertex& vertex : box.vertices)
        for (int axis = 0; axis < 3; ++axis)
            vertex.position[axis] =
                (low[axis] + high[axis]) * 0.5f + (high[axis] - low[axis]) * vertex.position[axis];
    return WriteModelFile(
        header, {{MakeKeyFromString(std::string("General")), WriteGeneralBody({}, MakeGeneralMesh(box))}});
}

bool WriteSampleItemModels(const std::filesystem::path& root, std::string& error)
{
    // These names must match entries of the table in SampleItemModelBytes exactly, because an
    // unknown name returns no bytes. The table's arrow model is not written to disk here.
    for (const char* name : {"rifle.rbm", "gear.rbm", "gps.rbm"})
        if (!WriteModelToolFile(root / "Models" / "Sample" / name, SampleItemModelBytes(name), error))
            return false;
    return WriteModelToolFile(root / "Models" / "Sample" / "gear.dds", SampleGearTextureBytes(), error);
}
} // namespace

std::vector<uint8_t> SampleItemModelBytes(const std::string& fileName)
{
    struct SItemBox
    {
        const char* name;
        float low[3];
        float high[3];
    };
    static constexpr SItemBox kBoxes[] = {
        // Carried at the player's attach bone 9 (the sample skeleton's
        // Spine1, 0.5 m under the eye): low and right of the eye, pointing
        // ahead along -z as the player looks.
        {"rifle.rbm", {0.1f, 0.28f, -0.95f}, {0.15f, 0.35f, -0.05f}},
        {"gear.rbm", {-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f}},
        {"gps.rbm", {-0.045f, -0.06f, -0.02f}, {0.045f, 0.07f, 0.0f}},
        // The bow's arrow: a shaft along z, its tip at -z.
        {"compoundbow01_lod1-arrow.rbm", {-0.004f, -0.004f, -0.7f}, {0.004f, 0.004f, 0.05f}},
    };
    // The comparison is exact, including case, and takes a bare file name without its folder.
    for (const SItemBox& box : kBoxes)
        if (fileName == box.name)
            return WriteItemBoxModel(box.low, box.high, "Gear.dds");
    return {};
}

std::vector<uint8_t> SampleGearTextureBytes() { return NTextureTool::BuildFlatDds(8, 8, kGearColour); }

bool WriteSampleModels(const std::string& folder, std::string& error)
{
    const std::filesystem::path root(folder);
    SGenericBlockDesc cube = MakeGenericCube(0.5f);
    cube.textures[0] = "crate.dds";
    SModelHeader header;
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = -0.5f;
        header.boundsMax[axis] = 0.5f;
    }
    const std::vector<uint8_t> model = WriteModelFile(
        header, {{MakeKeyFromString(std::string("General")), WriteGeneralBody({}, MakeGeneralMesh(cube))}});
    // The same cube again in the generic format, so crate.gen and crate.rbm describe one shape.
    const std::vector<uint8_t> generic = WriteGenericModelFile({cube});
    SGenericBlockDesc plane = MakeGenericPlane(kGroundHalfSize);
    plane.textures[0] = "ground.dds";
    SModelHeader groundHeader;
    // Only x and z are set here. The header's default bounds are -1 to 1, so y needs its own
    // assignment below to make the plane flat.
    for (int axis : {0, 2})
    {
        groundHeader.boundsMin[axis] = -kGroundHalfSize;
        groundHeader.boundsMax[axis] = kGroundHalfSize;
    }
    groundHeader.boundsMin[1] = groundHeader.boundsMax[1] = 0.0f;
    const std::vector<uint8_t> ground = WriteModelFile(
        groundHeader,
        {{MakeKeyFromString(std::string("General")), WriteGeneralBody({}, MakeGeneralMesh(plane))}});
    SRoadBody bend = MakeRoadStrip(4, 6.0f, 24.0f);
    bend.second.clear(); // positions only
    // The WaterSurface record has an empty body, so only its hash and check word are written.
    const std::vector<uint8_t> road = WriteModelFile(
        header, {{MakeKeyFromString(std::string("Road")), WriteRoadBody(MakeRoadStrip(4, 6.0f, 24.0f))},
                 {MakeKeyFromString(std::string("Road")), WriteRoadBody(bend)},
                 {MakeKeyFromString(std::string("WaterSurface")), {}}});
    // A forearm: the crate's cube squeezed to 8 x 8 x 40 cm, one each side,
    // in the character's model space: 0.2 m under the standing eye (1.7 m
    // up, 0.1 m back) and reaching 0.4 m ahead along -z, where the player
    // looks.
    SModelHeader armsHeader;
    std::vector<SBlockRecord> arms;
    for (const float side : {-0.2f, 0.2f})
    {
        SGenericBlockDesc forearm = MakeGenericCube(0.5f);
        forearm.textures[0] = "arms.dds";
        for (NGraphicsEngine::SGenericVertex& vertex : forearm.vertices)
        {
            // Multiplying the unit cube gives the size and adding gives the centre: for the side
            // at 0.2, x runs from 0.16 to 0.24.
            vertex.position[0] = side + 0.08f * vertex.position[0];
            vertex.position[1] = 1.5f + 0.08f * vertex.position[1];
            vertex.position[2] = -0.2f + 0.4f * vertex.position[2];
        }
        arms.push_back(
            {MakeKeyFromString(std::string("General")), WriteGeneralBody({}, MakeGeneralMesh(forearm))});
    }
    // Worked out by hand from the forearm numbers above, and to be changed with them: x is 0.2 +
    // 0.04 on either side, y 1.5 plus or minus 0.04, z -0.2 plus or minus 0.2.
    const float armsMin[3] = {-0.24f, 1.46f, -0.4f};
    const float armsMax[3] = {0.24f, 1.54f, 0.0f};
    for (int axis = 0; axis < 3; ++axis)
    {
        armsHeader.boundsMin[axis] = armsMin[axis];
        armsHeader.boundsMax[axis] = armsMax[axis];
    }
    const std::string lod = kCrateLodList;
    const std::string broken = kBrokenLodList;
    // With a half size of 0.5, a centre at height 0.5 puts the bottom at y 0.
    const float boxCentre[3] = {0.0f, 0.5f, 0.0f};
    const float boxHalf[3] = {0.5f, 0.5f, 0.5f};
    const std::vector<uint8_t> box = WriteModelFile(
        header, {{MakeKeyFromString(std::string("Box")), WriteBoxBody(MakeBoxBody(boxCentre, boxHalf))}});
    SWindowBody paneBody = MakeWindowPane(kPaneCells, kPaneSize, kPaneDentDepth);
    paneBody.textures[0] = "pane.dds";
    SModelHeader paneHeader;
    for (int axis : {0, 2})
    {
        paneHeader.boundsMin[axis] = -kPaneSize * 0.5f;
        paneHeader.boundsMax[axis] = kPaneSize * 0.5f;
    }
    // The flat pane lies at y 0 and its dents go down by up to kPaneDentDepth, so the bounds reach
    // from -0.4 to 0 to hold the fully dented shape.
    paneHeader.boundsMin[1] = -kPaneDentDepth;
    paneHeader.boundsMax[1] = 0.0f;
    const std::vector<uint8_t> pane = WriteModelFile(
        paneHeader,
        {{MakeKeyFromString(std::string("DeformableWindow")), WriteDeformableWindowBody(paneBody)}});
    // The && chain stops at the first failure, so error names that file. Files written before it
    // stay on disk.
    return WriteModelToolFile(root / "Models" / "Sample" / "crate.rbm", model, error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "crate.gen", generic, error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "ground.rbm", ground, error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "ground.dds",
                              NTextureTool::BuildFlatDds(16, 16, kGroundColour), error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "crate.lod",
                              std::vector<uint8_t>(lod.begin(), lod.end()), error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "broken.lod",
                              std::vector<uint8_t>(broken.begin(), broken.end()), error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "crate.dds",
                              NTextureTool::BuildFlatDds(16, 16, kCrateColour), error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "road.rbm", road, error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "box.rbm", box, error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "pane.rbm", pane, error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "pane.dds",
                              NTextureTool::BuildFlatDds(8, 8, kPaneColour), error) &&
           WriteModelToolFile(root / "Textures" / "car_dirt.dds",
                              NTextureTool::BuildFlatDds(8, 8, 0x40605040), error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "road.dds",
                              NTextureTool::BuildFlatDds(8, 8, 0xFF706050), error) &&
           WriteModelToolFile(root / "Textures" / "gui_frame.dds",
                              NTextureTool::BuildFlatDds(16, 16, 0xC0FFFFFF), error) &&
           WriteModelToolFile(root / "Textures" / "white_dummy.dds",
                              NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF), error) &&
           WriteModelToolFile(root / "Textures" / "decal_laser.dds",
                              NTextureTool::BuildFlatDds(4, 4, 0xFFFF2020), error) &&
           WriteModelToolFile(root / "Textures" / "Generic_snow.dds",
                              NTextureTool::BuildFlatDds(4, 4, 0xFFF0F4FF), error) &&
           WriteModelToolFile(root / "Textures" / "Generic_snow_masks.dds",
                              NTextureTool::BuildFlatDds(4, 4, 0xFF000000), error) &&
           WriteModelToolFile(root / "Characters" / "firstperson" / "FP_LOD1-Arms_Regular.rbm",
                              WriteModelFile(armsHeader, arms), error) &&
           WriteModelToolFile(root / "Characters" / "firstperson" / "arms.dds",
                              NTextureTool::BuildFlatDds(8, 8, kArmsColour), error) &&
           WriteSampleItemModels(root, error) && WriteSampleSkinnedModels(folder, error) &&
           WriteSampleBuildingModels(folder, error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "lantern.rbm", SampleLanternModel(), error) &&
           WriteModelToolFile(root / "Models" / "Sample" / "lantern_glow.dds", SampleLanternGlowDds(), error);
}

std::vector<uint8_t> WriteHaloBody(const std::string& texture, const std::vector<SHaloSprite>& sprites)
{
    SMeshBody body;
    // Five words a vertex: three for the centre and two holding packed bytes. WriteMeshBody
    // derives the vertex count from this stride.
    body.stride = 20;
    body.textures[0] = texture;
    static constexpr uint8_t kCorners[4][2] = {{0, 0}, {255, 0}, {255, 255}, {0, 255}};
    // Packs four bytes into a float's bits so that they fit the list of float words. F32 copies
    // the bits out again, and in the little-endian form used here they reach the file in the order
    // given.
    auto word = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        const uint8_t bytes[4] = {a, b, c, d};
        float value = 0.0f;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    };
    for (const SHaloSprite& sprite : sprites)
    {
        // Five words a vertex, so this is the number of vertices so far: 0 for the first sprite, 4
        // for the second, whose triangles become 4 5 6 and 4 6 7.
        const auto first = uint16_t(body.vertexWords.size() / 5);
        // Takes 0xAARRGGBB apart: 0xFFFFC878 gives red FF, green C8, blue 78 and alpha FF, stored
        // in that order.
        const uint8_t red = uint8_t(sprite.colour >> 16), green = uint8_t(sprite.colour >> 8);
        const uint8_t blue = uint8_t(sprite.colour), alpha = uint8_t(sprite.colour >> 24);
        // The four vertices share the sprite's centre and differ only in their corner bytes, so
        // the quad has no area until it is spread out using the size.
        for (const auto& corner : kCorners)
            body.vertexWords.insert(body.vertexWords.end(),
                                    {sprite.centre[0], sprite.centre[1], sprite.centre[2],
                                     word(corner[0], corner[1], sprite.size, sprite.size),
                                     word(red, green, blue, alpha)});
        for (const uint16_t i : {0, 1, 2, 0, 2, 3})
            body.indices.push_back(uint16_t(first + i));
    }
    return WriteMeshBody(body);
}

std::vector<uint8_t> SampleLanternModel()
{
    // The post: the crate's cube squeezed to 12 x kLanternHeight x 12 cm.
    SGenericBlockDesc post = MakeGenericCube(0.5f);
    post.textures[0] = "crate.dds";
    for (NGraphicsEngine::SGenericVertex& vertex : post.vertices)
    {
        vertex.position[0] *= 0.12f;
        // Lifts the cube from -0.5..0.5 to 0..1 before scaling, so the post stands on y 0 and its
        // top is at kLanternHeight.
        vertex.position[1] = (vertex.position[1] + 0.5f) * kLanternHeight;
        vertex.position[2] *= 0.12f;
    }
    // Size byte = 8 x diagonal = 8 x half side x 2 sqrt 2.
    const auto size = uint8_t(std::min(255.0f, kLanternGlowHalfSide * 8.0f * 2.8284271f));
    // The size comes to 0.9 * 8 * 2.828 = 20.36, cut to 20; the limit of 255 keeps it within a
    // byte. The glow's centre is 0.1 above the post, at y 0.7.
    const SHaloSprite glow{{0.0f, kLanternHeight + 0.1f, 0.0f}, size, 0xFFFFC878};
    SModelHeader header;
    const float low[3] = {-kLanternGlowHalfSide, 0.0f, -kLanternGlowHalfSide};
    // The top bound is the glow's centre plus its half side: 0.6 + 0.1 + 0.9 = 1.6.
    const float high[3] = {kLanternGlowHalfSide, kLanternHeight + 0.1f + kLanternGlowHalfSide,
                           kLanternGlowHalfSide};
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = low[axis];
        header.boundsMax[axis] = high[axis];
    }
    return WriteModelFile(header,
                          {{MakeKeyFromString(std::string("General")), WriteGeneralBody({}, MakeGeneralMesh(post))},
                           {MakeKeyFromString(std::string("Halo")), WriteHaloBody("lantern_glow.dds", {glow})}});
}

std::vector<uint8_t> SampleLanternGlowDds()
{
    // White, its alpha falling off from the centre: the blend adds the
    // sprite's colour times alpha.
    constexpr uint32_t kEdge = 32;
    std::vector<uint8_t> level;
    level.reserve(size_t(kEdge) * kEdge * 4);
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            // Adding 0.5 samples the middle of the pixel, which keeps the disc symmetric: x 0
            // gives -0.96875 and x 31 gives 0.96875.
            const float dx = (float(x) + 0.5f) / (kEdge * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kEdge * 0.5f) - 1.0f;
            // Falls from near 1 at the centre to 0 at distance 1. The corners lie further out, and
            // the clamp holds them at 0 so that squaring does not make them bright again.
            const float t = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            // The bytes are blue, green, red, alpha, the little-endian layout of A8R8G8B8.
            // Squaring softens the edge: halfway out t is 0.5 and alpha is 63.75, rounded to 64.
            level.insert(level.end(), {255, 255, 255, uint8_t(std::lround(255.0f * t * t))});
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// Hashes the same name that CMeshKindType registers with, for use as the hash of a block record of
// that kind.
uint32_t MeshKindHash() { return MakeKeyFromString(std::string(kMeshKindName)); }
} // namespace NModelTool
