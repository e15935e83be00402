/*
 * Draws blended decals from a dynamic vertex buffer that grows on demand, with a second shader
 * pair and texture for the outline pass. Bind picks shaders and states by pass, Setup binds the
 * block's textures by the same pass test, and Draw uploads the matrices and issues the triangles.
 * The type enters itself in a file-wide pointer that GetType returns, so blocks report no type
 * until one has been constructed. The owner fills the buffer and sets triangleCount; without a
 * buffer or with a count of 0, Draw does nothing.
 */
#include "Graphics/RenderBlockDecalSimple.h"

#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace NGraphicsEngine
{
namespace
{
// Refers to a type without owning it; a type constructed while another is entered leaves the
// pointer alone.
CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple* g_decalSimpleType = nullptr;
} // namespace

CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple* GetDecalSimpleRenderBlockType()
{
    return g_decalSimpleType;
}

std::unique_ptr<IRenderBlockType> MakeDecalSimpleRenderBlockType()
{
    return std::make_unique<CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple>();
}

CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple::CRenderBlockTypeDecalSimple()
    : CRenderBlockType("DecalSimple")
{
    // Without a shader factory all four shader pointers stay null.
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("DecalSimple");
        pixelShader = shaders->GetFragmentShader("DecalSimple");
        outlineVertexShader = shaders->GetVertexShader("DecalOutline");
        outlinePixelShader = shaders->GetFragmentShader("DecalOutline");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 1, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    // Two elements of 16 bytes and one of 4 make up the 36-byte stride.
    declaration = CreateVertexDeclaration(elements, 3);
    if (!g_decalSimpleType)
        g_decalSimpleType = this;
}

CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple::~CRenderBlockTypeDecalSimple()
{
    FreeGpuResource(declaration);
    // Only the entered type may clear the pointer; destroying another one leaves it valid.
    if (g_decalSimpleType == this)
        g_decalSimpleType = nullptr;
}

IRenderBlock* CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple::CreateRenderBlock()
{
    return new CRenderBlockDecalSimple();
}

void CRenderBlockDecalSimple::CRenderBlockTypeDecalSimple::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    CRenderDevice* device = dc->device;
    SetVertexDeclaration(dc, declaration);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The outline pass keeps the blend, depth-write and alpha-test states it finds; the other
    // branch sets its own.
    if (context.passId == kPassModelsOutlineTransparent)
    {
        SetVertexShader(dc, outlineVertexShader);
        SetPixelShader(dc, outlinePixelShader);
    }
    else
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        SetAlphaTestEnable(dc, true);
        SetVertexShader(dc, vertexShader);
        SetPixelShader(dc, pixelShader);
    }
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // Stage 0 gets its filter alone, because its addressing and sRGB reading depend on the block's
    // texture and are set in Setup.
    SetupSamplerFilter(dc, 0, 1, 0.0f, 3, 2);
    for (int32_t stage : {1, 2})
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, 1, 0.0f, 3, 2);
    BindShadowTextures(context, 3, 4, 5);
}

IRenderBlockType* CRenderBlockDecalSimple::GetType() const { return g_decalSimpleType; }

// Grows but never shrinks: with 300 vertices held, a request for 200 keeps the buffer and one for
// 400 replaces it. After true the old vertices are gone and the owner has to write them again.
bool CRenderBlockDecalSimple::EnsureVertexBuffer(uint32_t vertexCount)
{
    if (m_vertexBuffer && uint32_t(m_vertexBuffer->vertexCount) >= vertexCount)
        return false;
    ReleaseGpuResource(m_vertexBuffer);
    // Direct3D 9 requires default-pool buffers to be released before a device reset. Write-only
    // means that a lock is for filling the buffer, not for reading vertices back.
    m_vertexBuffer = CreateVertexBuffer(NPlatform::D3DPOOL_DEFAULT, int32_t(kStride), int32_t(vertexCount),
                                        NPlatform::D3DUSAGE_DYNAMIC | NPlatform::D3DUSAGE_WRITEONLY, nullptr);
    return true;
}

void CRenderBlockDecalSimple::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    // An empty slot 0 leaves the addressing as the previous block set it.
    if (const std::shared_ptr<ITextureBase>& texture = m_material.GetTexture(0))
        SetSamplerAddress(dc, 0, NPlatform::D3DTADDRESS_WRAP, NPlatform::D3DTADDRESS_WRAP,
                          NPlatform::D3DTADDRESS_WRAP, texture->IsGammaCorrected() == 1 ? 1 : 0);
    // The outline texture sits in material slot 3 but goes to stage 0, where the colour texture is
    // bound in the other passes.
    m_material.BindTexture(dc, context.passId == kPassModelsOutlineTransparent ? 3 : 0, 0);
    m_material.BindTexture(dc, 1, 1);
    m_material.BindTexture(dc, 2, 2);
}

void CRenderBlockDecalSimple::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    const SRenderInstanceData* data = instance.GetRenderData();
    if (triangleCount == 0 || !dc || !dc->device || !data || !m_vertexBuffer)
        return;
    // Never past the buffer, whatever the owner wrote.
    const uint32_t triangles = std::min<uint32_t>(triangleCount, uint32_t(m_vertexBuffer->vertexCount) / 3);
    NPlatform::CRenderDevice* device = dc->device;
    // The frame's parity picks one of two matrices: frame 10 reads 9 & 1 = 1, frame 11 reads 10 &
    // 1 = 0.
    const CMatrix4f& world = data->world[(context.frameNumber - 1) & 1];
    device->SetVertexShaderConstantF(4, &world.m[0][0], 4);
    const CMatrix4f clip =
        MakeCameraRelativeClipMatrix(world, context.cameraPosition, context.view, context.projection);
    // The clip matrix takes registers 0 to 3 and the world matrix 4 to 7; the skinned decal has
    // the two the other way round.
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    // The stream starts at byte 0, so the base vertex kept in the context goes back to 0 with it.
    dc->stream0BaseVertex = 0;
    device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, triangles);
}
} // namespace NGraphicsEngine
