#pragma once
// Writes model files byte by byte, little- or big-endian, so that tests and
// the sample data need no binary files.
#include "Graphics/GenericRenderBlock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NModelTool
{
class CByteWriter
{
public:
    explicit CByteWriter(bool bigEndian = false) : m_bigEndian(bigEndian) {}
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void F32(float value);
    // A 32-bit length and the bytes.
    void Text(const std::string& text);
    void Raw(const void* data, size_t size);
    bool BigEndian() const { return m_bigEndian; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    bool m_bigEndian;
    std::vector<uint8_t> m_bytes;
};

struct SModelHeader
{
    std::string tag = "RBMDL";
    uint32_t major = 1;
    uint32_t minor = 13;
    uint32_t revision = 0;
    float boundsMin[3] = {-1, -1, -1};
    float boundsMax[3] = {1, 1, 1};
};

// One block record: the kind's hash, its body and the check word.
struct SBlockRecord
{
    uint32_t hash = 0;
    std::vector<uint8_t> body;
    uint32_t check = 0x89ABCDEF;
};

// The file: header, block count, records.
std::vector<uint8_t> WriteModelFile(const SModelHeader& header, const std::vector<SBlockRecord>& blocks,
                                    bool bigEndian = false);

// The body of a block read by the base steps: version byte, eight material
// texture names, the sort key, a vertex array of 32-bit words (stride bytes
// each) and a 16-bit index array.
struct SMeshBody
{
    uint8_t version = 0;
    std::string textures[8];
    uint32_t sortKey = 0;
    uint32_t stride = 40;
    std::vector<float> vertexWords; // stride / 4 words per vertex
    std::vector<uint16_t> indices;
};
std::vector<uint8_t> WriteMeshBody(const SMeshBody& body, bool bigEndian = false);
// A mesh body of count vertices of 40 bytes, each with its position at
// (i, i, i), and a triangle list over them.
SMeshBody MakeMeshBody(uint32_t vertexCount);

// A generic block as "GENMDL" files hold it.
struct SGenericBlockDesc
{
    std::string kindName = "General";
    std::string textures[8];
    uint32_t sortKey = 0;
    uint8_t extra[2] = {0, 0};
    std::vector<NGraphicsEngine::SGenericVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<NGraphicsEngine::CSkinBatch> skinBatches;
    uint8_t deformTable[256];
    SGenericBlockDesc();
};
void WriteGenericBlock(CByteWriter& out, const SGenericBlockDesc& block);
std::vector<uint8_t> WriteGenericModelFile(const std::vector<SGenericBlockDesc>& blocks,
                                           bool bigEndian = false, const std::string& tag = "GENMDL");
// A cube of 24 vertices (four per face, outward normals, tangent along u,
// UVs 0..1 per face, white) and 36 indices, counter-clockwise seen from outside.
SGenericBlockDesc MakeGenericCube(float halfExtent);

// A square of 4 vertices in the xz plane facing +y (normal up, tangent
// along x, UVs 0..1, white) and 6 indices, counter-clockwise seen from above.
SGenericBlockDesc MakeGenericPlane(float halfExtent);

// The General kind's body: version, the eleven parameter words, the mesh
// body's material, sort key, 40-byte vertices and indices.
struct SGeneralParameters
{
    float channelTextureMask[3] = {0, 0, 0};
    float useChannelTextures = 0;
    float channelAOMask[3] = {0, 0, 0};
    float useChannelAO = 0;
    float depthOffset = 0;
    float specularPower = 16.0f;
    uint32_t flags = 0x40;
};
std::vector<uint8_t> WriteGeneralBody(const SGeneralParameters& parameters, const SMeshBody& mesh,
                                      bool bigEndian = false);
// The General vertices of a generic block, as a mesh body's words.
SMeshBody MakeGeneralMesh(const SGenericBlockDesc& generic);

// The Road kind's body: version, material, sort key, the positions, the
// second stream (u, v and four bytes) and 16-bit indices.
struct SRoadVertex
{
    float u = 0.0f;
    float v = 0.0f;
    uint8_t normal[4] = {127, 255, 127, 0};
};
struct SRoadBody
{
    uint8_t version = 0;
    std::string textures[8];
    uint32_t sortKey = 0;
    std::vector<float> positions; // three per vertex
    std::vector<SRoadVertex> second;
    std::vector<uint16_t> indices;
};
std::vector<uint8_t> WriteRoadBody(const SRoadBody& body, bool bigEndian = false);
// A flat road strip of segments quads along z, width wide, textured
// "road.dds", as a Road body.
SRoadBody MakeRoadStrip(uint32_t segments, float width, float length);

// The Box kind's body: version, four-float positions, 16-bit indices; no
// material and no sort key.
struct SBoxBody
{
    uint8_t version = 0;
    std::vector<float> positions; // four per vertex
    std::vector<uint16_t> indices;
};
std::vector<uint8_t> WriteBoxBody(const SBoxBody& body, bool bigEndian = false);
// Eight corners (w 1) around a centre and 36 indices, counter-clockwise seen
// from outside.
SBoxBody MakeBoxBody(const float centre[3], const float halfExtents[3]);

// The DeformableWindow kind's body: version, material, sort key, 48-byte
// vertices, indices and the 256 words of the deformation table.
struct SWindowVertex
{
    float position[4] = {0, 0, 0, 1};
    uint16_t group[4] = {0, 0, 0, 0};
    float dent[4] = {0, 0, 0, 0};
    float uv[2] = {0, 0};
};
struct SWindowBody
{
    uint8_t version = 0;
    std::string textures[8];
    uint32_t sortKey = 0;
    std::vector<SWindowVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t table[256];
    SWindowBody();
};
std::vector<uint8_t> WriteDeformableWindowBody(const SWindowBody& body, bool bigEndian = false);
// A square pane of cells x cells quads in the xz plane facing +y, size across,
// centred on the origin; vertex i is group i and table entry i names weight
// i; each vertex's dent goes depth down.
SWindowBody MakeWindowPane(uint32_t cells, float size, float depth);

// The sample crate: "Models\Sample\crate.rbm", a General cube of half size
// 0.5 with "crate.dds" (kCrateColour, 0xAARRGGBB) beside it, and the General
// kind's three textures under "Textures\". False with a message in error
// when a file is not written.
// Beside it: "crate.gen", the same cube as a generic model; "crate.lod", the
// crate near and nothing farther away; "broken.lod", whose second step is
// missing.
constexpr const char* kCrateModel = "Models\\Sample\\crate.rbm";
constexpr const char* kCrateLod = "Models\\Sample\\crate.lod";
constexpr const char* kCrateGeneric = "Models\\Sample\\crate.gen";
constexpr const char* kBrokenLod = "Models\\Sample\\broken.lod";
constexpr const char* kCrateLodList = "Sample\\crate.rbm\n-\n-\n-\n-\n0.5\n";
constexpr const char* kBrokenLodList = "Sample\\crate.rbm Sample\\missing.rbm - - - 1\n";
constexpr uint32_t kCrateColour = 0xFFC08040;
// Beside the crate: "ground.rbm", a General plane of half size kGroundHalfSize
// at height 0 with "ground.dds" (kGroundColour), for the crate to stand and
// cast its shadow on.
constexpr const char* kGroundModel = "Models\\Sample\\ground.rbm";
constexpr float kGroundHalfSize = 16.0f;
constexpr uint32_t kGroundColour = 0xFF6A8C4A;
// Beside it: "road.rbm", a road piece of two Road blocks (the second with no
// second stream) and a WaterSurface block, with "road.dds"; and the GUI image
// "Textures\gui_frame.dds".
constexpr const char* kRoadModel = "Models\\Sample\\road.rbm";
constexpr const char* kGuiImage = "Textures\\gui_frame.dds";
// And the characters' default model "FP_LOD1-Arms_Regular.rbm" under
// "Characters\firstperson":
// the first-person arms as two General forearm boxes reaching forward (+z)
// from below the eyes, with "arms.dds" (kArmsColour).
constexpr const char* kArmsModel = "Characters\\firstperson\\FP_LOD1-Arms_Regular.rbm";
constexpr uint32_t kArmsColour = 0xFFB08870;
// The items' own models, small enough to be held before the eyes, all with
// "Gear.dds" (kGearColour, written as "gear.dds"): "rifle.rbm", a barrel
// 0.9 m along +z, low and right of the origin as the arms hold it;
// "gear.rbm", a 10 cm box for the small items; "gps.rbm", the hand-held
// device's body behind its screen (the screen sits 1 cm before z = 0).
constexpr const char* kRifleModel = "Models\\Sample\\rifle.rbm";
constexpr const char* kGearModel = "Models\\Sample\\gear.rbm";
constexpr const char* kGpsModel = "Models\\Sample\\gps.rbm";
constexpr uint32_t kGearColour = 0xFF3A3C40;
// The bytes of one of those models by its file name ("rifle.rbm", ...), and
// of "gear.dds": item archives carry them, as items are made while the game
// runs, when nothing is read from disk synchronously. Empty for another name.
std::vector<uint8_t> SampleItemModelBytes(const std::string& fileName);
std::vector<uint8_t> SampleGearTextureBytes();
// Beside them: "box.rbm", a Box block of a 1 m box standing on the origin;
// "pane.rbm", a dentable pane (kPaneCells x kPaneCells quads, kPaneSize
// across, one DeformableWindow block with its table, "pane.dds"); and the
// windows' dirt texture "Textures\car_dirt.dds".
constexpr const char* kBoxModel = "Models\\Sample\\box.rbm";
constexpr const char* kPaneModel = "Models\\Sample\\pane.rbm";
constexpr uint32_t kPaneCells = 4;
constexpr float kPaneSize = 2.0f;
constexpr float kPaneDentDepth = 0.4f;
constexpr uint32_t kPaneColour = 0xFF5080A0;
bool WriteSampleModels(const std::string& folder, std::string& error);

// The camp's lantern: "lantern.rbm", a General post kLanternHeight tall on
// the origin ("crate.dds") and a "Halo" block of one warm glow sprite at its
// top ("lantern_glow.dds" beside it, a soft white disc); 20-byte vertices.
constexpr const char* kLanternModel = "Models\\Sample\\lantern.rbm";
constexpr float kLanternHeight = 0.6f;
// The glow's half side in metres: the size byte is eight times the quad's
// diagonal, and the halo shader makes it a square of that diagonal.
constexpr float kLanternGlowHalfSide = 0.9f;
std::vector<uint8_t> SampleLanternModel();
std::vector<uint8_t> SampleLanternGlowDds();
// The Halo body of glow sprites: four vertices a sprite at its centre with
// the corners' u, v, the size byte and the colour (0xAARRGGBB).
struct SHaloSprite
{
    float centre[3];
    uint8_t size;
    uint32_t colour;
};
std::vector<uint8_t> WriteHaloBody(const std::string& texture, const std::vector<SHaloSprite>& sprites);

// The name of the plain mesh kind and its hash.
constexpr const char* kMeshKindName = "TestMesh";
uint32_t MeshKindHash();
} // namespace NModelTool
