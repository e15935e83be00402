/*
 * Draws the distant forest canopy as a second rendering of the terrain's own patch mesh, with
 * separate shaders, textures and blend state. A block holds no geometry: each draw follows its
 * patch pointer to the current terrain block and derives the placement constants from that block's
 * box and level. All blocks share one render block type through a global pointer, so the type has
 * to exist before any block can draw. Its Bind sets the state common to all patches, then Draw
 * adds the values of one patch. CDistantForest ties a block to a render instance for one patch and
 * hands both to deferred release at the end.
 */
#include "System/Landscape/TerrainRenderBlockForest.h"

#include "Graphics/PassContext.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/TerrainRenderBlock.h"
#include "System/Landscape/VegetationManager.h"
#include "platform/Render/RenderDevice.h"

namespace NGraphicsEngine
{
namespace NForestDetail
{
// Not an owner: the type's constructor sets it and its destructor clears it, whether the engine or
// g_ownForestType holds the object.
CTerrainRenderBlockForest::CTerrainRenderBlockForestType* g_forestType = nullptr;
std::unique_ptr<IRenderBlockType> g_ownForestType;
CRenderPass* g_forestPass = nullptr;
// Remembered so that the pass is reused or destroyed only while the engine that made it is the
// current one.
IRenderEngine* g_forestPassEngine = nullptr;

// The manager's placeholder for a missing texture counts as not loaded; without a manager, any
// non-null texture passes.
bool ForestTextureLoaded(const std::shared_ptr<ITextureBase>& texture)
{
    const CTextureManager* textures = CTextureManager::GetInstance();
    return texture && (!textures || texture != textures->GetMissingTexture());
}
} // namespace NForestDetail

using namespace NForestDetail;

CTerrainRenderBlockForest::CTerrainRenderBlockForestType* GetForestRenderBlockType() { return g_forestType; }

void CreateForestRenderBlockType()
{
    if (g_forestType)
        return;
    // Constructing the type already publishes it in g_forestType; the branches below only decide
    // who owns it.
    auto kind = std::make_unique<CTerrainRenderBlockForest::CTerrainRenderBlockForestType>();
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine && CRenderBlockFactory::GetInstance())
        engine->RegisterRenderBlockType(std::move(kind));
    else
        g_ownForestType = std::move(kind);
}

void DestroyForestRenderBlockType()
{
    if (g_ownForestType)
    {
        // The destructor run by this reset also clears g_forestType, so nothing is left to
        // unregister.
        g_ownForestType.reset();
        return;
    }
    if (!g_forestType)
        return;
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->UnregisterRenderBlockType(g_forestType);
}

CRenderPass* CreateForestPass(IRenderEngine& engine)
{
    if (g_forestPass && g_forestPassEngine == &engine)
        return g_forestPass;
    CRenderPass* pass = engine.CreateRenderPass(CTerrainRenderBlockForest::kPassId, true);
    pass->SetState(10, 8);  // stencil always
    pass->SetState(11, 255);
    pass->SetState(13, 1);
    pass->SetState(8, 3);   // replace
    pass->SetState(14, 1);
    pass->SetSorted(false);
    g_forestPass = pass;
    g_forestPassEngine = &engine;
    return pass;
}

CRenderPass* GetForestPass() { return g_forestPass; }

void DestroyForestPass()
{
    // If the engine has gone or been replaced, the stored pointer is only compared, not followed,
    // and the pass is just forgotten.
    if (g_forestPass && g_forestPassEngine == IRenderEngine::GetInstance())
        g_forestPassEngine->DestroyScenePass(g_forestPass);
    g_forestPass = nullptr;
    g_forestPassEngine = nullptr;
}

CTerrainRenderBlockForest::CTerrainRenderBlockForestType::CTerrainRenderBlockForestType()
    : CRenderBlockType("TerrainForest")
{
    // The first type constructed stays the shared one; the matching test in the destructor keeps a
    // later one from clearing it.
    if (!g_forestType)
        g_forestType = this;
    if (CTextureManager* manager = CTextureManager::GetInstance())
    {
        textures[0] = manager->GetTexture("Landscape\\data.dds");
        textures[1] = manager->GetTexture("Landscape\\forest_dif.dds");
        textures[2] = manager->GetTexture("Landscape/globalslopes.dds");
    }
    if (!GetRenderDevice())
        return;
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("TerrainShaderForest");
        pixelShader = shaders->GetFragmentShader("TerrainShaderForest");
    }
    // The render patch's own layout: four signed 16-bit integers.
    const SVertexElementCompact elements[] = {{0, 4, 5, NPlatform::D3DDECLUSAGE_POSITION, 0}};
    declaration = CreateVertexDeclaration(elements, 1);
}

CTerrainRenderBlockForest::CTerrainRenderBlockForestType::~CTerrainRenderBlockForestType()
{
    FreeGpuResource(declaration);
    if (g_forestType == this)
        g_forestType = nullptr;
}

IRenderBlock* CTerrainRenderBlockForest::CTerrainRenderBlockForestType::CreateRenderBlock()
{
    return new CTerrainRenderBlockForest();
}

// Only the first texture is required. Bind skips either of the others when it is not loaded.
bool CTerrainRenderBlockForest::CTerrainRenderBlockForestType::CanDraw() const
{
    const CVegetationManager* vegetation = CVegetationManager::GetInstance();
    return vegetation && vegetation->enabled && vegetation->forest && ForestTextureLoaded(textures[0]);
}

void CTerrainRenderBlockForest::CTerrainRenderBlockForestType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device || !CanDraw())
        return;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    for (int sampler = 0; sampler < 3; ++sampler)
    {
        // Only the diffuse texture may be converted from sRGB; the other two hold data that must
        // reach the shader unchanged.
        const bool srgb = sampler == 1 && textures[1] && textures[1]->IsGammaCorrected() == 1;
        SetSamplerAddress(dc, sampler, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, srgb ? 1 : 0);
        SetSamplerMaxAnisotropy(dc, sampler, 1);
        SetSamplerFilter(dc, sampler, 0.0f, 3, 2);
        if (ForestTextureLoaded(textures[sampler]))
            textures[sampler]->Bind(dc, sampler);
    }
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Added to the black the scene is cleared to: the terrain apply pass
    // leaves these pixels to the canopy.
    SetBlendFactors(dc, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE);
    // Pixels with alpha below 32 of 255 are dropped and write neither depth nor stencil, so gaps
    // in the canopy stay open to the terrain.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 32);
    // Both windings, as the terrain's own kind draws the same mesh.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    SetAlphaToCoverage(dc, false);
    SetAlphaTestEnable(dc, true);
    const float c11[4] = {128.0f, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(11, c11, 1);
}

IRenderBlockType* CTerrainRenderBlockForest::GetType() const { return g_forestType; }

void CTerrainRenderBlockForest::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    CTerrainRenderBlockForestType* type = g_forestType;
    // CanDraw is asked again because Bind returns without setting any state when it fails, and
    // drawing then would use whatever was bound before.
    if (!dc || !dc->device || !type || !type->CanDraw() || !patch)
        return;
    const CTerrainRenderBlockCommon* mesh = patch->GetTerrainBlock();
    if (!mesh || !mesh->HasBuffers())
        return;
    const int mask = NTerrainRender::DrawMask(mesh->GetLevel(), mesh->GetChildrenMask(), false);
    // Set bits are quadrants left out, so 15 means nothing of this patch remains to draw.
    if (mask == 15)
        return;
    NPlatform::CRenderDevice* device = dc->device;
    device->SetVertexShaderConstantF(0, &context.cameraRelativeViewProjection.m[0][0], 4);
    const float* q = context.cameraPosition;
    const float px = mesh->GetBoxMin()[0];
    const float pz = mesh->GetBoxMin()[2];
    const float s = float(1 << mesh->GetLevel());
    // 511.984375 is 32767 / 64, so this comes to s / 64, one step of the 65 x 65 grid: at level
    // 10, s is 1024 and a step is 16.
    const float grid = s * 511.984375f / 32767.0f;
    // The origin is taken relative to the camera to match the camera-relative matrix in registers
    // 0 to 3.
    const float c6[4] = {px - q[0], kCanopyHeight - q[1], pz - q[2], kCanopyHeight};
    // The second value is 2200 / 32767, the inverse of kHeightToCode: code 32767 turns back into
    // height 2200.
    const float c7[4] = {grid, 0.06714072f, 0.5f * grid, 0.125f / s};
    // Maps world -16384..16384 to 0..1, so a patch starting at x = 0 gets 0.5.
    const float c8[4] = {(px + 16384.0f) / 32768.0f, (pz + 16384.0f) / 32768.0f, 0.0f, 0.0f};
    const float c9[4] = {s * 511.984375f / 32768.0f, s * 511.984375f / 32768.0f, 0.0f, 0.0f};
    const float c10[4] = {q[0], q[1], q[2], 0.0f};
    const float c12[4] = {context.vegetation[0], 1300.0f, 32000.0f, 35000.0f};
    device->SetVertexShaderConstantF(6, c6, 1);
    device->SetVertexShaderConstantF(7, c7, 1);
    device->SetVertexShaderConstantF(8, c8, 1);
    device->SetVertexShaderConstantF(9, c9, 1);
    device->SetVertexShaderConstantF(10, c10, 1);
    device->SetVertexShaderConstantF(12, c12, 1);
    // The terrain's buffers are read through the forest's own vertex declaration.
    mesh->DrawRuns(context, mask, type->declaration);
}
} // namespace NGraphicsEngine

CDistantForest::CDistantForest(const CPatch& owner)
{
    // The matrices stay identity because Draw ignores the instance and places the mesh through its
    // constants.
    m_data.world[0].SetIdentity();
    m_data.world[1].SetIdentity();
    m_data.previousWorld.SetIdentity();
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    auto block = std::make_unique<NGraphicsEngine::CTerrainRenderBlockForest>();
    // A plain pointer that Draw follows, so the patch must outlive any drawing of this block.
    block->patch = &owner;
    m_block = block.release();
    if (m_instance)
    {
        m_instance->SetRenderBlock(m_block);
        m_instance->SetRenderData(&m_data);
    }
}

CDistantForest::~CDistantForest()
{
    // A draw list may still name the instance: the release queue frees it
    // after, and the block goes with the engine's deferred release.
    NGraphicsEngine::QueueInstanceRelease(m_instance);
    // Without an engine there is no release queue, so the block is deleted at once.
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        engine->QueueRenderBlockRelease(m_block);
    else
        delete m_block;
}
