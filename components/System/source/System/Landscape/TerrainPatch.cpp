/*
 * Connects a patch's terrain block to the render passes that draw it. Init sets up one shared set
 * of passes, block type and textures; Build then takes a holder from the terrain pool and makes a
 * block in it, SetDrawInputs and Submit feed that block for a frame, and Release gives the holder
 * back. The passes live in one static record that Init fills and DestroyPasses empties, so a later
 * Init can start over with another engine. A patch without a holder ignores draw inputs and
 * submissions.
 */
#include "System/Landscape/TerrainPatch.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShadowManager.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/RenderBlockHolder.h"
#include "System/Landscape/TerrainRenderBlock.h"
#include "System/Landscape/WaterPatchManager.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{
using namespace NGraphicsEngine;

constexpr int32_t kTerrainShadowPassId = -94;
constexpr int32_t kTerrainDetailPassId = -93;

struct STerrainPasses
{
    CRenderPass* shadow[2] = {};
    CTerrainPatch::CTerrainApplyPass* apply = nullptr;
    CTerrainPatch::CTerrainApplyPass* reflection = nullptr;
    CRenderPass* detail = nullptr;
    IRenderEngine* engine = nullptr;
    // Kept here when there is no factory to own it.
    std::unique_ptr<IRenderBlockType> ownType;
    // Set when Init ends with a block type present; while it is set, Init returns early for the
    // same engine.
    bool ready = false;
};

STerrainPasses& Passes()
{
    static STerrainPasses passes;
    return passes;
}

std::mutex& RenderLock()
{
    static std::mutex lock;
    return lock;
}

// Ambient occlusion, forest colour, forest data, forest fins: held from the
// first Init until the passes are destroyed.
std::shared_ptr<ITextureBase> g_sharedTextures[4];
bool g_sharedTexturesLoaded = false;

// The flag goes up only once a texture manager exists, so a call made too early leaves the loading
// to a later one.
void LoadSharedTextures()
{
    if (g_sharedTexturesLoaded)
        return;
    CTextureManager* textures = CTextureManager::GetInstance();
    if (!textures)
        return;
    g_sharedTexturesLoaded = true;
    const char* const names[4] = {"Landscape\\AmbientOcclusionMap.dds", "Landscape\\forest_dif.dds",
                                  "Landscape\\data.dds", "Landscape\\forestfin_dif.dds"};
    for (int k = 0; k < 4; ++k)
        g_sharedTextures[k] = textures->GetTexture(names[k]);
}

void RegisterTerrainType(IRenderEngine& engine, STerrainPasses& passes)
{
    // The type's constructor puts itself in the global slot if that is empty. Without a factory, a
    // type that didn't get the slot is destroyed on return, and its destructor leaves the slot
    // alone.
    auto type = std::make_unique<CTerrainRenderBlock::CTerrainRenderBlockType>();
    if (CRenderBlockFactory::GetInstance())
        engine.RegisterRenderBlockType(std::move(type));
    else if (!GetTerrainRenderBlockType() || GetTerrainRenderBlockType() == type.get())
        passes.ownType = std::move(type);
}

CShadowManager* Shadows()
{
    IGraphicsEngine* graphics = IGraphicsEngine::GetInstance();
    return graphics ? graphics->GetShadowManager() : nullptr;
}
} // namespace

bool CTerrainPatch::CTerrainApplyPass::s_applying = false;

CTerrainPatch::CTerrainApplyPass::CTerrainApplyPass() : CRenderPass(kPassId) {}

void CTerrainPatch::CTerrainApplyPass::Draw()
{
    // The base draw runs with the flag up, so IsApplying is true just for code called inside it.
    s_applying = true;
    CRenderPass::Draw();
    s_applying = false;
    // The terrain type's Bind turns culling off; put clockwise culling back for what is drawn
    // next.
    if (SDeviceContext* dc = GetDeviceContext(); dc && dc->device)
        dc->device->SetRenderState(NPlatform::D3DRS_CULLMODE, NPlatform::D3DCULL_CW);
}

bool CTerrainPatch::Init()
{
    PROFILE_SCOPE("CTerrainPatch::Init", "LANDSCAPE");
    STerrainPasses& passes = Passes();
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine)
        return false;
    if (passes.ready && passes.engine == engine)
        return true;
    RegisterTerrainType(*engine, passes);
    LoadSharedTextures();
    // The type must be registered by now, because it gets its own copies of the texture pointers.
    if (CTerrainRenderBlock::CTerrainRenderBlockType* type = GetTerrainRenderBlockType())
        type->SetSharedTextures(g_sharedTextures);
    CShadowManager* shadows = Shadows();
    for (int b = 0; b < 2; ++b)
    {
        passes.shadow[b] = engine->CreateRenderPass(kTerrainShadowPassId, false);
        passes.shadow[b]->SetState(2, 2);
        if (shadows && shadows->GetShadowPass(b))
            shadows->GetShadowPass(b)->AddChildPass(passes.shadow[b]);
    }
    auto makeApply = [engine] {
        auto pass = std::make_unique<CTerrainApplyPass>();
        pass->SetState(10, 3);
        pass->SetState(11, 3);
        pass->SetState(13, 0);
        pass->SetState(14, 1);
        pass->SetClearColour(false);
        pass->SetClearDepth(false);
        engine->AddScenePass(pass.get());
        return pass.release();
    };
    passes.apply = makeApply();
    passes.reflection = makeApply();
    passes.reflection->SetState(0, 1);
    // Drawn by the water's reflection pass: out of the scene.
    engine->RemoveScenePass(passes.reflection);
    CWaterPatchManager::AddReflectedPass(passes.reflection);
    passes.detail = engine->CreateRenderPass(kTerrainDetailPassId, true);
    passes.detail->SetClearColour(false);
    passes.detail->SetClearDepth(false);
    passes.engine = engine;
    UpdateDetailLevel();
    passes.ready = GetTerrainRenderBlockType() != nullptr;
    return passes.ready;
}

// More skipped mip levels give a lower level: skip 0 gives 2, skip 2 gives 0, and skip 3 would
// give -1 but is held at 0.
void CTerrainPatch::UpdateDetailLevel()
{
    CTerrainRenderBlock::CTerrainRenderBlockType* type = GetTerrainRenderBlockType();
    const CTextureManager* textures = CTextureManager::GetInstance();
    // The shaders shift by the level: keep it to the three qualities.
    if (type && textures)
        type->SetDetailLevel(std::clamp(2 - textures->GetMipLevelSkip(), 0, 2));
}

void CTerrainPatch::DestroyPasses()
{
    STerrainPasses& passes = Passes();
    IRenderEngine* engine = IRenderEngine::GetInstance();
    // The water's reflection draws it: off its list first, even when an
    // earlier engine took the pass with it.
    CWaterPatchManager::RemoveReflectedPass(passes.reflection);
    // Passes made by an earlier engine are not handed to the present one; their pointers are just
    // dropped below.
    if (engine && engine == passes.engine)
    {
        CShadowManager* shadows = Shadows();
        for (int b = 0; b < 2; ++b)
        {
            if (shadows && shadows->GetShadowPass(b))
                shadows->GetShadowPass(b)->RemoveChildPass(passes.shadow[b]);
            engine->DestroyRenderPass(passes.shadow[b]);
        }
        engine->DestroyScenePass(passes.apply);
        engine->DestroyScenePass(passes.reflection);
        engine->DestroyScenePass(passes.detail);
    }
    passes.ownType.reset();
    // A later manager loads them again.
    for (auto& texture : g_sharedTextures)
        texture.reset();
    g_sharedTexturesLoaded = false;
    passes.shadow[0] = passes.shadow[1] = nullptr;
    passes.apply = passes.reflection = nullptr;
    passes.detail = nullptr;
    passes.engine = nullptr;
    passes.ready = false;
}

bool CTerrainPatch::IsRenderReady() { return Passes().ready; }

CTerrainPatch::CTerrainApplyPass* CTerrainPatch::GetApplyPass() { return Passes().apply; }
CTerrainPatch::CTerrainApplyPass* CTerrainPatch::GetReflectionApplyPass() { return Passes().reflection; }

void CTerrainPatch::Build(const float min[3], const float max[3], int level, const CPatch* parent)
{
    PROFILE_SCOPE("CTerrainPatch::CTerrainPatch", "LANDSCAPE");
    // Building again over a held block first returns the old holder, which would otherwise be lost
    // from the pool.
    Release();
    m_draw = false;
    CRenderBlockHolderPool& pool = GetTerrainHolderPool();
    m_holder = pool.Pop();
    // When Pop gives no holder the patch stays without a block; GetBlock then returns null and
    // Submit does nothing.
    if (m_holder == kNoHolder)
        return;
    auto* block = pool.CreateRenderBlockInstance<CTerrainRenderBlock>(m_holder);
    pool.Get(m_holder).owner = this;
    block->Init(min, max, level, parent);
}

// A second call finds no holder and returns, so Build and the destructor can both call it. The
// block goes and the owner is cleared before Push, because after Push another patch may take the
// holder.
void CTerrainPatch::Release()
{
    std::lock_guard<std::mutex> guard(RenderLock());
    if (m_holder == kNoHolder)
        return;
    CRenderBlockHolderPool& pool = GetTerrainHolderPool();
    SRenderBlockHolder& holder = pool.Get(m_holder);
    CRenderBlockHolderPool::ReleaseBlock(holder);
    holder.owner = nullptr;
    pool.Push(m_holder);
    m_holder = kNoHolder;
}

CTerrainRenderBlock* CTerrainPatch::GetBlock() const
{
    if (m_holder == kNoHolder)
        return nullptr;
    return static_cast<CTerrainRenderBlock*>(GetTerrainHolderPool().Get(m_holder).block);
}

void CTerrainPatch::SetDrawInputs(const CTerrainRenderBlockCommon::SDrawInputs& inputs)
{
    if (CTerrainRenderBlock* block = GetBlock())
        block->SetDrawInputs(inputs, GetGraphicsFrameCounter());
}

void CTerrainPatch::Submit(int passes, uint8_t childrenMask)
{
    if (m_holder == kNoHolder)
        return;
    SRenderBlockHolder& holder = GetTerrainHolderPool().Get(m_holder);
    if (!holder.block || !holder.instance)
        return;
    // The mask is stored in the block, not per pass, and is read when the block draws: the passes
    // submitted here share the last value set.
    static_cast<CTerrainRenderBlock*>(holder.block)->SetChildrenMask(childrenMask);
    STerrainPasses& all = Passes();
    CRenderPass* targets[4] = {all.apply, all.reflection, all.shadow[0], all.shadow[1]};
    // The main view's terrain goes into the depth pre-pass as well.
    if ((passes & 1) && targets[0])
        targets[0]->AddInstance(holder.instance, true, false);
    // Bits 1 to 3 match the slots of targets: passes = 5 reaches the main apply pass above and
    // shadow pass 0 here.
    for (int bit = 1; bit < 4; ++bit)
        if ((passes & (1 << bit)) && targets[bit])
            targets[bit]->AddInstanceToPass(holder.instance);
}
