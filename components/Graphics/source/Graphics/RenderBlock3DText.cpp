/*
 * Draws text as a plain triangle list in the world, two triangles per glyph. The kind's Bind sets
 * the declaration, shaders and blend state its blocks share; Draw then adds what differs per block
 * (texture, matrix, tint and vertex stream), so Bind has to come first. GetType answers through a
 * file-wide pointer to the registered kind, which is null before the kind is made and after it is
 * destroyed.
 */
#include "Graphics/RenderBlock3DText.h"

#include "Graphics/Font.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlock2DTex1.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace NGraphicsEngine
{
namespace
{
// Does not own the kind. The first one constructed registers here, and only that one's destructor
// clears it.
CRenderBlock3DText::CRenderBlockType3DText* g_3dTextType = nullptr;
} // namespace

CRenderBlock3DText::CRenderBlockType3DText* Get3DTextRenderBlockType() { return g_3dTextType; }

std::unique_ptr<IRenderBlockType> Make3DTextRenderBlockType()
{
    return std::make_unique<CRenderBlock3DText::CRenderBlockType3DText>();
}

// The kind is named "Text"; its programs keep the older "3DText" name.
CRenderBlock3DText::CRenderBlockType3DText::CRenderBlockType3DText() : CRenderBlockType("Text")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("3DText");
        pixelShader = shaders->GetFragmentShader("3DText");
    }
    // The single element is four floats, 16 bytes, which must stay equal to kStride.
    const SVertexElementCompact elements[] = {{0, 4, 2, NPlatform::D3DDECLUSAGE_POSITION, 0}};
    declaration = CreateVertexDeclaration(elements, 1);
    if (!g_3dTextType)
        g_3dTextType = this;
}

CRenderBlock3DText::CRenderBlockType3DText::~CRenderBlockType3DText()
{
    FreeGpuResource(declaration);
    if (g_3dTextType == this)
        g_3dTextType = nullptr;
}

IRenderBlock* CRenderBlock3DText::CRenderBlockType3DText::CreateRenderBlock()
{
    return new CRenderBlock3DText();
}

void CRenderBlock3DText::CRenderBlockType3DText::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetPixelShader(dc, pixelShader);
    SetVertexShader(dc, vertexShader);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetAlphaTestEnable(dc, true);
    // Pixels with alpha 4 or lower are dropped, so the nearly empty area around a glyph costs no
    // blending.
    SetAlphaTest(dc, D3DCMP_GREATER, 4);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 2, 2);
}

CRenderBlock3DText::~CRenderBlock3DText()
{
    if (previousBuffer)
        ReleaseGpuResource(previousBuffer);
}

IRenderBlockType* CRenderBlock3DText::GetType() const { return g_3dTextType; }

// Installing the buffer already held must do nothing: the release below would otherwise drop the
// very buffer being kept.
void CRenderBlock3DText::SetVertexBuffer(SVertexBufferResource* buffer)
{
    if (buffer == m_vertexBuffer)
        return;
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = buffer;
}

// Keeps one generation back. After installing A, B and then C, C is drawn, B is the previous
// buffer and A has been released.
void CRenderBlock3DText::ReplaceGlyphBuffer(SVertexBufferResource* buffer)
{
    if (previousBuffer)
        ReleaseGpuResource(previousBuffer);
    previousBuffer = m_vertexBuffer;
    m_vertexBuffer = buffer;
}

void CRenderBlock3DText::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (glyphCount <= 0 || !device)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                      GetSlotGamma(m_material, 0) == 1 ? 1 : 0);
    m_material.BindTexture(dc, 0, 0);
    const SRenderInstanceData* data = instance.GetRenderData();
    // The low bit of the frame number less one picks one of two stored matrices: frame 8 reads
    // slot 1, frame 9 slot 0.
    const CMatrix4f world = data ? data->world[(context.frameNumber - 1) & 1] : CMatrix4f();
    const CMatrix4f clip = world * context.viewProjection;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    float tint[4];
    ColourBytesToFloats(colour, tint);
    if (!m_vertexBuffer)
        return;
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    device->SetPixelShaderConstantF(0, tint, 1);
    // A count past the owner's buffer would draw from beyond it.
    const uint32_t glyphs = std::min(uint32_t(glyphCount), GetVertexCount() / 6);
    // With a glyph count of 10 and 48 vertices, 48 / 6 leaves 8 glyphs, drawn as 16 triangles.
    if (glyphs > 0)
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2 * glyphs);
}
} // namespace NGraphicsEngine
