/*
 * Draws small textured meshes placed on a display surface. The shared type's Bind sets blending,
 * sampler and shaders for the pass, Setup adds the block's texture, and Draw combines the
 * placement fields with the instance's world matrix and submits a plain triangle list. Vertices
 * come from a stream, a generic block or a dynamic buffer made by ReserveVertices. None of these
 * sets primitiveCount, so a block draws nothing until its user does.
 */
#include "Graphics/RenderBlockTervokMateDisplay.h"

#include "Graphics/GenericRenderBlock.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace NGraphicsEngine
{
namespace
{
// Points at the first type constructed, without owning it; blocks report it as their type.
CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay* g_displayType = nullptr;
// First of four consecutive vertex constants, 8 to 11, that hold the whole matrix.
constexpr uint32_t kDisplayTransformRegister = 8;
} // namespace

CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay* GetTervokMateDisplayRenderBlockType()
{
    return g_displayType;
}

// The caller owns the result. Construction already publishes it through the file-wide pointer, and
// destroying it withdraws it again.
std::unique_ptr<IRenderBlockType> MakeTervokMateDisplayRenderBlockType()
{
    return std::make_unique<CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay>();
}

CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay::CRenderBlockTypeTervokMateDisplay()
    : CRenderBlockType("TervokMateDisplay")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("TervokMateDisplay");
        pixelShader = shaders->GetFragmentShader("TervokMateDisplay");
    }
    // Four position floats and two texture coordinates make 24 bytes, which must agree with
    // kStride.
    const SVertexElementCompact elements[] = {{0, 4, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                              {0, 2, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
    if (!g_displayType)
        g_displayType = this;
}

CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay::~CRenderBlockTypeTervokMateDisplay()
{
    FreeGpuResource(declaration);
    if (g_displayType == this)
        g_displayType = nullptr;
}

IRenderBlock* CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay::CreateRenderBlock()
{
    return new CRenderBlockTervokMateDisplay();
}

void CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
    // Both faces are drawn, so a placement with one negative scale, which reverses the winding,
    // stays visible.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // Clamping keeps filtering at a picture's edge from blending in the opposite edge. sRGB
    // reading here pairs with the sRGB writing enabled above.
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 2, 2);
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
}

IRenderBlockType* CRenderBlockTervokMateDisplay::GetType() const { return g_displayType; }

bool CRenderBlockTervokMateDisplay::Read(NLibrary::CStream& stream)
{
    if (!ReadMaterialAndSortKey(stream))
        return false;
    // A negative result marks failure. The vertices must be read before the indices, since the
    // index reader is given their count.
    if (ReadVertexBuffer(stream, kVertex24Raw, m_vertexBuffer) < 0)
        return false;
    // Keeps ReserveVertices from replacing a loaded buffer that is already large enough.
    vertexCapacity = GetVertexCount();
    return ReadIndexBuffer(stream, GetVertexCount());
}

bool CRenderBlockTervokMateDisplay::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::PointColourUv24, m_vertexBuffer);
    vertexCapacity = GetVertexCount();
    // The old indices go before the new ones are checked, so a false return leaves no index
    // buffer, while the material, sort key and vertices have already been replaced.
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = nullptr;
    // Indices naming missing vertices would reach past the buffer.
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()),
                      uint32_t(generic.vertices.size())))
        return false;
    BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    return true;
}

void CRenderBlockTervokMateDisplay::Setup(SPassContext& context)
{
    m_material.BindTexture(context.deviceContext, 0, 0);
}

// Growing discards the old contents and the new buffer starts unfilled, so vertices must be
// written after this call. With a capacity of 12, a request for 8 changes nothing and one for 20
// makes a new buffer.
void CRenderBlockTervokMateDisplay::ReserveVertices(uint32_t count)
{
    if (count <= vertexCapacity && m_vertexBuffer)
        return;
    using namespace NPlatform;
    ReleaseGpuResource(m_vertexBuffer);
    // Direct3D 9 does not allow dynamic buffers in the managed pool, hence the default pool.
    m_vertexBuffer = CreateVertexBuffer(D3DPOOL_DEFAULT, int32_t(kStride), int32_t(count),
                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, nullptr);
    if (m_vertexBuffer)
        m_vertexBuffer->usage = D3DUSAGE_DYNAMIC;
    vertexCapacity = GetVertexCount();
}

CMatrix4f CRenderBlockTervokMateDisplay::GetDisplayTransform() const
{
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    // Aspect affects x alone, and scaling follows rotation, so the stretch stays along the
    // display's axes however the picture is turned.
    const float sx = scaleX * aspect;
    // Row vectors: rotate, scale, then move.
    CMatrix4f m;
    // For a quarter turn with scaleX 2, aspect 0.5 and scaleY 3, point (1, 0) lands on (0, 3)
    // before the offset. Entries not assigned here keep the values a new CMatrix4f has.
    m.m[0][0] = c * sx;
    m.m[0][1] = s * scaleY;
    m.m[1][0] = -s * sx;
    m.m[1][1] = c * scaleY;
    m.m[3][0] = offsetX;
    m.m[3][1] = offsetY;
    m.m[3][2] = offsetZ + kSurfaceLift;
    return m;
}

void CRenderBlockTervokMateDisplay::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    // Instance data holds two world matrices, chosen by frame parity: frame 7 reads slot 0 and
    // frame 8 slot 1. Without data a default matrix is used.
    const SRenderInstanceData* data = instance.GetRenderData();
    // The device hands its placement relative to the camera already, as
    // held items do.
    const CMatrix4f world = data ? data->world[(context.frameNumber - 1) & 1] : CMatrix4f();
    // With row vectors the leftmost matrix applies first: display placement, then world, then
    // camera.
    const CMatrix4f transform = GetDisplayTransform() * world * context.cameraRelativeViewProjection;
    device->SetVertexShaderConstantF(kDisplayTransformRegister, &transform.m[0][0], 4);
    if (primitiveCount == 0 || !m_vertexBuffer)
        return;
    // The index buffer plays no part here; vertices are consumed in order, three to a triangle.
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    // A count past the buffer would draw from beyond it.
    const uint32_t triangles = std::min(primitiveCount, GetVertexCount() / 3);
    // With 30 vertices and a primitiveCount of 12, only 10 triangles are drawn; fewer than 3
    // vertices give none.
    if (triangles > 0)
        device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, triangles);
}
} // namespace NGraphicsEngine
