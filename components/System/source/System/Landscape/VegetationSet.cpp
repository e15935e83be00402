/*
 * Reads a climate zone's leaf, grass and vegetation types and its groups from property files, then
 * attaches models and collision to the types. Groups refer to types by index, so the type files
 * are read before the set file and later reads append instead of reordering. ReadZone fills the
 * tables, CreateCollision adds what depends on loaded models and may be repeated, and
 * ReleaseModels undoes that part while keeping the tables. IsSuitable is the test of a type
 * against a spot of ground. The collection keeps one set per zone, and GetVegetationSet falls back
 * to a shared empty set where there is none.
 */
#include "System/Landscape/VegetationSet.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Lcg.h"
#include "Base/PathManager.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyValue.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFoliage.h"
#include "Graphics/RenderEngine.h"
#include "Physics/PfxFactory.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/TreeImpostor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <span>

namespace NVegetationSetDetail
{
using CVegetationFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t VegKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A number written either way counts.
bool VegReadNumber(const CPropertyContainer& entry, const char* name, float& out)
{
    const uint32_t key = VegKey(name);
    if (entry.GetFloat(key, out))
        return true;
    int32_t value = 0;
    if (!entry.GetInt(key, value))
        return false;
    out = float(value);
    return true;
}

// Callers put the default in out and mostly ignore the result, relying on a missing key to leave
// it alone. A float is cut toward zero, so 2.9 reads as 2.
bool VegReadInteger(const CPropertyContainer& entry, const char* name, int32_t& out)
{
    const uint32_t key = VegKey(name);
    if (entry.GetInt(key, out))
        return true;
    float value = 0.0f;
    if (!entry.GetFloat(key, value))
        return false;
    out = int32_t(value);
    return true;
}

// The zone is passed twice, for the folder and the file name: zone 2 turns the leaf format into
// climate\zone_2\leaf_types_2.bin. A format must therefore hold two integer fields.
std::string VegZonePath(const char* format, int zone)
{
    char name[160];
    std::snprintf(name, sizeof(name), format, zone, zone);
    return name;
}

// A file that fails to load is logged and reported as false; ReadZone then skips that part and
// goes on with the next file. Without a path manager the relative path is used as it is.
bool VegLoadZoneFile(const std::string& relative, const char* what, CPropertyContainer& root)
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(relative) : relative;
    CVegetationFile file;
    if (file.Load(path, root, 1))
        return true;
    DebugPrintf("Couldn't open %s from '%s'\n", what, path.c_str());
    return false;
}

float VegClamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

// The C library's rand() rule on a generator of its own.
class CVegShuffleRandom
{
public:
    explicit CVegShuffleRandom(uint32_t seed) : m_state(seed) {}
    int32_t Next()
    {
        return int32_t(LcgDraw(m_state));
    }

private:
    uint32_t m_state;
};

// Returns the slot itself, not the set, so that GetVegetationSet can create the set on first need.
std::unique_ptr<CVegetationSet>& VegDefaultSetSlot()
{
    static std::unique_ptr<CVegetationSet> set;
    return set;
}

constexpr float kVegDegreesToRadians = 0.017453293f;
} // namespace NVegetationSetDetail

using namespace NVegetationSetDetail;

SVegetationType::SVegetationType() = default;
// Growing m_types moves its elements. The moved-from type is left with a null model, so its
// destructor queues nothing.
SVegetationType::SVegetationType(SVegetationType&&) noexcept = default;
SVegetationType& SVegetationType::operator=(SVegetationType&&) noexcept = default;
// The model instance goes to the deletion queue instead of being destroyed along with the type.
SVegetationType::~SVegetationType()
{
    if (model)
        NModelSystem::CModelInstance::QueueDelete(std::move(model));
}

CVegetationSet::CVegetationSet() : m_fractal(0, 0.1f, 2.3f, 3.0f) {}

CVegetationSet::~CVegetationSet() = default;

// Grass types store this hash instead of their name. ReadGroup hashes the names it looks up the
// same way, so both sides must keep using this function.
uint32_t CVegetationSet::GrassKey(const std::string& name) { return HashLittle(name.data(), name.size(), 0); }

// Zone 0 is read first as the base of the other zones, so its types get the lowest indices and its
// leaf entries can be overwritten by the zone's own. The set file comes last because ReadGroup
// turns type names into indices at once, and a type not read by then would resolve to -1.
void CVegetationSet::ReadZone(int zone, bool lowDetail)
{
    if (zone > 0)
        ReadZone(0, lowDetail);
    CPropertyContainer leaves;
    if (VegLoadZoneFile(VegZonePath("climate\\zone_%d\\leaf_types_%d.bin", zone), "leaf types", leaves))
        ReadLeafTypes(leaves);
    CPropertyContainer grass;
    if (VegLoadZoneFile(VegZonePath("climate\\zone_%d\\grass_types_%d.bin", zone), "grass types", grass))
        ReadGrassTypes(grass, zone);
    CPropertyContainer types;
    // Low detail swaps only the vegetation types file; leaves, grass and sets are the same for
    // both settings.
    const char* typesFormat = lowDetail ? "climate\\zone_%d\\vegetation_types_%d_LOW.bin"
                                        : "climate\\zone_%d\\vegetation_types_%d.bin";
    if (VegLoadZoneFile(VegZonePath(typesFormat, zone), "vegetation types", types))
        ReadVegetationTypes(types);
    CPropertyContainer sets;
    if (VegLoadZoneFile(VegZonePath("climate\\zone_%d\\vegetation_set_%d.bin", zone), "vegetation sets", sets))
        ReadSets(sets);
}

void CVegetationSet::ReadSets(const CPropertyContainer& root)
{
    for (auto at = root.FirstChild(); at != root.End(); at = root.NextChild(at))
        ReadGroup(root.ChildAt(at));
}

// How many of the 64 selector slots an entry takes. An explicit count wins over a probability.
int32_t CVegetationSet::SelectorCount(const CPropertyContainer& entry)
{
    int32_t count = 0;
    if (VegReadInteger(entry, "how_many_of_sixtyfour", count))
        return count;
    float probability = 0.0f;
    VegReadNumber(entry, "probability", probability);
    // The cast cuts toward zero, so this rounds up to whole slots: 0.5 gives 1 - (-31) = 32, and
    // 1.0 gives 1 - (-63) = 64. A probability of 0, or a missing one, still yields one slot.
    return 1 - int32_t(probability * -63.999f);
}

// Builds one group: each entry claims slots in the selector of its kind, the rest are marked
// empty, and all three selectors are shuffled. Picking a slot at random then yields a type in
// proportion to its count.
void CVegetationSet::ReadGroup(const CPropertyContainer& entry)
{
    auto group = std::make_unique<SVegetationGroup>();
    entry.GetString(VegKey("name"), group->name);
    int32_t farLayer = 0;
    VegReadInteger(entry, "far_tree_layer", farLayer);
    group->farTreeLayer = farLayer != 0;
    int trees = 0, bushes = 0, grasses = 0;
    // The cursor carries on from one entry to the next. Once a selector is full, later entries get
    // fewer slots or none, so the order in the file matters when the counts add up to more than
    // 64.
    auto fill = [](SVegetationGroup::TSelector& selector, int& cursor, int32_t count, int32_t index) {
        for (int32_t i = 0; i < count && cursor < SVegetationGroup::kSelectorSize; ++i)
            selector[size_t(cursor++)] = int16_t(index);
    };
    const CPropertyContainer& types = entry.GetChild(VegKey("types"));
    for (auto at = types.FirstChild(); at != types.End(); at = types.NextChild(at))
    {
        const CPropertyContainer& item = types.ChildAt(at);
        const int32_t count = SelectorCount(item);
        std::string kind, typeName;
        item.GetString(VegKey("group"), kind);
        if (!item.GetString(VegKey("type"), typeName))
            continue;
        if (kind == "tree")
        {
            // An unknown name gives -1, which is still listed and still takes its slots. Those
            // slots then act as empty ones, since IsSuitable refuses -1.
            const int32_t index = FindTypeIndex(typeName);
            group->treeTypes.push_back(index);
            fill(group->treeSelector, trees, count, index);
        }
        else if (kind == "bush")
        {
            const int32_t index = FindTypeIndex(typeName);
            group->bushTypes.push_back(index);
            fill(group->bushSelector, bushes, count, index);
        }
        else if (kind == "grass")
        {
            const int32_t index = FindGrassTypeIndex(GrassKey(typeName));
            group->grassTypes.push_back(index);
            fill(group->grassSelector, grasses, count, index);
        }
    }
    // With 40 slots claimed, the remaining 24 become -1, so 24 of 64 slots name no type.
    std::fill(group->treeSelector.begin() + trees, group->treeSelector.end(), int16_t(-1));
    std::fill(group->bushSelector.begin() + bushes, group->bushSelector.end(), int16_t(-1));
    std::fill(group->grassSelector.begin() + grasses, group->grassSelector.end(), int16_t(-1));
    // Each group starts from the same seed, so the same file always yields the same selectors.
    CVegShuffleRandom random(3);
    for (size_t i = 0; i < SVegetationGroup::kSelectorSize; ++i)
    {
        // The three selectors take turns drawing from one random sequence. Reordering these swaps,
        // or dropping one, would change the layout of the others as well.
        std::swap(group->treeSelector[i], group->treeSelector[size_t(random.Next() % 64)]);
        std::swap(group->bushSelector[i], group->bushSelector[size_t(random.Next() % 64)]);
        std::swap(group->grassSelector[i], group->grassSelector[size_t(random.Next() % 64)]);
    }
    m_groups.push_back(std::move(group));
}

// Appends to the types already read, so indices handed out earlier stay valid. Fields an entry
// does not name keep the defaults of SVegetationType.
void CVegetationSet::ReadVegetationTypes(const CPropertyContainer& root)
{
    const CPropertyContainer& list = root.GetChild(VegKey("vegetation_types"));
    const size_t first = m_types.size();
    m_types.resize(first + list.CountChildren());
    size_t index = first;
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at), ++index)
    {
        const CPropertyContainer& entry = list.ChildAt(at);
        SVegetationType& type = m_types[index];
        entry.GetString(VegKey("name"), type.name);
        entry.GetString(VegKey("lodfile"), type.modelFile);
        CVector2f range;
        if (entry.GetVec2(VegKey("slope_range"), range))
        {
            // Degrees become cosines, to be compared with the y of the ground normal. The cosine
            // falls as the slope grows, so the Min field holds the larger number: a range of 0 to
            // 60 degrees gives 1.0 and 0.5.
            type.slopeCosMin = std::cos(range.x * 3.1415927f / 180.0f);
            type.slopeCosMax = std::cos(range.y * 3.1415927f / 180.0f);
        }
        if (entry.GetVec2(VegKey("height_range"), range))
        {
            type.heightMin = range.x;
            type.heightMax = range.y;
        }
        VegReadNumber(entry, "pointspriteu0", type.pointSpriteRect[0]);
        VegReadNumber(entry, "pointspritev0", type.pointSpriteRect[1]);
        VegReadNumber(entry, "pointspriteu1", type.pointSpriteRect[2]);
        VegReadNumber(entry, "pointspritev1", type.pointSpriteRect[3]);
        VegReadNumber(entry, "pointspritescale", type.pointSpriteScale);
        VegReadNumber(entry, "treetopheight", type.treeTopHeight);
        VegReadNumber(entry, "treetopscale", type.treeTopScale);
        VegReadNumber(entry, "treetrunkscale", type.treeTrunkScale);
        VegReadNumber(entry, "sway_factor", type.swayFactor);
        float clusterRadius = 1.0f;
        // A radius below 1 counts as 1, which rules out a division by zero; a radius of 50 gives
        // 0.02. Without the key the default inverse stays.
        if (VegReadNumber(entry, "cluster_radius", clusterRadius))
            type.inverseClusterRadius = 1.0f / std::max(clusterRadius, 1.0f);
        VegReadNumber(entry, "cluster_density", type.clusterDensity);
        VegReadNumber(entry, "safe_radius", type.safeRadius);
        VegReadInteger(entry, "leaf_type", type.leafType);
        VegReadInteger(entry, "billboard", type.billboard);
        VegReadInteger(entry, "vegetation_type", type.vegetationType);
        int32_t flag = 0;
        // Only a positive number sets the flag. A missing key leaves the default, which is why the
        // flag is not assigned unconditionally.
        if (VegReadInteger(entry, "has_collision", flag))
            type.hasCollision = flag > 0;
        if (VegReadInteger(entry, "terrain_normal", flag))
            type.terrainNormal = flag > 0;
    }
}

// Appends like ReadVegetationTypes, keeping the hash of the name for the lookup by groups. The
// zone is passed on because a grass shape may sit in a file of that zone's folder.
void CVegetationSet::ReadGrassTypes(const CPropertyContainer& root, int zone)
{
    const CPropertyContainer& list = root.GetChild(VegKey("grass_types"));
    const size_t first = m_grassTypes.size();
    m_grassTypes.resize(first + list.CountChildren());
    size_t index = first;
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at), ++index)
    {
        const CPropertyContainer& entry = list.ChildAt(at);
        SGrassType& grass = m_grassTypes[index];
        std::string name;
        entry.GetString(VegKey("name"), name);
        grass.nameKey = GrassKey(name);
        VegReadNumber(entry, "width", grass.width);
        VegReadNumber(entry, "height", grass.height);
        VegReadNumber(entry, "scale_range_begin", grass.scaleRangeBegin);
        VegReadNumber(entry, "scale_range_end", grass.scaleRangeEnd);
        VegReadNumber(entry, "spread_factor", grass.spreadFactor);
        float sway = 0.0f;
        // Sway is limited to 0 to 1 and stored on a scale of 255, so 0.5 becomes 127.5.
        if (VegReadNumber(entry, "sway_factor", sway))
            grass.sway = VegClamp01(sway) * 255.0f;
        VegReadNumber(entry, "terrain_slope_influence", grass.terrainSlopeInfluence);
        // Converted only when the file gave an angle: 90 degrees becomes about 1.5708. A default
        // that was kept must not be scaled, so defaults have to be in radians already.
        if (VegReadNumber(entry, "max_growth_angle", grass.maxGrowthAngle))
            grass.maxGrowthAngle *= kVegDegreesToRadians;
        if (VegReadNumber(entry, "min_growth_angle", grass.minGrowthAngle))
            grass.minGrowthAngle *= kVegDegreesToRadians;
        ReadGrassShape(grass, entry, zone);
    }
}

// Takes the blade mesh from a named uv file, or builds a quad when none is named. A named file
// that is refused or fails to load leaves both counts at zero, so the type has no geometry instead
// of falling back to the quad.
void CVegetationSet::ReadGrassShape(SGrassType& grass, const CPropertyContainer& entry, int zone)
{
    grass.vertexCount = grass.indexCount = 0;
    std::string uvFile;
    entry.GetString(VegKey("uv_file"), uvFile);
    if (!uvFile.empty())
    {
        // The name comes from data: it may only name a file beside the zone's.
        if (uvFile.find_first_of("\\/:") != std::string::npos || uvFile.find("..") != std::string::npos)
        {
            DebugPrintf("Grass uv file '%s' is refused: it must name a file of the zone folder\n",
                        uvFile.c_str());
            return;
        }
        // Lower-cased through unsigned char, because tolower is undefined for negative char
        // values.
        std::transform(uvFile.begin(), uvFile.end(), uvFile.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        char relative[256];
        std::snprintf(relative, sizeof(relative), "climate\\zone_%d\\%s", zone, uvFile.c_str());
        const CPathManager* paths = CPathManager::GetInstance();
        const std::string path = paths ? paths->GetFullPath(relative) : std::string(relative);
        CPropertyContainer shape;
        CVegetationFile file;
        if (!file.Load(path, shape, 1))
            return;
        CVector2f lower, upper;
        shape.GetVec2(VegKey("lower_left"), lower);
        shape.GetVec2(VegKey("upper_right"), upper);
        const CPropertyValue::FloatList* uvs = shape.GetValue(VegKey("uv_values")).GetFloatList();
        const CPropertyValue::IntList* indices = shape.GetValue(VegKey("indices")).GetIntList();
        // Two floats make one vertex, and an odd one at the end is dropped: 9 values give 4
        // vertices.
        const size_t vertexCount = uvs ? uvs->size() / 2 : 0;
        const size_t indexCount = indices ? indices->size() : 0;
        // The arrays in SGrassType have a fixed size, so the counts are checked before anything is
        // copied. Each index is checked for being negative before the cast to size_t, which would
        // turn it into a huge number.
        bool valid = vertexCount <= SGrassType::kMaxVertices && indexCount <= SGrassType::kMaxIndices;
        for (size_t i = 0; valid && i < indexCount; ++i)
            valid = (*indices)[i] >= 0 && size_t((*indices)[i]) < vertexCount;
        if (!valid)
        {
            DebugPrintf("Grass shape '%s' is refused: %d vertices and %d indices (at most %d and %d, each "
                        "index naming a vertex)\n",
                        path.c_str(), int(vertexCount), int(indexCount), SGrassType::kMaxVertices,
                        SGrassType::kMaxIndices);
            return;
        }
        const float width = upper.x - lower.x;
        const float height = upper.y - lower.y;
        for (size_t k = 0; k < vertexCount; ++k)
        {
            const float u = (*uvs)[2 * k];
            const float v = (*uvs)[2 * k + 1];
            SGrassVertex& vertex = grass.vertices[k];
            // The uv rectangle also gives the blade its shape. A v at lower.y gives height 1 and
            // at upper.y height 0; u runs from side -1 at lower.x to 1 at upper.x. With x from 0
            // to 0.5, a u of 0.25 lands on side 0.
            vertex.heightFactor = 1.0f - (v - lower.y) / height;
            vertex.side = 2.0f * (u - lower.x) / width - 1.0f;
            // Texture coordinates are limited to 0 to 1 and cut to whole steps of 255, so 0.5 is
            // stored as 127.
            vertex.u = int32_t(VegClamp01(u) * 255.0f);
            vertex.v = int32_t(VegClamp01(v) * 255.0f);
        }
        for (size_t i = 0; i < indexCount; ++i)
            grass.indices[i] = uint16_t((*indices)[i]);
        // The counts are set last, once the vertices and indices they cover are in place.
        grass.vertexCount = uint16_t(vertexCount);
        grass.indexCount = uint16_t(indexCount);
        return;
    }
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    VegReadNumber(entry, "tex_rect_x1", x1);
    VegReadNumber(entry, "tex_rect_y1", y1);
    VegReadNumber(entry, "tex_rect_x2", x2);
    VegReadNumber(entry, "tex_rect_y2", y2);
    // Each row holds height factor, side, u and v. The first two corners are the top edge and take
    // y1, the last two are the foot and take y2.
    const float quad[4][4] = {{1, -1, x1, y1}, {1, 1, x2, y1}, {0, 1, x2, y2}, {0, -1, x1, y2}};
    for (int k = 0; k < 4; ++k)
        grass.vertices[size_t(k)] = {quad[k][0], quad[k][1], int32_t(VegClamp01(quad[k][2]) * 255.0f),
                                     int32_t(VegClamp01(quad[k][3]) * 255.0f)};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(std::begin(indices), std::end(indices), grass.indices.begin());
    grass.vertexCount = 4;
    grass.indexCount = 6;
}

// Works in two passes: the first finds the largest type number so the table is resized at most
// once, the second fills it. The type number is itself the index, so a repeated number, or one
// already read from zone 0, overwrites the fields it names and keeps the others.
void CVegetationSet::ReadLeafTypes(const CPropertyContainer& root)
{
    const CPropertyContainer& list = root.GetChild(VegKey("leaf_types"));
    int32_t largest = -1;
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        int32_t type = 0;
        if (!VegReadInteger(list.ChildAt(at), "type", type))
            continue;
        // One hostile number must not size the table.
        if (type < 0 || type > kMaxLeafType)
        {
            DebugPrintf("Leaf type %d is skipped: types run from 0 to %d\n", type, kMaxLeafType);
            continue;
        }
        largest = std::max(largest, type);
    }
    // The table only grows, so a zone with fewer leaf types keeps the rest of zone 0's. With no
    // valid entry, largest stays -1 and the wanted size is 0.
    if (size_t(largest + 1) > m_leafTypes.size())
        m_leafTypes.resize(size_t(largest + 1));
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        const CPropertyContainer& entry = list.ChildAt(at);
        int32_t type = 0;
        // The same limits as in the first pass, without a second message. They must stay equal,
        // since the table was sized from what that pass accepted.
        if (!VegReadInteger(entry, "type", type) || type < 0 || type > kMaxLeafType)
            continue;
        SLeafType& leaf = m_leafTypes[size_t(type)];
        VegReadNumber(entry, "tex_rect_x1", leaf.texRect[0]);
        VegReadNumber(entry, "tex_rect_y1", leaf.texRect[1]);
        VegReadNumber(entry, "tex_rect_x2", leaf.texRect[2]);
        VegReadNumber(entry, "tex_rect_y2", leaf.texRect[3]);
        VegReadNumber(entry, "size", leaf.size);
        VegReadNumber(entry, "weight", leaf.weight);
    }
}

// An empty name finds nothing, even if a group was read without a name. Groups are held by
// pointer, so the result stays valid when more groups are added.
const SVegetationGroup* CVegetationSet::FindGroup(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    for (const auto& group : m_groups)
        if (group->name == name)
            return group.get();
    return nullptr;
}

// The first match wins. When a zone repeats a name from zone 0, the zone 0 type is the one found,
// because it was read earlier.
int32_t CVegetationSet::FindTypeIndex(const std::string& name) const
{
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i].name == name)
            return int32_t(i);
    return -1;
}

int32_t CVegetationSet::FindGrassTypeIndex(uint32_t nameKey) const
{
    for (size_t i = 0; i < m_grassTypes.size(); ++i)
        if (m_grassTypes[i].nameKey == nameKey)
            return int32_t(i);
    return -1;
}

// Tests slope, height and clustering for one spot, with the cheap range checks ahead of the noise.
// An index outside the table, including the -1 of an empty slot, is simply unsuitable.
bool CVegetationSet::IsSuitable(int32_t typeIndex, const CVector3f& position, float normalY) const
{
    if (typeIndex < 0 || size_t(typeIndex) >= m_types.size())
        return false;
    const SVegetationType& type = m_types[size_t(typeIndex)];
    // Written so that a NaN fails every comparison.
    if (!(type.slopeCosMax <= normalY && normalY <= type.slopeCosMin))
        return false;
    if (!(type.heightMin <= position.y && position.y <= type.heightMax))
        return false;
    // The noise value is limited to 1, so a density of 1 or more would pass anyway and the noise
    // need not be computed.
    if (type.clusterDensity >= 1.0f)
        return true;
    // The noise depends on position alone, scaled by the inverse cluster radius, so neighbouring
    // spots get similar answers and the type grows in patches. With a density of 0.3, a spot
    // passes where the noise is at most -0.4, as 0.5 + 0.5 * -0.4 = 0.3.
    const float noise = m_fractal.fBm2D(position.x * type.inverseClusterRadius,
                                        position.z * type.inverseClusterRadius);
    return type.clusterDensity >= VegClamp01(0.5f + 0.5f * noise);
}

namespace NVegetationSetDetail
{
// Every foliage block of every level learns the crossfade box.
void SetFoliageCrossfade(const NModelSystem::CModel& model, const float centre[3], const float size[2])
{
    NGraphicsEngine::IRenderBlockType* foliage = NGraphicsEngine::GetFoliageRenderBlockType();
    if (!foliage)
        return;
    for (int lod = 0; lod < model.GetLodCount(); ++lod)
    {
        NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
        const int count = model.GetRenderBlocks(lod, blocks);
        for (int i = 0; i < count; ++i)
        {
            // The type comparison is what makes the static_cast below valid; blocks of other kinds
            // are left alone.
            if (!blocks[i] || blocks[i]->GetType() != foliage)
                continue;
            auto* block = static_cast<NGraphicsEngine::CRenderBlockFoliage*>(blocks[i]);
            std::copy(centre, centre + 3, block->crossfadeCentre);
            block->crossfadeHalfSize[0] = size[0] * 0.5f;
            block->crossfadeHalfSize[1] = size[1] * 0.5f;
        }
    }
}

// A tree's trunk is measured below this height of its model.
constexpr float kTrunkTop = 1.3f;

// The box of the level-0 vertices below the trunk's top, in model space;
// false when there are none.
bool TrunkBox(const NModelSystem::CModel& model, float boxMin[3], float boxMax[3])
{
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    // A model without levels yields no blocks, and the function then returns false with the box
    // untouched.
    const int count = model.GetLodCount() > 0 ? model.GetRenderBlocks(0, blocks) : 0;
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        if (!blocks[i])
            continue;
        const std::span<const float> positions = blocks[i]->GetReadPositions();
        // Positions are packed as x, y, z. The bound v + 2 leaves out an incomplete triple at the
        // end.
        for (size_t v = 0; v + 2 < positions.size(); v += 3)
        {
            // Written as a negation so that a vertex whose height is NaN is skipped too.
            if (!(positions[v + 1] < kTrunkTop))
                continue;
            for (size_t axis = 0; axis < 3; ++axis)
            {
                const float value = positions[v + axis];
                // The first vertex replaces what the caller passed in. CreateCollision passes the
                // bounds of the whole model, and merging with those would never shrink the box to
                // the trunk.
                boxMin[axis] = found ? std::min(boxMin[axis], value) : value;
                boxMax[axis] = found ? std::max(boxMax[axis], value) : value;
            }
            found = true;
        }
    }
    return found;
}

std::string CollisionFileOf(const std::string& modelFile)
{
    // A dot counts as the start of an extension only after the last slash: veg\tree.lod becomes
    // veg\tree_COL.pfx, while a.b\tree keeps its folder and becomes a.b\tree_COL.pfx.
    const size_t slash = modelFile.find_last_of("\\/");
    const size_t dot = modelFile.find_last_of('.');
    const std::string stem =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? modelFile.substr(0, dot)
                                                                                  : modelFile;
    return stem + "_COL.pfx";
}
} // namespace NVegetationSetDetail

// Gives each type its model instance, sizes, collision and trunk measures. It can be called again:
// types with a real model are passed over, while those with no model or with the placeholder are
// tried anew.
void CVegetationSet::CreateCollision()
{
    if (CClimateZone* climate = CClimateZone::GetInstance())
        m_grassAtlas = climate->GetGrassAtlas();
    NModelSystem::CModelManager* models = NModelSystem::CModelManager::GetInstance();
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    for (SVegetationType& type : m_types)
    {
        const std::shared_ptr<NModelSystem::CModel> placeholder = models ? models->GetPinkBox() : nullptr;
        if (type.model && type.model->model != placeholder)
            continue;
        // A model that cannot be found yet leaves the type unchanged for a later call.
        std::shared_ptr<NModelSystem::CModel> model = models ? models->FindModel(type.modelFile) : nullptr;
        if (!model)
            continue;
        // Only a placeholder instance can be left here. It goes through the deletion queue, as in
        // the type's destructor, instead of being destroyed by the assignment below.
        if (type.model)
            NModelSystem::CModelInstance::QueueDelete(std::move(type.model));
        type.model = std::make_unique<NModelSystem::CModelInstance>(model);
        const float* lo = model->boundsMin;
        const float* hi = model->boundsMax;
        type.modelWidth = hi[0] - lo[0];
        type.modelHeight = hi[1] - lo[1];

        // The foliage fades into its impostor card's box, or its own box
        // for a type without a card.
        float centre[3] = {0.0f, lo[1] + type.modelHeight * 0.5f, 0.0f};
        float size[2] = {type.modelWidth, type.modelHeight};
        if (type.billboard != -1)
        {
            const SImpostorEntry& card = GetImpostorEntry(GetTopImpostorTable(), type.billboard);
            std::copy(card.offset, card.offset + 3, centre);
            std::copy(card.size, card.size + 2, size);
        }
        // A card or model without any size would give a fade box of zero extent, so it is treated
        // as 1 by 1.
        if (size[0] == 0.0f && size[1] == 0.0f)
            size[0] = size[1] = 1.0f;
        SetFoliageCrossfade(*model, centre, size);

        if (!type.hasCollision)
            continue;
        const std::string collision = CollisionFileOf(type.modelFile);
        // From here on the flag means that a collision file is registered for the model, not just
        // that the data asked for one. ReleaseModels goes by it when resetting collision.
        type.hasCollision = physics && physics->GetFactory().IsRegistered(collision);
        if (!type.hasCollision)
            continue;
        physics->CreatePfx(collision, type.collision, CMatrix4f(), nullptr);

        // The placeholder's bounds say nothing about the real trunk, which is measured once the
        // real model replaces it. Types with vegetationType 4 keep their default trunk values.
        if (model == placeholder || type.vegetationType == 4)
            continue;
        // Starts from the whole model's bounds. For vegetationType 3 TrunkBox narrows them; the
        // other types use them as they are.
        float boxMin[3] = {lo[0], lo[1], lo[2]};
        float boxMax[3] = {hi[0], hi[1], hi[2]};
        // A tree's trunk is what its finest level holds below 1.3 m, not the
        // crown's width.
        if (type.vegetationType == 3 && !TrunkBox(*model, boxMin, boxMax))
        {
            DebugPrintf(
                "CVegetationSet: tree type \"%s\" (%s) has no vertex below %.1f m, its trunk keeps the "
                "defaults\n",
                type.name.c_str(), type.modelFile.c_str(), double(kTrunkTop));
            continue;
        }
        std::copy(boxMin, boxMin + 3, type.trunkBoxMin);
        std::copy(boxMax, boxMax + 3, type.trunkBoxMax);
        // Half of the wider horizontal side: a box of 0.8 by 0.6 gives 0.4. Above 10 the box is
        // not taken for a trunk, and the type's safe radius is used instead.
        const float radius = std::max(boxMax[0] - boxMin[0], boxMax[2] - boxMin[2]) * 0.5f;
        type.trunkRadius = radius > 10.0f ? type.safeRadius : radius;
        const float cx = (boxMin[0] + boxMax[0]) * 0.5f;
        const float cz = (boxMin[2] + boxMax[2]) * 0.5f;
        type.trunkCentreOffset[0] = cx > 5.0f ? 0.0f : cx;
        type.trunkCentreOffset[1] = 0.0f;
        type.trunkCentreOffset[2] = cz > 5.0f ? 0.0f : cz;
    }
    // Set when the pass is over, even if some types still lack a model.
    m_modelsReady = true;
}

// Counts types that hold an instance, whichever model it shows, so a placeholder counts too.
int CVegetationSet::CountModels() const
{
    return int(std::count_if(m_types.begin(), m_types.end(), [](const SVegetationType& t) { return bool(t.model); }));
}

int CVegetationSet::CountCollision() const
{
    return int(std::count_if(m_types.begin(), m_types.end(),
                             [](const SVegetationType& t) { return !t.collision.IsEmpty(); }));
}

// Drops models, collision and the grass atlas but keeps the types and groups. Since the model
// pointers end up null, a later CreateCollision builds them again without rereading the files.
void CVegetationSet::ReleaseModels()
{
    m_modelsReady = false;
    if (m_grassAtlas)
    {
        // Moved into a local so that the engine's queue can take a share of it. Without an engine,
        // this reference simply ends with the block.
        std::shared_ptr<void> atlas = std::move(m_grassAtlas);
        if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
            engine->QueueSharedRelease(atlas);
        m_grassAtlas.reset();
    }
    for (SVegetationType& type : m_types)
    {
        if (type.model)
            NModelSystem::CModelInstance::QueueDelete(std::move(type.model));
        if (type.hasCollision)
            type.collision.Reset();
    }
}

// Reads as many zones as the climate reports, at most kZoneCount. Slots beyond that stay null, and
// without a climate all of them do; GetVegetationSet then serves the fallback set.
CVegetationSetCollection::CVegetationSetCollection(bool lowDetail)
{
    SetInstance(this);
    CClimateZone* climate = CClimateZone::GetInstance();
    const int count = climate ? climate->ReadZoneCount() : 0;
    for (int zone = 0; zone < std::min(count, kZoneCount); ++zone)
    {
        m_sets[size_t(zone)] = std::make_unique<CVegetationSet>();
        m_sets[size_t(zone)]->ReadZone(zone, lowDetail);
    }
}

// For a zone count given by the caller. With read false the sets exist but are empty, and no file
// is opened.
CVegetationSetCollection::CVegetationSetCollection(int zoneCount, bool read, bool lowDetail)
{
    SetInstance(this);
    for (int zone = 0; zone < std::min(zoneCount, kZoneCount); ++zone)
    {
        m_sets[size_t(zone)] = std::make_unique<CVegetationSet>();
        if (read)
            m_sets[size_t(zone)]->ReadZone(zone, lowDetail);
    }
}

CVegetationSetCollection::~CVegetationSetCollection() = default;

CVegetationSet* CVegetationSetCollection::GetSet(int zone) const
{
    return zone >= 0 && zone < kZoneCount ? m_sets[size_t(zone)].get() : nullptr;
}

// The previous set of the zone is destroyed here, so pointers from GetSet and references from
// GetVegetationSet to it must no longer be used. For a zone out of range, the set passed in is
// destroyed instead.
void CVegetationSetCollection::SetSet(int zone, std::unique_ptr<CVegetationSet> set)
{
    if (zone >= 0 && zone < kZoneCount)
        m_sets[size_t(zone)] = std::move(set);
}

// Always returns a set, so callers need no null check; a cell whose zone is still -1 lands on the
// fallback. That one set is shared by all zones without their own, so a change made through the
// reference shows up for each of them.
CVegetationSet& GetVegetationSet(int32_t zone)
{
    if (const CVegetationSetCollection* collection = CVegetationSetCollection::GetInstance())
        if (CVegetationSet* set = collection->GetSet(zone))
            return *set;
    std::unique_ptr<CVegetationSet>& fallback = VegDefaultSetSlot();
    if (!fallback)
        fallback = std::make_unique<CVegetationSet>();
    return *fallback;
}
