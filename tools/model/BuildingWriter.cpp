/*
 * Builds vehicle, wall and window geometry in memory, turns it into the byte bodies of four model
 * kinds, and writes a sample set to disk. The Make functions fill body or mesh structs and leave
 * texture names to the caller; the Write functions serialise those structs in a fixed field order.
 * Three of the kinds reuse the common mesh body and add their own words either just after its
 * version byte or at its end, while the CarPaint kind writes its whole layout itself. The sample
 * function runs the full path: make, name textures, serialise, wrap with bounds, then save.
 */
#include "BuildingWriter.h"

#include "Base/Key.h"
#include "Base/VertexPacking.h"
#include "TextureTool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace NModelTool
{
namespace
{
// Emits ten 32-bit values, 40 bytes, in the order of the struct's fields. Both car-paint kinds go
// through here, so changing the order or count alters both layouts.
void WritePaint(CByteWriter& out, const SPaintRecord& paint)
{
    for (float value : paint.colour1)
        out.F32(value);
    for (float value : paint.colour2)
        out.F32(value);
    out.F32(paint.paintValueZ);
    out.F32(paint.depthOffset);
    out.F32(paint.paintValueY);
    out.U32(paint.flags);
}

// The mesh body with the kind's own words put between the version byte and
// the material.
std::vector<uint8_t> AfterVersion(const SMeshBody& mesh, CByteWriter& extra, bool bigEndian)
{
    std::vector<uint8_t> body = WriteMeshBody(mesh, bigEndian);
    // Offset 1 skips the version byte, which must stay first. The extra words are already encoded,
    // so the caller has to build them with the same bigEndian as the mesh.
    body.insert(body.begin() + 1, extra.Bytes().begin(), extra.Bytes().end());
    return body;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::error_code code;
    // The error code is not read: if the folder can't be made, the open below fails, the write
    // does nothing and the stream test reports it.
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out)
        return true;
    error = "cannot write " + path.string();
    return false;
}

SModelHeader BoundsHeader(const float low[3], const float high[3])
{
    SModelHeader header;
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = low[axis];
        header.boundsMax[axis] = high[axis];
    }
    return header;
}
} // namespace

// Each 32-bit entry becomes 255 (0x000000FF), not all bits set. Entries that a builder doesn't
// assign keep that value in the written body.
SCarPaintBody::SCarPaintBody() { std::fill(std::begin(table), std::end(table), 0xFFu); }

std::vector<uint8_t> WriteCarPaintBody(const SCarPaintBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    WritePaint(out, body.paint);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    // Counts go out as 32-bit words ahead of their arrays. Each vertex then takes 16 + 8 + 16 + 12
    // = 52 bytes, written field by field so that each value gets the chosen byte order.
    out.U32(uint32_t(body.vertices.size()));
    for (const SCarPaintVertex& vertex : body.vertices)
    {
        for (float value : vertex.position)
            out.F32(value);
        // The cast keeps the bit pattern of a negative value: -1 is written as 0xFFFF.
        for (int16_t value : vertex.group)
            out.U16(uint16_t(value));
        for (float value : vertex.dent)
            out.F32(value);
        for (float value : vertex.uv)
            out.F32(value);
    }
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    for (uint32_t word : body.table)
        out.U32(word);
    return std::move(out.Bytes());
}

SCarPaintBody MakeCarPaintBox(const float centre[3], const float half[3], float depth)
{
    SCarPaintBody body;
    const SGenericBlockDesc cube = MakeGenericCube(1.0f);
    for (size_t i = 0; i < cube.vertices.size(); ++i)
    {
        const NGraphicsEngine::SGenericVertex& from = cube.vertices[i];
        SCarPaintVertex vertex;
        for (int axis = 0; axis < 3; ++axis)
        {
            // Scales the cube by the half extents and then shifts it: with centre 0.6 and half
            // 0.4, a cube coordinate of 1 lands at 1.0.
            vertex.position[axis] = centre[axis] + half[axis] * from.position[axis];
            // Points against the face normal: a +x normal with depth 0.2 gives a dent of -0.2 in
            // x. The fourth component stays 0.
            vertex.dent[axis] = -from.normal[axis] * depth;
        }
        vertex.position[3] = PackNormalToFloat(from.normal[0], from.normal[1], from.normal[2]);
        // Relies on the cube listing its vertices face by face, four at a time: 0 to 3 get group
        // 0, 20 to 23 get group 5. The other three group slots stay 0.
        vertex.group[0] = int16_t(i / 4);
        vertex.uv[0] = from.uv0[0];
        vertex.uv[1] = from.uv0[1];
        body.vertices.push_back(vertex);
    }
    body.indices = cube.indices;
    // Only the six groups in use are mapped, each to its own number; entries 6 to 255 keep the
    // constructor's fill.
    for (uint32_t j = 0; j < 6; ++j)
        body.table[j] = j;
    return body;
}

std::vector<uint8_t> WriteCarPaintSimpleBody(const SPaintRecord& paint, const SMeshBody& mesh, bool bigEndian)
{
    CByteWriter extra(bigEndian);
    WritePaint(extra, paint);
    // Completes the 44 bytes that AfterVersion places between the version byte and the material.
    extra.U32(0);
    return AfterVersion(mesh, extra, bigEndian);
}

SMeshBody MakeCarPaintSimpleBox(const float centre[3], const float half[3])
{
    SMeshBody mesh;
    // Must match the eight 4-byte words built per vertex below; adding or dropping a word means
    // changing both.
    mesh.stride = 32;
    const SGenericBlockDesc cube = MakeGenericCube(1.0f);
    for (const NGraphicsEngine::SGenericVertex& from : cube.vertices)
    {
        const float words[8] = {centre[0] + half[0] * from.position[0],
                                centre[1] + half[1] * from.position[1],
                                centre[2] + half[2] * from.position[2],
                                PackNormalToFloat(from.normal[0], from.normal[1], from.normal[2]),
                                from.uv0[0],
                                from.uv0[1],
                                0.0f,
                                0.0f};
        mesh.vertexWords.insert(mesh.vertexWords.end(), words, words + 8);
    }
    mesh.indices = cube.indices;
    return mesh;
}

std::vector<uint8_t> WriteFacadeBody(const SFacadeRecord& record, const SMeshBody& mesh, bool bigEndian)
{
    // Unlike the CarPaintSimple and Window kinds, the record is appended after the complete mesh
    // body, so nothing inside the mesh shifts.
    std::vector<uint8_t> body = WriteMeshBody(mesh, bigEndian);
    CByteWriter out(bigEndian);
    for (float value : record.colourA)
        out.F32(value);
    for (float value : record.colourB)
        out.F32(value);
    for (float value : record.colourC)
        out.F32(value);
    out.F32(record.depthOffset);
    out.F32(record.value);
    out.U32(record.flags);
    body.insert(body.end(), out.Bytes().begin(), out.Bytes().end());
    return body;
}

SMeshBody MakeFacadeWall(float width, float height)
{
    SMeshBody mesh;
    // Eleven 4-byte words per vertex, matching the array below.
    mesh.stride = 44;
    const float normal = PackNormalToFloat(0, 0, 1);
    for (int corner = 0; corner < 4; ++corner)
    {
        // Bit 0 of the corner number picks left or right, bit 1 bottom or top. For a 4 by 3 wall,
        // corner 3 sits at x = 2, y = 3. The texture v is flipped, so the top edge gets 0.
        const float u = float(corner & 1);
        const float v = float(corner >> 1);
        const float words[11] = {(u - 0.5f) * width, v * height, 0.0f, u, 1.0f - v, u, 1.0f - v, normal, 0, 0, 0};
        mesh.vertexWords.insert(mesh.vertexWords.end(), words, words + 11);
    }
    // Both triangles run counter-clockwise seen from +z, in agreement with the normal.
    mesh.indices = {0, 1, 3, 0, 3, 2};
    return mesh;
}

std::vector<uint8_t> WriteWindowBody(float windowValue, uint32_t flags, const SMeshBody& mesh, bool bigEndian)
{
    CByteWriter extra(bigEndian);
    extra.F32(windowValue);
    extra.U32(flags);
    return AfterVersion(mesh, extra, bigEndian);
}

SMeshBody MakeWindowGlass(float width, float height, float centreY)
{
    SGenericBlockDesc pane = MakeGenericPlane(0.5f);
    // The plane lies in xz facing +y: stand it up to face +z.
    for (NGraphicsEngine::SGenericVertex& vertex : pane.vertices)
    {
        const float x = vertex.position[0];
        const float z = vertex.position[2];
        vertex.position[0] = x * width;
        // The minus sign makes this a quarter turn about x instead of a mirror image, which would
        // reverse the triangle winding. With centreY 0.5 and height 1, z = -0.5 becomes the top
        // edge at y = 1.
        vertex.position[1] = centreY - z * height;
        vertex.position[2] = 0.0f;
        vertex.normal[0] = 0.0f;
        vertex.normal[1] = 0.0f;
        vertex.normal[2] = 1.0f;
    }
    return MakeGeneralMesh(pane);
}

// Serialises the three models before touching the disk, then saves them with their textures under
// the given folder. On failure it returns false with error naming the file that could not be
// written.
bool WriteSampleBuildingModels(const std::string& folder, std::string& error)
{
    const std::filesystem::path root(folder);
    const float bodyCentre[3] = {0.0f, 0.6f, 0.0f};
    const float bodyHalf[3] = {0.9f, 0.4f, 2.0f};
    SCarPaintBody body = MakeCarPaintBox(bodyCentre, bodyHalf, 0.2f);
    body.textures[0] = "car_body.dds";
    const float roofCentre[3] = {0.0f, 1.25f, -0.3f};
    const float roofHalf[3] = {0.8f, 0.25f, 1.0f};
    SMeshBody roof = MakeCarPaintSimpleBox(roofCentre, roofHalf);
    roof.textures[0] = "car_body.dds";
    // Typed by hand to enclose both parts: the body spans y 0.2 to 1.0 and the roof 1.0 to 1.5.
    // Resizing or moving either box means updating these limits.
    const float vehicleLow[3] = {-0.9f, 0.2f, -2.0f};
    const float vehicleHigh[3] = {0.9f, 1.5f, 2.0f};
    const std::vector<uint8_t> vehicle =
        WriteModelFile(BoundsHeader(vehicleLow, vehicleHigh),
                       {{MakeKeyFromString(std::string("CarPaint")), WriteCarPaintBody(body)},
                        {MakeKeyFromString(std::string("CarPaintSimple")), WriteCarPaintSimpleBody({}, roof)}});

    SMeshBody wall = MakeFacadeWall(4.0f, 3.0f);
    wall.textures[0] = "facade.dds";
    SFacadeRecord wallRecord;
    wallRecord.flags = 0x40;
    // Follows from the 4 by 3 wall, centred in x and standing on y = 0; it has no thickness, so
    // both z limits are 0.
    const float wallLow[3] = {-2.0f, 0.0f, 0.0f};
    const float wallHigh[3] = {2.0f, 3.0f, 0.0f};
    const std::vector<uint8_t> facade = WriteModelFile(
        BoundsHeader(wallLow, wallHigh),
        {{MakeKeyFromString(std::string("Facade")), WriteFacadeBody(wallRecord, wall)}});

    // A centre height of half the pane's height puts its lower edge at y = 0, as the bounds below
    // expect.
    SMeshBody glass = MakeWindowGlass(1.0f, 1.0f, 0.5f);
    glass.textures[0] = "glass.dds";
    const float glassLow[3] = {-0.5f, 0.0f, 0.0f};
    const float glassHigh[3] = {0.5f, 1.0f, 0.0f};
    const std::vector<uint8_t> window = WriteModelFile(
        BoundsHeader(glassLow, glassHigh),
        {{MakeKeyFromString(std::string("Window")), WriteWindowBody(10.0f, 0, glass)}});

    // The folder and model file names repeat the path constants in the header, so a rename has to
    // be made in both places.
    const std::filesystem::path models = root / "Models" / "Sample";
    // The chain stops at the first failed write; files saved before it stay on disk.
    return WriteFile(models / "vehicle.rbm", vehicle, error) &&
           WriteFile(models / "car_body.dds", NTextureTool::BuildFlatDds(8, 8, 0xFFFFFFFF), error) &&
           WriteFile(models / "facade.rbm", facade, error) &&
           WriteFile(models / "facade.dds", NTextureTool::BuildFlatDds(8, 8, kFacadeColour), error) &&
           WriteFile(models / "window.rbm", window, error) &&
           WriteFile(models / "glass.dds", NTextureTool::BuildFlatDds(8, 8, kGlassColour), error) &&
           WriteFile(root / "Textures" / "windowref.dds", NTextureTool::BuildFlatDds(4, 4, 0xFF8090A0), error);
}
} // namespace NModelTool
