/*
 * Keeps four square rings of vegetation cells (trees, impostors, fins and grass) around the camera
 * and regrows a cell when its slot is wanted for another place. CVegetationPatch::Initialize fills
 * the shared state with the detail settings, render block types, passes and rings, and Shutdown
 * takes them down again. Each frame CVegetationManager::Update starts a time budget, recentres the
 * rings and walks them from the middle outwards to build cells, then walks them again to draw
 * those that hold the right coordinates. Both classes meet in VegetationState() and
 * GetVegetationPasses(), so Update leaves the rings alone until Initialize has run.
 */
#include "System/Landscape/VegetationManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockFoliage.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShadowManager.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/LeafManager.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainRenderBlockForest.h"
#include "System/Landscape/TerrainRenderBlockForestFin.h"
#include "System/Landscape/TreeImpostor.h"
#include "System/Landscape/VegetationGrassPatch.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/VegetationPatchFins.h"
#include "System/Landscape/VegetationPatchPS.h"
#include "System/Landscape/VegetationStreamPatch.h"
#include "System/Landscape/VegetationSet.h"
#include "System/Landscape/WorldGrid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace NVegetationManagerDetail
{
// One instance serves the CVegetationPatch statics and whichever manager is updating, so the rings
// and detail do not belong to a manager and outlive it until Shutdown.
struct SVegetationState
{
    SVegetationDetail detail;
    CTimeBudget budget;
    // Null before Initialize and after Shutdown. The Build methods dereference these pointers
    // directly and rely on Update returning early while initialized is false.
    std::array<std::unique_ptr<CVegetationRing>, CVegetationManager::E_RING_COUNT> rings;
    bool initialized = false;
};

SVegetationState& VegetationState()
{
    // Built on first use, so code running during static initialisation in another source file
    // still finds it constructed.
    static SVegetationState state;
    return state;
}

// Render-state slots of a pass.
enum : int
{
    E_VEG_STATE_DEPTH_WRITE = 0,
    E_VEG_STATE_DEPTH_FUNCTION = 2,
    E_VEG_STATE_ALPHA_BLEND = 3,
    E_VEG_STATE_STENCIL_FAIL = 7,
    E_VEG_STATE_STENCIL_PASS = 8,
    E_VEG_STATE_STENCIL_FUNCTION = 10,
    E_VEG_STATE_STENCIL_MASK = 11,
    E_VEG_STATE_STENCIL_REFERENCE = 13,
    E_VEG_STATE_STENCIL_ENABLE = 14,
};

// Opaque vegetation leaves 1 in the stencil buffer.
void SetStencilMark(NGraphicsEngine::CRenderPass& pass, int32_t passOperation)
{
    pass.SetState(E_VEG_STATE_STENCIL_FUNCTION, 8);
    pass.SetState(E_VEG_STATE_STENCIL_MASK, 255);
    pass.SetState(E_VEG_STATE_STENCIL_REFERENCE, 1);
    // Callers pick what a passing test does: the opaque, grass and group passes hand in 3, the
    // fins 1, which they also put in the fail slot.
    pass.SetState(E_VEG_STATE_STENCIL_PASS, passOperation);
    pass.SetState(E_VEG_STATE_STENCIL_ENABLE, 1);
}

// Makes the four passes that last as long as the manager; its destructor removes them. With no
// render engine the shared pointers are left as they were.
void CreateManagerPasses()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (!engine)
        return;
    SVegetationPasses& passes = GetVegetationPasses();
    // Remembered so that DestroyPasses can tell whether the engine running later is still the one
    // that owns these passes.
    passes.managerEngine = engine;
    passes.opaque = engine->CreateRenderPass(20, true);
    passes.opaque->SetState(E_VEG_STATE_DEPTH_WRITE, 1);
    passes.opaque->SetState(E_VEG_STATE_ALPHA_BLEND, 0);
    SetStencilMark(*passes.opaque, 3);
    // Only the opaque pass above gets the stencil mark. Both blended passes keep depth writing on,
    // like the opaque ones.
    passes.transparent = engine->CreateRenderPass(50, true);
    passes.transparent->SetState(E_VEG_STATE_DEPTH_WRITE, 1);
    passes.transparent->SetState(E_VEG_STATE_ALPHA_BLEND, 1);
    passes.underwater = engine->CreateRenderPass(13, true);
    passes.underwater->SetState(E_VEG_STATE_DEPTH_WRITE, 1);
    passes.underwater->SetState(E_VEG_STATE_ALPHA_BLEND, 0);
    passes.underwaterTransparent = engine->CreateRenderPass(46, true);
    passes.underwaterTransparent->SetState(E_VEG_STATE_DEPTH_WRITE, 1);
    passes.underwaterTransparent->SetState(E_VEG_STATE_ALPHA_BLEND, 1);
}

// Makes the passes tied to Initialize and Shutdown: one shadow pass per shadow buffer, then fins,
// grass and group. They have their own maker field because they can go at a different time from
// the manager's passes.
void CreateInitializePasses()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (!engine)
        return;
    SVegetationPasses& passes = GetVegetationPasses();
    passes.initEngine = engine;
    NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance();
    NGraphicsEngine::CShadowManager* shadows = graphics ? graphics->GetShadowManager() : nullptr;
    for (int buffer = 0; buffer < 2; ++buffer)
    {
        NGraphicsEngine::CRenderPass* pass = engine->CreateRenderPass(-95, false);
        pass->SetState(E_VEG_STATE_DEPTH_FUNCTION, 2);
        pass->SetEnabled(true);
        // Without a shadow manager or a shadow pass for this buffer the pass is still created and
        // stored, but no parent pass takes it as a child.
        if (shadows && shadows->GetShadowPass(buffer))
            shadows->GetShadowPass(buffer)->AddChildPass(pass);
        passes.shadow[buffer] = pass;
    }
    // Shared setup of the three scene passes; they differ only in id, in the stencil operation and
    // in the extra fail state of the fins.
    auto unsorted = [engine](int32_t id, int32_t passOperation) {
        NGraphicsEngine::CRenderPass* pass = engine->CreateRenderPass(id, false);
        pass->SetSorted(false);
        SetStencilMark(*pass, passOperation);
        return pass;
    };
    // Among the scene passes by their ids: as ordered passes they would draw
    // before the scene target is bound and its clear would wipe them.
    passes.fins = unsorted(16, 1);
    passes.fins->SetState(E_VEG_STATE_STENCIL_FAIL, 1);
    engine->AddScenePass(passes.fins);
    passes.grass = unsorted(12, 3);
    engine->AddScenePass(passes.grass);
    passes.group = unsorted(14, 3);
    engine->AddScenePass(passes.group);
}

// A second landscape would otherwise draw its grass and fins twice. An engine
// that went first took the passes with it.
void DestroyPasses(NGraphicsEngine::IRenderEngine*& maker, std::initializer_list<NGraphicsEngine::CRenderPass**> list)
{
    // Passes are destroyed only when the current engine is the one that made them, and HasPass
    // skips those it no longer holds. The pointers and the maker are nulled in either case, so a
    // second call destroys nothing.
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (engine && engine == maker)
        for (NGraphicsEngine::CRenderPass** pass : list)
            if (engine->HasPass(*pass))
                engine->DestroyRenderPass(*pass);
    for (NGraphicsEngine::CRenderPass** pass : list)
        *pass = nullptr;
    maker = nullptr;
}

// True only when the whole table was read. A short file may leave the array partly filled, so the
// caller reads into a scratch table. The count that Read returns is compared in bytes, not in
// entries.
bool ReadIndexBytes(const std::string& path, std::array<uint32_t, CVegetationManager::kIndexEntries>& table)
{
    NLibrary::CFile file;
    if (!file.Open(path, 0, false))
        return false;
    size_t read = 0;
    file.Read(table.data(), sizeof(uint32_t), table.size(), &read);
    return read == sizeof(uint32_t) * table.size();
}

// Reverses the four bytes. For 0x11223344 the terms are 0x11, 0x2200, 0x330000 and 0x44000000,
// which join to 0x44332211.
uint32_t VegSwapWord(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
} // namespace NVegetationManagerDetail

using namespace NVegetationManagerDetail;

// One set for the whole program: a newer manager overwrites the four manager passes here, which is
// why an older manager's destructor must not destroy them.
SVegetationPasses& GetVegetationPasses()
{
    static SVegetationPasses passes;
    return passes;
}

// Makes side x side cells once and keeps them for the ring's life. A slot is reused as the ring
// moves, so users compare a cell's x and z with the ones they asked for. The maker gets the slot
// number, which the grass cells need; an empty maker gives plain cells.
CVegetationRing::CVegetationRing(int32_t level, int32_t side, int32_t cellsAcross, const TCellMaker& make)
    : m_level(level), m_side(side), m_cellsAcross(cellsAcross)
{
    m_cells.reserve(size_t(side) * size_t(side));
    for (size_t slot = 0; slot < size_t(side) * size_t(side); ++slot)
        m_cells.push_back(make ? make(slot) : std::make_unique<CVegetationCell>());
}

// Marks the cells and keeps the objects, so pointers and references to them stay valid through a
// reset.
void CVegetationRing::MarkAllEmpty()
{
    for (const std::unique_ptr<CVegetationCell>& cell : m_cells)
        cell->MarkEmpty();
}

// Centres on the camera's own grid cell. Update uses the other overload instead, because it keeps
// its centres from frame to frame.
void ForEachRingCell(const CVector3f& camera, int32_t level, int32_t side,
                     const std::function<void(int32_t, int32_t, bool)>& step)
{
    ForEachRingCell(WorldToGridCell(level, camera.x, camera.z), side, step);
}

// Visits each cell of a side x side square once, in growing square borders around the centre, so
// when the build budget runs out it is the far cells that wait. Borders short of the outermost
// pass inner as true, the outermost passes false. Step also gets coordinates beyond the world's
// edge and has to reject them itself.
void ForEachRingCell(const SGridCell& centre, int32_t side, const std::function<void(int32_t, int32_t, bool)>& step)
{
    const bool odd = (side & 1) != 0;
    const int32_t rings = side / 2;
    if (odd)
        step(centre.x, centre.z, false);
    for (int32_t k = 1; k <= rings; ++k)
    {
        const bool inner = k < rings;
        if (odd)
        {
            // Square k spans centre - k to centre + k and has 8k border cells, 2k for each of the
            // four calls. For k = 1, j = 0 gives the four corners and j = 1 the four edge middles:
            // with the centre that is 9 cells, side 3.
            for (int32_t j = 0; j < 2 * k; ++j)
            {
                step(centre.x + k - j, centre.z - k, inner);
                step(centre.x + k, centre.z + k - j, inner);
                step(centre.x + j - k, centre.z + k, inner);
                step(centre.x - k, centre.z + j - k, inner);
            }
            continue;
        }
        // Square k spans centre - k .. centre + k - 1: its border walked
        // from the corners, one cell of each side per step.
        const int32_t lo = -k, hi = k - 1;
        // Four calls for each of 2k - 1 steps: k = 1 gives 4 cells, k = 2 gives 12, together the
        // 16 of side 4. The square reaches one cell further to the negative side; side 4 covers
        // centre - 2 to centre + 1.
        for (int32_t j = 0; j < 2 * k - 1; ++j)
        {
            step(centre.x + hi - j, centre.z + lo, inner);
            step(centre.x + hi, centre.z + hi - j, inner);
            step(centre.x + lo + j, centre.z + hi, inner);
            step(centre.x + lo, centre.z + lo + j, inner);
        }
    }
}

// Level 2 keeps the ring side and distances that SVegetationDetail starts with; the other levels
// change them. Level 0 gives a grass ring of 7 cells, level 1 of 9 and level 3 of 15.
SVegetationDetail MakeVegetationDetail(int32_t detailLevel)
{
    SVegetationDetail detail;
    if (detailLevel == 0 || detailLevel == 1)
    {
        detail.grassRingSide = int8_t(2 * detailLevel + 7);
        for (float& distance : detail.distances)
            distance /= 1.5f;
    }
    else if (detailLevel == 3)
    {
        detail.grassRingSide = 15;
        for (float& distance : detail.distances)
            distance *= 1.2f;
    }
    static constexpr int32_t kBlades[4] = {8, 10, 12, 15};
    // The clamp guards only this lookup. Level 5 would get 15 blades but the default ring side and
    // distances; Initialize clamps beforehand, so its ring and blades match.
    detail.grassBlades = kBlades[std::clamp(detailLevel, 0, 3)];
    return detail;
}

const SVegetationDetail& GetVegetationDetail() { return VegetationState().detail; }

// Null for an index outside the enum and also while the rings do not exist, so callers need only
// the one test.
CVegetationRing* GetVegetationRing(int ring)
{
    return ring >= 0 && ring < CVegetationManager::E_RING_COUNT ? VegetationState().rings[size_t(ring)].get() : nullptr;
}

namespace NVegetationManagerDetail
{
// Null means there is no ring. A cell that comes back may still hold other coordinates, since
// slots are shared; compare its x and z before using what it holds.
CVegetationCell* VegRingCell(int ring, int32_t x, int32_t z)
{
    CVegetationRing* cells = GetVegetationRing(ring);
    return cells ? &cells->GetCell(x, z) : nullptr;
}
} // namespace NVegetationManagerDetail

CVegetationModelPatch* GetVegetationCell(int32_t x, int32_t z)
{
    // The tree ring holds nothing but tree cells.
    return static_cast<CVegetationModelPatch*>(VegRingCell(CVegetationManager::E_RING_MODELS, x, z));
}
CVegetationPatchPS* GetVegetationImpostorCell(int32_t x, int32_t z)
{
    return static_cast<CVegetationPatchPS*>(VegRingCell(CVegetationManager::E_RING_IMPOSTORS, x, z));
}
CVegetationPatchFins* GetVegetationFinCell(int32_t x, int32_t z)
{
    return static_cast<CVegetationPatchFins*>(VegRingCell(CVegetationManager::E_RING_FINS, x, z));
}
CVegetationGrassPatch* GetGrassCell(int32_t x, int32_t z)
{
    return static_cast<CVegetationGrassPatch*>(VegRingCell(CVegetationManager::E_RING_GRASS, x, z));
}

// Sets up everything the rings need before making them, and sets initialized last. A manager
// should already exist, for its fins flag is set here: level 0 turns fins off, the higher levels
// turn them on.
void CVegetationPatch::Initialize(int32_t detailLevel)
{
    PROFILE_SCOPE("CVegetationPatch::Initialize", "LANDSCAPE");
    SVegetationState& state = VegetationState();
    detailLevel = std::clamp(detailLevel, 0, 3);
    if (CVegetationManager* manager = CVegetationManager::GetInstance())
        manager->fins = detailLevel != 0;
    state.detail = MakeVegetationDetail(detailLevel);
    ReadTreeImpostors();
    NGraphicsEngine::CreateForestRenderBlockType();
    NGraphicsEngine::CreateForestFinRenderBlockType();
    NGraphicsEngine::CreateTreeImpostorTypes(detailLevel < 1);
    BuildVegetationTables();
    CreateInitializePasses();
    // Level n means cells of 2^n metres, and the third number is how many cross the world: 512 x
    // 64, 256 x 128, 64 x 512 and 4096 x 8 each make 32768 m. The maker decides the cell class,
    // and the static_casts on each ring's cells depend on it.
    state.rings[CVegetationManager::E_RING_MODELS] = std::make_unique<CVegetationRing>(
        6, kModelRingSide, 512, [](size_t) { return std::make_unique<CVegetationModelPatch>(); });
    state.rings[CVegetationManager::E_RING_IMPOSTORS] = std::make_unique<CVegetationRing>(
        7, kImpostorRingSide, 256, [](size_t) { return std::make_unique<CVegetationPatchPS>(); });
    state.rings[CVegetationManager::E_RING_FINS] = std::make_unique<CVegetationRing>(
        9, kFinRingSide, 64, [](size_t) { return std::make_unique<CVegetationPatchFins>(); });
    // Must come before the grass cells: the type owns the shared buffers in which each slot has
    // its slice, and it is sized from the same ring side as the ring below.
    NGraphicsEngine::CreateGrassRenderBlockType(state.detail.grassRingSide, state.detail.grassBlades);
    state.rings[CVegetationManager::E_RING_GRASS] = std::make_unique<CVegetationRing>(
        3, state.detail.grassRingSide, 4096, [](size_t slot) { return std::make_unique<CVegetationGrassPatch>(slot); });
    state.initialized = true;
}

// Undoes Initialize. The cells go before the render block types they draw with. The manager's own
// four passes stay until its destructor, and the detail falls back to its defaults.
void CVegetationPatch::Shutdown()
{
    SVegetationState& state = VegetationState();
    ReleaseTreeImpostorTextures();
    for (int ring : {CVegetationManager::E_RING_GRASS, CVegetationManager::E_RING_FINS,
                     CVegetationManager::E_RING_IMPOSTORS, CVegetationManager::E_RING_MODELS})
        state.rings[size_t(ring)].reset();
    NGraphicsEngine::DestroyForestRenderBlockType();
    NGraphicsEngine::DestroyGrassRenderBlockType();
    NGraphicsEngine::DestroyForestFinRenderBlockType();
    SVegetationPasses& passes = GetVegetationPasses();
    DestroyPasses(passes.initEngine, {&passes.shadow[0], &passes.shadow[1], &passes.fins, &passes.grass, &passes.group});
    state.detail = SVegetationDetail();
    state.initialized = false;
}

bool CVegetationPatch::IsInitialized() { return VegetationState().initialized; }

// The newest manager becomes the instance and makes its passes over those of an earlier one.
CVegetationManager::CVegetationManager()
{
    SetInstance(this);
    // TouchStreamPatch never lets the list grow past this size, so its inserts do not reallocate.
    m_recent.reserve(kRecencyEntries);
    CreateManagerPasses();
    m_leaves = std::make_unique<CLeafManager>();
}

CVegetationManager::~CVegetationManager()
{
    m_sets.reset();
    m_leaves.reset();
    ReleaseVegetationMoppCodes();
    // The list only refers to patches owned elsewhere, so its entries are dropped here without
    // calling Release on them.
    for (SRecentPatch& entry : m_recent)
        entry.patch = nullptr;
    m_recent.clear();
    // The passes are shared: a newer manager made its own over them.
    if (GetInstance() != this)
        return;
    SVegetationPasses& passes = GetVegetationPasses();
    DestroyPasses(passes.managerEngine,
                  {&passes.opaque, &passes.transparent, &passes.underwater, &passes.underwaterTransparent});
}

// Creates the vegetation sets, then loads the index table named in the settings. A missing key
// leaves the name empty, which ReadIndexTable treats as a file that was not found.
void CVegetationManager::Init(const CPropertyContainer* settings)
{
    PROFILE_SCOPE("CVegetationManager::Init", "LANDSCAPE");
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    m_sets = std::make_unique<CVegetationSetCollection>(landscape && landscape->GetSceneComplexity() == 0);
    std::string indexFile;
    const uint32_t key = CPropertyContainer::MakeKey("terrain_mop_pc");
    if (settings && settings->Contains(key))
        settings->GetString(key, indexFile);
    ReadIndexTable(indexFile);
}

// Returns true only with a full table in place; any failure leaves it all zero. m_indexFileReady
// tells only that the file was found, so it stays true for a file that is too short.
bool CVegetationManager::ReadIndexTable(const std::string& fileName)
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(fileName) : fileName;
    m_indexTable.fill(0);
    m_indexFileReady = !fileName.empty() && NLibrary::FileExists(path);
    if (!m_indexFileReady)
    {
        DebugPrintf("CVegetationManager::ReadIndexTable: unable to find %s\n", path.c_str());
        return false;
    }
    // Read into a local table first, so a partial read never reaches m_indexTable.
    std::array<uint32_t, kIndexEntries> table{};
    if (!ReadIndexBytes(path, table))
    {
        DebugPrintf("CVegetationManager::ReadIndexTable: %s holds fewer than %d bytes; the table stays empty\n",
                    path.c_str(), int(sizeof(uint32_t) * kIndexEntries));
        return false;
    }
    if (NLibrary::g_readBigEndian)
        for (uint32_t& entry : table)
            entry = VegSwapWord(entry);
    m_indexTable = table;
    return true;
}

// Keeps patches in order of last use, newest first, with one entry per (x, z). The pointer is
// renewed on each touch, because another object may by then stand for the same coordinates.
void CVegetationManager::TouchStreamPatch(CVegetationModelStreamPatch& patch)
{
    // The common case of touching the same patch repeatedly needs no search and no shifting of
    // entries.
    if (!m_recent.empty() && m_recent.front().x == patch.x && m_recent.front().z == patch.z)
    {
        m_recent.front().patch = &patch;
        return;
    }
    auto at = std::find_if(m_recent.begin(), m_recent.end(),
                           [&](const SRecentPatch& entry) { return entry.x == patch.x && entry.z == patch.z; });
    if (at == m_recent.end())
    {
        // The list is full: the patch untouched for longest is released and dropped before the new
        // one goes in, which keeps the size at kRecencyEntries.
        if (m_recent.size() == kRecencyEntries)
        {
            if (m_recent.back().patch)
                m_recent.back().patch->Release();
            m_recent.pop_back();
        }
        m_recent.insert(m_recent.begin(), SRecentPatch{patch.x, patch.z, &patch});
        return;
    }
    // Copied first, because erase invalidates the iterator and the element it points at.
    SRecentPatch entry = *at;
    entry.patch = &patch;
    m_recent.erase(at);
    m_recent.insert(m_recent.begin(), entry);
}

// Takes stream patch coordinates, not ring cells. A callback, when set, replaces the streaming
// manager; with neither, nothing counts as resident and no trees, impostors or grass grow.
bool CVegetationManager::IsResident(int32_t px, int32_t pz) const
{
    if (m_isResident)
        return m_isResident(px, pz);
    CStreamPatchManager* patches = CStreamPatchManager::GetInstance();
    return patches && patches->IsPatchResident(px, pz);
}

// Grows the tree cell at (x, z) if its slot holds another one, then tries for its collision.
// Placement ignores the budget, while collision is put off until there is time.
void CVegetationManager::BuildModels(int32_t x, int32_t z, bool inner)
{
    CVegetationRing& ring = *VegetationState().rings[E_RING_MODELS];
    // Eight 64 m cells make one 512 m stream patch: cell 259 lies in patch 32. The inside test
    // comes first because integer division rounds toward zero and would turn x = -1 into patch 0.
    if (!ring.IsInside(x, z) || !IsResident(x / 8, z / 8))
        return;
    const float size = 64.0f;
    const CClimateZone* climate = CClimateZone::GetInstance();
    // The zone is sampled at the cell's corner, with the world starting at -16384 m: cell 259
    // gives 192 m. Without climate data zone 0 is used.
    const int zone = climate ? climate->GetClimateZone(float(x) * size - 16384.0f, float(z) * size - 16384.0f) : 0;
    if (!GetVegetationSet(zone).AreModelsReady())
        return;
    auto& cell = static_cast<CVegetationModelPatch&>(ring.GetCell(x, z));
    // Set even for a cell that is already grown, as its place in the ring changes when the centre
    // moves.
    cell.inner = inner;
    if (cell.x != x || cell.z != z)
    {
        // Near cells first, whatever the budget: only the collision waits.
        cell.Populate(x, z, 16);
        ++ring.rebuilds;
    }
    if (!cell.collisionPending || VegetationState().budget.IsExhausted())
        return;
    // Collision waits while the stream patch has requests under way; the cell stays pending and
    // later frames try again. With no stream patch at all it is refreshed at once.
    const CVegetationModelStreamPatch* patch = GetVegetationStreamPatch(x, z);
    if (!patch || !patch->HasOutstandingRequests())
        cell.RefreshCollision();
}

// Unlike the other three builders this one does not ask for a resident stream patch, so fins can
// grow where nothing is streamed in.
void CVegetationManager::BuildFins(int32_t x, int32_t z, bool inner)
{
    CVegetationRing& ring = *VegetationState().rings[E_RING_FINS];
    if (VegetationState().budget.IsExhausted() || !ring.IsInside(x, z))
        return;
    auto& cell = static_cast<CVegetationPatchFins&>(ring.GetCell(x, z));
    cell.inner = inner;
    if (cell.x == x && cell.z == z)
        return;
    cell.Build(x, z);
    ++ring.rebuilds;
    // Puts off ReportFarCells to a frame in which neither far ring built anything.
    m_farRebuilt = true;
}

void CVegetationManager::BuildImpostors(int32_t x, int32_t z, bool inner)
{
    CVegetationRing& ring = *VegetationState().rings[E_RING_IMPOSTORS];
    if (VegetationState().budget.IsExhausted() || !ring.IsInside(x, z))
        return;
    auto& cell = static_cast<CVegetationPatchPS&>(ring.GetCell(x, z));
    cell.inner = inner;
    // Four 128 m cells make one 512 m stream patch. A cell whose patch is not resident is left
    // alone and tried again on the next walk.
    if ((cell.x == x && cell.z == z) || !IsResident(x / 4, z / 4))
        return;
    cell.Populate(x, z, CVegetationPatchPS::kCandidates);
    ++ring.rebuilds;
    m_farRebuilt = true;
}

// Grows one 8 m grass cell; 64 of them span a 512 m stream patch. The budget is tested per cell,
// so a walk can stop partway and the next frame carries on, nearest cells first.
void CVegetationManager::BuildGrass(int32_t x, int32_t z, bool inner)
{
    CVegetationRing& ring = *VegetationState().rings[E_RING_GRASS];
    if (VegetationState().budget.IsExhausted() || !ring.IsInside(x, z))
        return;
    auto& cell = static_cast<CVegetationGrassPatch&>(ring.GetCell(x, z));
    cell.inner = inner;
    if ((cell.x == x && cell.z == z) || !IsResident(x / 64, z / 64))
        return;
    const bool wasEmpty = cell.x != x || cell.z != z;
    // The corner is in world metres: cell 2049 gives 2049 x 8 - 16384 = 8 m. Its height is passed
    // as 0.
    cell.Create(x, z, CVector3f(float(x) * 8.0f - 16384.0f, 0.0f, float(z) * 8.0f - 16384.0f));
    // Counts only a cell that now carries (x, z); one that does not is tried again on the next
    // walk.
    if (wasEmpty && cell.x == x && cell.z == z)
        ++ring.rebuilds;
}

// Runs once a frame: render parameters, wind, budget and reset, then all building, then all
// drawing. Cells grown in this call can therefore be drawn in the same frame.
void CVegetationManager::Update(const CVector3f& camera)
{
    PROFILE_SCOPE("CVegetationManager::Update", "LANDSCAPE");
    SVegetationState& state = VegetationState();
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        // Eight floats: four fixed ones, then the four distances of the current detail level. They
        // are written even while the rings are missing or the manager is disabled.
        float* distances = engine->GetVegetationParameters();
        const float fixed[4] = {400.0f, 300.0f, 400.0f, 300.0f};
        std::copy(fixed, fixed + 4, distances);
        std::copy(state.detail.distances, state.detail.distances + 4, distances + 4);
    }
    if (NGraphicsEngine::CRenderBlockFoliage::CRenderBlockFoliageType* foliage =
            NGraphicsEngine::GetFoliageRenderBlockType())
    {
        const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
        const float wind = landscape ? landscape->GetWindStrength() : 0.0f;
        // Sway speeds up with the wind up to a limit: no wind gives 3, wind 2 gives 4, and from
        // wind 6 on it stays at 6.
        const float speed = std::min(3.0f + 0.5f * wind, 6.0f);
        const float dt = Base::StepFrameTime(0.0f);
        // The phase is summed step by step, not taken as speed times total time, so a change of
        // wind alters the pace without making the foliage jump.
        m_swayPhase += speed * dt;
        foliage->windPhase = m_swayPhase;
        foliage->windFactor = wind;
    }
    state.budget.Start(updateBudgetMicroseconds);
    if (!state.initialized)
        return;
    // Reached only once initialized, so a request made earlier stays set until there are rings to
    // empty.
    const bool reset = resetRequest;
    if (reset)
    {
        for (int ring : {E_RING_IMPOSTORS, E_RING_MODELS, E_RING_GRASS, E_RING_FINS})
            state.rings[size_t(ring)]->MarkAllEmpty();
        resetRequest = false;
        // Gives this frame a full second in place of the usual budget, so the emptied rings can
        // regrow at once and not over many frames.
        state.budget.Start(1000000);
    }
    // One line for a run of frames that reset.
    const bool reportReset = reset && !m_resetLastFrame;
    m_resetLastFrame = reset;
    if (!enabled)
        return;
    m_farRebuilt = false;
    // Indexed by ring, and must agree with the levels Initialize hands to the rings; otherwise the
    // centres would be in the wrong grid.
    constexpr int32_t kRingLevels[E_RING_COUNT] = {6, 7, 9, 3};
    for (int ring = 0; ring < E_RING_COUNT; ++ring)
    {
        const SGridCell cell = WorldToGridCell(kRingLevels[ring], camera.x, camera.z);
        // The first frame takes the camera's own cell. Later frames also pass in the previous
        // centre, so the result depends on where the ring stood before.
        m_ringCentres[size_t(ring)] =
            m_ringCentresSet ? HoldGridCell(kRingLevels[ring], camera.x, camera.z, m_ringCentres[size_t(ring)]) : cell;
    }
    m_ringCentresSet = true;
    const SGridCell& modelCentre = m_ringCentres[E_RING_MODELS];
    const SGridCell& grassCentre = m_ringCentres[E_RING_GRASS];
    // The four walks share one budget in this order: time spent on trees is gone for fins,
    // impostors and grass, and grass gets what is left.
    if (models)
        ForEachRingCell(modelCentre, CVegetationPatch::kModelRingSide,
                        [this](int32_t x, int32_t z, bool inner) { BuildModels(x, z, inner); });
    if (fins)
        ForEachRingCell(m_ringCentres[E_RING_FINS], CVegetationPatch::kFinRingSide,
                        [this](int32_t x, int32_t z, bool inner) { BuildFins(x, z, inner); });
    if (impostors)
        ForEachRingCell(m_ringCentres[E_RING_IMPOSTORS], CVegetationPatch::kImpostorRingSide,
                        [this](int32_t x, int32_t z, bool inner) { BuildImpostors(x, z, inner); });
    if (grass)
        ForEachRingCell(grassCentre, state.detail.grassRingSide,
                        [this](int32_t x, int32_t z, bool inner) { BuildGrass(x, z, inner); });
    m_leaves->Update(camera);
    if (models)
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        NGraphicsEngine::CCamera origin;
        // With no camera manager a default camera stands in, so the walk still runs.
        const NGraphicsEngine::CCamera& view = cameras ? cameras->GetActiveCamera() : origin;
        CVegetationRing& ring = *state.rings[E_RING_MODELS];
        ForEachRingCell(modelCentre, CVegetationPatch::kModelRingSide, [&](int32_t x, int32_t z, bool) {
            if (!ring.IsInside(x, z))
                return;
            auto& cell = static_cast<CVegetationModelPatch&>(ring.GetCell(x, z));
            // A slot may still hold the cell of an earlier place; only one that matches is
            // updated, or trees would show far from where the ring now lies.
            if (cell.x == x && cell.z == z)
                cell.Update(view);
        });
        ReportModelCells();
    }
    if (fins || impostors)
        DrawFarRings();
    if (grass)
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        NGraphicsEngine::CCamera origin;
        const NGraphicsEngine::CCamera& view = cameras ? cameras->GetActiveCamera() : origin;
        CVegetationRing& ring = *state.rings[E_RING_GRASS];
        // Inside counts the walked cells that lie in the world, grown those that hold their own
        // coordinates, drawn those Draw accepted. Near the world's edge inside is smaller than
        // side x side, so it is the right total to hold grown against.
        int drawn = 0, grown = 0, inside = 0;
        ForEachRingCell(grassCentre, state.detail.grassRingSide, [&](int32_t x, int32_t z, bool) {
            if (!ring.IsInside(x, z))
                return;
            ++inside;
            auto& cell = static_cast<CVegetationGrassPatch&>(ring.GetCell(x, z));
            if (cell.x != x || cell.z != z)
                return;
            ++grown;
            drawn += cell.Draw(view) ? 1 : 0;
        });
        ReportGrassCells(drawn);
        if (reportReset && grown == inside)
            DebugPrintf("CVegetationManager: rings reset at (%.1f, %.1f): all %d grass cells grown in the frame\n",
                        double(camera.x), double(camera.z), inside);
        else if (reportReset)
            DebugPrintf("CVegetationManager: rings reset at (%.1f, %.1f): only %d of %d grass cells grown in the "
                        "frame\n",
                        double(camera.x), double(camera.z), grown, inside);
    }
}

// Submits the fin and impostor cells that hold their wanted coordinates. A ring that is switched
// off reports 0 drawn.
void CVegetationManager::DrawFarRings()
{
    SVegetationState& state = VegetationState();
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    NGraphicsEngine::CCamera origin;
    const NGraphicsEngine::CCamera& view = cameras ? cameras->GetActiveCamera() : origin;
    int finsDrawn = 0, impostorsDrawn = 0;
    if (fins)
    {
        CVegetationRing& ring = *state.rings[E_RING_FINS];
        ForEachRingCell(m_ringCentres[E_RING_FINS], CVegetationPatch::kFinRingSide, [&](int32_t x, int32_t z, bool) {
            if (!ring.IsInside(x, z))
                return;
            auto& cell = static_cast<CVegetationPatchFins&>(ring.GetCell(x, z));
            if (cell.x == x && cell.z == z)
                finsDrawn += cell.Draw(view) ? 1 : 0;
        });
    }
    if (impostors)
    {
        CVegetationRing& ring = *state.rings[E_RING_IMPOSTORS];
        ForEachRingCell(m_ringCentres[E_RING_IMPOSTORS], CVegetationPatch::kImpostorRingSide, [&](int32_t x, int32_t z, bool inner) {
            if (!ring.IsInside(x, z))
                return;
            auto& cell = static_cast<CVegetationPatchPS&>(ring.GetCell(x, z));
            // Set again here because BuildImpostors returns before setting it once the budget is
            // spent, and the centre may have moved.
            cell.inner = inner;
            if (cell.x == x && cell.z == z)
                impostorsDrawn += cell.Draw(view) ? 1 : 0;
        });
    }
    ReportFarCells(finsDrawn, impostorsDrawn);
}

// Prints one summary in the manager's lifetime. It goes over slots and not coordinates, so it
// counts what the rings hold wherever the centre is.
void CVegetationManager::ReportFarCells(int finsDrawn, int impostorsDrawn)
{
    // Once both rings have settled around the view.
    if (m_farCellsReported || m_farRebuilt)
        return;
    CVegetationRing& impostorRing = *VegetationState().rings[E_RING_IMPOSTORS];
    CVegetationRing& finRing = *VegetationState().rings[E_RING_FINS];
    int impostorCells = 0, trees = 0, finCells = 0, aboveWater = 0;
    for (size_t slot = 0; slot < impostorRing.GetSlotCount(); ++slot)
    {
        auto& cell = static_cast<CVegetationPatchPS&>(impostorRing.GetSlot(slot));
        impostorCells += cell.IsEmpty() ? 0 : 1;
        trees += cell.IsEmpty() ? 0 : cell.placed;
    }
    for (size_t slot = 0; slot < finRing.GetSlotCount(); ++slot)
    {
        auto& cell = static_cast<CVegetationPatchFins&>(finRing.GetSlot(slot));
        finCells += cell.IsEmpty() ? 0 : 1;
        aboveWater += !cell.IsEmpty() && cell.IsAboveWater() ? 1 : 0;
    }
    // Without trees or without fins the summary is not marked as done, so a later frame can still
    // print it.
    if (trees == 0 || finCells == 0)
        return;
    m_farCellsReported = true;
    DebugPrintf("CVegetationManager: %d impostor cells, %d trees as impostors, %d cells in view; %d fin cells, %d "
                "above the water, %d in view\n",
                impostorCells, trees, impostorsDrawn, finCells, aboveWater, finsDrawn);
}

// Prints once, when no slot of the ring is empty: the first empty one ends the attempt until the
// next frame.
void CVegetationManager::ReportGrassCells(int drawn)
{
    if (m_grassCellsReported)
        return;
    CVegetationRing& ring = *VegetationState().rings[E_RING_GRASS];
    int withBlades = 0, blades = 0;
    for (size_t slot = 0; slot < ring.GetSlotCount(); ++slot)
    {
        auto& cell = static_cast<CVegetationGrassPatch&>(ring.GetSlot(slot));
        if (cell.IsEmpty())
            return;
        // The pass counts are running totals, so the last one covers the whole cell: 120 triangles
        // at 2 per blade are 60 blades.
        const int triangles = cell.GetBlock().passCounts[3];
        withBlades += triangles > 0 ? 1 : 0;
        blades += triangles / NGraphicsEngine::CRenderBlockGrass::kTrianglesPerBlade;
    }
    if (withBlades == 0)
        return;
    m_grassCellsReported = true;
    DebugPrintf("CVegetationManager: %d grass cells grown, %d with blades, %d blades, %d cells drawn\n",
                int(ring.GetSlotCount()), withBlades, blades, drawn);
}

// Prints once, when each slot holds a cell and at least one of them has collision. Empty slots are
// skipped in the sums, then caught by comparing the cell count with the slot count.
void CVegetationManager::ReportModelCells()
{
    if (m_modelCellsReported)
        return;
    CVegetationRing& ring = *VegetationState().rings[E_RING_MODELS];
    int cells = 0, trees = 0, bushes = 0, collided = 0;
    for (size_t slot = 0; slot < ring.GetSlotCount(); ++slot)
    {
        auto& cell = static_cast<CVegetationModelPatch&>(ring.GetSlot(slot));
        if (cell.IsEmpty())
            continue;
        ++cells;
        trees += cell.GetTreeCount();
        bushes += cell.GetBushCount();
        collided += cell.GetCollision() ? 1 : 0;
    }
    // Once the whole ring around the view has its collision.
    if (collided == 0 || cells < int(ring.GetSlotCount()))
        return;
    m_modelCellsReported = true;
    DebugPrintf("CVegetationManager: %d tree cells placed, %d trees, %d bushes, %d cells with collision on layer "
                "%u\n",
                cells, trees, bushes, collided, CVegetationModelPatch::kCollisionLayer);
}
