/*
 * Keeps the render passes of a frame and draws them: scene and overlay passes in maps keyed by
 * pass id, ordered passes in a plain list. Released blocks and shared objects wait in two
 * alternating lists, so what is queued in a frame survives the next FinishFrame and is freed by
 * the one after. CRenderEngine::InitializeSystem registers the instance, makes the standard
 * passes, then calls Init for the copy textures, copy passes and primitive renderer, and then sets
 * up post effects. Debug shapes go to that renderer and are dropped until Init has made it.
 */
#include "Graphics/RenderEngine.h"

#include "Base/Clock.h"
#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GradientPass.h"
#include "Graphics/PassContext.h"
#include "Graphics/PrimitiveRenderer.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderPass.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// The group is found through the pass's current id, so the pass must be alive and its id unchanged
// since it was added. Only the first occurrence goes, and an emptied group keeps its map entry.
void RemoveFromGroup(std::map<int32_t, std::vector<IRenderPass*>>& groups, IRenderPass* pass)
{
    if (!pass)
        return;
    auto group = groups.find(pass->GetId());
    if (group == groups.end())
        return;
    auto& passes = group->second;
    if (auto at = std::find(passes.begin(), passes.end(), pass); at != passes.end())
        passes.erase(at);
}

// For a pass being destroyed, whose id can no longer be asked.
void RemoveFromEveryGroup(std::map<int32_t, std::vector<IRenderPass*>>& groups, const IRenderPass* pass)
{
    // Only pointers are compared, and duplicates go too, unlike in RemoveFromGroup.
    for (auto& [id, passes] : groups)
        std::erase(passes, pass);
}

// Takes over the raw pointer so that leaving the scope deletes the pass; null does nothing.
void DeletePass(IRenderPass* pass) { std::unique_ptr<IRenderPass> owned(pass); }

uintptr_t DrawThreadTask(uintptr_t) { return 0; }
} // namespace

void RegisterDrawThreadTask() { Conc::RegisterJobType("DrawThreadTask", &DrawThreadTask); }

// kNoSlot (255) in the maps marks a shader register that has no slot yet. The post-effects manager
// exists from here on, but InitializeSystem calls its Create only after Init has run.
IRenderEngine::IRenderEngine()
{
    std::fill(std::begin(m_vertexMap), std::end(m_vertexMap), kNoSlot);
    std::fill(std::begin(m_pixelMap), std::end(m_pixelMap), kNoSlot);
    m_postEffects = std::make_unique<CPostEffectsManager>();
}

// The order matters: the post effects were handed the frame copy texture, so they go before it is
// released. FinishFrame runs twice because each call frees one of the two release lists; a single
// call would leave the blocks queued last unfreed.
IRenderEngine::~IRenderEngine()
{
    m_postEffects.reset();
    ReleaseGpuResourceAlt(m_frameCopyTexture);
    ReleaseGpuResourceAlt(m_velocityTexture);
    m_frameCopyTexture = m_velocityTexture = nullptr;
    DeleteAllPasses();
    // Its render objects queue their blocks, which the two frames below free.
    m_primitives.reset();
    FinishFrame(-1);
    FinishFrame(-1);
    m_samplerBindings.clear();
    if (GetInstance() == this)
        SetInstance(nullptr);
}

// The lists are emptied into a local vector before the first delete, so a pass that unregisters
// itself while dying does not change a container being walked. The same pass can stand in both
// m_madePasses and a group, as CreateRenderPass with add arranges, so sort and unique leave one
// copy of each pointer and no pass is deleted twice.
void IRenderEngine::DeleteAllPasses()
{
    std::vector<IRenderPass*> passes;
    passes.swap(m_orderedPasses);
    passes.insert(passes.end(), m_madePasses.begin(), m_madePasses.end());
    m_madePasses.clear();
    for (auto* groups : {&m_scenePasses, &m_overlayPasses})
    {
        for (auto& [id, group] : *groups)
            passes.insert(passes.end(), group.begin(), group.end());
        groups->clear();
    }
    std::sort(passes.begin(), passes.end());
    passes.erase(std::unique(passes.begin(), passes.end()), passes.end());
    for (IRenderPass* pass : passes)
        DeletePass(pass);
    m_defaultPass = m_frameCopyPass = m_velocityCopyPass = nullptr;
}

// Ownership of the type moves in with the call: with no factory the type is destroyed on return
// and the result is false.
bool IRenderEngine::RegisterRenderBlockType(std::unique_ptr<IRenderBlockType> type)
{
    CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
    return factory && factory->RegisterType(std::move(type));
}

void IRenderEngine::UnregisterRenderBlockType(IRenderBlockType* type)
{
    if (CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance())
        factory->UnregisterType(type);
}

// Returns the caller's own vector, unchanged when there is no factory.
std::vector<std::string>& IRenderEngine::GetRenderBlockTypeNames(std::vector<std::string>& names)
{
    if (CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance())
        factory->GetTypeNames(names);
    return names;
}

// Returns a new block made from the type name, not the type itself, and the caller owns it. Null
// when there is no factory.
std::unique_ptr<IRenderBlock> IRenderEngine::FindRenderBlockType(std::string name)
{
    CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
    return std::unique_ptr<IRenderBlock>(factory ? factory->CreateRenderBlockByName(name.c_str()) : nullptr);
}

// Ownership passes to the queue, so the caller must not delete the block or queue it again:
// FinishFrame destroys once per entry. Null is ignored.
void IRenderEngine::QueueRenderBlockRelease(IRenderBlock* block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> guard(m_releaseLock);
    m_blockReleases[m_releaseIndex].push_back(block);
}

// Searches both lists, because a block queued before the latest FinishFrame sits in the one
// m_releaseIndex no longer selects.
bool IRenderEngine::IsRenderBlockReleaseQueued(const IRenderBlock* block)
{
    std::lock_guard<std::mutex> guard(m_releaseLock);
    for (const std::vector<IRenderBlock*>& list : m_blockReleases)
        if (std::find(list.begin(), list.end(), block) != list.end())
            return true;
    return false;
}

// Takes the caller's reference and leaves object null. Clearing the list later destroys the object
// only if no other shared_ptr still holds it.
void IRenderEngine::QueueSharedRelease(std::shared_ptr<void>& object)
{
    std::lock_guard<std::mutex> guard(m_releaseLock);
    m_sharedReleases[m_releaseIndex].push_back(std::move(object));
    object.reset();
}

// With m_releaseIndex 0 a block is queued in list 0; the next call flips to 1 and frees list 1,
// and the call after that flips back to 0 and frees the block. Draws of one more frame may
// therefore still read it. The argument is ignored.
void IRenderEngine::FinishFrame(int32_t)
{
    if (m_primitives)
        m_primitives->Clear();
    // A std::mutex is not recursive and this one stays held to the end of the function, so nothing
    // destroyed below may queue a release on this thread.
    std::lock_guard<std::mutex> guard(m_releaseLock);
    m_releaseIndex ^= 1;
    CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
    for (IRenderBlock* block : m_blockReleases[m_releaseIndex])
    {
        if (factory)
            factory->DestroyRenderBlock(block);
        else
            std::unique_ptr<IRenderBlock> owned(block);
    }
    m_blockReleases[m_releaseIndex].clear();
    m_sharedReleases[m_releaseIndex].clear();
    ClearAllDrawLists();
    FlushInstanceReleases();
}

// The game time wraps every 300000 units before the division, so the result stays below 300 and
// the float keeps its fine steps: 300500 gives 500 / 1000 = 0.5. The modulo works on the integer,
// since a large float would already have lost the small digits. Without a clock the time is 0.
void IRenderEngine::UpdateShaderTime()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    const uint32_t t = clock ? clock->GetGameTime() : 0u;
    m_shaderTime = float(t % 300000u) / 1000.0f;
}

// The copy textures take their size and format from g_displayMode, which must be filled in first,
// and they stay null without a device context. They are made before the passes because the
// velocity copy pass is given its texture here.
void IRenderEngine::Init()
{
    PROFILE_SCOPE("IRenderEngine::Init", "GRAPHICS");
    InitGlobalConstants();
    if (GetDeviceContext())
    {
        m_frameCopyTexture =
            CreateTexture(g_displayMode.width, g_displayMode.height, g_displayMode.colourFormat,
                          D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, nullptr);
        m_velocityTexture =
            CreateTexture(g_displayMode.width, g_displayMode.height, g_displayMode.colourFormat,
                          D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, nullptr);
    }
    // Groups draw by ascending id, so 48 places this pass after the depth and default passes (1,
    // 2, 4 and 7), whatever order they were made in. Both clears are off to keep what those have
    // drawn.
    m_frameCopyPass = CreateRenderPass(48, true);
    m_frameCopyPass->SetClearColour(false);
    m_frameCopyPass->SetClearDepth(false);
    m_frameCopyPass->SetCopyFramebuffer(true, nullptr);
    m_frameCopyPass->SetSorted(false);
    m_velocityCopyPass = CreateRenderPass(3, true);
    m_velocityCopyPass->SetEnabled(false);
    m_velocityCopyPass->SetClearColour(true);
    m_velocityCopyPass->SetClearDepth(false);
    m_velocityCopyPass->SetCopyFramebuffer(true, m_velocityTexture);
    m_velocityCopyPass->SetKeepDepth(false);
    m_velocityCopyPass->SetSorted(false);
    m_primitives = std::make_unique<PrimitiveRendererImpl>(*this);
}

// m_currentPassId is set before the draw so that code reached from it can ask GetCurrentPassId.
// The capture, when active, runs after the draw so that it sees the finished pass.
void IRenderEngine::DrawOnePass(IRenderPass* pass)
{
    if (!pass)
        return;
    m_currentPassId = pass->GetId();
    SPassContext* context = pass->GetContext();
    context->deviceContext = GetDeviceContext();
    context->flags &= ~kContextEngineBit;
    pass->Draw();
    if (m_passCapture.IsActive())
        m_passCapture.AfterPass(*pass);
}

// The counters restart here and not in the scene or overlay draws, so a frame's statistics depend
// on this call. Only the ordered passes are drawn.
void IRenderEngine::DrawPasses()
{
    submittedInstances = 0;
    drawnInstances = 0;
    for (IRenderPass* pass : m_orderedPasses)
        DrawOnePass(pass);
    m_currentPassId = kRenderPassNone;
    DrawDebugPrimitives();
}

// Bindings are applied in list order, so of two on the same sampler the later one wins. An
// anisotropy of 0 is raised to 1. Without a device nothing is bound.
void IRenderEngine::ApplySamplerBindings()
{
    SDeviceContext* context = GetDeviceContext();
    if (!context || !context->device)
        return;
    for (const SSamplerBinding& binding : m_samplerBindings)
    {
        SetTexture(context, binding.sampler, binding.texture);
        context->device->SetSamplerState(binding.sampler, D3DSAMP_BORDERCOLOR, binding.borderColour);
        SetSamplerMaxAnisotropy(context, binding.sampler, std::max<uint32_t>(binding.maxAnisotropy, 1));
        SetSamplerFilter(context, binding.sampler, binding.mipLodBias, binding.minFilter, binding.magFilter);
        SetSamplerAddress(context, binding.sampler, uint32_t(binding.addressU), uint32_t(binding.addressV),
                          uint32_t(binding.addressW), binding.srgb);
    }
}

// A std::map is walked by ascending key, so passes draw by id and, within one id, in the order
// they were added. No pass may join or leave a group during the loop, as that would invalidate its
// iterators.
void IRenderEngine::DrawGroups(std::map<int32_t, std::vector<IRenderPass*>>& groups)
{
    ApplySamplerBindings();
    for (auto& [id, group] : groups)
        for (IRenderPass* pass : group)
            DrawOnePass(pass);
    m_currentPassId = kRenderPassNone;
    SDeviceContext* context = GetDeviceContext();
    if (!context || !context->device)
        return;
    // Puts samplers 11 to 15 back to wrap addressing, no sRGB reading and anisotropy 1, so that
    // these settings of the global bindings do not carry over into later draws.
    for (uint32_t sampler = 11; sampler <= 15; ++sampler)
    {
        context->device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        context->device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        context->device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
        context->device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, 0);
        context->device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
    }
}

void IRenderEngine::DrawScenePasses() { DrawGroups(m_scenePasses); }
void IRenderEngine::DrawOverlayPasses() { DrawGroups(m_overlayPasses); }

// Empties the draw lists but leaves the passes registered. A pass that was made without being
// added to a list or group is not reached.
void IRenderEngine::ClearAllPasses()
{
    for (IRenderPass* pass : m_orderedPasses)
        pass->ClearDrawList();
    for (auto* groups : {&m_scenePasses, &m_overlayPasses})
        for (auto& [id, group] : *groups)
            for (IRenderPass* pass : group)
                if (pass)
                    pass->ClearDrawList();
}

// Ordered passes draw in the order of these calls, not by id.
void IRenderEngine::AddRenderPass(IRenderPass* pass) { m_orderedPasses.push_back(pass); }

void IRenderEngine::RemoveRenderPass(IRenderPass* pass)
{
    if (auto at = std::find(m_orderedPasses.begin(), m_orderedPasses.end(), pass);
        at != m_orderedPasses.end())
        m_orderedPasses.erase(at);
}

void IRenderEngine::AddOverlayPass(IRenderPass* pass)
{
    if (pass)
        m_overlayPasses[pass->GetId()].push_back(pass);
}

void IRenderEngine::RemoveOverlayPass(IRenderPass* pass) { RemoveFromGroup(m_overlayPasses, pass); }

// The pass is recorded in m_madePasses only when this engine is the registered instance; then
// DeleteAllPasses deletes it even if it was never added to a group. On another engine a pass made
// with add false is the caller's to delete.
CRenderPass* IRenderEngine::CreateRenderPass(int32_t id, bool add)
{
    auto pass = std::make_unique<CRenderPass>(id);
    if (add)
        AddScenePass(pass.get());
    if (GetInstance() == this)
        m_madePasses.push_back(pass.get());
    return pass.release();
}

// Works like CreateRenderPass, except that add puts the pass into the overlay groups.
CRenderPass* IRenderEngine::CreateRenderPassLast(int32_t id, bool add)
{
    auto pass = std::make_unique<CRenderPass>(id);
    if (add)
        AddOverlayPass(pass.get());
    if (GetInstance() == this)
        m_madePasses.push_back(pass.get());
    return pass.release();
}

// Forgets the pass without deleting it, and never calls into it, because it may be partway through
// its destructor. It leaves m_allPasses first so that the loop over possible parents does not
// visit the pass itself.
void IRenderEngine::UnregisterPass(IRenderPass* pass)
{
    std::erase(m_allPasses, pass);
    std::erase(m_madePasses, pass);
    // A pass deleted by any path leaves every group and every parent pass
    // (the water's reflection lists passes of other owners): none draws after
    // deletion.
    for (IRenderPass* parent : m_allPasses)
        parent->RemoveChildPass(pass);
    std::erase(m_orderedPasses, pass);
    RemoveFromEveryGroup(m_scenePasses, pass);
    RemoveFromEveryGroup(m_overlayPasses, pass);
    // GetDefaultRenderPass hands this pointer out, so its callers get null once that pass is gone.
    if (pass == m_defaultPass)
        m_defaultPass = nullptr;
    if (pass == m_frameCopyPass)
        m_frameCopyPass = nullptr;
    if (pass == m_velocityCopyPass)
        m_velocityCopyPass = nullptr;
}

void IRenderEngine::DestroyRenderPass(IRenderPass* pass)
{
    RemoveRenderPass(pass);
    DeletePass(pass);
}

// Removal has to come before the delete, since RemoveScenePass asks the pass for its id.
void IRenderEngine::DestroyScenePass(IRenderPass* pass)
{
    RemoveScenePass(pass);
    DeletePass(pass);
}

void IRenderEngine::DestroyOverlayPass(IRenderPass* pass)
{
    RemoveOverlayPass(pass);
    DeletePass(pass);
}

// Empties the group without deleting its passes. Those in m_madePasses are still deleted by
// DeleteAllPasses; a pass in no other list is from then on its holder's to delete.
void IRenderEngine::RemoveScenePasses(int32_t id)
{
    if (auto group = m_scenePasses.find(id); group != m_scenePasses.end())
        group->second.clear();
}

// Null is ignored. Duplicates are not checked: a pass added twice is drawn twice.
void IRenderEngine::AddScenePass(IRenderPass* pass)
{
    if (pass)
        m_scenePasses[pass->GetId()].push_back(pass);
}

void IRenderEngine::RemoveScenePass(IRenderPass* pass) { RemoveFromGroup(m_scenePasses, pass); }

// The first two results count passes, but overlayGroups counts ids: two overlay passes sharing an
// id give 1, and an emptied group still counts because its map entry stays.
void IRenderEngine::GetPassCounts(int32_t& scene, int32_t& ordered, int32_t& overlayGroups) const
{
    scene = 0;
    for (const auto& [id, group] : m_scenePasses)
        scene += int32_t(group.size());
    ordered = int32_t(m_orderedPasses.size());
    overlayGroups = int32_t(m_overlayPasses.size());
}

// The lookup uses find, so an unknown id changes nothing and creates no empty group. Passes added
// under the id later are not affected.
void IRenderEngine::EnableScenePasses(int32_t id)
{
    if (auto group = m_scenePasses.find(id); group != m_scenePasses.end())
        for (IRenderPass* pass : group->second)
            if (pass)
                pass->SetEnabled(true);
}

void IRenderEngine::DisableScenePasses(int32_t id)
{
    if (auto group = m_scenePasses.find(id); group != m_scenePasses.end())
        for (IRenderPass* pass : group->second)
            if (pass)
                pass->SetEnabled(false);
}

// The debug primitives draw in their own passes.
void IRenderEngine::DrawDebugPrimitives() {}

// Flush must come before Clear, or the gathered shapes would be lost. This must also run before
// FinishFrame, which clears the renderer as well.
void IRenderEngine::SubmitDebugPrimitives()
{
    if (!m_primitives)
        return;
    m_primitives->Flush();
    m_primitives->Clear();
}

// Each resize call stands to the left of && ok so that it runs even after an earlier failure; one
// failing texture does not stop the other or the post effects from being tried. A null texture, as
// without a device, is not a failure.
bool IRenderEngine::ResizeRenderEngine(int width, int height)
{
    bool ok = true;
    for (STextureResource* texture : {m_frameCopyTexture, m_velocityTexture})
        if (texture)
            ok = ResizeTexture(texture, width, height, 1, nullptr, nullptr) && ok;
    if (m_postEffects)
        ok = m_postEffects->Resize(width, height) && ok;
    return ok;
}

// ---------------------------------------------------------------- debug drawing

namespace
{
CColor4f ColourOf(const float colour[4]) { return {colour[0], colour[1], colour[2], colour[3]}; }
} // namespace

void IRenderEngine::DebugDrawLine(const CVector3f& a, const CVector3f& b, const float colourA[4],
                                  const float colourB[4])
{
    if (m_primitives)
        m_primitives->AddLine(a, b, ColourOf(colourA), ColourOf(colourB));
}

void IRenderEngine::DebugDrawLineOverlay(const CVector3f& a, const CVector3f& b, const float colourA[4],
                                         const float colourB[4])
{
    if (m_primitives)
        m_primitives->AddOverlayLine(a, b, ColourOf(colourA), ColourOf(colourB));
}

void IRenderEngine::DebugDrawCross(const CVector3f& p, float h, const float colour[4])
{
    if (m_primitives)
        m_primitives->AddCross(p, h, ColourOf(colour));
}

void IRenderEngine::DebugDrawBox(const CVector3f& lo, const CVector3f& hi, const float colour[4])
{
    if (m_primitives)
        m_primitives->AddBox(lo, hi, ColourOf(colour));
}

// The sphere is an overlay cross of its radius.
void IRenderEngine::DebugDrawSphere(const CVector3f& centre, float radius, const float colour[4])
{
    if (m_primitives)
        m_primitives->AddOverlayCross(centre, radius, ColourOf(colour));
}

namespace
{
// Row-vector convention: x, y and z scale the first three rows, and row 3 is the translation. The
// fourth column is not read and nothing is divided by w, so the matrix must be affine.
CVector3f TransformPoint(const CMatrix4f& m, float x, float y, float z)
{
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}
} // namespace

// Sixteen steps of pi / 8 make a full turn, and point(16) lands on point(0) up to rounding, so
// each circle closes. Three planes of 16 segments give 48 lines.
void IRenderEngine::DebugDrawCircles(const CMatrix4f& matrix, float r, const float colour[4])
{
    constexpr float kStep = 3.14159265358979f / 8.0f;
    for (int plane = 0; plane < 3; ++plane)
        for (int k = 0; k < 16; ++k)
        {
            auto point = [&](int i) {
                const float c = r * std::cos(kStep * float(i));
                const float s = r * std::sin(kStep * float(i));
                if (plane == 0)
                    return TransformPoint(matrix, 0, c, s); // YZ
                if (plane == 1)
                    return TransformPoint(matrix, s, 0, c); // ZX
                return TransformPoint(matrix, c, s, 0);     // XY
            };
            DebugDrawLine(point(k), point(k + 1), colour, colour);
        }
}

// The base corners lie on the local x and z axes at distance a, so a is half the base diagonal: a
// = 1 gives sides of about 1.41 before the matrix is applied. Four base edges and four edges to
// the tip make eight lines, and (k + 1) % 4 joins the last corner to the first.
void IRenderEngine::DebugDrawPyramid(const CMatrix4f& matrix, float a, float b, const float colour[4])
{
    const CVector3f base[4] = {TransformPoint(matrix, a, 0, 0), TransformPoint(matrix, 0, 0, a),
                               TransformPoint(matrix, -a, 0, 0), TransformPoint(matrix, 0, 0, -a)};
    const CVector3f top = TransformPoint(matrix, 0, b, 0);
    for (int k = 0; k < 4; ++k)
    {
        DebugDrawLine(base[k], base[(k + 1) % 4], colour, colour);
        DebugDrawLine(base[k], top, colour, colour);
    }
}

// ---------------------------------------------------------------- CRenderEngine

CRenderEngine::CRenderEngine() { m_isRenderEngine = true; }

// The passes are deleted while this engine can still be the registered instance. The base
// destructor calls DeleteAllPasses again and finds the lists empty.
CRenderEngine::~CRenderEngine()
{
    DeleteAllPasses();
    // It made itself the instance; none may be left pointing at it.
    if (IRenderEngine::GetInstance() == this)
        IRenderEngine::SetInstance(nullptr);
}

// The instance must be set before the first CreateRenderPass, which records passes in m_madePasses
// only for the registered engine. An engine registered earlier is left in place.
bool CRenderEngine::InitializeSystem(const CPropertyContainer* settings)
{
    if (!IRenderEngine::GetInstance())
        IRenderEngine::SetInstance(this);
    m_defaultPass = CreateRenderPass(7, true);
    m_defaultPass->SetClearColour(false);
    m_defaultPass->SetClearDepth(false);

    // Built directly and not through CreateRenderPass, so it is missing from m_madePasses; its
    // place in the scene group is what lets DeleteAllPasses find and delete it. It starts
    // disabled.
    auto gradient = std::make_unique<CGradientPass>();
    gradient->SetEnabled(false);
    gradient->SetClearColourValue(0.6f, 0.6f, 0.6f, 1.0f);
    gradient->SetClearColour(true);
    gradient->SetClearDepth(false);
    m_gradientPass = gradient.release();
    AddScenePass(m_gradientPass);

    // The two arrays run in parallel: m_zPass gets id 1, m_zVelocityPass 2 and m_occlusionPass 4.
    // Though made after the default pass, id 7, they draw before it because of the map order.
    CRenderPass** depthPasses[3] = {&m_zPass, &m_zVelocityPass, &m_occlusionPass};
    const int32_t depthIds[3] = {1, 2, 4};
    for (int k = 0; k < 3; ++k)
    {
        CRenderPass* pass = CreateRenderPass(depthIds[k], true);
        pass->SetClearColour(false);
        pass->SetClearDepth(false);
        pass->SetSorted(false);
        *depthPasses[k] = pass;
    }
    {
        std::lock_guard<std::mutex> guard(m_releaseLock);
        for (int k = 0; k < 2; ++k)
        {
            m_blockReleases[k].clear();
            m_sharedReleases[k].clear();
        }
    }
    Init();
    // Null settings leave the effects on. Create is handed the frame copy texture, so this has to
    // follow Init.
    bool postEffects = true;
    if (settings)
        settings->GetBool(MakeKeyFromString("PostEffectsEnabled"), postEffects);
    if (postEffects && m_postEffects)
        m_postEffects->Create(g_displayMode.width, g_displayMode.height, m_frameCopyTexture, nullptr);
    RegisterDrawThreadTask();
    // The default, gradient, three depth and two copy passes alone bring scene to 1 + 1 + 3 + 2 =
    // 7.
    int32_t scene = 0, ordered = 0, overlayGroups = 0;
    GetPassCounts(scene, ordered, overlayGroups);
    DebugPrintf("render passes: %d scene, %d ordered, %d overlay groups\n", scene, ordered, overlayGroups);
    return true;
}

// Counts calls, not passes drawn, so the number rises even when the scene groups are empty.
void CRenderEngine::DrawScenePasses()
{
    ++m_sceneDraws;
    IRenderEngine::DrawScenePasses();
}
} // namespace NGraphicsEngine
