/*
 * Draws alpha-blended triangle lists that an owner rewrites through a dynamic vertex buffer. The
 * owner calls PrepareTrailBuffer to get the buffer, then FillTrailBuffer to copy vertices and set
 * the triangle count that Draw uses. Bind sets the state shared by the blocks, Setup adds the
 * textures and one parameter, and Draw binds the stream itself. A block keeps a reference to the
 * type that made it, so the type must outlive its blocks.
 */
#include "Graphics/RenderBlockBullet.h"

#include "Graphics/GenericRenderBlock.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstring>

namespace NGraphicsEngine
{
CRenderBlockBullet::CRenderBlockTypeBullet::CRenderBlockTypeBullet() : CRenderBlockType("Bullet")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Bullet");
        pixelShader = shaders->GetFragmentShader("Bullet");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    // Four floats and then two make 24 bytes, which has to stay equal to kStride.
    const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
}

CRenderBlockBullet::CRenderBlockTypeBullet::~CRenderBlockTypeBullet() { FreeGpuResource(declaration); }

IRenderBlock* CRenderBlockBullet::CRenderBlockTypeBullet::CreateRenderBlock()
{
    return new CRenderBlockBullet(*this);
}

void CRenderBlockBullet::CRenderBlockTypeBullet::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    CRenderDevice* device = dc->device;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetAlphaTestEnable(dc, true);
    // With a threshold of 1, just the pixels whose alpha is zero are dropped; the blend handles
    // the rest.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetupSamplerFilter(dc, 0, 1, -1.0f, 3, 2);
    SetupSampler(dc, 1, D3DTADDRESS_CLAMP, 0, 1, 0.0f, 3, 2);
    SetupSampler(dc, 2, D3DTADDRESS_CLAMP, 1, 1, 0.0f, 3, 2);
    SetTexture(dc, 2, context.frameCopyTexture);
    // Clip x and y to 0.5 (x + w): the frame copy's coordinates.
    CMatrix4f toScreen;
    // With row vectors this gives 0.5x + 0.5w, so after the divide by w the left edge goes from -1
    // to 0 and the right edge from 1 to 1.
    toScreen.m[0][0] = 0.5f;
    toScreen.m[1][1] = 0.5f;
    toScreen.m[3][0] = 0.5f;
    toScreen.m[3][1] = 0.5f;
    const CMatrix4f clip = context.viewProjection * toScreen;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
}

bool CRenderBlockBullet::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    // Position, packed colour, the first UV pair: the trail vertex.
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::PointColourUv24, m_vertexBuffer);
    // A capacity of zero marks this buffer as not fillable: FillTrailBuffer refuses it, and the
    // next PrepareTrailBuffer replaces it with a dynamic one.
    vertexCapacity = 0;
    ReleaseGpuResource(m_indexBuffer);
    // Cleared before the check, so that indices which fail it leave no index buffer instead of a
    // released pointer. The method returns true either way.
    m_indexBuffer = nullptr;
    if (CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()),
                     uint32_t(generic.vertices.size())))
        BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    return true;
}

bool CRenderBlockBullet::PrepareTrailBuffer()
{
    if (vertexCapacity >= kTrailCapacity)
        return false;
    ReleaseGpuResource(m_vertexBuffer);
    // Direct3D 9 does not allow dynamic buffers in the managed pool, hence the default pool.
    m_vertexBuffer = CreateVertexBuffer(NPlatform::D3DPOOL_DEFAULT, int32_t(kStride), int32_t(kTrailCapacity),
                                        NPlatform::D3DUSAGE_DYNAMIC | NPlatform::D3DUSAGE_WRITEONLY, nullptr);
    vertexCapacity = kTrailCapacity;
    return true;
}

bool CRenderBlockBullet::FillTrailBuffer(const void* vertices, uint32_t vertexCount)
{
    const uint32_t capacity =
        m_vertexBuffer ? std::min<uint32_t>(vertexCapacity, m_vertexBuffer->vertexCount) : 0;
    // Cuts to the capacity, then down to whole triangles: 100 vertices become 99 and 33 triangles,
    // while 5000 become 3072 and 1024 triangles.
    const uint32_t count = std::min(vertexCount, capacity) / 3 * 3;
    void* data = capacity ? LockVertexBuffer() : nullptr;
    if (!data)
    {
        // A failed fill also clears the count, so Draw shows nothing instead of the previous
        // contents.
        triangleCount = 0;
        return false;
    }
    if (count)
        std::memcpy(data, vertices, size_t(count) * kStride);
    UnlockVertexBuffer();
    triangleCount = count / 3;
    return true;
}

void CRenderBlockBullet::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    // An empty slot 0 reads as gamma mode 0.
    const std::shared_ptr<ITextureBase>& diffuse = m_material.GetTexture(0);
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                      diffuse && diffuse->IsGammaCorrected() == 1 ? 1 : 0);
    m_material.BindTexture(dc, 0, 0);
    m_material.BindTexture(dc, 1, 1);
    const float parameter[4] = {shaderParameter, 0.0f, 0.0f, 0.0f};
    dc->device->SetVertexShaderConstantF(8, parameter, 1);
}

void CRenderBlockBullet::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    (void)instance;
    SDeviceContext* dc = context.deviceContext;
    if (triangleCount == 0 || !m_vertexBuffer || !dc || !dc->device)
        return;
    // The count is a public field that an owner can set directly, so it is limited again to what
    // the buffer really holds.
    const uint32_t triangles = std::min<uint32_t>(triangleCount, uint32_t(m_vertexBuffer->vertexCount) / 3);
    dc->device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    dc->device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, triangles);
}
} // namespace NGraphicsEngine
