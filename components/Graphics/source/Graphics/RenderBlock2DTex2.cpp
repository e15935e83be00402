/*
 * Draws a screen strip with two material textures, tinted by the instance colour. The type's Bind
 * sets blending, filtering, shaders and the vertex layout once for a run of blocks, and Draw then
 * adds what differs per block: colour, sampler addressing, textures and vertices. It has no
 * quad-building code of its own and relies on the vertex buffer of its base class. The colour,
 * gamma and strip helpers are shared with the one-texture kind.
 */
#include "Graphics/RenderBlock2DTex2.h"

#include "Graphics/PassContext.h"
#include "Graphics/RenderBlock2DTex1.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

namespace NGraphicsEngine
{
namespace
{
// Holds the first type object constructed; it is null before that and after that object is
// destroyed, and GetType then returns null.
CRenderBlock2DTex2::CRenderBlockType2DTex2* g_2dTex2Type = nullptr;
} // namespace

CRenderBlock2DTex2::CRenderBlockType2DTex2* Get2DTex2RenderBlockType() { return g_2dTex2Type; }

std::unique_ptr<IRenderBlockType> Make2DTex2RenderBlockType()
{
    return std::make_unique<CRenderBlock2DTex2::CRenderBlockType2DTex2>();
}

CRenderBlock2DTex2::CRenderBlockType2DTex2::CRenderBlockType2DTex2() : CRenderBlockType("2DTex2")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("2DTex2");
        pixelShader = shaders->GetFragmentShader("2DTex2");
    }
    // Position and texture coordinate are separate elements here, whereas the one-texture kind
    // declares a position element only.
    const SVertexElementCompact elements[] = {{0, 2, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
    if (!g_2dTex2Type)
        g_2dTex2Type = this;
}

CRenderBlock2DTex2::CRenderBlockType2DTex2::~CRenderBlockType2DTex2()
{
    FreeGpuResource(declaration);
    // Compared first, so that destroying an unregistered type object leaves the registered one in
    // place.
    if (g_2dTex2Type == this)
        g_2dTex2Type = nullptr;
}

IRenderBlock* CRenderBlock2DTex2::CRenderBlockType2DTex2::CreateRenderBlock()
{
    return new CRenderBlock2DTex2();
}

void CRenderBlock2DTex2::CRenderBlockType2DTex2::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // The blend factors are fixed for this kind, so they are set once here and Draw does not touch
    // them.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Writes with sRGB conversion, unlike the one-texture kind, which switches it off in its Draw.
    // Each kind sets the state itself, so neither depends on what was drawn before.
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
    SetSamplerMaxAnisotropy(dc, 1, 1);
    SetSamplerFilter(dc, 1, 0.0f, 3, 2);
    SetPixelShader(dc, pixelShader);
    SetVertexShader(dc, vertexShader);
    SetVertexDeclaration(dc, declaration);
}

IRenderBlockType* CRenderBlock2DTex2::GetType() const { return g_2dTex2Type; }

void CRenderBlock2DTex2::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    float colour[4];
    GetInstanceColour0(instance, colour);
    device->SetPixelShaderConstantF(0, colour, 1);
    // Sets both stages again for each block, because sRGB reading depends on the gamma mode of the
    // texture in that slot. This replaces the address setting Bind made for stage 0.
    for (int slot = 0; slot < 2; ++slot)
        SetSamplerAddress(dc, slot, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                          GetSlotGamma(m_material, slot) == 1 ? 1 : 0);
    m_material.BindTexture(dc, 0, 0);
    m_material.BindTexture(dc, 1, 1);
    // Checked only after the colour, samplers and textures are set, so a block without vertices
    // still changes that state but draws nothing.
    if (!m_vertexBuffer)
        return;
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    DrawStrip(device, GetVertexCount());
}
} // namespace NGraphicsEngine
