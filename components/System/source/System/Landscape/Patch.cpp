/*
 * Keeps 12 levels of square patches placed around the camera and sorts them into render passes
 * each frame. Update walks the levels from coarsest to finest, reuses ring records for new cells
 * within one budget, then copies the cameras and frame inputs and starts the visibility run, as a
 * job or directly. That run derives draw flags from the child grids and submits terrain, water and
 * distant forest. Records, grids, budget and the changed flag are shared without a lock, so
 * FinishUpdate must come before the next Update. It also publishes the drawn cells under a mutex
 * for FindDrawnNode.
 */
#include "System/Landscape/Patch.h"

#include "Base/Conc.h"
#include "Base/Profiler.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/ShadowManager.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/LandscapeJobs.h"
#include "System/Landscape/RenderBlockHolder.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainRenderBlock.h"
#include "System/Landscape/TerrainRenderBlockForest.h"
#include "System/Landscape/TerrainTexture.h"
#include "System/Landscape/WorldGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr int kGridCount = 14;
constexpr float kHalfWorld = 16384.0f;
constexpr float kWaterLine = 200.0f;
// No distant forest this close to the camera: the tree rings stand there.
constexpr float kForestClearance = 400.0f;
constexpr int kFirstForestLevel = 8;
const char kVisibilityJobName[] = "CPatchManagerUpdateVisibilityJob";

uint32_t g_visibilityJobKey = 0;
// One byte per parent cell, one bit per quarter. A child of level L writes grid L - 2 and a patch
// of level L reads grid L - 3: a level 5 child writes grid 3, which level 6 reads.
uint8_t g_childGrids[kGridCount * 64] = {};

// Made after the holder pool, so that the pool outlives the records that
// give their holders back at exit.
std::array<CPatch, CPatch::kCount>& Patches()
{
    GetTerrainHolderPool();
    GetWaterHolderPool();
    // The initialiser runs once, so the records have their levels before a caller sees them:
    // record 130 gets level 3 + 130 / 64 = 5.
    static auto* patches = [] {
        static std::array<CPatch, CPatch::kCount> records;
        for (int n = 0; n < CPatch::kCount; ++n)
            records[size_t(n)].Clear(CPatch::kFirstLevel + n / CPatch::kPerLevel);
        return &records;
    }();
    return *patches;
}

// Notes whether the patch covers its quarter of the parent. Cell (37, 22) has parent (18, 11), so
// it changes byte (2, 3) and the bit of value 2. It works from the patch's own x and z, so call it
// while they still name the cell meant.
void SetChildBit(const CPatch& patch, bool on)
{
    const int grid = patch.level - 2;
    if (grid < 0 || grid >= kGridCount)
        return;
    uint8_t& byte = ChildGridByte(grid, (patch.x >> 1) & 7, (patch.z >> 1) & 7);
    const uint8_t bit = uint8_t(1u << ((patch.x & 1) + 2 * (patch.z & 1)));
    byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

void BoxOf(const CPatch& patch, float box[6])
{
    std::copy(patch.boxMin, patch.boxMin + 3, box);
    std::copy(patch.boxMax, patch.boxMax + 3, box + 3);
}
} // namespace

bool CPatchManager::s_maskChanged = false;
int32_t CPatchManager::s_budget = CPatchManager::kBudget;

uint8_t& ChildGridByte(int grid, int a, int b) { return g_childGrids[grid * 64 + a * 8 + b]; }

// ---------------------------------------------------------------- CPatch

CPatch::CPatch() = default;

CPatch::~CPatch()
{
    forest.reset();
    water.Release();
}

bool CPatch::Init()
{
    PROFILE_SCOPE("CPatch::Init", "LANDSCAPE");
    if (!CTerrainPatch::Init())
        return false;
    // Without a render engine the forest parts are skipped, but the records are still emptied and
    // Init succeeds.
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        NGraphicsEngine::CreateForestRenderBlockType();
        NGraphicsEngine::CreateForestPass(*engine);
    }
    CPatchManager::s_maskChanged = false;
    std::fill(std::begin(g_childGrids), std::end(g_childGrids), uint8_t(0));
    std::array<CPatch, kCount>& patches = Patches();
    for (int n = 0; n < kCount; ++n)
        patches[size_t(n)].Clear(kFirstLevel + n / kPerLevel);
    return true;
}

void CPatch::Clear(int newLevel)
{
    forest.reset();
    terrain.Release();
    // An inside-out box marks an empty record; its huge minimum height also fails the water test
    // in UpdateVisibility.
    std::fill(boxMin, boxMin + 3, FLT_MAX);
    std::fill(boxMax, boxMax + 3, -FLT_MAX);
    water.Release();
    water = CWaterPatch();
    // CameraCell clamps to 1e8, so this value can't equal a cell the walk asks for, and an emptied
    // record is seen as stale.
    x = z = kUnplaced;
    level = uint8_t(newLevel);
    childrenMask = 0;
    marked = false;
    waterDraw = false;
    submitted = 0;
}

// Level 9, cell (35, -2) gives 6 * 64 + 3 * 8 + 6 = 414. Cells 8 apart share a record, so callers
// must compare x and z before they trust what it holds.
int CPatch::RecordNumber(int level, int x, int z)
{
    return (level - kFirstLevel) * kPerLevel + (x & 7) * 8 + (z & 7);
}

CPatch& CPatch::Record(int level, int x, int z) { return Patches()[size_t(RecordNumber(level, x, z))]; }

CPatch& CPatch::RecordAt(int number) { return Patches()[size_t(number)]; }

CPatch* CPatch::GetParent() const
{
    if (level < 2 || level > 13 || x == kUnplaced)
        return nullptr;
    // The parent's ring slot may hold another cell 8 or more away, hence the comparison. Level 14
    // has no coarser level to ask.
    CPatch& parent = Record(level + 1, x >> 1, z >> 1);
    return parent.x == (x >> 1) && parent.z == (z >> 1) ? &parent : nullptr;
}

const NGraphicsEngine::CTerrainRenderBlockCommon* CPatch::GetTerrainBlock() const
{
    return terrain.GetBlock();
}

void CPatch::Place(int cellX, int cellZ)
{
    forest.reset();
    // The cell is set before terrain.Build because GetParent works out the parent from x and z.
    x = cellX;
    z = cellZ;
    childrenMask = 0;
    const CVector3f corner = CPatchManager::GetCellMinCorner(level, x, z);
    const float size = float(1 << level);
    boxMin[0] = corner.x;
    boxMin[1] = 0.0f;
    boxMin[2] = corner.z;
    boxMax[0] = corner.x + size;
    boxMax[1] = 0.0f;
    boxMax[2] = corner.z + size;
    terrain.Build(boxMin, boxMax, level, GetParent());
    // The height range is known only once the block is built. Without a block it stays flat at 0,
    // which counts as sea: water may draw and the forest flag stays off.
    if (const NGraphicsEngine::CTerrainRenderBlockCommon* block = terrain.GetBlock())
    {
        boxMin[1] = block->GetBoxMin()[1];
        boxMax[1] = block->GetBoxMax()[1];
    }
    if (CWaterPatchManager::GetInstance())
        water.Alloc(level);
    // Level 8 allows 512 cells of 256 units and level 14 allows 8 of 16384, the same stretch of
    // ground. The forest is made from the patch itself, so it comes after the cell and box are
    // final.
    const int cellsAcross = 8 << (kLastLevel - level);
    if (level >= kFirstForestLevel && x >= 0 && z >= 0 && x < cellsAcross && z < cellsAcross)
        forest = std::make_unique<CDistantForest>(*this);
    marked = true;
}

bool CPatch::ForestDrawFlag(const float min[3], const float max[3], float cameraX, float cameraZ)
{
    if (max[1] <= kWaterLine)
        return false;
    // Only x and z count, not the camera's height. For a box from x = 0 to 256, a camera at x =
    // 600 is near if z agrees, one at x = 700 is not.
    const bool near = cameraX >= min[0] - kForestClearance && cameraX <= max[0] + kForestClearance &&
                      cameraZ >= min[2] - kForestClearance && cameraZ <= max[2] + kForestClearance;
    return !near;
}

namespace
{
// The patch's own streamed textures when its ring slot holds its patch, the
// global ones otherwise; the zone's atlases when the patch lies in the zone
// they belong to.
NGraphicsEngine::CTerrainRenderBlockCommon::SDrawInputs PatchDrawInputs(const CPatch& patch,
                                                                        const STerrainFrameInputs& frame)
{
    NGraphicsEngine::CTerrainRenderBlockCommon::SDrawInputs inputs;
    const float cx = 0.5f * (patch.boxMin[0] + patch.boxMax[0]);
    const float cz = 0.5f * (patch.boxMin[2] + patch.boxMax[2]);
    if (CTerrainTexture* textures = CTerrainTexture::GetInstance())
    {
        inputs.textures[0] = textures->slopes.get();
        inputs.textures[1] = textures->metaMaterials.get();
        inputs.textures[2] = textures->metaWeights.get();
        // The streamed patch under the box's centre: cx = 100 gives 16484 / 512, so px = 32.
        const int px = int(std::floor((cx + 16384.0f) / 512.0f));
        const int pz = int(std::floor((cz + 16384.0f) / 512.0f));
        const CTerrainTextureStreamPatch& slot = textures->GetPatchAt(cx, cz);
        // Below level 10 a patch fits inside one 512-unit streamed patch; larger ones span several
        // and keep the global textures. The slot's three textures are taken together or not at
        // all, so the sets don't mix.
        if (patch.level < 10 && slot.x == px && slot.z == pz && slot.height && slot.material && slot.weight)
        {
            inputs.textures[0] = slot.height.get();
            inputs.textures[1] = slot.material.get();
            inputs.textures[2] = slot.weight.get();
        }
    }
    if (frame.climate && frame.textureZone >= 0 && frame.climate->GetTextureZone(cx, cz) == frame.textureZone)
    {
        inputs.atlases[0] = frame.atlases[0];
        inputs.atlases[1] = frame.atlases[1];
    }
    if (frame.hasDetailBoxes)
        inputs.detailForm =
            uint8_t(NTerrainRender::DetailForm(patch.boxMin, patch.boxMax, frame.detailBoxes));
    return inputs;
}
} // namespace

void CPatch::UpdateVisibility(const NGraphicsEngine::CCamera& camera,
                              const NGraphicsEngine::CCamera* reflection, const STerrainFrameInputs& frame)
{
    // The flags here follow from the child grids, so they are renewed only after a walk changed
    // something. The forest's camera distance is tested on the same occasions, not every frame.
    if (CPatchManager::s_maskChanged)
    {
        const int grid = level - 3;
        childrenMask =
            grid >= 0 && grid < kGridCount && x != kUnplaced ? ChildGridByte(grid, x & 7, z & 7) : 0;
        // Four covered quarters leave nothing to draw. Level 3 has no finer patches to take over,
        // so it keeps its flag.
        terrain.SetDrawFlag(childrenMask != 15 || level == kFirstLevel);
        waterDraw = childrenMask != 15 && boxMin[1] <= kWaterLine;
        if (forest)
        {
            const CVector3f eye = camera.world.GetTranslation();
            forest->draw = ForestDrawFlag(boxMin, boxMax, eye.x, eye.z);
        }
    }
    // Reset before the early returns, so that RunVisibility doesn't count a patch by its previous
    // frame's passes.
    submitted = 0;
    if (!marked)
        return;
    float box[6];
    BoxOf(*this, box);
    int passes = 0;
    // The reflection uses no level below 10. Level 10 therefore goes in even where finer patches
    // cover it, while coarser levels go in only where they are open.
    if ((level == 10 || (level >= 11 && terrain.GetDrawFlag())) && reflection &&
        reflection->IsAABBVisible(box))
        passes = 2;
    // The margin is a quarter of the patch's side: 128 units at level 9.
    if (terrain.GetDrawFlag() && camera.TestAABBAgainstFrustumWithMargin(box, float(1 << level) * 0.25f))
        passes |= 1;
    // The shadow buffers' terrain passes take what each buffer sees; the
    // same tests pick the shadowed shader forms.
    int shadowForm = 0;
    if (terrain.GetDrawFlag() && frame.shadows)
        for (int buffer = 0; buffer < 2; ++buffer)
            if (frame.shadows->IsBoxInShadowBuffer(box, buffer))
                shadowForm |= 1 << buffer;
    // Bit 0 is the main pass, bit 1 the reflection, bits 2 and 3 the two shadow buffers. Seen by
    // the camera and by shadow buffer 1 gives 1 | 2 << 2 = 9.
    passes |= shadowForm << 2;
    if (waterDraw && water.slot != CWaterPatch::kNoSlot && camera.IsAABBVisible(box))
    {
        const CVector3f eye = camera.world.GetTranslation();
        water.Update(*this, eye);
        if (water.IsPresent())
            water.Submit();
    }
    if (passes == 0)
        return;
    // Textures and shader form are chosen only for the main and reflection passes; a patch seen by
    // shadow buffers alone skips that work.
    if (passes & 3)
    {
        NGraphicsEngine::CTerrainRenderBlockCommon::SDrawInputs inputs = PatchDrawInputs(*this, frame);
        inputs.shadowForm = uint8_t(shadowForm);
        terrain.SetDrawInputs(inputs);
    }
    terrain.Submit(passes, childrenMask);
    submitted = uint8_t(passes);
    if ((passes & 1) && forest && forest->draw && forest->GetInstance())
        if (NGraphicsEngine::CRenderPass* pass = NGraphicsEngine::GetForestPass())
        {
            pass->AddInstanceToPass(forest->GetInstance());
            submitted |= kForestSubmitted;
        }
}

// ---------------------------------------------------------------- CPatchManager

CPatchManager::CPatchManager()
{
    PROFILE_SCOPE("CPatchManager::CPatchManager", "LANDSCAPE");
    // The key outlives the manager, so a second manager reuses the registered job type.
    if (g_visibilityJobKey == 0)
        g_visibilityJobKey = NLandscapeJobs::RegisterLandscapeJobType(kVisibilityJobName, &VisibilityJob);
    // No camera cell equals this, so the first Update walks the levels.
    for (auto& cell : m_cells)
        cell = {CPatch::kUnplaced, CPatch::kUnplaced};
    // The stream patch manager's spiral: rings nearest first.
    size_t n = 0;
    // Ring k adds 4 * (2k - 1) cells: 4 + 12 + 20 + 28 = 64, covering offsets -4 to 3 on both
    // axes. Nearest first means the budget goes to the closest cells.
    for (int k = 1; k <= 4; ++k)
        for (int j = 0; j <= 2 * k - 2; ++j)
        {
            m_offsets[n++] = {int8_t(k - 1 - j), int8_t(-k)};
            m_offsets[n++] = {int8_t(k - 1), int8_t(k - 1 - j)};
            m_offsets[n++] = {int8_t(-k + j), int8_t(k - 1)};
            m_offsets[n++] = {int8_t(-k), int8_t(-k + j)};
        }
    SetInstance(this);
}

CPatchManager::~CPatchManager()
{
    // The job reads this object and the records, so it must end before either is torn down.
    if (m_jobId != -1)
        FinishUpdate();
    for (CPatch& patch : Patches())
        patch.Clear(patch.level);
    std::fill(std::begin(g_childGrids), std::end(g_childGrids), uint8_t(0));
    CTerrainPatch::DestroyPasses();
    NGraphicsEngine::DestroyForestPass();
}

CVector3f CPatchManager::GetCellMinCorner(int level, int x, int z)
{
    const float size = float(1 << level);
    return CVector3f(-kHalfWorld + float(x) * size, 0.0f, -kHalfWorld + float(z) * size);
}

// Rounds down, so cells stay even across the world's edge: at level 9, 100 gives cell 32 and
// -16400 gives -1.
int CPatchManager::CameraCell(int level, float coordinate)
{
    const float cell = std::floor((coordinate + kHalfWorld) / float(1 << level));
    // Far outside the world the cell stays in range of the records' sums.
    return int(std::clamp(cell, -1.0e8f, 1.0e8f));
}

// Returns true only if each record already held its cell on entry. A walk that places something
// returns false, so the level is walked again next Update to confirm it.
bool CPatchManager::WalkLevel(int level, int cx, int cz)
{
    bool complete = true;
    for (const auto& offset : m_offsets)
    {
        const int x = cx + offset[0];
        const int z = cz + offset[1];
        // Only offsets -3 to 3 are marked for drawing, 49 of the 64. The remaining row and column
        // at -4 are placed ahead but stay unmarked.
        const bool inside = x >= cx - 3 && x < cx + 4 && z >= cz - 3 && z < cz + 4;
        CPatch& patch = CPatch::Record(level, x, z);
        if (patch.x == x && patch.z == z)
        {
            if (inside != patch.marked)
            {
                patch.marked = inside;
                SetChildBit(patch, inside);
                s_maskChanged = true;
            }
            continue;
        }
        // The old cell's bit must go before Place overwrites x and z, or the former parent would
        // keep a hole where nothing draws.
        if (patch.marked)
            SetChildBit(patch, false);
        patch.marked = false;
        complete = false;
        s_maskChanged = true;
        // The loop goes on without budget so that the remaining stale records are still unmarked;
        // their parents draw those quarters meanwhile.
        if (s_budget <= 0)
            continue;
        // Ground not streamed in yet ends placing for this whole Update, finer levels included,
        // since they are walked later from the same budget.
        if (level < 10 && !IsPatchLoaded(GetCellMinCorner(level, x, z)))
        {
            s_budget = 0;
            continue;
        }
        patch.Place(x, z);
        --s_budget;
        ++m_placedLastUpdate;
        patch.marked = inside;
        if (inside)
            SetChildBit(patch, true);
    }
    return complete;
}

namespace NPatchLevel
{
// Cells of this level are the streamed patches.
constexpr int kLevel = 9;
// The streaming window waits until the view is a little past a patch border
// before it moves; the ring of patch-sized cells waits with it, since it
// would otherwise ask for a column that is not streamed in.
int FollowWindow(int cameraCell, int windowStart)
{
    // With the window starting at 28 the centre is 32: camera cell 33 still gives 32, but 34 gives
    // 34. A negative start leaves the camera's cell.
    const int centre = windowStart + 4;
    return windowStart >= 0 && std::abs(centre - cameraCell) == 1 ? centre : cameraCell;
}
} // namespace NPatchLevel

// The ring of a level stays put while the camera sways just past its cell's
// border; the streamed level follows the streaming window instead.
int CPatchManager::CentreCell(int level, const CVector3f& position, int axis) const
{
    const float coordinate = axis == 0 ? position.x : position.z;
    const CStreamPatchManager* streaming = CStreamPatchManager::GetInstance();
    if (level != NPatchLevel::kLevel || !streaming)
        return HoldGridCoordinate(level, coordinate, m_cells[size_t(level)][size_t(axis)]);
    return NPatchLevel::FollowWindow(CameraCell(level, coordinate),
                                     axis == 0 ? streaming->GetWindowX() : streaming->GetWindowZ());
}

void CPatchManager::Update(const NGraphicsEngine::CCamera& camera)
{
    PROFILE_SCOPE("CPatchManager::Update", "LANDSCAPE");
    s_budget = kBudget;
    m_placedLastUpdate = 0;
    const CVector3f position = camera.world.GetTranslation();
    // A coarser cell border is also a level 3 border, so level 3 stands in for the other levels.
    // Level 9 is tested apart because the streaming window can move it.
    const bool moved = CentreCell(3, position, 0) != m_cells[3][0] || CentreCell(3, position, 1) != m_cells[3][1] ||
                       CentreCell(NPatchLevel::kLevel, position, 0) != m_cells[NPatchLevel::kLevel][0] ||
                       CentreCell(NPatchLevel::kLevel, position, 1) != m_cells[NPatchLevel::kLevel][1];
    if (m_enabled && moved)
    {
        // Coarsest first, so a parent is placed before its children ask for it, and a short budget
        // leaves coarse ground rather than gaps. Filling 768 empty records at 16 per Update takes
        // at least 48 Updates.
        for (int level = CPatch::kLastLevel; level >= CPatch::kFirstLevel; --level)
        {
            const int cx = CentreCell(level, position, 0);
            const int cz = CentreCell(level, position, 1);
            if (cx == m_cells[level][0] && cz == m_cells[level][1])
                continue;
            if (WalkLevel(level, cx, cz))
                m_cells[level] = {cx, cz};
        }
    }
    // Copies, because the caller's cameras may change while the job runs. This happens even when
    // placing is disabled, so the patches already placed go on being drawn.
    m_camera = camera;
    m_frameInputs = STerrainFrameInputs();
    if (const NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance())
        m_frameInputs.shadows = graphics->GetShadowManager();
    if (const CClimateZone* climate = CClimateZone::GetInstance())
    {
        m_frameInputs.climate = climate;
        m_frameInputs.textureZone = climate->GetLoadedTextureZone();
        m_frameInputs.atlases[0] = climate->GetNormalAtlas().get();
        m_frameInputs.atlases[1] = climate->GetDiffuseAtlas().get();
    }
    if (const auto* type = NGraphicsEngine::GetTerrainRenderBlockType())
    {
        std::memcpy(m_frameInputs.detailBoxes, type->GetBoxes(type->GetFrame()),
                    sizeof m_frameInputs.detailBoxes);
        m_frameInputs.hasDetailBoxes = true;
    }
    CWaterPatchManager::s_allowance = 1;
    const CWaterPatchManager* water = CWaterPatchManager::GetInstance();
    const NGraphicsEngine::CCamera* reflection = water ? water->GetReflectionCamera() : nullptr;
    m_hasReflection = reflection != nullptr;
    if (reflection)
        m_reflection = *reflection;
    if (Conc::IsInitialized() && g_visibilityJobKey != 0)
    {
        const uint32_t id = NLandscapeJobs::StartLandscapeJob(g_visibilityJobKey, this, sizeof(void*));
        if (id != Conc::kInvalidJobId)
        {
            m_jobId = int32_t(id);
            return;
        }
    }
    // Without the job system, or if the job can't start, the run happens here and m_jobId stays
    // -1. FinishUpdate then has nothing to wait for but still publishes the result.
    RunVisibility();
}

void CPatchManager::FinishUpdate()
{
    if (m_jobId != -1)
        Conc::WaitForJob(uint32_t(m_jobId), true);
    m_jobId = -1;
    // Idle means the budget is untouched: nothing was placed and no cell was held up by streaming.
    m_idle = s_budget == kBudget;
    const std::lock_guard<std::mutex> guard(m_drawnLock);
    for (int n = 0; n < CPatch::kCount; ++n)
    {
        const CPatch& patch = CPatch::RecordAt(n);
        m_drawn[size_t(n)] = {patch.x, patch.z, patch.terrain.GetDrawFlag()};
    }
}

uintptr_t CPatchManager::VisibilityJob(uintptr_t manager)
{
    reinterpret_cast<CPatchManager*>(manager)->RunVisibility();
    return 0;
}

void CPatchManager::RunVisibility()
{
    const NGraphicsEngine::CCamera* reflection = m_hasReflection ? &m_reflection : nullptr;
    m_drawnByLevel.fill(0);
    m_forestsDrawn = 0;
    for (CPatch& patch : Patches())
    {
        patch.UpdateVisibility(m_camera, reflection, m_frameInputs);
        if (patch.submitted & 1)
            ++m_drawnByLevel[patch.level];
        if (patch.submitted & CPatch::kForestSubmitted)
            ++m_forestsDrawn;
    }
    // Cleared only after the loop, since each record has to see the flag to renew its mask.
    s_maskChanged = false;
}

// Searches finest first, so a small patch wins over the coarser one around it. It reads the live
// records, which the visibility run rewrites, so don't call it during the job.
CPatch* CPatchManager::FindDrawnPatch(const CVector3f& position) const
{
    for (int level = CPatch::kFirstLevel; level <= 13; ++level)
    {
        const int x = CameraCell(level, position.x);
        const int z = CameraCell(level, position.z);
        CPatch& patch = CPatch::Record(level, x, z);
        if (patch.x == x && patch.z == z && patch.terrain.GetDrawFlag())
            return &patch;
    }
    return nullptr;
}

// Gives for instance "70 terrain patches drawn (49 of level 3, 21 of level 4), 5 with distant
// forest"; empty levels are left out, and the brackets too when nothing was drawn.
std::string CPatchManager::DescribeDrawn() const
{
    std::string text;
    int total = 0;
    for (int level = CPatch::kFirstLevel; level <= CPatch::kLastLevel; ++level)
    {
        const int count = m_drawnByLevel[size_t(level)];
        if (count == 0)
            continue;
        total += count;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " of level " + std::to_string(level);
    }
    return std::to_string(total) + " terrain patches drawn" + (text.empty() ? "" : " (" + text + ")") + ", " +
           std::to_string(m_forestsDrawn) + " with distant forest";
}

// When no level up to 13 has a drawn cell there, it returns false and leaves level, x and z as the
// caller set them.
bool CPatchManager::FindDrawnNode(const CVector3f& position, int& level, int& x, int& z) const
{
    const std::lock_guard<std::mutex> guard(m_drawnLock);
    for (int l = CPatch::kFirstLevel; l <= 13; ++l)
    {
        const int cx = CameraCell(l, position.x);
        const int cz = CameraCell(l, position.z);
        const SDrawnCell& cell = m_drawn[size_t(CPatch::RecordNumber(l, cx, cz))];
        if (cell.x == cx && cell.z == cz && cell.drawn)
        {
            level = l;
            x = cx;
            z = cz;
            return true;
        }
    }
    return false;
}
