/*
 * Draws an indexed triangle mesh whose vertices hold nothing but a position. The type object loads
 * the shaders and vertex declaration once, and its Bind sets the state that the blocks share. Each
 * block then binds its own vertices in Setup and issues the call in Draw, so Draw relies on both
 * having run first. Blocks find their type through one file-wide pointer.
 */
#include "Graphics/RenderBlockBox.h"

#include "Graphics/PassContext.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

namespace NGraphicsEngine
{
namespace
{
CRenderBlockBox::CRenderBlockTypeBox* g_boxType = nullptr;
} // namespace

CRenderBlockBox::CRenderBlockTypeBox* GetBoxRenderBlockType() { return g_boxType; }

std::unique_ptr<IRenderBlockType> MakeBoxRenderBlockType()
{
    return std::make_unique<CRenderBlockBox::CRenderBlockTypeBox>();
}

CRenderBlockBox::CRenderBlockTypeBox::CRenderBlockTypeBox() : CRenderBlockType("Box")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Box");
        pixelShader = shaders->GetFragmentShader("Box");
    }
    const SVertexElementCompact elements[] = {{0, 4, 2, NPlatform::D3DDECLUSAGE_POSITION, 0}};
    declaration = CreateVertexDeclaration(elements, 1);
    // The first type made becomes the current one and later ones leave it alone; the destructor
    // clears the pointer only for that same object, so dropping a spare type does no harm.
    if (!g_boxType)
        g_boxType = this;
}

CRenderBlockBox::CRenderBlockTypeBox::~CRenderBlockTypeBox()
{
    FreeGpuResource(declaration);
    if (g_boxType == this)
        g_boxType = nullptr;
}

IRenderBlock* CRenderBlockBox::CRenderBlockTypeBox::CreateRenderBlock() { return new CRenderBlockBox(); }

void CRenderBlockBox::CRenderBlockTypeBox::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    SetAlphaTestEnable(dc, false);
    SetVertexDeclaration(dc, declaration);
    dc->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    dc->device->SetRenderState(D3DRS_ZENABLE, 1);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
}

IRenderBlockType* CRenderBlockBox::GetType() const { return g_boxType; }

bool CRenderBlockBox::Read(NLibrary::CStream& stream)
{
    // The order is that of the stream, and the first failure stops the chain. Vertices must come
    // before indices, because the index reader is handed the vertex count.
    return ReadVersion(stream, "RenderBlockBox") &&
           ReadVertexBuffer(stream, kVertex16, m_vertexBuffer) >= 0 &&
           ReadIndexBuffer(stream, GetVertexCount());
}

void CRenderBlockBox::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device || !m_vertexBuffer)
        return;
    dc->device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
}

void CRenderBlockBox::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    (void)instance;
    if (!context.deviceContext || !m_indexBuffer || !m_vertexBuffer)
        return;
    // Three indices make a triangle: 36 indices draw 12, and a remainder of one or two is dropped.
    DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0,
                int32_t(GetIndexCount() / 3), m_vertexBuffer);
}
} // namespace NGraphicsEngine
