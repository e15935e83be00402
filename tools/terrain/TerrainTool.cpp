/*
 * Generates the landscape's world file, patch files, displacement maps and material table from
 * formulas, and reads a world or patch file back to print its parts. WriteTerrain drives the
 * writing: BuildWorldFile and BuildPatchFile fill a CByteWriter in memory, and the finished bytes
 * then go to disk in one piece. Stored heights, ground materials and blend textures all come from
 * HeightAt, so they agree wherever files overlap. The two binary formats carry no index: the order
 * of the append calls is the layout, and PrintWorldInfo has to walk the same order as
 * BuildWorldFile.
 */
#include "TerrainTool.h"

#include "Base/Noise.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/TerrainMeshWalk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace NTerrainTool
{
namespace
{
using CMaterialFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

constexpr float kHalfWorld = NPatchGrid::kHalfWorld;
constexpr int kTextureSide = 32;
constexpr uint32_t kSectionWord = 0x54455256; // what sits between the sections; the reader ignores it

// Splits each number into bytes by shifting, low byte first, so the files come out the same
// whatever the host's byte order: U32(0x12345678) appends 78 56 34 12.
class CByteWriter
{
public:
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16(uint16_t value)
    {
        U8(uint8_t(value));
        U8(uint8_t(value >> 8));
    }
    void U32(uint32_t value)
    {
        U16(uint16_t(value));
        U16(uint16_t(value >> 16));
    }
    void Bytes(const std::vector<uint8_t>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // Mutable on purpose: AppendTexture patches header bytes through it, and the Build functions
    // move the buffer out of it.
    std::vector<uint8_t>& Get() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Built on the first call and shared from then on, so equal positions give equal heights in every
// file. Changing a parameter changes all the generated terrain at once.
const CFractal& Hills()
{
    static const CFractal fractal(7u, 0.85f, 2.0f, 7.0f);
    return fractal;
}

// A node written through the landscape's own writer.
void AppendNode(CByteWriter& out, const STerrainMeshData& node)
{
    // The stream writes into this fixed block, so it has to be at least as large as the biggest
    // node. Tell then gives the length really used, and the unused tail is cut off before
    // appending.
    std::vector<uint8_t> buffer(4 * 1024 + 8 + 4 + 2 * STerrainMeshDataLow::kMaxValueCount + 64);
    NLibrary::CRamStream stream(static_cast<void*>(buffer.data()), buffer.size());
    node.Write(stream);
    buffer.resize(static_cast<size_t>(stream.Tell()));
    out.Bytes(buffer);
}

// A 32 x 32 uncompressed DDS image (A8R8G8B8), in the texture manager's
// stream form: an int32 byte count first. Texels are 0xAARRGGBB words of a
// world position.
template <typename TTexel> void AppendTexture(CByteWriter& out, int px, int pz, TTexel texel)
{
    CByteWriter image;
    image.Bytes({'D', 'D', 'S', ' '});
    // The elements not listed are zero. With the four tag bytes before them, the 31 words make a
    // 128-byte header, and the texels follow directly.
    const uint32_t header[31] = {124, 0x100F, kTextureSide, kTextureSide, kTextureSide * 4, 0, 1};
    for (uint32_t word : header)
        image.U32(word);
    // The pixel format sits at header word 18 onward: rewrite it in place.
    std::vector<uint8_t>& bytes = image.Get();
    // Header word 18 starts at byte 4 + 4 * 18 = 76, since the tag takes the first four bytes.
    // These eight words fill bytes 76 to 107, and the caps word follows at 108.
    const uint32_t format[8] = {32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[4 + 4 * (18 + i) + b] = uint8_t(format[i] >> (8 * b));
    const uint32_t caps = 0x1000;
    for (int b = 0; b < 4; ++b)
        bytes[4 + 4 * 26 + b] = uint8_t(caps >> (8 * b));
    // The first and last texels lie on the patch's edges, so the clamped
    // edges of two neighbouring patches meet on the same values and the
    // ground's blend shows no seam along the patch border.
    constexpr float kStep = 512.0f / float(kTextureSide - 1);
    // Rows run along x with z growing from row to row. The step is 512 / 31, about 16.5 m, so
    // texel 31 lies exactly where texel 0 of the next patch does.
    for (int y = 0; y < kTextureSide; ++y)
        for (int x = 0; x < kTextureSide; ++x)
            image.U32(texel(-kHalfWorld + 512.0f * px + kStep * x, -kHalfWorld + 512.0f * pz + kStep * y));
    // The count covers tag, header and texels: 128 + 32 * 32 * 4 = 4224. It is known once the
    // image is complete, which is why the image is built in a writer of its own.
    out.U32(static_cast<uint32_t>(image.Get().size()));
    out.Bytes(image.Get());
}

// The water and map textures: a shade of the height.
void AppendShadeTexture(CByteWriter& out, int px, int pz, int kind)
{
    AppendTexture(out, px, pz, [kind](float wx, float wz) {
        // Heights from 100 to 355 m spread over the byte, and anything outside is clamped. With
        // kind 3 a height of 255 m gives shade 155: red 192, green 155, blue 155 / 4 = 38. Kind
        // must stay within 0..3, or 64 * kind no longer fits the red byte.
        const uint32_t shade = uint32_t(std::clamp(HeightAt(wx, wz) - 100.0f, 0.0f, 255.0f));
        return 0xFF000000u | uint32_t(64 * kind) << 16 | shade << 8 | shade / uint32_t(kind + 1);
    });
}

// Serves both axes. Sample 2 lies on the patch's lower edge and samples 0 and 1 lie 8 and 4 m
// outside it, so neighbours overlap: sample 130 of one patch is at the same place as sample 2 of
// the next.
float SampleX(int px, int i) { return -kHalfWorld + 512.0f * px + 4.0f * (i - 2); }

// Writes a zero word, then all heights, then all materials, as two separate planes. SampleIndex
// decides where a sample goes, so the order within a plane stays the one the landscape code uses.
void AppendTerrainMap(CByteWriter& out, int px, int pz)
{
    std::vector<uint16_t> heights(NTerrainMap::kSampleCount);
    std::vector<uint8_t> materials(NTerrainMap::kSampleCount);
    for (int j = 0; j < NTerrainMap::kSamplesPerSide; ++j)
        for (int i = 0; i < NTerrainMap::kSamplesPerSide; ++i)
        {
            const int at = NTerrainMap::SampleIndex(i, j);
            heights[at] = HeightCodeAt(SampleX(px, i), SampleX(pz, j));
            materials[at] = MaterialAt(SampleX(px, i), SampleX(pz, j));
        }
    out.U32(0);
    for (uint16_t h : heights)
        out.U16(h);
    out.Bytes(materials);
}

// The node depends on kNodeDepth alone and not on the patch, so it is built once, written
// repeatedly, and this section is the same in every patch file.
void AppendMeshData(CByteWriter& out)
{
    STerrainMeshDataHi node;
    node.BuildFull(kNodeDepth);
    for (int n = 0; n < NPatchFile::kMeshNodesPerPatch; ++n)
        AppendNode(out, node);
}

// One byte per cell, 64 * 64 = 4096 in all, with cx running fastest.
void AppendGameZones(CByteWriter& out, int px, int pz)
{
    for (int cz = 0; cz < 64; ++cz)
        for (int cx = 0; cx < 64; ++cx)
            out.U8(ZoneByte(px, pz, cx, cz));
}

// The node's own heights, vertex by vertex in the walk's order.
std::vector<uint16_t> LowNodeValues(int level, int x, int z, const NTerrainMeshWalk::SResult& walk)
{
    const float size = static_cast<float>(1 << level);
    const float x0 = -kHalfWorld + size * x;
    const float z0 = -kHalfWorld + size * z;
    std::vector<uint16_t> values;
    values.reserve(walk.vertices.size());
    for (const NTerrainMeshWalk::SVertex& v : walk.vertices)
        values.push_back(HeightCodeAt(x0 + size * v.x / 64.0f, z0 + size * v.z / 64.0f));
    return values;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::error_code code;
    // The error code is not looked at here. If the folder could not be made, the open below fails,
    // the write does nothing and the stream test reports the path.
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// One entry of the ground material table. The material field is the number MaterialAt returns and
// the patch files store, so the two have to be changed together.
struct SMaterialRow
{
    int material;
    const char* name;
    int meta;
    const char* vegetation;
    int gameMaterial;
    int map;
    float strength;
    float bias;
    // Ground haze drifts over the damp shore only: over every ground it
    // would veil the whole view from the camp.
    int haze;
};
// Covers the four results of MaterialAt. Rows 1 and 3 differ in number and vegetation set alone,
// so the clearing keeps the look of the meadow.
const SMaterialRow kMaterials[] = {
    {0, "Sand", 0, "shore", 2, 0, 0.05f, 0.0f, 1},
    {1, "Grass", 1, "meadow", 0, 1, 0.15f, -0.05f, 0},
    {2, "Rock", 2, "", 1, 2, 0.4f, -0.2f, 0},
    // The camp's clearing: meadow ground that grows only grass.
    {3, "Grass", 1, "camp", 0, 1, 0.15f, -0.05f, 0},
};

// Builds the tree in memory as materials / material_N, with the row's number in the key so that
// two rows cannot share one, and saves it as a binary container at the end.
bool WriteMaterials(const std::filesystem::path& path, std::string& error)
{
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(CPropertyContainer::MakeKey("materials"));
    for (const SMaterialRow& row : kMaterials)
    {
        const std::string name = "material_" + std::to_string(row.material);
        CPropertyContainer& entry = list.CreateChild(CPropertyContainer::MakeKey(name.c_str()));
        entry.SetInt(CPropertyContainer::MakeKey("Material"), row.material);
        entry.SetString(CPropertyContainer::MakeKey("Name"), row.name);
        entry.SetInt(CPropertyContainer::MakeKey("MetaMaterial"), row.meta);
        entry.SetString(CPropertyContainer::MakeKey("VegetationSet"), row.vegetation);
        entry.SetInt(CPropertyContainer::MakeKey("GameMaterial"), row.gameMaterial);
        entry.SetInt(CPropertyContainer::MakeKey("RTDisplace"), row.map);
        entry.SetFloat(CPropertyContainer::MakeKey("RTDisplaceStr"), row.strength);
        entry.SetFloat(CPropertyContainer::MakeKey("RTDisplaceBias"), row.bias);
        entry.SetInt(CPropertyContainer::MakeKey("GroundHaze"), row.haze);
    }
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CMaterialFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// A file that cannot be opened gives an empty vector, the same as an empty file. PrintInfo
// therefore tests for the file first, to give a missing one its own message.
std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The caller must make sure that four bytes are readable. Each byte is widened before its shift,
// so the top one cannot run into a sign bit.
uint32_t Little32(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

bool PrintPatchInfo(const std::string& name, const std::vector<uint8_t>& bytes, std::ostream& out,
                    std::string& error)
{
    // The names follow the section order, which is also the order in which BuildPatchFile writes.
    // A new section needs its name at the matching place.
    static const char* const kNames[E_SECTION_COUNT] = {
        "terrain map",       "terrain textures",  "water texture", "map texture",
        "vegetation models", "terrain mesh data", "game-zone map"};
    SPatchFileLayout layout;
    std::string reason;
    // Split has to accept the whole file before anything is printed, so a damaged file leaves the
    // output untouched.
    if (!NPatchFile::Split(bytes.data(), static_cast<uint32_t>(bytes.size()), layout, reason))
    {
        error = name + " is damaged: " + reason;
        return false;
    }
    out << "patch file " << name << ": " << bytes.size() << " bytes\n";
    for (int s = 0; s < E_SECTION_COUNT; ++s)
        out << "  section " << s + 1 << " " << kNames[s] << ": offset " << layout.sections[s].offset << ", "
            << layout.sections[s].size << " bytes\n";
    return true;
}

// Steps through the file with one running offset: optional version, global heights, level table,
// then the nodes. A damaged node is found while printing, so the output may already hold the lines
// before it.
bool PrintWorldInfo(const std::string& name, const std::vector<uint8_t>& bytes, std::ostream& out,
                    std::string& error)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    uint32_t offset = 0;
    int version = CStreamPatchManager::kDefaultVersion;
    // The compare takes four bytes, including the zero after "VER". A file without this mark is
    // read as starting directly with the height map, and the default version is reported.
    if (size >= 8 && std::memcmp(bytes.data(), "VER", 4) == 0)
    {
        version = static_cast<int>(Little32(bytes.data() + 4));
        offset = 8;
    }
    const uint32_t globalBytes = 2u * NTerrainMap::kGlobalSide * NTerrainMap::kGlobalSide;
    // Offset is 8 only when size is at least 8, so the subtraction cannot wrap. The extra 64 bytes
    // are the per-level table, which is skipped without being read.
    if (size - offset < globalBytes + 64)
    {
        error = name + " is damaged: cut short in the global height map";
        return false;
    }
    // Starting from the opposite ends lets the first sample replace both values.
    uint16_t low = 0xFFFF;
    uint16_t high = 0;
    for (uint32_t i = 0; i < globalBytes; i += 2)
    {
        const uint16_t h = uint16_t(bytes[offset + i] | bytes[offset + i + 1] << 8);
        low = std::min(low, h);
        high = std::max(high, h);
    }
    offset += globalBytes + 64;
    out << "world file " << name << ": " << size << " bytes, version " << version << "\n";
    out << "  global height map: 512 x 512, " << low * NTerrainMap::kHeightUnit << " .. "
        << high * NTerrainMap::kHeightUnit << " m\n";
    // Highest level first, as BuildWorldFile writes them. Measure moves offset past each node, so
    // the difference from start is the size of the level.
    for (int level = CTerrainData::kLastGlobalLevel; level >= CTerrainData::kFirstGlobalLevel; --level)
    {
        const int side = CTerrainData::NodesPerSide(level);
        const uint32_t start = offset;
        for (int n = 0; n < side * side; ++n)
            if (!STerrainMeshData::Measure(bytes.data(), size, offset, true))
            {
                error = name + " is damaged: level " + std::to_string(level) + " node " + std::to_string(n) +
                        " is damaged or cut short";
                return false;
            }
        out << "  level " << level << ": " << side * side << " nodes, " << offset - start << " bytes\n";
    }
    // The nodes must end exactly at the end of the file, so bytes added behind them count as
    // damage too.
    if (offset != size)
    {
        error = name + " is damaged: " + std::to_string(size - offset) + " bytes left over";
        return false;
    }
    return true;
}
} // namespace

float HeightAt(float x, float z)
{
    // Off the noise lattice, so that the world centre is not a lattice point.
    const float n = Hills().fBm2D((x + 937.3f) / 1843.7f, (z - 512.9f) / 1843.7f);
    // Noise 0 gives 255 m, and the ground drops below the 200 m sea level where the noise is under
    // -55 / 260, about -0.21. Noise of -1 would give -5 m, which the clamp lifts to 0, so the
    // unsigned height code cannot go negative.
    return std::clamp(255.0f + 260.0f * n, 0.0f, 2200.0f);
}

uint16_t HeightCodeAt(float x, float z)
{
    // Rounding to nearest keeps the stored height within half a unit of the real one. The unit
    // must be at least 2200 / 65535, about 0.034 m, for the highest ground to fit in 16 bits.
    return static_cast<uint16_t>(std::lround(HeightAt(x, z) / NTerrainMap::kHeightUnit));
}

uint8_t MaterialAt(float x, float z)
{
    const float h = HeightAt(x, z);
    // Slope is the rise over 8 m, taken as the larger of the two axes and not the length of the
    // gradient. The rock limit of 0.35 thus means 2.8 m over that distance.
    const float slope = std::max(std::fabs(HeightAt(x + 4.0f, z) - HeightAt(x - 4.0f, z)),
                                 std::fabs(HeightAt(x, z + 4.0f) - HeightAt(x, z - 4.0f))) /
                        8.0f;
    // The order of the tests matters: a steep bank below 203 m stays shore, and steep ground
    // inside the camp's clearing stays rock.
    if (h < 203.0f)
        return 0;
    if (slope > 0.35f || h > 330.0f)
        return 2;
    return x * x + z * z < kCampClearingRadius * kCampClearingRadius ? 3 : 1;
}

uint32_t TerrainTextureTexel(int kind, float x, float z, float texelSpan)
{
    const float h = HeightAt(x, z);
    // Packs three channels under a full alpha. Each is clamped and rounded before the shift, so an
    // excess cannot spill into the neighbouring channel.
    auto word = [](float red, float green, float blue = 0.0f) {
        const auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
        return 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
    };
    if (kind == 0)
    {
        const float slope = std::max(std::fabs(HeightAt(x + 8.0f, z) - HeightAt(x - 8.0f, z)),
                                     std::fabs(HeightAt(x, z + 8.0f) - HeightAt(x, z - 8.0f))) /
                            16.0f;
        // Rock fades in between slopes 0.25 and 0.55 or between 330 and 360 m, whichever gives
        // more. Flat ground at 345 m gives 0.5, stored as red 128.
        const float rock = std::max((slope - 0.25f) / 0.3f, (h - 330.0f) / 30.0f);
        // Green and blue carry the ground's normal (x and z, 0..255 for -1..1)
        // over the texel's span, so the shading follows the ground's shape
        // rather than the mesh's triangles.
        const float half = 0.5f * texelSpan;
        const float dx = (HeightAt(x + half, z) - HeightAt(x - half, z)) / texelSpan;
        const float dz = (HeightAt(x, z + half) - HeightAt(x, z - half)) / texelSpan;
        const float scale = 1.0f / std::sqrt(dx * dx + 1.0f + dz * dz);
        // The upward normal is (-dx, 1, -dz) times scale, hence the minus signs. Flat ground gives
        // 128 in both channels; a rise of 1 along x gives green 127.5 - 127.5 * 0.707, which
        // rounds to 37.
        return word(255.0f * std::clamp(rock, 0.0f, 1.0f), 127.5f - 127.5f * dx * scale,
                    127.5f - 127.5f * dz * scale);
    }
    // Kinds 1 and 2 must split at the same height, because the weight is meaningful only for the
    // tile pair chosen with it. Tile numbers are stored as they are, not scaled to 255.
    const bool shore = h < 209.0f;
    if (kind == 1)
        return shore ? word(kTileSand, kTileGrass) : word(kTileGrass, kTileMeadow);
    // On the shore the weight goes from all sand at 203 m through half at 206 m to all grass near
    // 209 m. Higher up, waves of position mix grass and meadow.
    const float weight =
        shore ? (h - 203.0f) / 6.0f : 0.5f + 0.5f * std::sin(x / 37.0f) * std::cos(z / 53.0f);
    return word(255.0f * std::clamp(weight, 0.0f, 1.0f), 0.0f);
}

uint8_t ZoneByte(int px, int pz, int cx, int cz)
{
    // The zone changes every 16 cells and the blend every 4, and both wrap to fit their bits.
    // Patch (28, 31), cell (20, 40) gives zone 93 & 15 = 13 and blend 15 & 3 = 3, so the byte is
    // 52 + 192 = 244.
    const int zone = (px + 2 * pz + cx / 16 + cz / 16) & 15;
    const int blend = (cx / 4 + cz / 4) & 3;
    return static_cast<uint8_t>(zone << 2 | blend << 6);
}

uint8_t DisplacementTexel(int map, int u, int v)
{
    // Makes map + 1 whole waves in 256 texels, so the pattern repeats there without a jump. The
    // product of sine and cosine stays within -1..1, which keeps the result in 0..255.
    const float k = 6.2831853f * static_cast<float>(map + 1) / 256.0f;
    return static_cast<uint8_t>(std::lround(127.5f + 127.5f * std::sin(k * u) * std::cos(k * v)));
}

std::vector<uint8_t> BuildPatchFile(int px, int pz)
{
    CByteWriter out;
    // A separator stands before the first section and after each one, so the seven sections take
    // eight of them.
    out.U32(kSectionWord);
    AppendTerrainMap(out, px, pz);
    out.U32(kSectionWord);
    for (int kind = 0; kind < 3; ++kind) // slopes, materials, weights
        AppendTexture(out, px, pz,
                      [kind](float wx, float wz) { return TerrainTextureTexel(kind, wx, wz, 16.0f); });
    out.U32(kSectionWord);
    AppendShadeTexture(out, px, pz, 3); // water
    out.U32(kSectionWord);
    AppendShadeTexture(out, px, pz, 0); // map
    out.U32(kSectionWord);
    // Two separators in a row leave the vegetation section empty but present, so the later
    // sections keep their numbers.
    out.U32(kSectionWord); // no vegetation models
    AppendMeshData(out);
    out.U32(kSectionWord);
    AppendGameZones(out, px, pz);
    out.U32(kSectionWord);
    // Get returns a reference, so without the move the whole buffer would be copied.
    return std::move(out.Get());
}

std::vector<uint8_t> BuildWorldFile()
{
    CByteWriter out;
    out.Bytes({'V', 'E', 'R', 0});
    out.U32(CStreamPatchManager::kDefaultVersion);
    for (int gz = 0; gz < NTerrainMap::kGlobalSide; ++gz)
        for (int gx = 0; gx < NTerrainMap::kGlobalSide; ++gx)
            out.U16(HeightCodeAt(-kHalfWorld + 64.0f * gx, -kHalfWorld + 64.0f * gz));
    // Per level: the depth of its nodes' trees, where nodes are written.
    for (int level = 0; level < CTerrainData::kLevelValueCount; ++level)
        out.U32(level >= 7 && level <= CTerrainData::kLastGlobalLevel ? kNodeDepth : 0);

    // All the nodes share one tree shape, so a single node and its two walks, one per parity,
    // serve every level. Only the values change from node to node.
    STerrainMeshDataLow node;
    node.BuildFull(kNodeDepth);
    NTerrainMeshWalk::SResult walks[2];
    NTerrainMeshWalk::Walk(node.GetBits(), 0, walks[0]);
    NTerrainMeshWalk::Walk(node.GetBits(), 1, walks[1]);
    for (int level = CTerrainData::kLastGlobalLevel; level >= CTerrainData::kFirstGlobalLevel; --level)
    {
        const int side = CTerrainData::NodesPerSide(level);
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
            {
                // Parity alternates like a chessboard: node (2, 3) takes walks[1]. SetValues must
                // come before AppendNode, or the previous node's heights would be written again.
                node.SetValues(LowNodeValues(level, x, z, walks[(x + z) & 1]));
                AppendNode(out, node);
            }
    }
    return std::move(out.Get());
}

// Stops at the first file that fails and leaves those already written in place. The patch loops
// make 10 x 10 = 100 files.
bool WriteTerrain(const std::string& dataFolder, std::string& error)
{
    const std::filesystem::path root(dataFolder);
    if (!WriteFile(root / "Terrain" / "Terrain_Win32.dat", BuildWorldFile(), error))
        return false;
    for (int pz = kFirstPatch; pz <= kLastPatch; ++pz)
        for (int px = kFirstPatch; px <= kLastPatch; ++px)
        {
            char name[64];
            // The x index comes first in the name, as in terrain_win32_27_36.dat for px 27 and pz
            // 36.
            std::snprintf(name, sizeof(name), "terrain_win32_%02d_%02d.dat", px, pz);
            if (!WriteFile(root / "Terrain" / name, BuildPatchFile(px, pz), error))
                return false;
        }
    for (int map = 0; map < NTerrainMap::kDisplacementMapCount; ++map)
    {
        std::vector<uint8_t> texels(NTerrainMap::kDisplacementSide * NTerrainMap::kDisplacementSide);
        for (int v = 0; v < NTerrainMap::kDisplacementSide; ++v)
            for (int u = 0; u < NTerrainMap::kDisplacementSide; ++u)
                texels[u + NTerrainMap::kDisplacementSide * v] = DisplacementTexel(map, u, v);
        const std::string name = "RTDisplacement_" + std::to_string(map) + ".raw";
        if (!WriteFile(root / "Textures" / "Landscape" / name, texels, error))
            return false;
    }
    return WriteMaterials(root / "climate" / "terrain_materials.bin", error);
}

bool PrintInfo(const std::string& path, std::ostream& out, std::string& error)
{
    if (!std::filesystem::is_regular_file(path))
    {
        error = "no file " + path;
        return false;
    }
    const std::vector<uint8_t> bytes = ReadWhole(path);
    std::string name = std::filesystem::path(path).filename().string();
    std::string lower = name;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The file's name, without regard to case, picks the format, and the content is not consulted.
    // A world file under another name is read as a patch.
    if (lower == "terrain_win32.dat")
        return PrintWorldInfo(name, bytes, out, error);
    return PrintPatchInfo(name, bytes, out, error);
}
} // namespace NTerrainTool
