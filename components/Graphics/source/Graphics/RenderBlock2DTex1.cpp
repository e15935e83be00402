/*
 * Draws one textured rectangle on the screen and supplies small helpers that the two-texture kind
 * uses too. The owner calls CreateQuadBuffer once, then SetQuad whenever the placement changes,
 * which writes four vertices as fractions of the back buffer. The type's Bind sets the state
 * shared by all such blocks and must come before Draw, which adds the blend mode, sampler, texture
 * and colour of one block. Draw does nothing until a SetQuad has succeeded.
 */
#include "Graphics/RenderBlock2DTex1.h"

#include "Graphics/DisplaySettings.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <cmath>

namespace NGraphicsEngine
{
namespace
{
// Set by the first type object constructed and cleared by its destructor; the type does not own
// itself through this pointer.
CRenderBlock2DTex1::CRenderBlockType2DTex1* g_2dTex1Type = nullptr;
} // namespace

int32_t GetSlotGamma(const CMaterial& material, int slot)
{
    const std::shared_ptr<ITextureBase>& texture = material.GetTexture(slot);
    return texture ? texture->IsGammaCorrected() : 0;
}

void GetInstanceColour0(const CRenderBlockInstance& instance, float colour[4])
{
    // Static, so the pointer chosen below stays usable whichever source it comes from.
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    const SRenderInstanceData* data = instance.GetRenderData();
    const uint8_t* bytes = data ? data->colour0 : kWhite;
    ColourBytesToFloats(bytes, colour);
}

// A strip of n vertices holds n - 2 triangles, so the four of a quad give two. Drawing starts at
// vertex 0 of whatever stream 0 is bound to.
void DrawStrip(NPlatform::CRenderDevice* device, uint32_t vertexCount)
{
    // Fewer than three vertices make no triangle (and no negative count).
    if (vertexCount > 2)
        device->DrawPrimitive(NPlatform::D3DPT_TRIANGLESTRIP, 0, vertexCount - 2);
}

CRenderBlock2DTex1::CRenderBlockType2DTex1* Get2DTex1RenderBlockType() { return g_2dTex1Type; }

std::unique_ptr<IRenderBlockType> Make2DTex1RenderBlockType()
{
    return std::make_unique<CRenderBlock2DTex1::CRenderBlockType2DTex1>();
}

CRenderBlock2DTex1::CRenderBlockType2DTex1::CRenderBlockType2DTex1() : CRenderBlockType("2DTex1")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("2DTex1");
        pixelShader = shaders->GetFragmentShader("2DTex1");
    }
    const SVertexElementCompact elements[] = {{0, 4, 2, NPlatform::D3DDECLUSAGE_POSITION, 0}};
    declaration = CreateVertexDeclaration(elements, 1);
    // A second type object made while the first one lives is not registered, and it does not take
    // over when the first is destroyed.
    if (!g_2dTex1Type)
        g_2dTex1Type = this;
}

CRenderBlock2DTex1::CRenderBlockType2DTex1::~CRenderBlockType2DTex1()
{
    FreeGpuResource(declaration);
    // Only the registered object clears the pointer, so destroying another one leaves GetType
    // working.
    if (g_2dTex1Type == this)
        g_2dTex1Type = nullptr;
}

IRenderBlock* CRenderBlock2DTex1::CRenderBlockType2DTex1::CreateRenderBlock()
{
    return new CRenderBlock2DTex1();
}

void CRenderBlock2DTex1::CRenderBlockType2DTex1::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Culling is off, so the quad shows whichever way its strip winds. The blend factors are left
    // to Draw, because they depend on the block's additive flag.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetVertexDeclaration(dc, declaration);
    SetPixelShader(dc, pixelShader);
    SetVertexShader(dc, vertexShader);
}

IRenderBlockType* CRenderBlock2DTex1::GetType() const { return g_2dTex1Type; }

void CRenderBlock2DTex1::CreateQuadBuffer()
{
    using namespace NPlatform;
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = CreateVertexBuffer(D3DPOOL_DEFAULT, int32_t(kStride), int32_t(kVertexCount),
                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, nullptr);
    // LockWhole reads this field to choose the discard flag, which lets SetQuad rewrite the quad
    // without keeping the old contents.
    m_vertexBuffer->usage = D3DUSAGE_DYNAMIC;
    m_valid = false;
}

void CRenderBlock2DTex1::SetQuad(const S2DTex1Quad& q)
{
    if (!m_vertexBuffer)
        return;
    // The flags are copied before the lock, so they change even when the lock fails.
    additive = q.additive;
    wrap = q.wrap;
    aspect = q.aspect;
    float c = 1.0f;
    float s = 0.0f;
    // Without rotation, the sine and cosine keep their exact values of 0 and 1.
    if (q.angle != 0.0f)
    {
        c = std::cos(q.angle);
        s = std::sin(q.angle);
    }
    auto* out = static_cast<float*>(LockVertexBuffer());
    if (!out)
    {
        m_valid = false;
        return;
    }
    // Pixels turn into fractions of the display size at this moment, so after a change of display
    // mode the quad has to be set again to keep its pixel size.
    const float width = float(g_displayMode.width);
    const float height = float(g_displayMode.height);
    const float w = q.halfWidth;
    const float h = q.halfHeight;
    // Corners in strip order: bottom left, top left, bottom right, top right, with y growing
    // downwards. Rotation is done in pixels before the division, so a back buffer that is not
    // square does not skew it. With centre (100, 50), half extents 20 and 10, no angle and a 200
    // by 100 screen, the first corner is (0.4, 0.6) and the last (0.6, 0.4).
    const float vertices[4][4] = {
        {(q.x - w * c - h * s) / width, (q.y + h * c - w * s) / height, q.uLeft, q.vBottom},
        {(q.x - w * c + h * s) / width, (q.y - h * c - w * s) / height, q.uLeft, q.vTop},
        {(q.x + w * c - h * s) / width, (q.y + h * c + w * s) / height, q.uRight, q.vBottom},
        {(q.x + w * c + h * s) / width, (q.y - h * c + w * s) / height, q.uRight, q.vTop},
    };
    const float centreX = q.x / width;
    for (int v = 0; v < 4; ++v)
    {
        for (int k = 0; k < 4; ++k)
            out[v * 4 + k] = vertices[v][k];
        // Scales x around the centre: with a scale of 0.5 and a centre of 0.5, 0.4 becomes 0.45.
        // The value comes from the local array, as the locked buffer is write-only and should not
        // be read back.
        if (aspect)
            out[v * 4] = centreX + horizontalScale * (vertices[v][0] - centreX);
    }
    UnlockVertexBuffer();
    m_valid = true;
}

void CRenderBlock2DTex1::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!m_valid || !device || !m_vertexBuffer)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Additive quads add their colour to the target; the others blend over it by source alpha.
    device->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    const uint32_t mode = wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
    // Only gamma mode 1 turns on sRGB reading, and an override texture is always read without it.
    SetSamplerAddress(dc, 0, mode, mode, mode,
                      overrideTexture ? 0 : (GetSlotGamma(m_material, 0) == 1 ? 1 : 0));
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
    if (overrideTexture)
        overrideTexture->Bind(dc, 0);
    else
        m_material.BindTexture(dc, 0, 0);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    // The stream was set directly on the device, so the context's own record is updated by hand to
    // match the offset of 0.
    dc->stream0BaseVertex = 0;
    float colour[4];
    GetInstanceColour0(instance, colour);
    device->SetPixelShaderConstantF(0, colour, 1);
    DrawStrip(device, GetVertexCount());
}
} // namespace NGraphicsEngine
