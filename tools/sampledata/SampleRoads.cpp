#include "SampleRoads.h"

#include "TerrainTool.h"

#include "Base/HalfFloat.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Graphics/TextureImage.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace NSampleData
{
namespace
{
using CHashedFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

uint32_t IndexedKey(const char* format, int index)
{
    char name[64];
    std::snprintf(name, sizeof(name), format, index);
    return Key(name);
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool WriteSettings(const std::filesystem::path& folder, std::string relative, const CPropertyContainer& root,
                   std::string& error)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = folder / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CHashedFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// A road surface across u (edge to edge) and along v: soft transparent
// edges, two darker wheel tracks and faint grain along the road.
std::vector<uint8_t> MakeRoadDds(float red, float green, float blue, bool tracks)
{
    constexpr uint32_t kEdge = 32;
    std::vector<uint8_t> level;
    level.reserve(size_t(kEdge) * kEdge * 4);
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            const float u = (float(x) + 0.5f) / float(kEdge);
            const float v = (float(y) + 0.5f) / float(kEdge);
            const float edge = std::min(u, 1.0f - u);
            const float alpha = std::clamp(edge / 0.12f, 0.0f, 1.0f);
            float shade = 1.0f + 0.06f * std::sin(v * 6.2831853f * 3.0f + u * 11.0f);
            if (tracks && (std::fabs(u - 0.3f) < 0.06f || std::fabs(u - 0.7f) < 0.06f))
                shade *= 0.82f;
            level.insert(level.end(), {Byte(255.0f * blue * shade), Byte(255.0f * green * shade),
                                       Byte(255.0f * red * shade), Byte(255.0f * alpha)});
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

struct SRoadClass
{
    float startWidth;
    float tileLength;
    const char* texture;
    float colour[3];
    bool tracks;
    // Profile points across the road (x 0..1, height factor) and their u.
    std::vector<float> positions;
    std::vector<float> texcoords;
};

const std::vector<SRoadClass>& RoadClasses()
{
    static const std::vector<SRoadClass> classes = {
        // Paths and tracks: a flat strip.
        {0.0f, 8.0f, "road_dirt.dds", {0.25f, 0.18f, 0.11f}, true, {0, 0, 1, 0}, {0, 1}},
        // Gravel roads: slightly crowned.
        {6.0f, 10.0f, "road_gravel.dds", {0.22f, 0.19f, 0.15f}, true, {0, 0, 0.5f, 1, 1, 0}, {0, 0.5f, 1}},
        {10.0f, 12.0f, "road_asphalt.dds", {0.08f, 0.08f, 0.09f}, false, {0, 0, 0.5f, 1, 1, 0}, {0, 0.5f, 1}},
        {16.0f, 12.0f, "road_asphalt.dds", {0.08f, 0.08f, 0.09f}, false, {0, 0, 0.5f, 1, 1, 0}, {0, 0.5f, 1}},
        // The rail bed.
        {12.0f, 6.0f, "road_rail.dds", {0.15f, 0.12f, 0.1f}, true, {0, 0, 1, 0}, {0, 1}},
    };
    return classes;
}

void FillRoadSettings(CPropertyContainer& roads)
{
    roads.SetFloat(Key("version"), 1.0f);
    for (int zone = 0; zone < 64; ++zone)
        roads.SetInt(IndexedKey("atlas_index_for_game_zone_%d", zone), zone % 4);
    roads.SetString(Key("noiseTexture"), "road_noise.dds");
    const auto& classes = RoadClasses();
    roads.SetInt(Key("roadcount"), int32_t(classes.size()));
    for (size_t i = 0; i < classes.size(); ++i)
    {
        const SRoadClass& c = classes[i];
        CPropertyContainer& node = roads.CreateChild(IndexedKey("road_%d", int(i)));
        node.SetFloat(Key("start_width"), c.startWidth);
        node.SetFloat(Key("tile_length"), c.tileLength);
        node.SetFloat(Key("specularity"), i >= 2 ? 0.3f : 0.05f);
        node.SetString(Key("texture"), c.texture);
        node.SetString(Key("atlas"), "road_noise.dds");
        node.SetString(Key("detail"), "road_noise.dds");
        node.SetString(Key("marking"), "road_noise.dds");
        CPropertyContainer& profile = node.CreateChild(Key("profile"));
        profile.SetFloat(Key("height"), 0.1f);
        profile.SetInt(Key("smooth_mesh_edges"), 1);
        profile.SetInt(Key("generate_physics_mesh"), 0);
        CPropertyValue list;
        list.SetFloatList(c.positions);
        profile.SetValue(Key("positions"), list);
        list.SetFloatList(c.texcoords);
        profile.SetValue(Key("texcoords"), list);
    }
}

// Kinds 1, 2 and 6 are lit (lamps); their spawn distance is where the game
// places them.
void FillDecorationSettings(CPropertyContainer& decorations)
{
    const float distances[7] = {120.0f, 150.0f, 150.0f, 100.0f, 80.0f, 80.0f, 150.0f};
    for (int kind = 0; kind < 7; ++kind)
        decorations.CreateChild(IndexedKey("road_decoration_%d", kind))
            .SetFloat(Key("spawn_distance"), distances[kind]);
}

std::array<uint8_t, 12> Decoration(float x, float y, float z, float angle01, uint8_t id, uint8_t kind,
                                   uint8_t point)
{
    const uint16_t halves[4] = {FloatToHalf(std::bit_cast<uint32_t>(x)), FloatToHalf(std::bit_cast<uint32_t>(y)),
                                FloatToHalf(std::bit_cast<uint32_t>(z)), uint16_t(angle01 * 65535.0f)};
    std::array<uint8_t, 12> record{};
    for (int i = 0; i < 4; ++i)
    {
        record[size_t(2 * i)] = uint8_t(halves[i] & 0xFF);
        record[size_t(2 * i + 1)] = uint8_t(halves[i] >> 8);
    }
    record[8] = id;
    record[9] = kind;
    record[10] = point;
    return record;
}

// A straight road on the ground from a to b (x, z), with a shaping point
// 4 m beyond each end and inner points about every 20 m.
SSampleRoad StraightRoad(const char* name, uint32_t width, float ax, float az, float bx, float bz)
{
    SSampleRoad road{name, width, 0, {}, {}};
    const float dx = bx - ax;
    const float dz = bz - az;
    const float length = std::sqrt(dx * dx + dz * dz);
    const float ux = dx / length;
    const float uz = dz / length;
    const int inner = std::max(2, int(std::round(length / 20.0f)) + 1);
    auto add = [&road](float x, float z) {
        road.points.push_back({x, NTerrainTool::HeightAt(x, z), z, 0.5f});
    };
    add(ax - 4.0f * ux, az - 4.0f * uz);
    for (int i = 0; i < inner; ++i)
    {
        const float f = float(i) / float(inner - 1);
        add(ax + dx * f, az + dz * f);
    }
    add(bx + 4.0f * ux, bz + 4.0f * uz);
    return road;
}
} // namespace

std::vector<SSampleRoad> SampleCampRoads()
{
    // Stored widths 2 give 4 m half widths: 8 m gravel roads (class 1); the
    // lake path is a 4 m track (class 0), so the north road fades where the
    // path begins.
    // The crossing lies 20 m along x and 30 m along z from the start, so that the
    // start's view shows the roads beside the camp rather than under it.
    const float x = 20.0f;
    const float z = 30.0f;
    std::vector<SSampleRoad> roads = {
        StraightRoad("camp east", 2, x, z, x + 60.0f, z),
        StraightRoad("camp north", 2, x, z, x, z - 60.0f),
        StraightRoad("camp south", 2, x, z, x, z + 60.0f),
        StraightRoad("camp west", 2, x, z, x - 60.0f, z),
        StraightRoad("meadow road", 2, x + 60.0f, z, x + 140.0f, z),
        StraightRoad("meadow branch", 2, x + 60.0f, z, x + 60.0f, z + 80.0f),
        StraightRoad("shore road", 2, x - 60.0f, z, x - 140.0f, z),
        StraightRoad("lake path", 1, x, z - 60.0f, x, z - 120.0f),
    };
    // Lamps (kind 1) and a sign (kind 3) beside the east road; index 0 means
    // the first inner point.
    roads[0].decorations = {Decoration(0.0f, 0.0f, 6.0f, 0.25f, 1, 1, 0),
                            Decoration(0.0f, 0.0f, -6.0f, 0.75f, 2, 3, 2)};
    roads[4].decorations = {Decoration(0.0f, 0.0f, 6.0f, 0.5f, 1, 6, 200)};
    return roads;
}

std::vector<SSampleRoad> SampleLocationRoads(const std::string& path)
{
    // The lake's track runs north of the camp towards the water, the
    // ridge's south of it.
    if (path.find("ridge") != std::string::npos)
        return {{"ridge track", 2, 0, {{-60, 0, 220, 1}, {-20, 0, 220, 1}, {20, 0, 225, 1}, {60, 0, 225, 1}}}};
    return {{"track", 2, 0, {{-60, 0, -200, 1}, {-20, 0, -200, 1}, {20, 0, -195, 1}, {60, 0, -195, 1}}}};
}

void AddSampleRoadObjects(CPropertyContainerIdString& objects, const std::string& archive)
{
    using CNamed = CPropertyContainerIdString;
    auto key = [](const char* name) { return CNamed::MakeKey(name); };
    // Keys the road object knows by hash only, in the text form's "0x" spelling.
    auto hashKey = [](uint32_t hash) {
        char name[16];
        std::snprintf(name, sizeof(name), "0x%08x", hash);
        return CNamed::MakeKey(name);
    };
    CMatrix4f world;
    world.SetTranslation(CVector3f(kSampleRoadObjectX, 0.0f, kSampleRoadObjectZ));
    // Local points on the ground, bending gently; the first and last only
    // shape the curve.
    const float local[][2] = {{0.0f, -6.0f}, {0.0f, 0.0f}, {4.0f, 20.0f}, {2.0f, 40.0f}, {0.0f, 60.0f},
                              {0.0f, 66.0f}};
    std::vector<float> spline;
    for (const auto& [x, z] : local)
        spline.insert(spline.end(),
                      {x, NTerrainTool::HeightAt(kSampleRoadObjectX + x, kSampleRoadObjectZ + z), z, 0.5f});
    CPropertyValue points;
    points.SetFloatList(spline);

    CNamed& road = objects.CreateChild(key((archive + "_side_road").c_str()));
    road.SetString(key("_class"), "CRoadObject");
    // The id is taken only with its instance part.
    road.SetInt(key("_object_id"), int32_t(kSampleRoadObjectId));
    road.SetInt(key("_instance_id"), 1);
    road.SetMatrix(key("world"), world);
    road.SetValue(key("spline"), points);
    // An ordinary road of size 1: half of the settings' start width for it.
    road.SetInt(key("size"), 1);
    road.SetInt(key("road_type"), 0);
    road.SetString(hashKey(0x44d035c7u), "camp side road");
    // Sidewalks of 2 m less their 1 m offsets.
    road.SetFloat(hashKey(0x83595d70u), 2.0f);
    road.SetFloat(hashKey(0x19e69780u), 2.0f);

    CNamed& helper = objects.CreateChild(key((archive + "_side_road_start").c_str()));
    helper.SetString(key("_class"), "CRoadHelperObject");
    CMatrix4f start;
    start.SetTranslation(CVector3f(kSampleRoadObjectX, NTerrainTool::HeightAt(kSampleRoadObjectX, kSampleRoadObjectZ),
                                   kSampleRoadObjectZ));
    helper.SetMatrix(key("world"), start);
    helper.SetString(key("helper_name"), "camp side road start");
    helper.SetFloat(key("width"), 6.0f);
    helper.SetInt(key("road_type"), 0);
}

bool WriteSampleRoads(const std::filesystem::path& folder, std::string& error)
{
    CPropertyContainer roadRoot;
    FillRoadSettings(roadRoot.CreateChild(Key("roads")));
    CPropertyContainer decorationRoot;
    FillDecorationSettings(decorationRoot.CreateChild(Key("road_decorations")));
    // The settings folder is spelled "Settings" on disk; the file layer
    // finds the names the game asks for whatever their case.
    if (!WriteSettings(folder, "Settings/roads.bin", roadRoot, error) ||
        !WriteSettings(folder, "Settings/road_decorations.bin", decorationRoot, error))
        return false;
    const std::filesystem::path textures = folder / "Textures";
    for (const SRoadClass& c : RoadClasses())
        if (!WriteBytes(textures / c.texture, MakeRoadDds(c.colour[0], c.colour[1], c.colour[2], c.tracks), error))
            return false;
    return WriteBytes(textures / "road_noise.dds", MakeRoadDds(0.5f, 0.5f, 0.5f, false), error);
}
} // namespace NSampleData
