/*
 * Builds strip meshes for the roads near the camera, places roadside decorations with them, and
 * hands the visible ones to the render passes. Set-up reads the road classes and leaves a full
 * build pending. Update gathers the roads in range whenever the camera enters a new cell and then
 * builds them, after the first time only as far as a time budget allows. RenderUpdate queues the
 * visible meshes, fades the decoration lights and frees meshes that were replaced earlier. All
 * meshes are written through one shared scratch array, so building must stay on one thread.
 */
#include "System/Landscape/RoadMeshManager.h"

#include "Base/Debug.h"
#include "Base/HalfFloat.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/TimeBudget.h"
#include "Graphics/CameraManager.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockSplineRoad.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/RoadManager.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

using NGraphicsEngine::CRenderBlockInstance;
using NGraphicsEngine::CRenderBlockSplineRoad;
using NGraphicsEngine::SSplineRoadVertex;

namespace
{
using CRoadSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t RoadKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Builds the key of a numbered entry: the format "road_%d" with index 3 gives the key of "road_3".
// Names are cut at 63 characters.
uint32_t RoadIndexedKey(const char* format, int index)
{
    char name[64];
    std::snprintf(name, sizeof(name), format, index);
    return RoadKey(name);
}

// One scratch array for every mesh: meshes are built one at a time on the
// main thread and copied into their block at once.
SSplineRoadVertex* RoadScratch()
{
    // Allocated on first use. The contents last until the next GenerateMesh, which is also how
    // long the span from GetLastVertices describes the mesh built last.
    static std::vector<SSplineRoadVertex> vertices(CRoadMeshManager::kScratchVertices);
    return vertices.data();
}

// The process-wide list the light fade walks.
SRoadDecorationInstance* g_decorationHead = nullptr;
SRoadDecorationInstance* g_decorationTail = nullptr;

// The list stores raw addresses, so an instance must stay where it is while linked. The manager
// holds each one through a unique_ptr, and its vector can grow without moving them.
void LinkDecoration(SRoadDecorationInstance& instance)
{
    instance.previous = g_decorationTail;
    instance.next = nullptr;
    if (g_decorationTail)
        g_decorationTail->next = &instance;
    else
        g_decorationHead = &instance;
    g_decorationTail = &instance;
}

// Only a linked instance may come here: an unlinked one has two null neighbours, would be taken
// for the sole element, and would empty the list.
void UnlinkDecoration(SRoadDecorationInstance& instance)
{
    (instance.previous ? instance.previous->next : g_decorationHead) = instance.next;
    (instance.next ? instance.next->previous : g_decorationTail) = instance.previous;
    instance.previous = instance.next = nullptr;
}

CVector3f RoadCameraPosition()
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    // Without a camera manager, distances are measured from the world origin.
    return cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f(0.0f, 0.0f, 0.0f);
}

// Maps -1..1 to 1..255 with 0 at 128; the clamp catches values outside that range before the cast
// to a byte.
uint8_t RoadNormalByte(float value) { return uint8_t(std::clamp(value * 127.0f + 128.0f, 0.0f, 255.0f)); }

std::string RoadSettingsPath(const std::string& name)
{
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(name) : name;
}

bool LoadRoadSettingsFile(const std::string& name, CPropertyContainer& root)
{
    if (name.empty())
        return false;
    CRoadSettingsFile file;
    return file.Load(RoadSettingsPath(name), root, 1);
}

// Restores the byte-order flag on every way out of the set-up.
class CRoadByteOrderScope
{
public:
    // The initialiser saves the old flag before the body overwrites it.
    explicit CRoadByteOrderScope(bool bigEndian) : m_saved(NLibrary::g_readBigEndian)
    {
        NLibrary::g_readBigEndian = bigEndian;
    }
    ~CRoadByteOrderScope() { NLibrary::g_readBigEndian = m_saved; }
    CRoadByteOrderScope(const CRoadByteOrderScope&) = delete;
    CRoadByteOrderScope& operator=(const CRoadByteOrderScope&) = delete;

private:
    bool m_saved;
};
} // namespace

// ------------------------------------------------------------------ CRoadMesh

CRoadMesh::CRoadMesh(const CMatrix4f& identity, std::shared_ptr<CRoad> road)
    : m_data(std::make_unique<NGraphicsEngine::SRenderInstanceData>()),
      m_block(std::make_unique<CRenderBlockSplineRoad>()), m_road(std::move(road))
{
    // GenerateMesh writes world positions, so the instance gets the same identity transform as its
    // current and its previous matrix.
    m_data->world[0] = m_data->world[1] = m_data->previousWorld = identity;
    m_instance = CRenderBlockInstance::Create();
    if (m_instance)
    {
        m_instance->SetRenderData(m_data.get());
        m_instance->SetRenderBlock(m_block.get());
    }
}

CRoadMesh::~CRoadMesh()
{
    m_road.reset();
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (m_instance)
    {
        // m_data dies with this mesh while the queued instance may live on, so the instance has to
        // let go of the pointer first.
        m_instance->SetRenderData(nullptr);
        // Without an engine no frame can name the record.
        if (engine)
            NGraphicsEngine::QueueInstanceRelease(m_instance);
        else
            delete m_instance;
    }
    // The engine takes over the block here. Without an engine m_block still owns it and deletes it
    // along with the mesh.
    if (engine)
        engine->QueueRenderBlockRelease(m_block.release());
}

// ----------------------------------------------------------- CRoadMeshManager

CRoadMeshManager::CRoadMeshManager() : m_decorationSettings(std::make_unique<CPropertyContainer>()) {}

CRoadMeshManager::~CRoadMeshManager()
{
    m_active.clear();
    m_retired[0].clear();
    m_retired[1].clear();
    // Decorations are linked into the process-wide list and may hold lights, so each is taken
    // apart before its storage goes.
    while (!m_decorations.empty())
    {
        DestroyDecoration(*m_decorations.back());
        m_decorations.pop_back();
    }
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        for (NGraphicsEngine::CRenderPass*& pass : m_passes)
            if (pass)
            {
                engine->DestroyScenePass(pass);
                pass = nullptr;
            }
}

std::span<const SSplineRoadVertex> CRoadMeshManager::GetLastVertices() const
{
    return {RoadScratch(), m_lastVertexCount};
}

bool CRoadMeshManager::InitializeSystem(const CPropertyContainer& settings)
{
    PROFILE_SCOPE("CRoadMeshManager::InitializeSystem", "GAME");
    int32_t swapEndian = 1;
    std::string roadFile;
    std::string decorationFile;
    settings.GetInt(RoadKey("swap_endian"), swapEndian);
    settings.GetString(RoadKey("road_file"), roadFile);
    settings.GetString(RoadKey("decoration_file"), decorationFile);
    // swap_endian starts at 1, which selects big-endian; a setting of zero or below selects the
    // other order. The scope stays open to the end of this method, so it covers the decoration
    // file as well.
    CRoadByteOrderScope byteOrder(swapEndian > 0);

    CPropertyContainer root;
    if (!LoadRoadSettingsFile(roadFile, root))
    {
        DebugPrintf("CRoadMeshManager: Could not read file '%s'\n", roadFile.c_str());
        return false;
    }
    if (root.GetEntryKind(RoadKey("roads")) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CRoadMeshManager: invalid/wrong format for property container '%s'\n", roadFile.c_str());
        return false;
    }
    const CPropertyContainer& roads = root.GetChild(RoadKey("roads"));
    float version = 0.0f;
    if (!roads.GetFloat(RoadKey("version"), version))
    {
        DebugPrintf("ERROR in RoadMeshManager: Your settings/roads.bin file does not have a version number! It "
                    "needs to be upgraded to version %.2f.",
                    double(kRequiredVersion));
        return false;
    }
    // The match is exact: an older or a newer file is refused before a pass or a block type is
    // created.
    if (version != kRequiredVersion)
    {
        DebugPrintf("ERROR in RoadMeshManager: Your settings/roads.bin file has version %.2f but it needs to be "
                    "upgraded to version %.2f.",
                    double(version), double(kRequiredVersion));
        return false;
    }
    if (!ReadRoadSettings(roads))
        return false;

    auto type = std::make_unique<CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad>();
    auto* splineType = type.get();
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    // m_ownType stays empty when the engine takes the type, and ShutdownSystem uses that to tell
    // whether there is a type to unregister.
    if (engine && NGraphicsEngine::CRenderBlockFactory::GetInstance())
    {
        // A kind registered before keeps its first type object.
        m_type = engine->RegisterRenderBlockType(std::move(type)) ? splineType
                                                                   : NGraphicsEngine::GetSplineRoadRenderBlockType();
    }
    else
    {
        m_ownType = std::move(type);
        m_type = splineType;
    }
    CreatePasses();
    // The far-off cell makes the next Update see a cell change and gather roads, and m_rebuildAll
    // makes it build them all in one go instead of within the time budget.
    m_rebuildAll = true;
    m_cameraCell = {-999999, -999999, -999999};
    m_identity = CMatrix4f();

    CPropertyContainer decorations;
    LoadRoadSettingsFile(decorationFile, decorations); // a missing file leaves every spawn distance 0
    ReadDecorationSettings(decorations);

    auto* kind = NGraphicsEngine::GetSplineRoadRenderBlockType();
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance(); kind && textures)
        kind->sharedTexture = textures->GetTexture("Landscape/globalslopes.dds");
    m_initialized = true;
    DebugPrintf("CRoadMeshManager: %d road classes with a profile, %d passes, decorations from '%s'\n",
                int(std::count_if(m_profiles.begin(), m_profiles.end(),
                                   [](const SRoadProfile& p) { return !p.positions.empty(); })),
                int(std::count_if(m_passes.begin(), m_passes.end(), [](const auto* p) { return p != nullptr; })),
                decorationFile.c_str());
    return true;
}

bool CRoadMeshManager::ReadRoadSettings(const CPropertyContainer& roads)
{
    for (int zone = 0; zone < kGameZones; ++zone)
        roads.GetInt(RoadIndexedKey("atlas_index_for_game_zone_%d", zone), m_atlasPerZone[size_t(zone)]);
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    const TexturePtr fallback = textures ? textures->GetMissingTexture() : nullptr;
    // Leaves the output as it was when there is no texture manager or no name, which is why the
    // callers set each texture to the fallback first.
    auto load = [textures](const CPropertyContainer& node, const char* key, TexturePtr& out) {
        std::string name;
        if (textures && node.GetString(RoadKey(key), name))
            out = textures->GetTexture(name);
    };
    m_noiseTexture = fallback;
    load(roads, "noiseTexture", m_noiseTexture);
    int32_t count = 0;
    roads.GetInt(RoadKey("roadcount"), count);
    // Only the upper end needs a limit, because a negative count makes the loop run zero times.
    if (count > kClassCount)
    {
        DebugPrintf("CRoadMeshManager: %d road classes described, the first %d kept\n", count, kClassCount);
        count = kClassCount;
    }
    for (int i = 0; i < count; ++i)
    {
        const CPropertyContainer& node = roads.GetChild(RoadIndexedKey("road_%d", i));
        const size_t c = size_t(i);
        node.GetFloat(RoadKey("start_width"), m_startWidths[c]);
        node.GetFloat(RoadKey("tile_length"), m_tileLengths[c]);
        node.GetFloat(RoadKey("specularity"), m_specularities[c]);
        m_textures[c] = m_atlases[c] = m_details[c] = m_markings[c] = fallback;
        load(node, "texture", m_textures[c]);
        load(node, "atlas", m_atlases[c]);
        load(node, "detail", m_details[c]);
        load(node, "marking", m_markings[c]);
        SRoadProfile& profile = m_profiles[c];
        // Resetting first means that a class without a profile, or with a rejected one, has no
        // points, and GenerateMesh then writes no vertices for it.
        profile = SRoadProfile();
        if (node.GetEntryKind(RoadKey("profile")) != CPropertyContainer::kEntryChild)
            continue;
        const CPropertyContainer& shape = node.GetChild(RoadKey("profile"));
        shape.GetFloat(RoadKey("height"), profile.height);
        int32_t flag = 0;
        profile.smoothMeshEdges = shape.GetInt(RoadKey("smooth_mesh_edges"), flag) && flag == 1;
        flag = 0;
        profile.generatePhysicsMesh = shape.GetInt(RoadKey("generate_physics_mesh"), flag) && flag == 1;
        const auto* positions = shape.GetValue(RoadKey("positions")).GetFloatList();
        const auto* texcoords = shape.GetValue(RoadKey("texcoords")).GetFloatList();
        // The positions are a flat list of x, y pairs: 6 floats make 3 points, which need at least
        // 3 texcoords. Further texcoords are ignored.
        const size_t points = positions ? positions->size() / 2 : 0;
        // The mesh reads both lists side by side: a profile they cannot both
        // describe, or one too wide for a strip segment, stays empty.
        if (!positions || positions->size() % 2 != 0 || !texcoords || texcoords->size() < points ||
            2 * points + 2 > kScratchVertices)
        {
            DebugPrintf("CRoadMeshManager: road_%d has an unusable profile; the class draws nothing\n", i);
            continue;
        }
        for (size_t p = 0; p < points; ++p)
            profile.positions.emplace_back((*positions)[2 * p], (*positions)[2 * p + 1]);
        profile.texcoords.assign(texcoords->begin(), texcoords->begin() + std::ptrdiff_t(points));
    }
    return true;
}

// Keeps its own copy of the settings, because PlaceDecorations hands the child of each kind to the
// creator long after the loaded container is gone.
void CRoadMeshManager::ReadDecorationSettings(const CPropertyContainer& root)
{
    *m_decorationSettings = root.GetChild(RoadKey("road_decorations"));
    for (int kind = 0; kind < kDecorationKinds; ++kind)
    {
        float distance = 0.0f;
        m_decorationSettings->GetChild(RoadIndexedKey("road_decoration_%d", kind)).GetFloat(RoadKey("spawn_distance"),
                                                                                       distance);
        // Stored squared so that it can be compared without a root: 50 becomes 2500. A kind
        // without a distance gets 0, and then any horizontal offset from the camera is beyond it.
        m_spawnDistances[size_t(kind)] = distance * distance;
    }
}

void CRoadMeshManager::CreatePasses()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (!engine)
        return;
    for (size_t i = 0; i < kPassIds.size(); ++i)
    {
        // A repeated set-up replaces the pass in its slot. The slots follow the order of kPassIds,
        // and RenderUpdate relies on that order when it computes a slot from row and class.
        if (m_passes[i])
            engine->DestroyScenePass(m_passes[i]);
        NGraphicsEngine::CRenderPass* pass = engine->CreateRenderPass(kPassIds[i], true);
        pass->SetEnabled(true);
        pass->SetClearDepth(false);
        pass->SetState(0, 0); // no depth writes
        pass->SetState(1, 1); // depth test
        if (kPassIds[i] == NGraphicsEngine::kRoadStencilPass)
        {
            pass->SetState(9, 1);
            pass->SetState(7, 1);
            pass->SetState(8, 3);
            pass->SetState(13, 1);
        }
        m_passes[i] = pass;
    }
}

void CRoadMeshManager::ShutdownSystem()
{
    // The roads are reached through their meshes, so the decorations have to go before m_active is
    // cleared.
    for (const auto& mesh : m_active)
        if (mesh->GetRoad())
            RemoveDecorations(*mesh->GetRoad());
    m_active.clear();
    m_inRange.clear();
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (engine && m_type && !m_ownType)
        engine->UnregisterRenderBlockType(m_type);
    m_type = nullptr;
    m_ownType.reset();
}

int CRoadMeshManager::GetRoadClass(float halfWidth) const
{
    // Compares the full width with the start widths of classes 1 to 3, which must rise for this to
    // work. With starts of 6, 10 and 14, a half width of 4 is 8 across and gives class 1.
    const float width = 2.0f * halfWidth;
    if (width < m_startWidths[1])
        return 0;
    if (width < m_startWidths[2])
        return 1;
    if (width < m_startWidths[3])
        return 2;
    return 3;
}

int CRoadMeshManager::GetClassOfRoad(const CRoad& road) const
{
    return road.IsRail() ? kRailClass : GetRoadClass(road.GetHalfWidth());
}

float CRoadMeshManager::GetLodStep(float distanceSquared, float range, float step)
{
    // With a range of 1000, points closer than 150 use the base step, those closer than 400 twice
    // that, and the rest four times. The limits are squared because the distance comes in squared.
    const float near = 0.15f * range;
    const float middle = 0.4f * range;
    if (distanceSquared < near * near)
        return step;
    if (distanceSquared < middle * middle)
        return 2.0f * step;
    return 4.0f * step;
}

uint8_t CRoadMeshManager::AtlasAt(const CVector3f& position) const
{
    const uint8_t zone = GetGameZoneByte(position);
    // Bits 2 to 5 of the zone byte pick the table entry: 28 is binary 11100, which gives entry 7.
    return uint8_t(m_atlasPerZone[size_t((zone >> 2) & 15)] & 0xFF);
}

void CRoadMeshManager::Update()
{
    PROFILE_SCOPE("CRoadMeshManager::Update", "GAME");
    // Returning early leaves m_rebuildAll set, so the full first build waits until there is a
    // terrain map.
    if (!m_enabled || !CTerrainMap::GetInstance())
        return;
    const CVector3f camera = RoadCameraPosition();
    m_cameraHeight = camera.y - GetTerrainHeight(camera);
    // Rounding down rather than towards zero keeps the cells on either side of zero distinct.
    const std::array<int32_t, 3> cell = {int32_t(std::floor(camera.x / kCellSize)),
                                         int32_t(std::floor(camera.y / kCellSize)),
                                         int32_t(std::floor(camera.z / kCellSize))};
    // Moving within a cell starts no search. A new cell refills m_inRange with the roads in range,
    // those already meshed included, so they are rebuilt with detail that suits the new camera
    // position.
    if (cell != m_cameraCell)
    {
        m_cameraCell = cell;
        RefreshRoadsInRange();
    }
    m_pending.clear();
    if (m_rebuildAll)
    {
        // There is no time limit on this path: the whole set is built in one call.
        m_pending = m_inRange;
        m_inRange.clear();
        BuildPendingMeshes();
        m_pending.clear();
        size_t vertices = 0;
        // Roads of placed road objects, found under their object's id.
        size_t objectRoads = 0;
        const CRoadManager* roads = CRoadManager::GetInstance();
        for (const auto& mesh : m_active)
        {
            vertices += mesh->GetBlock() ? mesh->GetBlock()->GetVertexCount() : 0;
            const std::shared_ptr<CRoad>& road = mesh->GetRoad();
            if (roads && road && road->GetObjectId() != 0 && roads->FindRoadById(road->GetObjectId()) == road)
                ++objectRoads;
        }
        DebugPrintf("CRoadMeshManager: %zu road meshes built, %zu vertices, %zu decorations placed, %zu of road "
                    "objects\n",
                    m_active.size(), vertices, m_decorations.size(), objectRoads);
    }
    else if (!m_inRange.empty())
    {
        CTimeBudget budget;
        budget.Start(kBuildBudgetMicroseconds);
        // The clock is checked between roads only, so one long road can run past the budget. The
        // roads left over wait in m_inRange for the next Update, unless a new cell replaces the
        // list first.
        while (!budget.IsExhausted() && !m_inRange.empty())
        {
            m_pending.push_back(m_inRange.back());
            m_inRange.pop_back();
            BuildPendingMeshes();
            m_pending.clear();
        }
    }
    m_rebuildAll = false;
}

void CRoadMeshManager::RefreshRoadsInRange()
{
    ++m_rangeSearches;
    if (const CRoadManager* roads = CRoadManager::GetInstance())
        roads->FindRoadsNear(m_inRange, RoadCameraPosition(), m_meshRange);
    else
        m_inRange.clear();
    // This has to run while m_inRange holds the complete new set. Once Update starts taking roads
    // off it, a road missing from the list no longer means that it is out of range.
    for (size_t i = 0; i < m_active.size();)
    {
        const std::shared_ptr<CRoad>& road = m_active[i]->GetRoad();
        if (std::find(m_inRange.begin(), m_inRange.end(), road) != m_inRange.end())
        {
            ++i;
            continue;
        }
        // Decorations go first: the reference points into the mesh erased below, and that mesh may
        // be the last owner of the road.
        if (road)
            RemoveDecorations(*road);
        m_active.erase(m_active.begin() + std::ptrdiff_t(i));
    }
}

void CRoadMeshManager::BuildPendingMeshes()
{
    for (const std::shared_ptr<CRoad>& road : m_pending)
    {
        if (!road)
            continue;
        auto mesh = std::make_unique<CRoadMesh>(m_identity, road);
        const auto old = std::find_if(m_active.begin(), m_active.end(),
                                      [&road](const auto& active) { return active->GetRoad() == road; });
        if (old != m_active.end())
        {
            // The frame being drawn may still name the old mesh.
            (*old)->ReleaseRoad();
            // A retired mesh lives through the next RenderUpdate and is destroyed in the one
            // after. Put into list 0, it survives the flip to 1, and the flip back to 0 clears it.
            m_retired[size_t(m_retiredIndex)].push_back(std::move(*old));
            *old = std::move(m_active.back());
            // If the old mesh was itself the last entry, its slot is already null by now and is
            // just popped.
            m_active.pop_back();
        }
        PlaceDecorations(road);
        // An end fades out unless ResolveRoadEnds finds something there for the road to join.
        bool fades[2] = {true, true};
        const int roadClass = GetClassOfRoad(*road);
        // ResolveRoadEnds indexes control points 1 and n-2 without looking at their number, so the
        // curve must be valid before the call.
        if (road->IsMeshed() && road->GetCurve().IsValid())
            ResolveRoadEnds(*mesh, roadClass, fades, *road);
        GenerateMesh(*road, *mesh, m_meshRange, fades[0], fades[1]);
        m_active.push_back(std::move(mesh));
        ++m_meshesBuilt;
    }
}

// Decides for each end whether the road fades out there, and picks the pass row of the mesh. The
// count includes this road itself when it is in the ordinary list, so more than 2 then means a
// junction of three or more. A mesh has just one row, so with junctions at both ends the one
// nearer the camera decides.
void CRoadMeshManager::ResolveRoadEnds(CRoadMesh& mesh, int roadClass, bool fades[2], const CRoad& road) const
{
    const CSpline& curve = road.GetCurve();
    const auto& points = curve.GetPoints();
    mesh.firstEnd = points[1].position;
    mesh.lastEnd = points[points.size() - 2].position;
    const CVector3f ends[2] = {mesh.firstEnd, mesh.lastEnd};
    // The tangent at 0 points into the road and is negated, so that both vectors lead out of the
    // road at their end.
    const CVector3f outward[2] = {curve.GetTangent(0.0f).Normalized() * -1.0f, curve.GetTangent(1.0f).Normalized()};
    const CRoadManager* manager = CRoadManager::GetInstance();
    if (!manager)
        return;
    const CVector3f camera = RoadCameraPosition();
    float best = FLT_MAX;
    std::vector<std::shared_ptr<CRoad>> found;
    std::vector<int32_t> flags;
    for (int e = 0; e < 2; ++e)
    {
        const size_t count = manager->FindRoadEndsAt(found, flags, ends[e]);
        for (size_t i = 0; i < count; ++i)
        {
            const CRoad& other = *found[i];
            if (&other == &road || GetClassOfRoad(other) != roadClass)
                continue;
            const CVector3f direction = flags[i] == 0 ? other.GetCurve().GetTangent(0.0f).Normalized() * -1.0f
                                                      : other.GetCurve().GetTangent(1.0f).Normalized();
            // Roads that continue each other have opposite outward directions and a dot product
            // near -1. The limit of -0.95 allows a bend of about 18 degrees.
            if (CVector3f::Dot(direction, outward[e]) >= -0.95f)
                continue;
            // The roads continue each other.
            fades[e] = false;
            // At a four-way crossing both through roads would end up in row 0. The one that lies
            // within 45 degrees of the z axis goes to row 1, so the two are drawn by different
            // passes.
            if (count > 2)
            {
                const float d = CVector3f::DistanceSquared(camera, ends[e]);
                if (d < best)
                {
                    best = d;
                    mesh.passRow = 0;
                    if (count == 4 && std::fabs(outward[e].z) > std::numbers::sqrt2_v<float> * 0.5f)
                        mesh.passRow = 1;
                }
            }
            break;
        }
        // No partner was found, so this is a side road ending at a junction: it keeps full
        // strength and goes to row 1. Where three roads of one class form a T, the two in line get
        // row 0 and the third row 1. Class 0 roads keep their fade.
        if (fades[e] && count > 2 && roadClass > 0)
        {
            fades[e] = false;
            const float d = CVector3f::DistanceSquared(camera, ends[e]);
            if (d < best)
            {
                best = d;
                mesh.passRow = 1;
            }
        }
    }
}

// Walks the curve by its parameter and writes one strip segment per step: two vertices for each
// profile point and two joining ones, so 3 points give 8. An invalid curve or an empty profile
// gives the block zero vertices.
void CRoadMeshManager::GenerateMesh(const CRoad& road, CRoadMesh& mesh, float range, bool fadeStart, bool fadeEnd)
{
    PROFILE_SCOPE("CRoadMeshManager::GenerateMesh", "GAME");
    const CSpline& curve = road.GetCurve();
    const CVector3f camera = RoadCameraPosition();
    const bool rail = road.IsRail();
    const float halfWidth = rail ? 6.0f : road.GetHalfWidth();
    const int roadClass = rail ? kRailClass : GetRoadClass(halfWidth);
    const SRoadProfile& profile = m_profiles[size_t(roadClass)];
    const size_t points = profile.positions.size();
    CRenderBlockSplineRoad* block = mesh.GetBlock();
    uint32_t count = 0;
    CVector3f low(FLT_MAX, FLT_MAX, FLT_MAX);
    CVector3f high(-FLT_MAX, -FLT_MAX, -FLT_MAX);

    if (curve.IsValid() && points > 0)
    {
        uint8_t atlas = AtlasAt(curve.GetPosition(0.0f));
        uint8_t previousAtlas = atlas;
        uint8_t nextAtlas = atlas;
        float changeAt = 0.0f;
        float blendRate = 0.01f;
        const float length = curve.GetLength();
        // A base segment covers 4 m or a little more: a 100 m curve has 25 of them, so baseStep is
        // 0.04.
        const float segments = std::trunc(length * 0.25f);
        // Under 4 m the whole curve is one segment.
        const float baseStep = segments > 0.0f ? 1.0f / segments : 2.0f;
        const float farStep = 16.0f * baseStep;
        const float tileFactor = m_tileLengths[size_t(roadClass)] > 0.0f ? 1.0f / m_tileLengths[size_t(roadClass)] : 0.0f;
        const float rangeSquared = range * range;
        // The count stays even and a segment adds 2 * points + 2, so a segment begun below this
        // limit ends at 11998 vertices at most.
        const uint32_t limit = 2u * (5999u - uint32_t(points));
        SSplineRoadVertex* out = RoadScratch();
        float t = 0.0f;
        while (t < 1.0f)
        {
            const CVector3f p0 = curve.GetPosition(t);
            const float distanceSquared = CVector3f::DistanceSquared(p0, camera);
            // Stretches out of range are crossed in steps of 16 base segments, which is 64 m at a
            // time on the 100 m curve.
            if (distanceSquared > rangeSquared)
            {
                t += farStep;
                continue;
            }
            // From a change of atlas on, vertices carry the old and the new index and a weight
            // that grows from 0 to 1 over 100 m. When less road is left, the rate rises to finish
            // at its end: a change at 250 m of 300 m gives 1/50.
            if (const uint8_t here = AtlasAt(p0); here != atlas)
            {
                previousAtlas = atlas;
                nextAtlas = here;
                atlas = here;
                changeAt = t * length;
                blendRate = changeAt + 100.0f <= length ? 0.01f
                            : length - changeAt > 1.0f  ? 1.0f / (length - changeAt)
                                                        : 1.0f;
            }
            const float step = GetLodStep(distanceSquared, range, baseStep);
            // A step that overshoots is cut to 1, so the last segment stops exactly at the end of
            // the curve.
            const float t1 = std::min(t + step, 1.0f);
            struct SSample
            {
                float parameter;
                CVector3f position;
                CVector3f right;
                uint8_t normal[3];
                float distance;
                uint8_t fade;
            } samples[2] = {{t, p0, {}, {}, 0.0f, 255}, {t1, curve.GetPosition(t1), {}, {}, 0.0f, 255}};
            for (SSample& sample : samples)
            {
                const CVector3f tangent = curve.GetTangent(sample.parameter).Normalized();
                // This vector is horizontal and at right angles to the tangent, which gives the
                // cross product below an upward y. For a tangent along +z it points along -x and
                // the normal along +y.
                sample.right = CVector3f(-tangent.z, 0.0f, tangent.x) * halfWidth;
                const CVector3f normal = CVector3f::Cross(sample.right, tangent).Normalized();
                sample.normal[0] = RoadNormalByte(normal.x);
                sample.normal[1] = RoadNormalByte(normal.y);
                sample.normal[2] = RoadNormalByte(normal.z);
                sample.distance = sample.parameter * length;
                const float d = sample.distance;
                // 24 m times 10.625 is 255, so the ramp uses the whole byte: 12 m from the start
                // gives 127. At the far end the min keeps rounding past 255 from wrapping the
                // byte.
                if (fadeStart && d < 24.0f)
                    sample.fade = uint8_t(std::trunc(d * 10.625f));
                if (fadeEnd && d > length - 24.0f)
                    sample.fade = uint8_t(255 - int(std::trunc(std::min((d - (length - 24.0f)) * 10.625f, 255.0f))));
            }
            SSplineRoadVertex remembered{};
            for (size_t j = 0; j < points; ++j)
            {
                // Profile x from 0 to 1 becomes -1 to 1 across the road: 0.25 gives -0.5, halfway
                // from the centre line to one edge.
                const float across = 2.0f * profile.positions[j].x - 1.0f;
                const float lift = profile.positions[j].y * profile.height;
                const uint8_t u = uint8_t(std::clamp(profile.texcoords[j], 0.0f, 1.0f) * 255.0f);
                // Near and far samples alternate for each profile point, which yields the zigzag
                // order a triangle strip needs.
                for (const SSample& sample : samples)
                {
                    SSplineRoadVertex& v = out[count++];
                    const CVector3f place = sample.position + sample.right * across;
                    // The height comes from the terrain under each vertex and not from the curve.
                    // The extra 0.05 keeps a flat profile from lying in the same plane as the
                    // ground.
                    const float y = GetTerrainHeight(place) + 0.05f + lift;
                    v.position[0] = place.x;
                    v.position[1] = y;
                    v.position[2] = place.z;
                    v.uv[0] = std::min((sample.distance - changeAt) * blendRate, 1.0f);
                    v.uv[1] = sample.distance * tileFactor;
                    v.colour0[0] = u;
                    v.colour0[1] = previousAtlas;
                    v.colour0[2] = nextAtlas;
                    v.colour0[3] = sample.fade;
                    v.colour1[0] = sample.normal[0];
                    v.colour1[1] = sample.normal[1];
                    v.colour1[2] = sample.normal[2];
                    // This is 255 only at 20 m or more from both ends, so a road shorter than 40 m
                    // has 0 throughout.
                    v.colour1[3] = sample.distance >= 20.0f && length - sample.distance >= 20.0f ? 255 : 0;
                    low.Min(CVector3f(place.x, y, place.z));
                    high.Max(CVector3f(place.x, y, place.z));
                }
                // The far vertex of the first profile point is where the next segment starts, so
                // it is kept for the join.
                if (j == 0)
                    remembered = out[count - 1];
            }
            // Two degenerate triangles join this segment to the next.
            out[count] = out[count - 1];
            out[count + 1] = remembered;
            count += 2;
            if (count >= limit)
                break;
            t += step;
        }
    }
    // Set together with the scratch contents, because GetLastVertices pairs the two.
    m_lastVertexCount = count;
    mesh.roadClass = roadClass;
    mesh.specularity = m_specularities[size_t(roadClass)];
    if (!block)
        return;
    // Indexing from x relies on x, y and z lying next to each other in CVector3f.
    for (int axis = 0; axis < 3; ++axis)
    {
        block->boundsMin[axis] = (&low.x)[axis];
        block->boundsMax[axis] = (&high.x)[axis];
    }
    block->SetVertices(count, RoadScratch());
    block->variant = roadClass;
    const size_t c = size_t(roadClass);
    // Class texture as the material; marking, detail, atlas and noise in
    // the block's four detail slots (A, B, C, D).
    block->SetTextures(m_atlases[c], m_textures[c], m_noiseTexture, m_markings[c], m_details[c]);
}

void CRoadMeshManager::RenderUpdate()
{
    PROFILE_SCOPE("CRoadMeshManager::RenderUpdate", "GAME");
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    NGraphicsEngine::CRenderPass* stencil = m_passes[10];
    for (const auto& mesh : m_active)
    {
        CRenderBlockSplineRoad* block = mesh->GetBlock();
        // A road that got no vertices still has inverted bounds, so it is skipped before the
        // visibility test.
        if (!block || !cameras || !mesh->GetInstance() || block->GetPrimitiveCount() == 0)
            continue;
        const CVector3f low(block->boundsMin[0], block->boundsMin[1], block->boundsMin[2]);
        const CVector3f high(block->boundsMax[0], block->boundsMax[1], block->boundsMax[2]);
        if (!cameras->GetActiveCamera().IsAABBVisible(low, high))
            continue;
        // The clamp keeps the slot computed below inside the row of the mesh.
        const int32_t variant = std::clamp(block->variant, 0, kClassCount - 1);
        if (NGraphicsEngine::CRenderPass* pass = m_passes[size_t(mesh->passRow * kClassCount + variant)])
            pass->AddInstance(mesh->GetInstance(), true, false);
        // Class-0 roads never mark the stencil.
        if (variant != 0 && stencil)
            stencil->AddInstance(mesh->GetInstance(), true, false);
    }
    UpdateDecorationLights();
    // Flip first, then clear: the list cleared was filled before the previous RenderUpdate, while
    // the one filled since then is left for one more.
    m_retiredIndex ^= 1;
    m_retired[size_t(m_retiredIndex)].clear();
}

// --------------------------------------------------------------- decorations

void CRoadMeshManager::PlaceDecorations(const std::shared_ptr<CRoad>& road)
{
    const CSpline& curve = road->GetCurve();
    const int pointCount = int(curve.GetPointCount());
    if (pointCount < int(CSpline::kMinPoints))
        return;
    const CVector3f camera = RoadCameraPosition();
    for (const CRoad::SDecoration& record : road->GetDecorations())
    {
        uint16_t halves[4];
        std::memcpy(halves, record.data(), 8);
        const uint8_t id = record[8];
        const uint8_t kind = record[9];
        if (kind >= kDecorationKinds)
        {
            DebugPrintf("CRoadMeshManager: road '%s' has a decoration of kind %d; not placed\n",
                        road->GetName().c_str(), int(kind));
            continue;
        }
        // A stored 0 stands for point 1, and n - 3 is the last point that starts a segment. With 4
        // points both limits are 1.
        int point = record[10] == 0 ? 1 : int(record[10]);
        point = std::min(point, pointCount - 3);
        const CVector3f base = curve.GetSegmentPosition(point, 0.0f);
        const CVector3f offset(HalfToFloat(halves[0]), HalfToFloat(halves[1]), HalfToFloat(halves[2]));
        const CVector3f position = base + offset;
        const float dx = position.x - camera.x;
        const float dz = position.z - camera.z;
        // Height plays no part in this distance. It is tested only when the road's mesh is built,
        // so a decoration comes or goes at a rebuild and not at the moment the camera crosses the
        // limit.
        const bool beyond = dx * dx + dz * dz > m_spawnDistances[kind];
        // An instance is recognised by its road and id, so ids have to be unique within a road: a
        // record whose id is already placed adds no second instance.
        const auto existing = std::find_if(m_decorations.begin(), m_decorations.end(), [&](const auto& instance) {
            return instance->road == road && instance->id == id;
        });
        if (existing != m_decorations.end())
        {
            if (beyond)
            {
                DestroyDecoration(**existing);
                *existing = std::move(m_decorations.back());
                m_decorations.pop_back();
            }
            continue;
        }
        if (beyond)
            continue;
        auto instance = std::make_unique<SRoadDecorationInstance>();
        instance->id = id;
        instance->road = road;
        CMatrix4f transform;
        // The fourth value is a plain 16-bit fraction of a turn and not a half float: 0 is -pi,
        // 65535 is pi, and 32768 is about 0.
        transform.SetRotationY(float(halves[3]) / 65535.0f * 2.0f * std::numbers::pi_v<float> - std::numbers::pi_v<float>);
        transform.SetTranslation(position);
        // Without a creator the decoration is still tracked but has no object, and
        // UpdateDecorationLights then keeps its light off.
        if (m_creator)
            instance->object = m_creator->Create(m_decorationSettings->GetChild(RoadIndexedKey("road_decoration_%d", kind)),
                                                 transform);
        if (kind == 1 || kind == 2 || kind == 6)
            if (auto* lights = NGraphicsEngine::CLightManager::GetInstance())
                if (NGraphicsEngine::SLight* light = lights->CreateLight(0))
                {
                    // The light starts dark; UpdateDecorationLights turns it on and sets its
                    // colour from the camera distance.
                    light->active = false;
                    const float colour[4] = {1.0f, 0.4f, 0.1f, 0.0f};
                    std::copy(colour, colour + 4, light->lightColour);
                    light->position = position + CVector3f(0.0f, 5.0f, 0.0f);
                    light->SetAttenuation(0.8f, 0.008f, 0.04f);
                    light->range = light->GetAttenuationDistance(0.25f);
                    instance->light = light;
                }
        // Linking before the move is fine because only the owning pointer moves into the vector;
        // the instance keeps its address.
        LinkDecoration(*instance);
        m_decorations.push_back(std::move(instance));
    }
}

void CRoadMeshManager::DestroyDecoration(SRoadDecorationInstance& instance)
{
    // Unlinking comes first, so the list no longer leads to an instance whose light and object are
    // going away.
    UnlinkDecoration(instance);
    if (instance.light)
        if (auto* lights = NGraphicsEngine::CLightManager::GetInstance())
            lights->DestroyLight(instance.light);
    instance.light = nullptr;
    instance.road.reset();
    instance.object.reset();
}

void CRoadMeshManager::RemoveDecorations(const CRoad& road)
{
    // Instances are matched by the road's address. The caller must keep the road alive during the
    // call, because the instances drop their own references to it here.
    std::erase_if(m_decorations, [this, &road](const std::unique_ptr<SRoadDecorationInstance>& instance) {
        if (instance->road.get() != &road)
            return false;
        DestroyDecoration(*instance);
        return true;
    });
}

void CRoadMeshManager::UpdateDecorationLights()
{
    const CVector3f camera = RoadCameraPosition();
    // This walks the process-wide list rather than m_decorations, so it reaches linked decorations
    // whichever manager owns them.
    for (SRoadDecorationInstance* instance = g_decorationHead; instance; instance = instance->next)
    {
        NGraphicsEngine::SLight* light = instance->light;
        if (!light)
            continue;
        if (!instance->object || !instance->object->IsLightWanted())
        {
            light->active = false;
            continue;
        }
        const float distance = CVector3f::Distance(camera, light->position);
        // Brightness is full up to about 13 m and then falls in a straight line to zero at 40 m.
        // At 20 m the strength is 1.5 * 0.5 = 0.75, which gives the colour 0.75, 0.525, 0.15.
        const float strength = 1.5f * std::max(1.0f - 0.025f * distance, 0.0f);
        if (strength <= 0.0f)
        {
            light->active = false;
            continue;
        }
        const float h = std::min(strength, 1.0f);
        light->active = true;
        light->lightColour[0] = h;
        light->lightColour[1] = 0.7f * h;
        light->lightColour[2] = 0.2f * h;
        light->lightColour[3] = 0.0f;
    }
}
