/*
 * Collects render block instances by block type and draws them pass by pass. Each pass holds two
 * lists: one takes new instances while the other, filled before the last swap, is drawn; a shared
 * index says which is which. Draw prepares the context and camera, PreDraw binds targets and
 * clears, and DrawInstances walks the types, binding each before DrawType draws its instances. The
 * draw lists have to be cleared after drawing and before the swap, or the old instances would be
 * drawn again.
 */
#include "Graphics/RenderPass.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShadowManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstring>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// Index, 0 or 1, of the list that passes fill; the other is drawn. It is a plain int, so no thread
// may add instances or create passes while SwapRenderPassLists changes it.
int g_processListIndex = 0;

// Ordered by id from -100 upwards, so a name's place is its id plus 100.
const char* const kNegativePassNames[] = {"PRE_RP_TERRAINMATERIAL",
                                          "PRE_RP_WATERREFLECTION",
                                          "PRE_RP_SHADOWBUFFER_HIGHRES",
                                          "PRE_RP_SHADOWBUFFER_LOWRES",
                                          "RP_MODELS_SHADOW",
                                          "RP_VEGETATION_SHADOW_OPAQUE",
                                          "RP_TERRAIN",
                                          "RP_TERRAINDETAIL",
                                          "RP_TERRAIN_MIDDLE",
                                          "RP_TERRAIN_LOW",
                                          "RP_MODELS_OUTLINE_TRANSPARENT",
                                          "RP_FIRST_PERSON_MODELS",
                                          "RP_FIRST_PERSON_MODELS_TRANSPARENT",
                                          "RP_DEBUG_GFX"};

const char* const kPassNames[] = {"RP_CLEAR",
                                  "RP_Z_PASS",
                                  "RP_Z_AND_VELOCITY_PASS",
                                  "RP_COPY_VELOCITY_PASS",
                                  "RP_OCCLUSION_PASS",
                                  "RP_SCREENSPACE_SHADOW",
                                  "RP_EDITOR_GRADIENT",
                                  "RP_DEFAULT_RENDERPASS",
                                  "RP_FIRST_PERSON_MODELS_STENCIL",
                                  "RP_MODELS_STATIC",
                                  "RP_MODELBATCH_PART",
                                  "RP_MODELBATCH_BATCH",
                                  "RP_GRASS",
                                  "RP_UNDERWATER_VEGETATION",
                                  "RP_VEGETATIONGROUP",
                                  "RP_TERRAIN_FOREST",
                                  "RP_VEGETATIONFINS",
                                  "RP_ROAD_STENCIL",
                                  "RP_Z_LOCK",
                                  "RP_CREATURES",
                                  "RP_VEGETATION_OPAQUE",
                                  "RP_TERRAIN_APPLY",
                                  "RP_VEGETATIONMIST",
                                  "RP_MODEL_PRE_DRAW",
                                  "RP_ROAD_LAYER1",
                                  "RP_ROAD_LAYER1_2",
                                  "RP_ROAD_LAYER2",
                                  "RP_ROAD_LAYER2_2",
                                  "RP_ROAD_LAYER3",
                                  "RP_ROAD_LAYER3_2",
                                  "RP_ROAD_LAYER4",
                                  "RP_ROAD_LAYER4_2",
                                  "RP_CULL_MODELS_DEPTH",
                                  "RP_CULL_MODELS_COLOR",
                                  "RP_RAIL_ROAD",
                                  "RP_BILLBOARD",
                                  "RP_MODELS_DYNAMIC",
                                  "RP_MODELS_DYNAMIC_INTERIOR",
                                  "RP_TERVOKMATE_GUI",
                                  "RP_LAST_OPAQUE",
                                  "RP_STARS",
                                  "RP_SUN",
                                  "RP_MOON",
                                  "RP_SKY_GRADIENT",
                                  "RP_FOG_GRADIENT",
                                  "RP_UNDERWATER_CLOUDS",
                                  "RP_UNDERWATER_VEGETATION_TRANSPARENT",
                                  "RP_DEBUG_TRANSPARENCY",
                                  "RP_COPY_FRAMEBUFFER",
                                  "RP_WATER",
                                  "RP_VEGETATION_TRANSPARENT",
                                  "RP_SKIDMARKS",
                                  "RP_CULL_MODELS_TRANSPARENT",
                                  "RP_MODELS_TRANSPARENT",
                                  "RP_POST_WATER",
                                  "RP_PRE_CLOUDS",
                                  "RP_LIGHTNING",
                                  "RP_PARTICLE_PRE",
                                  "RP_PARTICLE_PRE2",
                                  "RP_POST_CLOUDS",
                                  "RP_BB_WEATHER",
                                  "RP_BB_RAIN",
                                  "RP_MODELS_POST_TRANSPARENT",
                                  "RP_BB_INDICATORS",
                                  "RP_WATER_GODRAYS",
                                  "RP_BULLETS",
                                  "RP_NONE",
                                  "RP_SUNBEAM",
                                  "RP_GROUNDHAZE",
                                  "RP_PARTICLE_POST",
                                  "RP_PARTICLE_POST2",
                                  "RP_PARTICLE_DISTORT",
                                  "RP_LENSFLARE",
                                  "RP_MODELS_OUTLINE",
                                  "RP_GUI"};
// Ties the table to the literal bound in GetRenderPassName. The order matters as much as the
// length: an entry put in the middle would shift the names of the ids after it.
static_assert(sizeof(kPassNames) / sizeof(kPassNames[0]) == 75);

// The passes for which DrawType uses the blocks' SetupDepth and DrawDepth in place of Setup and
// Draw.
bool IsDepthPassId(int32_t id) { return id == 1 || id == 2 || id == 32; }

// Copies the full area of the scene's target set. A null texture selects the engine's frame copy
// texture; without a destination, device or scene set nothing is copied.
void CopyFrameInto(SPassContext& context, STextureResource* texture)
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    STextureResource* target = texture ? texture : (engine ? engine->GetFrameCopyTexture() : nullptr);
    const SRenderDevice* device = GetRenderDevice();
    if (!target || !device || !device->sceneSet)
        return;
    const SRectI whole{0, 0, device->sceneSet->width, device->sceneSet->height};
    CopyRenderTarget(context.deviceContext, 0, &whole, target);
}

// The settings' level as far as the device filters: the settings step is
// masked, not bounded, so a level of 1 << 31 can come through, and a
// sampler must never be asked for more than the device has.
uint32_t PassAnisotropyLevel(const CRenderDevice* device)
{
    const uint32_t level = std::max<uint32_t>(g_anisotropyLevel.load(std::memory_order_relaxed), 1);
    const uint32_t limit = device ? std::max<uint32_t>(device->GetCaps().maxAnisotropy, 1) : 1;
    const uint32_t used = std::min(level, limit);
    // Remembers the last level reported, so the message appears on a change and not with each
    // pass. Because it starts at 1, a first level of 1 stays silent.
    static std::atomic<uint32_t> told{1};
    if (told.exchange(used, std::memory_order_relaxed) != used)
        DebugPrintf("CRenderPass: anisotropy level %u on the passes' samplers (settings %u, device %u)\n", used,
                    level, limit);
    return used;
}
} // namespace

// Id -89 gives place 11, RP_FIRST_PERSON_MODELS. Ids outside both tables get the same text as id
// 66, so the result can't tell an unknown id from that pass.
const char* GetRenderPassName(int32_t id)
{
    if (id >= -100 && id <= -87)
        return kNegativePassNames[id + 100];
    if (id >= 0 && id < 75)
        return kPassNames[id];
    return "RP_NONE";
}

std::mutex& GetInstanceOverflowLock()
{
    static std::mutex lock; // made once, even when two threads overflow together
    return lock;
}

int GetProcessListIndex() { return g_processListIndex; }

// ---------------------------------------------------------------- CRBIList

void CRBIList::Add(int t, CRenderBlockInstance* instance)
{
    // The atomic increment reserves a slot, so threads can add to one type without a lock. This
    // holds only while the array and its capacity stay put, which is why growth waits for
    // FlushOverflow.
    const int32_t slot = counts[t].fetch_add(1, std::memory_order_relaxed);
    if (slot < capacities[t])
    {
        arrays[t][slot] = instance;
        return;
    }
    std::lock_guard<std::mutex> guard(GetInstanceOverflowLock());
    // Takes back the increment that found no slot. With capacity 4 and four entries, the fifth add
    // gets slot 4, the count returns from 5 to 4 and the instance waits in the overflow. Once
    // kOverflowKept entries wait, further ones are dropped.
    counts[t].exchange(capacities[t]);
    if (overflowCount < kOverflowKept)
        overflow[overflowCount++] = {t, instance};
}

// Must not be called with less than the present capacity, because the old capacity decides how
// many pointers are copied. At least one slot is allocated even for zero, and the new slots start
// as null.
void CRBIList::IncreaseSize(int t, int capacity)
{
    PROFILE_SCOPE("CRBIList::IncreaseSize", "GRAPHICS");
    capacity = std::min(capacity, int(kMaxCapacity));
    auto grown = std::make_unique<CRenderBlockInstance*[]>(size_t(std::max(capacity, 1)));
    if (arrays[t])
        std::copy_n(arrays[t].get(), capacities[t], grown.get());
    arrays[t] = std::move(grown);
    capacities[t] = uint16_t(capacity);
}

// Moves the waiting instances into the arrays, growing them where needed. With capacity and count
// both 8, the array grows to 18, the instance goes to slot 8 and the count becomes 9. It replaces
// arrays without a lock, so no thread may be adding to this list.
void CRBIList::FlushOverflow()
{
    for (int32_t k = 0; k < overflowCount; ++k)
    {
        const SOverflow& entry = overflow[k];
        const int t = entry.typeIndex;
        int32_t count = counts[t].load();
        if (count >= capacities[t])
        {
            // The capacity is 16 bits: past it the instance is dropped.
            if (count >= kMaxCapacity)
            {
                DebugPrintf("CRBIList: type %d holds %d instances already; the rest are dropped\n", t, count);
                continue;
            }
            IncreaseSize(t, count + 10);
        }
        arrays[t][count] = entry.instance;
        counts[t].store(count + 1);
    }
    overflowCount = 0;
}

// Instances waiting in the overflow are not included, so HasWork tests for them separately.
int CRBIList::CountInstances(int typeCount) const
{
    int total = 0;
    for (int t = 0; t < typeCount; ++t)
        total += counts[t].load(std::memory_order_relaxed);
    return total;
}

// Arrays and capacities stay, so a list that has grown once need not grow again for the same load.
// The old pointers remain in the slots but lie beyond the count.
void CRBIList::ClearCounts()
{
    for (auto& count : counts)
        count.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- passes

IRenderPass::IRenderPass()
{
    // Registration puts the pass among those that SwapRenderPassLists and ClearAllDrawLists visit;
    // the destructor takes it out again so that they don't reach a destroyed pass.
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->RegisterPass(this);
}

IRenderPass::~IRenderPass()
{
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->UnregisterPass(this);
}

// Chooses the lists by the current index, so a pass created between two swaps fills and draws the
// same sides as the others.
CRenderPass::CRenderPass(int32_t id) : m_id(int16_t(id))
{
    m_sortKey = 0;
    const int i = g_processListIndex;
    m_fill = &m_lists[i];
    m_draw = &m_lists[(i - 1) & 1];
    // The places read back later are: 0 depth write, 1 depth test, 2 depth function, 3 blending, 4
    // alpha test, 7 to 9 the stencil operations for depth fail, pass and stencil fail, 10 stencil
    // function, 11 read mask, 12 write mask, 13 reference and 14 stencil on. The stencil
    // operations start at 1, which is Direct3D's keep.
    m_states[0] = 1;
    m_states[1] = 1;
    m_states[2] = D3DCMP_GREATEREQUAL;
    m_states[7] = m_states[8] = m_states[9] = 1;
    m_states[10] = D3DCMP_ALWAYS;
    m_states[11] = m_states[12] = m_states[13] = int32_t(0xFFFFFFFF);
}

CRenderPass::~CRenderPass()
{
    FreeRenderTargetSet(m_targets);
    m_draw->FlushOverflow();
    m_draw->ClearCounts();
    m_children.clear();
}

// Drops every entry for the pass but doesn't destroy it; child passes are not owned here.
void CRenderPass::RemoveChildPass(IRenderPass* pass) { std::erase(m_children, pass); }

// The pass takes over the set and frees the one it held. Handing in the set it already has is
// allowed and frees nothing.
void CRenderPass::SetRenderTargetSet(SRenderTargetSet* set)
{
    if (m_targets && m_targets != set)
        FreeRenderTargetSet(m_targets);
    m_targets = set;
}

// The bytes are stored in the order blue, green, red, alpha. Components must lie between 0 and 1,
// since nothing clamps them before the conversion, and fractions are cut off: 0.5 becomes 127.
void CRenderPass::SetClearColourValue(float r, float g, float b, float a)
{
    m_clearColour[0] = uint8_t(b * 255.0f);
    m_clearColour[1] = uint8_t(g * 255.0f);
    m_clearColour[2] = uint8_t(r * 255.0f);
    m_clearColour[3] = uint8_t(a * 255.0f);
}

// Packs the bytes as Direct3D's ARGB colour. Red 1, green 0.5, blue 0 and alpha 1 give 0xFFFF7F00.
uint32_t CRenderPass::GetClearColourValue() const
{
    return uint32_t(m_clearColour[0]) | uint32_t(m_clearColour[1]) << 8 | uint32_t(m_clearColour[2]) << 16 |
           uint32_t(m_clearColour[3]) << 24;
}

// The texture isn't owned; null means the engine's frame copy texture. While the copy is on,
// PreDraw leaves out the colour clear.
void CRenderPass::SetCopyFramebuffer(bool on, STextureResource* texture)
{
    SetFlag(E_COPY_FRAMEBUFFER, on);
    m_copyTexture = texture;
}

// Sends an instance to up to two passes by its type's membership mask: bit 0 admits it to a depth
// pass if the caller asks for one, bit 1 to this pass. An instance without block or type is
// ignored. A type without an index is refused because the index selects the array.
void CRenderPass::AddInstance(CRenderBlockInstance* instance, bool toDepthPass, bool toDepthVelocityPass)
{
    IRenderBlock* block = instance ? instance->GetRenderBlock() : nullptr;
    IRenderBlockType* type = block ? block->GetType() : nullptr;
    if (!type)
        return;
    if (type->GetIndex() < 0)
    {
        DebugPrintf("AddInstance: render block type %s has no index; instance ignored\n", type->GetName());
        return;
    }
    const uint32_t mask = type->GetPassMembership();
    if ((toDepthPass || toDepthVelocityPass) && (mask & 1))
    {
        IRenderEngine* engine = IRenderEngine::GetInstance();
        // When both depth passes are asked for, the one with velocity wins, so the instance isn't
        // laid down twice.
        CRenderPass* depth =
            engine ? (toDepthVelocityPass ? engine->GetZAndVelocityPass() : engine->GetZPass()) : nullptr;
        if (depth)
            depth->GetFillList().Add(type->GetIndex(), instance);
    }
    if (mask & 2)
        m_fill->Add(type->GetIndex(), instance);
}

// Unlike AddInstance, this leaves the membership mask aside and feeds no depth pass.
void CRenderPass::AddInstanceToPass(CRenderBlockInstance* instance)
{
    IRenderBlock* block = instance ? instance->GetRenderBlock() : nullptr;
    IRenderBlockType* type = block ? block->GetType() : nullptr;
    if (type && type->GetIndex() >= 0)
        m_fill->Add(type->GetIndex(), instance);
}

// Goes into the list being drawn now, so the instance doesn't wait for the next swap. It has to be
// added before this pass draws and is gone with the next ClearDrawList.
void CRenderPass::AddInstanceToDrawList(CRenderBlockInstance* instance)
{
    IRenderBlock* block = instance ? instance->GetRenderBlock() : nullptr;
    IRenderBlockType* type = block ? block->GetType() : nullptr;
    if (type && type->GetIndex() >= 0)
        m_draw->Add(type->GetIndex(), instance);
}

void CRenderPass::ClearDrawList()
{
    // Flushing first empties the overflow, which ClearCounts doesn't touch; otherwise its
    // instances would turn up in a later frame. It also grows the arrays to the size this frame
    // needed.
    m_draw->FlushOverflow();
    m_draw->ClearCounts();
}

void CRenderPass::SwapLists()
{
    const int i = g_processListIndex;
    m_fill = &m_lists[i];
    m_draw = &m_lists[(i - 1) & 1];
}

// For a draw outside the engine's own scene: it supplies the BeginScene and EndScene pair that
// Draw leaves to its caller. The global device context serves when the pass's context yields no
// device.
void CRenderPass::DrawStandalone()
{
    CRenderDevice* device = PassDevice(m_context);
    if (!device && GetDeviceContext())
        device = GetDeviceContext()->device;
    if (!device)
        return;
    device->BeginScene();
    Draw();
    device->EndScene();
}

// A pass without instances still has to run when it copies the frame, keeps depth, has its own
// targets or clears something, because later passes may rely on that result.
bool CRenderPass::HasWork() const
{
    if (GetCopyFramebuffer() || GetKeepDepth() || m_targets)
        return true;
    if (m_flags & (E_CLEAR_COLOUR | E_CLEAR_DEPTH | E_CLEAR_STENCIL))
        return true;
    return m_draw->CountInstances(GetRenderBlockTypeCount()) > 0 || m_draw->overflowCount > 0;
}

// The camera constants go to the device before anything is drawn, so Draw must have set the camera
// in the context beforehand.
void CRenderPass::DrawWith(SPassContext& context)
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine)
    {
        engine->WriteCameraConstants(context);
        engine->UploadConstants(context.deviceContext);
    }
    PreDraw(context);
    DrawInstances(context);
}

// Draws with the render camera, or with the pass's own camera if one is set. In the second case
// the manager's render camera is replaced for the duration, so code that asks the manager sees the
// same camera as the context.
void CRenderPass::Draw()
{
    if (!IsEnabled() || !HasWork())
        return;
    PrepareContext(m_context, this);
    CCameraManager* cameras = CCameraManager::GetInstance();
    const CCamera* renderCamera = cameras ? cameras->GetRenderCamera() : nullptr;
    if (!m_camera || !cameras)
    {
        SetCameraData(m_context, renderCamera);
        DrawWith(m_context);
    }
    else
    {
        // The copy is allocated once and refreshed at each draw, so changes to the pass's camera
        // are followed. Reversed depth is enabled on the copy and the caller's camera stays as it
        // was; the default depth test of greater or equal goes with that reversed range.
        if (!m_cameraCopy)
            m_cameraCopy = std::make_unique<CCamera>();
        *m_cameraCopy = *m_camera;
        m_cameraCopy->EnableReversedDepth();
        cameras->SetRenderCamera(m_cameraCopy.get());
        SetCameraData(m_context, m_cameraCopy.get());
        DrawWith(m_context);
        // Later passes see the main camera again.
        cameras->SetRenderCamera(renderCamera);
        SetCameraData(m_context, renderCamera);
        if (IRenderEngine* engine = IRenderEngine::GetInstance())
            engine->WriteCameraConstants(m_context);
    }
    // Leaves the context naming the set in force after the draw: the pass's own, bound once more,
    // or else the one the device reports.
    if (m_targets)
    {
        SetRenderTargets(m_context.deviceContext, m_targets);
        m_context.currentRenderTargets = m_targets;
    }
    else if (const SRenderDevice* device = GetRenderDevice())
    {
        m_context.currentRenderTargets = device->currentSet;
    }
}

void CRenderPass::PreDraw(SPassContext& context)
{
    CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    // Comes before the targets are bound and cleared, so that the copy holds what earlier passes
    // drew.
    if (GetCopyFramebuffer())
        CopyFrameInto(context, m_copyTexture);
    if (m_targets)
        SetRenderTargets(context.deviceContext, m_targets);
    if (m_states[14] == 1)
    {
        device->SetRenderState(D3DRS_STENCILENABLE, 1);
        device->SetRenderState(D3DRS_STENCILFUNC, uint32_t(m_states[10]));
        device->SetRenderState(D3DRS_STENCILREF, uint32_t(m_states[13]));
        device->SetRenderState(D3DRS_STENCILMASK, uint32_t(m_states[11]));
        device->SetRenderState(D3DRS_STENCILWRITEMASK, uint32_t(m_states[12]));
        device->SetRenderState(D3DRS_STENCILFAIL, uint32_t(m_states[9]));
        device->SetRenderState(D3DRS_STENCILZFAIL, uint32_t(m_states[7]));
        device->SetRenderState(D3DRS_STENCILPASS, uint32_t(m_states[8]));
    }
    else
    {
        device->SetRenderState(D3DRS_STENCILENABLE, 0);
    }
    uint32_t clear = 0;
    // A request to copy the frame or keep depth overrules the matching clear flag. Stencil has no
    // such exception.
    if ((m_flags & E_CLEAR_COLOUR) && !GetCopyFramebuffer())
        clear |= D3DCLEAR_TARGET;
    if ((m_flags & E_CLEAR_DEPTH) && !GetKeepDepth())
        clear |= D3DCLEAR_ZBUFFER;
    if (m_flags & E_CLEAR_STENCIL)
        clear |= D3DCLEAR_STENCIL;
    if (clear)
        device->Clear(clear, GetClearColourValue(), m_clearDepth, uint32_t(m_clearStencil));
}

// Brings the device to a known state, whatever earlier drawing left behind. It uses the device
// without a test, so callers must have one; DrawInstances calls it only for the first type that
// has something to draw.
void CRenderPass::ResetDeviceStates(SPassContext& context) const
{
    CRenderDevice* device = PassDevice(context);
    SDeviceContext* dc = context.deviceContext;
    const uint32_t vendor = GetAdapterVendor();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
    if (vendor == kVendorAti)
        device->SetRenderState(D3DRS_POINTSIZE, 0x304D3241u);
    // For this vendor the alpha test is also written directly to the device, from the values the
    // device context holds.
    if (vendor == kVendorNvidia)
    {
        device->SetRenderState(D3DRS_ADAPTIVETESS_Y, 0);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, uint32_t(dc->alphaTestEnable));
        device->SetRenderState(D3DRS_ALPHAFUNC, uint32_t(dc->alphaFunction));
    }
    dc->alphaToCoverage = 0;
    device->SetRenderState(D3DRS_DEPTHBIAS, 0);
    device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    // Covers samplers 0 to 10, eleven in all. Anisotropy goes back to 1 here, while the level
    // meant for the passes travels in context.anisotropy.
    for (uint32_t sampler = 0; sampler <= 10; ++sampler)
    {
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
        device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, 0);
        device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
    }
    ClearStreams(dc);
}

// Must follow ResetDeviceStates, which sets a fixed depth function that would otherwise replace
// the pass's own. Any value other than zero counts as on for the switches.
void CRenderPass::ApplyPassStates(SPassContext& context) const
{
    CRenderDevice* device = PassDevice(context);
    device->SetRenderState(D3DRS_ZENABLE, m_states[1] ? 1 : 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, m_states[0] ? 1 : 0);
    device->SetRenderState(D3DRS_ZFUNC, uint32_t(m_states[2]));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, m_states[3] ? 1 : 0);
    SetAlphaTestEnable(context.deviceContext, m_states[4] != 0);
}

// Fills in the lights, constants and anisotropy, draws the child passes, then this pass's own
// types in index order. Returns whether this pass drew a type itself; what the children drew
// doesn't count.
bool CRenderPass::DrawInstances(SPassContext& context)
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    CLightManager* lights = CLightManager::GetInstance();
    // Picks the light textures of the previous frame number, as the instances were gathered before
    // the swap. Counter 7 gives 0 and counter 6 gives 1; at counter 0 the unsigned subtraction
    // wraps and gives 1.
    const uint32_t drawnParity = (GetGraphicsFrameCounter() - 1) & 1;
    for (int k = 0; k < 3; ++k)
        context.lightTextures[k] = lights ? lights->GetLightTexture(drawnParity, k) : nullptr;
    for (int k = 0; k < 2; ++k)
        context.lightValues[k] = lights ? lights->GetLightValue(k) : 0;
    if (engine)
    {
        context.vertexConstants = &engine->GetVertexConstants().data[0][0];
        context.shaderTime = engine->GetShaderTime();
        context.hourlyLightValue = lights ? lights->GetIntensityCurveValue(engine->GetTimeOfDay()) : 0.0f;
        context.frameCopyTexture = engine->GetFrameCopyTexture();
    }
    CRenderDevice* device = PassDevice(context);
    context.anisotropy = PassAnisotropyLevel(device);
    // Passes 8 and 1 write no colour, only depth and stencil. The mask is set before the children
    // are drawn, so it reaches them too.
    const bool colourOff = m_id == 8 || m_id == 1;
    if (colourOff && device)
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);

    // Children share this context and go straight to DrawInstances, so their own targets, clears,
    // stencil settings and enabled state play no part. A child that isn't a CRenderPass draws
    // nothing here.
    for (IRenderPass* child : m_children)
    {
        context.passId = child->GetId();
        if (auto* pass = dynamic_cast<CRenderPass*>(child))
            pass->DrawInstances(context);
    }
    // The children have overwritten the id, and blocks reading it must see this pass again.
    context.passId = m_id;

    // Has to come before the counts are read, or instances still in the overflow would be missed.
    m_draw->FlushOverflow();
    bool drew = false;
    const int typeCount = GetRenderBlockTypeCount();
    for (int t = 0; t < typeCount && device; ++t)
    {
        if (m_draw->counts[t].load(std::memory_order_relaxed) <= 0)
            continue;
        CRenderBlockInstance** items = m_draw->arrays[t].get();
        const int count = m_draw->counts[t].load(std::memory_order_relaxed);
        // Looks for an instance that is still in use, because the type is read through its block
        // and ReleaseRenderBlockInstance clears the block of an instance it gives back. If all are
        // queued for release, the type is skipped without being bound.
        int first = 0;
        while (first < count && items[first]->IsQueuedForRelease())
            ++first;
        if (first == count)
            continue;
        if (!drew)
        {
            ResetDeviceStates(context);
            ApplyPassStates(context);
            drew = true;
        }
        else
            ApplyPassStates(context); // a kind's depth test for equality ends with its kind
        // The copy is renewed before each type, so a type that samples it also sees what the types
        // before it drew.
        if (m_id == 71)
            CopyFrameInto(context, nullptr);
        IRenderBlockType* type = items[first]->GetRenderBlock()->GetType();
        // The device counts the draws by kind.
        device->SetDrawTag(type->GetName());
        if (m_id == 1 || m_id == 32)
            type->BindDepth(context);
        else if (m_id == 2)
            type->BindDepthVelocity(context);
        else
            type->Bind(context);
        if (engine)
            engine->submittedInstances.fetch_add(count);
        DrawType(context, t);
    }
    if (device)
        device->SetDrawTag(nullptr);
    // 15 turns on all four channels, red, green, blue and alpha, so passes drawn later write
    // colour again.
    if (colourOff && device)
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    return drew;
}

// Draws one type's instances from the draw list, which DrawInstances has already flushed and whose
// type it has bound. Sorted passes group instances by block to save setups; the others keep the
// order in the list and set up the block for each instance.
void CRenderPass::DrawType(SPassContext& context, int t)
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    CRenderBlockInstance** items = m_draw->arrays[t].get();
    const int count = m_draw->counts[t].load(std::memory_order_relaxed);
    if (HasFlag(E_SORTED))
    {
        // The block's address is the key, so instances sharing a block end up side by side. The
        // resulting order has no meaning of its own and can differ between runs. Instances queued
        // for release get key 0 and move to the front.
        auto key = [](const CRenderBlockInstance* r) {
            return r->IsQueuedForRelease() ? uintptr_t(0) : reinterpret_cast<uintptr_t>(r->GetRenderBlock());
        };
        std::sort(items, items + count, [&](const auto* a, const auto* b) { return key(a) < key(b); });
        const IRenderBlock* previous = nullptr;
        for (int k = 0; k < count; ++k)
        {
            CRenderBlockInstance* instance = items[k];
            IRenderBlock* block = instance->GetRenderBlock();
            if (!block)
                continue;
            if (engine)
                engine->drawnInstances.fetch_add(1);
            // Setup runs only where the block changes: three instances of one block followed by
            // two of another cost two setups and five draws.
            if (block != previous)
                block->Setup(context);
            previous = block;
            block->Draw(context, *instance);
        }
        return;
    }
    const bool depth = IsDepthPassId(m_id);
    for (int k = 0; k < count; ++k)
    {
        CRenderBlockInstance* instance = items[k];
        if (engine)
            engine->drawnInstances.fetch_add(1);
        IRenderBlock* block = instance->GetRenderBlock();
        if (instance->IsQueuedForRelease() || !block)
            continue;
        if (depth)
        {
            block->SetupDepth(context);
            block->DrawDepth(context, *instance);
        }
        else
        {
            block->Setup(context);
            block->Draw(context, *instance);
        }
    }
}

// ---------------------------------------------------------------- free operations

void SwapRenderPassLists()
{
    // Turns 0 into 1 and 1 into 0. It must change before the loop, because each pass's SwapLists
    // reads it to choose its lists.
    g_processListIndex = (g_processListIndex - 1) & 1;
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        for (IRenderPass* pass : engine->GetAllPasses())
            pass->SwapLists();
}

// Belongs between drawing and the swap: the list drawn now becomes the one filled next and has to
// start empty.
void ClearAllDrawLists()
{
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        for (IRenderPass* pass : engine->GetAllPasses())
            pass->ClearDrawList();
}

// ---------------------------------------------------------------- context

void PrepareContext(SPassContext& context, const IRenderPass* pass)
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    context.flags &= ~(kContextShadow | kContextReflection);
    // The three modes are tried in turn: shadow wins over reflection, and pass -89 is marked as
    // first person only when neither applies.
    if (engine && engine->GetShadowFlag())
        context.flags |= kContextShadow;
    else if (engine && engine->GetReflectionFlag())
        context.flags |= kContextReflection;
    else if (pass && pass->GetId() == -89)
        context.flags |= kContextFirstPerson;
    context.frameNumber = int32_t(GetGraphicsFrameCounter());
    if (const CLightManager* lights = CLightManager::GetInstance())
    {
        const SLight& sun = lights->GetSun();
        context.sunVector[0] = sun.direction.x;
        context.sunVector[1] = sun.direction.y;
        context.sunVector[2] = sun.direction.z;
    }
    if (const SRenderDevice* device = GetRenderDevice())
        context.currentRenderTargets = device->currentSet;
    if (engine)
        std::memcpy(context.vegetation, engine->GetVegetationParameters(), sizeof(context.vegetation));
    context.passId = pass ? pass->GetId() : kRenderPassNone;
}

// A null camera leaves the context with the camera data it had.
void SetCameraData(SPassContext& context, const CCamera* camera)
{
    if (!camera)
        return;
    context.viewProjection = camera->viewProjection;
    // In shadow rendering only the combined matrix comes from the light, with pass -97 taking
    // matrix 1 and the others matrix 0. View, projection and position remain the camera's.
    if (context.flags & kContextShadow)
    {
        const IGraphicsEngine* graphics = IGraphicsEngine::GetInstance();
        const CShadowManager* shadows = graphics ? graphics->GetShadowManager() : nullptr;
        if (shadows)
            context.viewProjection = shadows->GetLightViewProjection(context.passId == -97 ? 1 : 0);
    }
    context.previousView = camera->previousView;
    context.previousProjection = camera->previousProjection;
    context.previousViewProjection = camera->previousViewProjection;
    context.view = camera->view;
    context.projection = camera->projection;
    const CVector3f position = camera->world.GetTranslation();
    context.cameraPosition[0] = position.x;
    context.cameraPosition[1] = position.y;
    context.cameraPosition[2] = position.z;
    // Clearing the translation row leaves only the view's rotation, so this matrix suits positions
    // already taken relative to the camera. Small offsets keep more float precision than large
    // world coordinates.
    CMatrix4f rotation = camera->view;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    context.cameraRelativeViewProjection = rotation * camera->projection;
    const CVector3f previous = camera->previousWorld.GetTranslation();
    context.previousCameraPosition[0] = previous.x;
    context.previousCameraPosition[1] = previous.y;
    context.previousCameraPosition[2] = previous.z;
    context.cameraWorld = camera->world;
    context.fieldOfView = camera->GetFov();
}
} // namespace NGraphicsEngine
