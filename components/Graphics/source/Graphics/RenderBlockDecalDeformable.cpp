/*
 * Draws a decal as a plain triangle list and hands the vertex shader the weights of the deformable
 * block it lies on. The type object holds the shader pair and the vertex declaration, and a
 * file-wide pointer to it serves the blocks. Bind sets the states of the whole kind, Setup the
 * textures of one block and Draw the constants of one instance, so they have to run in that order.
 * The owner must create the buffer and set triangleCount and deformTable before Draw issues
 * anything.
 */
#include "Graphics/RenderBlockDecalDeformable.h"

#include "Graphics/MetaDataDeform.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockDecalSkinned.h"
#include "Graphics/RenderBlockDeformableWindow.h"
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
// Not owned: a type puts itself here if the place is free and takes itself out when destroyed.
CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable* g_decalDeformableType = nullptr;

// Deformation metadata comes in two kinds; the plain one is tried first, then the light one. The
// result is null when neither matches.
NModelSystem::CMetaDataDeform* DeformationOf(void* metadata)
{
    using namespace NModelSystem;
    if (auto* plain = MetaDataAs<CMetaDataDeform>(metadata, kMetaDeform))
        return plain;
    return MetaDataAs<CMetaDataDeform>(metadata, kMetaDeformLight);
}
} // namespace

CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable* GetDecalDeformableRenderBlockType()
{
    return g_decalDeformableType;
}

CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable::CRenderBlockTypeDecalDeformable()
    : CRenderBlockType("DecalDeformable")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("DecalDeformable");
        pixelShader = shaders->GetFragmentShader("DecalDeformable");
    }
    using namespace NPlatform;
    const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 5, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 2}};
    // The four elements add up to the 56-byte stride: 16 bytes of position, 8 of shorts, then 16
    // and 16.
    declaration = CreateVertexDeclaration(elements, 4);
    if (!g_decalDeformableType)
        g_decalDeformableType = this;
}

CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable::~CRenderBlockTypeDecalDeformable()
{
    FreeGpuResource(declaration);
    // A type that found the place taken must not clear another type's pointer.
    if (g_decalDeformableType == this)
        g_decalDeformableType = nullptr;
}

IRenderBlock* CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable::CreateRenderBlock()
{
    return new CRenderBlockDecalDeformable();
}

void CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    CRenderDevice* device = dc->device;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // Stage 4 belongs to the extra texture; stage 3 is left as it was.
    for (int32_t stage : {0, 1, 2, 4})
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, 1, 0.0f, 3, 2);
}

IRenderBlockType* CRenderBlockDecalDeformable::GetType() const { return g_decalDeformableType; }

// True means the old buffer is gone together with its vertices, which the caller then has to write
// again.
bool CRenderBlockDecalDeformable::EnsureDecalVertexBuffer()
{
    if (m_vertexBuffer && uint32_t(m_vertexBuffer->vertexCount) >= kDecalVertexCapacity)
        return false;
    ReleaseGpuResource(m_vertexBuffer);
    // The managed pool keeps a system-memory copy, so the vertices outlast a device reset.
    // Direct3D 9 does not allow dynamic usage in that pool, hence the usage of 0.
    m_vertexBuffer = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(kStride),
                                        int32_t(kDecalVertexCapacity), 0, nullptr);
    return true;
}

void CRenderBlockDecalDeformable::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    for (int slot : {0, 1, 2})
        m_material.BindTexture(dc, slot, uint8_t(slot));
    // The flag counts only when it is exactly 1; Draw makes the same test for the pixel constant.
    if (extraTextureFlag == 1 && extraTexture)
        extraTexture->Bind(dc, 4);
}

void CRenderBlockDecalDeformable::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    const SRenderInstanceData* data = instance.GetRenderData();
    if (triangleCount == 0 || !dc || !dc->device || !data || !m_vertexBuffer || !deformTable)
        return;
    // Without deformation metadata every weight is 0: the decal lies still.
    const NModelSystem::CMetaDataDeform* metadata = DeformationOf(data->metadata);
    NPlatform::CRenderDevice* device = dc->device;
    // Two world matrices alternate by frame: frame 7 reads 6 & 1 = 0, frame 8 reads 7 & 1 = 1.
    const CMatrix4f& world = data->world[(context.frameNumber - 1) & 1];
    device->SetVertexShaderConstantF(4, &world.m[0][0], 4);
    float values[CDeformTable::kSlots];
    GatherDeformationValues(*deformTable, metadata, values);
    // Four weights share one register, so 256 weights fill 64 registers, 10 to 73.
    device->SetVertexShaderConstantF(kWeightRegister, values, CDeformTable::kSlots / 4);
    const float extra[4] = {extraTextureFlag == 1 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, extra, 1);
    if (CRenderBlockTypeDecalDeformable* type = g_decalDeformableType)
        SetVertexDeclaration(dc, type->declaration);
    // A count beyond the buffer is cut to the whole triangles it holds: with 768 vertices, a count
    // of 300 draws 256.
    const uint32_t triangles = std::min<uint32_t>(triangleCount, uint32_t(m_vertexBuffer->vertexCount) / 3);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, triangles);
}
} // namespace NGraphicsEngine
