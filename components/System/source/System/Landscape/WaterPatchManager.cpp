/*
 * Runs the water surface: wave noise, the render block of each water patch, and the reflection,
 * god ray and shore wave passes. The constructor makes the blocks, Init creates targets and then
 * passes, and Update refreshes the cameras, pass lists and noise for a frame. Patches take holders
 * from a shared pool in Alloc, are placed in Update and enter the water pass in Submit. Height
 * queries evaluate the same noise on the CPU, over the triangle of the drawn node. The noise table
 * is shared under a lock, while the list of reflected passes lives outside the manager.
 */
#include "System/Landscape/WaterPatchManager.h"

#include "Base/Debug.h"
#include "Base/Lcg.h"
#include "Base/Profiler.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/RenderBlockHolder.h"
#include "System/Landscape/WaterRenderBlock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace NWaterSurface
{
namespace
{
// Cell 0 of a node grid starts at -16384 on both axes.
constexpr float kHalfWorld = 16384.0f;

// Maps 0 to -1 and 32767 to 1; the factor is 1/32767.
float Signed(uint32_t value) { return float(value) * 3.0518509e-05f * 2.0f - 1.0f; }

float Saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }
} // namespace

// The generator starts from state 0 on each call, so gradients and permutation come out the same
// and only the turning angle depends on the step. The animation therefore rotates fixed gradients
// instead of drawing new ones.
void BuildWaveNoiseTable(uint32_t stepCount, NoiseTable& table)
{
    // One step turns by 1/350 radian, a full turn in about 2199 steps. The mask keeps 22 bits,
    // which a float holds exactly; larger counts would start to lose single steps.
    const float angle = float(stepCount & 0x3FFFFFu) * 0.0028571428f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    uint32_t state = 0;
    float gradients[16][3];
    for (auto& gradient : gradients)
    {
        // The order of the draws is part of the result: dropping or moving one shifts the
        // gradients and the permutation that follow.
        const float q1 = Signed(LcgDraw(state));
        LcgDraw(state); // the vertical part: the gradients lie flat
        const float q3 = Signed(LcgDraw(state));
        // d = (q3, q2, q1); its horizontal right axis, turned by the clock.
        const float dx = q3;
        const float dz = q1;
        const float length = std::sqrt(dx * dx + dz * dz);
        // (-dz, dx) is perpendicular to (dx, dz): a direction of (1, 0) gives (0, 1). A zero
        // direction falls back to (1, 0) and avoids dividing by zero.
        const float hx = length > 0.0f ? -dz / length : 1.0f;
        const float hz = length > 0.0f ? dx / length : 0.0f;
        gradient[0] = hx * c + hz * s;
        gradient[1] = 0.0f;
        gradient[2] = -hx * s + hz * c;
    }
    int permutation[16];
    for (int i = 0; i < 16; ++i)
        permutation[i] = i;
    // Swaps only reorder, so each value from 0 to 15 still occurs once and can serve as an index.
    for (int i = 0; i < 16; ++i)
        std::swap(permutation[i], permutation[LcgDraw(state) % 16]);
    // The 16 entries are stored twice so that a permutation value plus a cell index needs no
    // wrapping.
    for (int k = 0; k < 32; ++k)
    {
        const int e = k & 15;
        table[k][0] = gradients[e][0];
        table[k][1] = gradients[e][1];
        table[k][2] = gradients[e][2];
        table[k][3] = float(permutation[e]);
    }
    // Entries 32 and 33 continue the repetition. WaveNoise itself reaches 15 + 15 + 1 = 31 at
    // most.
    for (int k = 0; k < 4; ++k)
    {
        table[32][k] = table[0][k];
        table[33][k] = table[1][k];
    }
}

// Gradient noise over a lattice that repeats every 16 cells. The lattice cell picks four gradients
// through the permutation, each is dotted with the offset from its corner, and the four results
// are blended smoothly.
float WaveNoise(const NoiseTable& table, float u, float v)
{
    // Negative coordinates are mirrored, so the pattern is symmetric about 0 and the indices never
    // go negative.
    u = std::fabs(u);
    v = std::fabs(v);
    // For u = 18.25 the fraction of u / 16 is 0.140625, which gives cell 2, and fu below becomes
    // 0.25.
    const int i = int(16.0f * (u / 16.0f - std::floor(u / 16.0f))) & 15;
    const int j = int(16.0f * (v / 16.0f - std::floor(v / 16.0f))) & 15;
    const float fu = u - std::floor(u);
    const float fv = v - std::floor(v);
    const int p0 = int(table[i][3]);
    // With i = 15 this reads entry 16, the copy of entry 0, so the lattice closes without a seam.
    const int p1 = int(table[i + 1][3]);
    auto corner = [&table](int entry, float x, float y) { return table[entry][0] * x + table[entry][1] * y; };
    const float v00 = corner(p0 + j, fu, fv);
    const float v10 = corner(p1 + j, fu - 1.0f, fv);
    const float v01 = corner(p0 + j + 1, fu, fv - 1.0f);
    const float v11 = corner(p1 + j + 1, fu - 1.0f, fv - 1.0f);
    // The weight 3t² - 2t³ is flat at both ends, which hides the cell borders: t = 0.25 gives
    // 0.15625.
    const float sx = fu * fu * (3.0f - 2.0f * fu);
    const float sz = fv * fv * (3.0f - 2.0f * fv);
    const float a = v00 + (v10 - v00) * sx;
    const float b = v01 + (v11 - v01) * sx;
    return a + (b - a) * sz;
}

float WaveOffset(const NoiseTable& table, float x, float z, const CVector3f& camera)
{
    const float dx = x - camera.x;
    const float dz = z - camera.z;
    // Waves fade linearly with horizontal distance: 20 m leaves 0.7 of the height, and from about
    // 66.7 m nothing is left.
    const float fade = Saturate(1.0f - 0.015f * std::sqrt(dx * dx + dz * dz));
    if (fade <= 0.0f)
        return 0.0f;
    // The factor 5 makes one lattice cell 0.2 m wide, so the pattern repeats every 3.2 m along an
    // axis.
    return WaveNoise(table, 5.0f * x, 5.0f * z) * 0.3f * fade;
}

// Returns the height of the flat mesh triangle under p, not the noise at p, so that the answer
// matches a surface whose waves are evaluated at vertices only. Level and cell must be those of
// the node containing p, as they set the triangle size.
float MeshWaveOffset(const NoiseTable& table, int level, int cellX, int cellZ, const CVector3f& p,
                     const CVector3f& camera)
{
    const float size = float(1 << level);
    const float x0 = -kHalfWorld + float(cellX) * size;
    const float z0 = -kHalfWorld + float(cellZ) * size;
    // A node is cut into 3 by 3 squares. At level 3 the size is 8 and s about 2.667, so a point 5
    // m from the node's edge lies in the second square.
    const float s = size / 3.0f;
    const float gx = x0 + s * std::floor((p.x - x0) / s);
    const float gz = z0 + s * std::floor((p.z - z0) / s);
    CVector3f corners[3];
    // The square's diagonal runs from (gx + s, gz) to (gx, gz + s). Offsets that sum to less than
    // s lie on the side of (gx, gz); a point on the diagonal takes the other triangle, and both
    // agree there.
    if ((p.x - gx) + (p.z - gz) < s)
    {
        corners[0] = CVector3f(gx, 0.0f, gz);
        corners[1] = CVector3f(gx + s, 0.0f, gz);
        corners[2] = CVector3f(gx, 0.0f, gz + s);
    }
    else
    {
        corners[0] = CVector3f(gx + s, 0.0f, gz + s);
        corners[1] = CVector3f(gx + s, 0.0f, gz);
        corners[2] = CVector3f(gx, 0.0f, gz + s);
    }
    for (CVector3f& corner : corners)
        corner.y = WaveOffset(table, corner.x, corner.z, camera);
    const CVector3f e1 = corners[1] - corners[0];
    const CVector3f e2 = corners[2] - corners[0];
    // Cross product of the two edges. The two triangles wind in opposite directions, so n.y
    // differs in sign between them, but the sign cancels in the division below.
    CVector3f n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A degenerate or edge-on triangle has no unique height over p, and dividing by n.y would blow
    // up; the first corner stands in.
    if (length <= 0.0f || std::fabs(n.y) < 1e-12f * length)
        return corners[0].y;
    n = n / length;
    // Solves the plane equation through corners[0] for the height at p.
    return corners[0].y - (n.x * (p.x - corners[0].x) + n.z * (p.z - corners[0].z)) / n.y;
}

// Measures from the camera to the middle of the node's square at the height of the box's bottom.
// Two results exist: 16 for near nodes and 4 for the others.
int DistanceClass(const float boxMin[3], int level, const CVector3f& camera)
{
    const float size = float(1 << level);
    const float dx = camera.x - (boxMin[0] + size * 0.5f);
    const float dy = camera.y - boxMin[1];
    const float dz = camera.z - (boxMin[2] + size * 0.5f);
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.027f;
    // Truncation puts the border at 3 / 0.027, about 111 m: 100 m gives 2.7, index 2 and class 16;
    // 120 m gives 3.24, index 3 and class 4. Clamping comes first so that huge distances fit the
    // int.
    const int index = int(std::clamp(distance, 0.0f, 16.0f));
    return index <= 2 ? 16 : 4;
}
} // namespace NWaterSurface

// ---------------------------------------------------------------- CWaterPatch

namespace
{
// Counts blocks given their first placement. It is not lowered when a block is released, so it is
// a running total.
std::atomic<int> g_waterPlaced{0};
}

CRenderBlockHolderPool& GetWaterHolderPool()
{
    static CRenderBlockHolderPool pool;
    return pool;
}

// Shared by the water patches: each Update that marks a patch present uses one up while any
// remain.
int CWaterPatchManager::s_allowance = 1;

void CWaterPatch::Alloc(int level)
{
    PROFILE_SCOPE("CWaterPatch::Alloc", "LANDSCAPE");
    levelBits = uint8_t(level & 0x7F);
    // DistanceClass yields only 4 or 16, so 127 differs from both and marks the class as unset.
    distanceClass = 127;
    // Returns a slot still held from an earlier Alloc, which would otherwise be lost to the pool.
    Release();
    CRenderBlockHolderPool& pool = GetWaterHolderPool();
    slot = pool.Pop();
    // When the pool has nothing to give, the patch stays without a block; Update and Submit check
    // for that.
    if (slot == kNoSlot)
        return;
    pool.CreateRenderBlockInstance<NGraphicsEngine::CWaterHighEndRenderBlock>(slot);
    pool.Get(slot).owner = this;
}

void CWaterPatch::Release()
{
    if (slot == kNoSlot)
        return;
    CRenderBlockHolderPool& pool = GetWaterHolderPool();
    SRenderBlockHolder& holder = pool.Get(slot);
    // The holder is emptied before its slot goes back, because a pushed slot may be handed to
    // another patch. A second Release finds kNoSlot and does nothing.
    CRenderBlockHolderPool::ReleaseBlock(holder);
    holder.owner = nullptr;
    pool.Push(slot);
    slot = kNoSlot;
}

void CWaterPatch::Update(const CPatch& patch, const CVector3f& camera)
{
    const int level = patch.level;
    const int cls = NWaterSurface::DistanceClass(patch.boxMin, level, camera);
    // A handle not decided yet is decided at once; the allowance only spreads
    // the refreshes of placed blocks whose distance class changed.
    const bool refresh = (cls != distanceClass && CWaterPatchManager::s_allowance > 0) || !IsPresent();
    if (!refresh)
        return;
    distanceClass = uint8_t(cls);
    // A box whose bottom lies above the sea has no water to show. This exit comes before the
    // allowance is spent, so dry patches cost nothing.
    if (patch.boxMin[1] > NWaterSurface::kSeaLevel)
    {
        SetPresent(false);
        return;
    }
    SetPresent(true);
    // Never below 0, so that a frame of new handles does not open the way
    // for every refresh after them.
    if (CWaterPatchManager::s_allowance > 0)
        --CWaterPatchManager::s_allowance;
    if (slot == kNoSlot)
        return;
    auto* block = static_cast<NGraphicsEngine::CWaterHighEndRenderBlock*>(GetWaterHolderPool().Get(slot).block);
    if (!block)
        return;
    const float size = float(1 << level);
    // A size of 0 means the block was never placed, so later refreshes do not count it again.
    if (block->GetSize() == 0.0f)
        g_waterPlaced.fetch_add(1, std::memory_order_relaxed);
    // The block takes the centre, not the corner: a level 6 patch starting at 1024 has size 64 and
    // centre 1056.
    block->SetPlacement(std::trunc(size), patch.boxMin[0] + size * 0.5f, patch.boxMin[2] + size * 0.5f);
}

void CWaterPatch::Submit() const
{
    const CWaterPatchManager* manager = CWaterPatchManager::GetInstance();
    // No water pass exists before Init has created it, and then nothing is submitted.
    NGraphicsEngine::CRenderPass* pass = manager ? manager->GetWaterPass() : nullptr;
    if (!pass || slot == kNoSlot)
        return;
    SRenderBlockHolder& holder = GetWaterHolderPool().Get(slot);
    auto* block = static_cast<NGraphicsEngine::CWaterHighEndRenderBlock*>(holder.block);
    // A block whose placement has not been decided has nothing to draw.
    if (holder.instance && block && block->GetSize() > 0.0f)
        pass->AddInstanceToPass(holder.instance);
}

// ---------------------------------------------------------------- CWaterPatchManager

namespace
{
using namespace NGraphicsEngine;

// Gives the type to the engine when engine and factory exist, otherwise to the list passed in. The
// returned pointer does not own the type, and it is null when the engine refuses the registration.
template <class T> T* RegisterWaterBlockType(bool& registered, std::vector<std::unique_ptr<IRenderBlockType>>& own)
{
    auto type = std::make_unique<T>();
    // Taken before the move, which leaves the unique_ptr empty.
    T* raw = type.get();
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine && CRenderBlockFactory::GetInstance())
    {
        registered = true;
        // A kind registered before keeps its first type; this one is gone.
        if (!engine->RegisterRenderBlockType(std::move(type)))
            return nullptr;
        return raw;
    }
    own.push_back(std::move(type));
    return raw;
}

std::vector<std::unique_ptr<IRenderBlockType>>& OwnedWaterTypes()
{
    static std::vector<std::unique_ptr<IRenderBlockType>> types;
    return types;
}

CRenderBlockInstance* MakeWaterInstance(IRenderBlock* block)
{
    CRenderBlockInstance* instance = CRenderBlockInstance::Create();
    if (instance)
        instance->SetRenderBlock(block);
    return instance;
}
} // namespace

CWaterPatchManager::CWaterPatchManager()
{
    PROFILE_SCOPE("CWaterPatchManager::CWaterPatchManager", "LANDSCAPE");
    // Each kind is registered only if none exists yet, so types left from an earlier manager are
    // reused.
    if (!GetWaterHighEndRenderBlockType())
        RegisterWaterBlockType<CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType>(m_typesRegistered, OwnedWaterTypes());
    if (!GetWaterGodraysRenderBlockType())
        RegisterWaterBlockType<CWaterGodraysRenderBlock::CWaterGodraysRenderBlockType>(m_typesRegistered, OwnedWaterTypes());
    if (!GetWaterWavesRenderBlockType())
        RegisterWaterBlockType<CWaterWavesRenderBlock::CWaterWavesRenderBlockType>(m_typesRegistered, OwnedWaterTypes());
    m_godrays = std::make_unique<CWaterGodraysRenderBlock>();
    m_godraysInstance = MakeWaterInstance(m_godrays.get());
    m_waves = std::make_unique<CWaterWavesRenderBlock>();
    m_wavesInstance = MakeWaterInstance(m_waves.get());
    m_reflectionCamera.farPlane = kReflectionFar;
    // Published last, so that GetInstance does not lead to a manager whose blocks are not set.
    SetInstance(this);
}

// Tears down in order of use: passes first, then instances and blocks, then the surfaces and
// textures they drew with. The block types kept in the local list go near the end.
CWaterPatchManager::~CWaterPatchManager()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine)
    {
        if (m_reflectionPass)
        {
            // Walks a copy, since removing a pass changes the list being read.
            for (IRenderPass* listed : std::vector<IRenderPass*>(m_reflectionPass->GetListedPasses()))
                m_reflectionPass->RemoveListedPass(listed);
            engine->DestroyScenePass(m_reflectionPass);
            // The pass owned the reflection's target set.
            m_reflectionSet = nullptr;
        }
        for (CRenderPass* pass : {m_waterPass, m_godraysPass, m_postWaterPass})
            if (pass)
                engine->DestroyScenePass(pass);
    }
    m_reflectionPass = nullptr;
    m_waterPass = m_godraysPass = m_postWaterPass = nullptr;
    // The instances and blocks go back through the release queues: the last
    // frame's lists may still name them.
    for (CRenderBlockInstance** instance : {&m_godraysInstance, &m_wavesInstance})
        if (*instance)
        {
            QueueInstanceRelease(*instance);
            *instance = nullptr;
        }
    if (engine)
    {
        // release() passes ownership to the engine's queue. Without an engine the resets below
        // destroy the blocks directly.
        engine->QueueRenderBlockRelease(m_godrays.release());
        engine->QueueRenderBlockRelease(m_waves.release());
    }
    m_godrays.reset();
    m_waves.reset();
    ReleaseGpuResources();
    // A type registered with the engine can outlive the manager, so it must not keep pointers to
    // the textures just released.
    if (auto* type = GetWaterHighEndRenderBlockType())
        type->SetTargets(nullptr, nullptr);
    OwnedWaterTypes().clear();
    // Another manager may have become the instance meanwhile; that one is left in place.
    if (GetInstance() == this)
        SetInstance(nullptr);
}

void CWaterPatchManager::ReleaseGpuResources()
{
    // Reached with a set only when no reflection pass was destroyed with it; freeing it in both
    // places would be a double free.
    if (m_reflectionSet)
        FreeRenderTargetSet(m_reflectionSet);
    m_reflectionSet = nullptr;
    // Surfaces before the textures they belong to.
    ReleaseSurface(m_reflectionSurface);
    ReleaseSurface(m_reflectionDepth);
    ReleaseGpuResourceAlt(m_reflectionTarget);
    ReleaseGpuResourceAlt(m_bumpTarget);
    m_reflectionDepth = nullptr;
    m_reflectionSurface = nullptr;
    m_reflectionTarget = nullptr;
    m_bumpTarget = nullptr;
    m_bumpMap.reset();
}

// Builds the noise even without an engine, so wave heights can be queried with no rendering. An
// existing water pass marks the rest as done, which makes a second call harmless.
void CWaterPatchManager::Init()
{
    PROFILE_SCOPE("CWaterPatchManager::Init", "LANDSCAPE");
    {
        const std::lock_guard<std::mutex> guard(m_noiseLock);
        NWaterSurface::BuildWaveNoiseTable(0, m_noise);
    }
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine || m_waterPass)
        return;
    CreateTargets();
    CreatePasses();
}

void CWaterPatchManager::CreateTargets()
{
    // Without a device the targets stay null, and CreatePasses then leaves out the reflection.
    if (!GetDeviceContext())
        return;
    using namespace NPlatform;
    m_reflectionTarget = CreateTexture(kReflectionSize, kReflectionSize, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET,
                                       D3DPOOL_DEFAULT, 1, nullptr);
    m_reflectionSurface = m_reflectionTarget ? GetTextureSurface(m_reflectionTarget, 0) : nullptr;
    m_reflectionDepth = CreateRenderTargetSurface(kReflectionSize, kReflectionSize, D3DFMT_D24S8, 0);
    if (CTextureManager* textures = CTextureManager::GetInstance())
        m_bumpMap = textures->GetTexture("Water\\water_bump.dds");
    m_bumpTarget = CreateTexture(kBumpSize, kBumpSize, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                 kBumpLevels, nullptr);
    // Needs colour and depth surface together; if either failed, there is no set and so no
    // reflection pass.
    if (m_reflectionSurface && m_reflectionDepth)
        m_reflectionSet =
            CreateRenderTargetSet(m_reflectionDepth, m_reflectionSurface, nullptr, nullptr, nullptr, 0xF);
}

void CWaterPatchManager::CreatePasses()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    const CCameraManager* cameras = CCameraManager::GetInstance();
    m_reflectionCamera.farPlane = kReflectionFar;
    m_reflectionCamera.SetAspect(cameras && cameras->GetAspect() > 0.0f ? cameras->GetAspect() : 1.0f);
    // Without its target the reflection would draw over the frame.
    if (m_reflectionSet)
    {
        auto pass = std::make_unique<CReflectionPass>();
        pass->SetClearColour(true);
        pass->SetClearDepth(true);
        pass->SetEnabled(true);
        pass->SetRenderTargetSet(m_reflectionSet);
        pass->SetState(0, 1);
        pass->SetState(1, 1);
        pass->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);
        pass->SetCamera(&m_reflectionCamera);
        pass->SetTargets(m_reflectionTarget, m_bumpTarget);
        pass->SetBumpMap(m_bumpMap);
        // From here the engine's DestroyScenePass ends the pass; the member is a plain pointer.
        m_reflectionPass = pass.release();
        // Picks up passes that were registered before this pass existed.
        ListReflectedPasses();
        engine->AddScenePass(m_reflectionPass);
    }
    // These passes clear neither colour nor depth, as they draw over what the frame already holds.
    auto create = [engine](int32_t id) {
        CRenderPass* pass = engine->CreateRenderPass(id, true);
        pass->SetClearColour(false);
        pass->SetClearDepth(false);
        pass->SetEnabled(true);
        return pass;
    };
    m_godraysPass = create(kGodraysPassId);
    if (m_godrays)
        m_godrays->SetUp();
    m_postWaterPass = create(kPostWaterPassId);
    if (m_waves)
        m_waves->SetUp(kShoreWaveRadius);
    // The type gets the targets even when they are null, so its pointers match the manager's.
    if (auto* type = GetWaterHighEndRenderBlockType())
        type->SetTargets(m_bumpTarget, m_reflectionTarget);
    m_waterPass = create(kWaterPassId);
    m_waterPass->SetState(1, 1);
    // Only possible now, since the water pass is created after the reflection pass.
    if (m_reflectionPass)
        m_reflectionPass->SetWaterPass(m_waterPass);
}

namespace
{
// Static and apart from the manager, so passes can register before it exists and stay listed when
// it is replaced.
std::vector<IRenderPass*>& ReflectedPasses()
{
    static std::vector<IRenderPass*> passes;
    return passes;
}
} // namespace

void CWaterPatchManager::AddReflectedPass(IRenderPass* pass)
{
    std::vector<IRenderPass*>& passes = ReflectedPasses();
    // Null and duplicates are ignored, so a pass registered twice needs only one removal.
    if (!pass || std::find(passes.begin(), passes.end(), pass) != passes.end())
        return;
    passes.push_back(pass);
    if (CWaterPatchManager* water = GetInstance())
        water->ListReflectedPasses();
}

void CWaterPatchManager::RemoveReflectedPass(IRenderPass* pass)
{
    // Leaves the shared list first, so a later ListReflectedPasses cannot bring the pass back.
    std::erase(ReflectedPasses(), pass);
    CWaterPatchManager* water = GetInstance();
    // Without the engine the reflection pass went with it.
    if (water && water->m_reflectionPass && pass && IRenderEngine::GetInstance())
        water->m_reflectionPass->RemoveListedPass(pass);
}

const std::vector<IRenderPass*>& CWaterPatchManager::GetReflectedPasses() { return ReflectedPasses(); }

void CWaterPatchManager::ListReflectedPasses()
{
    if (!m_reflectionPass)
        return;
    const std::vector<IRenderPass*>& listed = m_reflectionPass->GetListedPasses();
    // Adds only what is absent, so it can run after every registration. The end of the listed
    // vector is asked for anew each time because adding may grow it.
    for (IRenderPass* pass : ReflectedPasses())
        if (std::find(listed.begin(), listed.end(), pass) == listed.end())
            m_reflectionPass->AddListedPass(pass);
}

void CWaterPatchManager::BuildReflectionWorld(const CMatrix4f& main, CMatrix4f& out)
{
    out = main;
    const float y = main.m[3][1];
    if (y > NWaterSurface::kSeaLevel)
    {
        // Eye mirrored in the surface, looking along the mirrored direction
        // with the mirrored up axis; the right axis follows from those two.
        out.m[3][1] = y - 2.0f * std::fabs(y - NWaterSurface::kSeaLevel);
        const CVector3f back(main.m[2][0], -main.m[2][1], main.m[2][2]);
        const CVector3f up(main.m[1][0], -main.m[1][1], main.m[1][2]);
        // Up crossed with back keeps the matrix a proper rotation; mirroring the three axes alike
        // would flip its handedness and with it the winding of triangles.
        const CVector3f right(up.y * back.z - up.z * back.y, up.z * back.x - up.x * back.z,
                              up.x * back.y - up.y * back.x);
        out.SetRow(0, right, 0.0f);
        out.SetRow(1, up, 0.0f);
        out.SetRow(2, back, 0.0f);
        return;
    }
    // At or below the surface the eye stays put and only right and up are negated: a half turn
    // about the viewing axis, which also keeps the handedness.
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 3; ++k)
            out.m[row][k] = -main.m[row][k];
}

// Feeds the passes for one frame, then moves the noise to the given step. The wave and god ray
// instances are added again on each call.
void CWaterPatchManager::Update(const CCamera& camera, float frameTime, uint32_t stepCount)
{
    PROFILE_SCOPE("CWaterPatchManager::Update", "LANDSCAPE");
    const CVector3f position = camera.world.GetTranslation();
    if (m_waves && m_postWaterPass)
    {
        m_waves->Update(position, frameTime, GetGraphicsFrameCounter(), CWaterWavesRenderBlock::TerrainGround());
        if (m_wavesInstance)
            m_postWaterPass->AddInstanceToPass(m_wavesInstance);
    }
    if (m_godraysPass && m_godraysInstance)
        m_godraysPass->AddInstanceToPass(m_godraysInstance);
    if (m_reflectionPass)
    {
        // Runs at a twentieth of real time: a frame of 0.02 s adds 0.001.
        m_slowWaveTime += frameTime * 0.05f;
        m_reflectionCamera.SetFov(camera.GetFov());
        m_reflectionCamera.nearPlane = camera.nearPlane;
        // Replaces the kReflectionFar value set at creation, so the reflection reaches as far as
        // the main view.
        m_reflectionCamera.farPlane = camera.farPlane;
        const CCameraManager* cameras = CCameraManager::GetInstance();
        m_reflectionCamera.SetAspect(cameras && cameras->GetAspect() > 0.0f ? cameras->GetAspect()
                                                                            : camera.GetAspect());
        CMatrix4f world;
        BuildReflectionWorld(camera.world, world);
        // The world matrix and lens values are set before Update, so that it works from this
        // frame's data.
        m_reflectionCamera.SetWorld(world);
        m_reflectionCamera.Update();
    }
    // Locked only for the rebuild, so height queries from other threads never see a half-written
    // table and do not wait for the work above.
    const std::lock_guard<std::mutex> guard(m_noiseLock);
    NWaterSurface::BuildWaveNoiseTable(stepCount, m_noise);
}

void CWaterPatchManager::CopyNoiseTable(NWaterSurface::NoiseTable& out) const
{
    const std::lock_guard<std::mutex> guard(m_noiseLock);
    // Copies the table as one flat run of floats under the lock, so the caller gets the noise of a
    // single step.
    std::copy(&m_noise[0][0], &m_noise[0][0] + NWaterSurface::kNoiseEntries * 4, &out[0][0]);
}

float CWaterPatchManager::GetWaveOffsetAt(int level, int cellX, int cellZ, const CVector3f& position,
                                          const CVector3f& camera) const
{
    // Held for the whole evaluation, so the three corners come from the same step. The mutex is
    // not recursive: do not call this with it already held.
    const std::lock_guard<std::mutex> guard(m_noiseLock);
    return NWaterSurface::MeshWaveOffset(m_noise, level, cellX, cellZ, position, camera);
}

// Relaxed order is enough for a plain counter that guards no other data.
int CWaterPatchManager::GetPlacedCount() { return g_waterPlaced.load(std::memory_order_relaxed); }

float GetWaterHeight(const CWaterPatchManager* manager, const CVector3f& position, const CVector3f& camera)
{
    const CPatchManager* patches = CPatchManager::GetInstance();
    int level = 0;
    int x = 0;
    int z = 0;
    // The drawn node supplies level and cell, so the height follows the mesh resolution currently
    // shown at the position.
    if (!manager || !patches || !patches->FindDrawnNode(position, level, x, z))
        return 0.0f;
    return manager->GetWaveOffsetAt(level, x, z, position, camera);
}
