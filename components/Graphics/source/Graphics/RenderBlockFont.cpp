/*
 * Draws a batch of tinted quads from a dynamic vertex buffer that its owner fills by hand. Bind
 * sets the state shared by the batches, and Draw adds the block's texture, tint and stream. Blocks
 * reach their type through one file-wide pointer, set by the first type built and cleared when
 * that one is destroyed. The order for an owner is create, lock, write, set the count, unlock,
 * then draw.
 */
#include "Graphics/RenderBlockFont.h"

#include "Graphics/PassContext.h"
#include "Graphics/RenderBlock2DTex1.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace NGraphicsEngine
{
namespace
{
CRenderBlockFont::CRenderBlockTypeFont* g_fontType = nullptr;
} // namespace

CRenderBlockFont::CRenderBlockTypeFont* GetFontRenderBlockType() { return g_fontType; }

std::unique_ptr<IRenderBlockType> MakeFontRenderBlockType()
{
    return std::make_unique<CRenderBlockFont::CRenderBlockTypeFont>();
}

CRenderBlockFont::CRenderBlockTypeFont::CRenderBlockTypeFont() : CRenderBlockType("Font")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("2DTex1");
        pixelShader = shaders->GetFragmentShader("2DTex1");
    }
    const SVertexElementCompact elements[] = {{0, 4, 2, NPlatform::D3DDECLUSAGE_POSITION, 0}};
    declaration = CreateVertexDeclaration(elements, 1);
    // The first type built stays registered; a later one leaves the pointer alone, and the
    // destructor clears it only for the registered type.
    if (!g_fontType)
        g_fontType = this;
}

CRenderBlockFont::CRenderBlockTypeFont::~CRenderBlockTypeFont()
{
    FreeGpuResource(declaration);
    if (g_fontType == this)
        g_fontType = nullptr;
}

IRenderBlock* CRenderBlockFont::CRenderBlockTypeFont::CreateRenderBlock() { return new CRenderBlockFont(); }

void CRenderBlockFont::CRenderBlockTypeFont::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    // Depth testing and culling are off, so quads land in draw order whatever their winding.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetVertexDeclaration(dc, declaration);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerFilter(dc, 0, 0.0f, 2, 2);
}

CRenderBlockFont::~CRenderBlockFont()
{
    producerValue = 0;
    ReleaseQuadBuffer();
}

IRenderBlockType* CRenderBlockFont::GetType() const { return g_fontType; }

void CRenderBlockFont::CreateQuadBuffer(uint32_t quads)
{
    using namespace NPlatform;
    // Releasing first also unlocks, so a pointer obtained from the old buffer is dead after this
    // call.
    ReleaseQuadBuffer();
    // Draw skips the block until the owner sets a count again, which keeps unwritten vertices off
    // the screen.
    quadCount = 0;
    if (quads == 0)
        return;
    m_vertexBuffer = CreateVertexBuffer(D3DPOOL_DEFAULT, int32_t(kStride), int32_t(quads * kVerticesPerQuad),
                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, nullptr);
    if (m_vertexBuffer)
        m_vertexBuffer->usage = D3DUSAGE_DYNAMIC;
}

float* CRenderBlockFont::LockQuads()
{
    // A second lock without an unlock returns the same pointer instead of locking the buffer
    // again. If locking yields null, the next call tries again.
    if (!m_mapped)
        m_mapped = static_cast<float*>(LockVertexBuffer());
    return m_mapped;
}

void CRenderBlockFont::UnlockQuads()
{
    if (!m_mapped)
        return;
    UnlockVertexBuffer();
    m_mapped = nullptr;
}

void CRenderBlockFont::ReleaseQuadBuffer()
{
    // The unlock needs the buffer, so it comes before the release. It also clears the mapped
    // pointer.
    UnlockQuads();
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
}

void CRenderBlockFont::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (quadCount == 0 || !device || !m_vertexBuffer)
        return;
    using namespace NPlatform;
    SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                      GetSlotGamma(m_material, 0) == 1 ? 1 : 0);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    m_material.BindTexture(dc, 0, 0);
    float tint[4];
    ColourBytesToFloats(colour, tint);
    device->SetPixelShaderConstantF(0, tint, 1);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    // A count past the buffer would draw from beyond it.
    const uint32_t quads = std::min(quadCount, GetVertexCount() / kVerticesPerQuad);
    // Each quad is two triangles. A count of 12 on a buffer of 60 vertices is cut to 60 / 6 = 10
    // quads, drawn as 20 triangles.
    if (quads > 0)
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2 * quads);
}
} // namespace NGraphicsEngine
