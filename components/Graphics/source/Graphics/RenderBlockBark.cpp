/*
 * Loads and draws tree bark as indexed triangles, with one path for colour and shadow passes and
 * another for depth and velocity. Read stores the flags that fix the vertex layout, and Setup,
 * GetStream and Draw all take the stride, declaration or shader variant from them. A pass runs
 * Bind, Setup and Draw, or BindDepth or BindDepthVelocity, then SetupDepth and DrawDepth; the
 * draws rely on the state left by the earlier steps. Both draws skip an instance once its distance
 * fade falls below kDrawnFade. Blocks reach the kind's shaders and declarations through the
 * file-wide g_barkType.
 */
#include "Graphics/RenderBlockBark.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/VegetationFade.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <cstdio>

namespace NGraphicsEngine
{
namespace
{
CRenderBlockBark::CRenderBlockBarkType* g_barkType = nullptr;

// Passes numbered up to this one test for equal depth in Bind, while later ones leave the depth
// state alone.
constexpr int32_t kBarkLastOpaquePass = 39;
constexpr int32_t kBarkVelocityPass = 2;

// Picks the matrix slot by the parity of the frame number less one, so frame 5 reads slot 0. The
// identity is static because the function returns a reference, which must outlive the call.
const CMatrix4f& BarkDrawnWorld(const SPassContext& context, const CRenderBlockInstance& instance)
{
    static const CMatrix4f identity;
    const SRenderInstanceData* data = instance.GetRenderData();
    return data ? data->world[(context.frameNumber - 1) & 1] : identity;
}

// sRGB reading for gamma mode 1 only; an empty slot reads as gamma mode 0.
int32_t BarkSrgbOf(const CMaterial& material, int slot)
{
    const std::shared_ptr<ITextureBase>& texture = material.GetTexture(slot);
    return texture && texture->IsGammaCorrected() == 1 ? 1 : 0;
}
} // namespace

CRenderBlockBark::CRenderBlockBarkType* GetBarkRenderBlockType() { return g_barkType; }

std::unique_ptr<IRenderBlockType> MakeBarkRenderBlockType()
{
    return std::make_unique<CRenderBlockBark::CRenderBlockBarkType>();
}

// ---------------------------------------------------------------- the kind

CRenderBlockBark::CRenderBlockBarkType::CRenderBlockBarkType() : CRenderBlockType("VegetationBark")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        char name[64];
        for (int i = 0; i < 8; ++i)
        {
            // The bits of i become name parts: i = 5 is 4 + 1 and gives "Bark_Dirt_Dyn". Draw
            // builds its vertex index from the same bits, so the two must change together.
            std::snprintf(name, sizeof(name), "Bark%s%s%s", (i & 4) ? "_Dirt" : "", (i & 1) ? "_Dyn" : "",
                          (i & 2) ? "_LowResShadows" : "");
            vertexShaders[i] = shaders->GetVertexShader(name);
        }
        vertexShaders[8] = shaders->GetVertexShader("Bark_Water");
        vertexShaders[9] = shaders->GetVertexShader("Bark_Dirt_Water");
        for (int j = 0; j < 16; ++j)
        {
            if (j & 2)
                continue; // the snow forms are never made
            // Here dirt is bit 8 and low-resolution shadows bit 4, unlike the vertex table: j = 13
            // gives "Bark_Dirt_Dyn_LowResShadows". The first name part is empty where the snow
            // part would stand. Skipped entries stay null, and Draw does not add 2 to its pixel
            // index, so it cannot choose them.
            std::snprintf(name, sizeof(name), "Bark%s%s%s%s", "", (j & 8) ? "_Dirt" : "", (j & 1) ? "_Dyn" : "",
                          (j & 4) ? "_LowResShadows" : "");
            pixelShaders[j] = shaders->GetFragmentShader(name);
        }
        pixelShaders[16] = shaders->GetFragmentShader("Bark_Water");
        pixelShaders[17] = shaders->GetFragmentShader("Bark_Dirt_Water");
        vsShadow = shaders->GetVertexShader("Tex0Shadow");
        vsVelocity = shaders->GetVertexShader("Tex0Velocity");
        psShadow = shaders->GetFragmentShader("Tex0Shadow");
        psDepth = shaders->GetFragmentShader("ConstantAlpha");
        psVelocity = shaders->GetFragmentShader("RenderVelocityBufferNoTex");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    // Four position floats and four texture floats make 32 bytes, the stride under E_NO_DIRT.
    const SVertexElementCompact compact[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                             {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    compactDeclaration = CreateVertexDeclaration(compact, 2);
    // Three, four and three floats make 40 bytes, the stride of blocks with dirt.
    const SVertexElementCompact full[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    fullDeclaration = CreateVertexDeclaration(full, 3);
    // Position comes first in both layouts, so this one declaration serves either form in the
    // shadow and depth passes. Only the stride differs, and it is given with the stream.
    const SVertexElementCompact position[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0}};
    positionDeclaration = CreateVertexDeclaration(position, 1);
    if (!g_barkType)
        g_barkType = this;
}

CRenderBlockBark::CRenderBlockBarkType::~CRenderBlockBarkType()
{
    FreeGpuResource(compactDeclaration);
    FreeGpuResource(fullDeclaration);
    FreeGpuResource(positionDeclaration);
    if (g_barkType == this)
        g_barkType = nullptr;
}

IRenderBlock* CRenderBlockBark::CRenderBlockBarkType::CreateRenderBlock() { return new CRenderBlockBark(); }

void CRenderBlockBark::CRenderBlockBarkType::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    // Shadow drawing needs positions only, so one pair of shaders covers all variants, and the
    // sampler and sRGB setup below is skipped. Draw tests the same flag and leaves these shaders
    // in place.
    if (context.flags & kContextShadow)
    {
        SetVertexDeclaration(dc, positionDeclaration);
        SetVertexShader(dc, vsShadow);
        SetPixelShader(dc, psShadow);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        SetAlphaTestEnable(dc, false);
        return;
    }
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    const uint32_t anisotropy = AnisotropyLevel(context);
    SetupSamplerFilter(dc, 0, anisotropy, 0.0f, 7, 7);
    SetupSampler(dc, 1, D3DTADDRESS_WRAP, 0, anisotropy, 0.0f, 7, 7);
    SetupSamplerFilter(dc, 2, 1, 0.0f, 3, 2);
    SetupSampler(dc, 3, D3DTADDRESS_WRAP, 0, 1, 0.0f, 3, 2);
    BindShadowTextures(context, 4, 5, 6);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // A starting choice only; Draw selects the exact variant for the block's flags.
    SetVertexShader(dc, vertexShaders[context.lightValues[0] > 0 ? 1 : 0]);
    // The equal test passes only where this pass yields the depth already stored. Draw and
    // DrawDepth therefore have to build the clip matrix in the same way, or trunks would drop out
    // in patches.
    if (context.passId <= kBarkLastOpaquePass)
    {
        // The depth pre-pass laid the depth.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    }
    SetAlphaTestEnable(dc, false);
}

// State shared by the plain depth and the velocity pass. The alpha test lets every pixel through;
// the thinning of a fading trunk comes from alpha-to-coverage, fed by the alpha DrawDepth puts in
// pixel constant 0.
void CRenderBlockBark::CRenderBlockBarkType::BindDepthStates(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, NPlatform::D3DCMP_ALWAYS, 128);
    SetAlphaToCoverage(dc, true);
    SetVertexDeclaration(dc, positionDeclaration);
}

void CRenderBlockBark::CRenderBlockBarkType::BindDepth(SPassContext& context)
{
    if (!PassDevice(context))
        return;
    BindDepthStates(context);
    SetVertexShader(context.deviceContext, vsShadow);
    SetPixelShader(context.deviceContext, psDepth);
}

// Needs a second matrix for last frame's position, which DrawDepth uploads only when the pass is
// kBarkVelocityPass.
void CRenderBlockBark::CRenderBlockBarkType::BindDepthVelocity(SPassContext& context)
{
    if (!PassDevice(context))
        return;
    BindDepthStates(context);
    SetVertexShader(context.deviceContext, vsVelocity);
    SetPixelShader(context.deviceContext, psVelocity);
}

// ---------------------------------------------------------------- the block

IRenderBlockType* CRenderBlockBark::GetType() const { return g_barkType; }

// The flags come before the vertices in the stream because they decide whether 32-byte or 40-byte
// vertices follow. A failure returns at once and leaves whatever was read so far in the block.
bool CRenderBlockBark::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "Bark"))
        return false;
    if (NLibrary::ReadInt32(stream, flags) != 4 || !ReadMaterialAndSortKey(stream))
        return false;
    if (ReadVertexBuffer(stream, (flags & E_NO_DIRT) ? kVertex32 : kVertex40, m_vertexBuffer,
                         &m_readPositions) < 0)
        return false;
    if (!ReadIndexBuffer(stream, GetVertexCount()))
        return false;
    indexCount = GetIndexCount();
    return true;
}

// Both streams are views of one interleaved buffer. Stream 1 starts at byte 28, which in the
// 40-byte layout is 12 bytes of position plus 16 of first texture coordinates. The buffer handed
// out may be null if none was loaded, even though the result is true.
bool CRenderBlockBark::GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                                 uint32_t& offset) const
{
    if (stream != 0 && stream != 1)
        return false;
    buffer = m_vertexBuffer;
    stride = Stride();
    offset = stream == 0 ? 0 : 28;
    return true;
}

// Maps a ramp of 0 to 1 onto a fade of 1 to -1. With vegetation[6] at 192, a zoom of 2 and
// vegetation[7] at 30, the far distance is (192 + 8) / 2 = 100 and the range 2 * 30 / 3 = 20. As
// kDrawnFade is about 0.063, drawing stops once the ramp passes about 0.47, before it has run its
// full course.
float CRenderBlockBark::ComputeDistanceFade(const SPassContext& context, const CMatrix4f& world)
{
    const float far = (context.vegetation[6] + kFarOffset) / VegetationZoom(context.fieldOfView);
    const float range = 2.0f * context.vegetation[7] / 3.0f;
    return 1.0f - 2.0f * VegetationFadeRamp(VegetationDistance(context, world), far, range);
}

void CRenderBlockBark::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !m_vertexBuffer)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    // In shadow passes the textures and declaration are left as Bind set them; only the vertex
    // stream below is needed.
    if (!(context.flags & kContextShadow))
    {
        SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, BarkSrgbOf(m_material, 0));
        m_material.BindTexture(dc, 0, 0);
        m_material.BindTexture(dc, 1, 1);
        if (!(flags & E_NO_DIRT))
        {
            SetSamplerAddress(dc, 2, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                              BarkSrgbOf(m_material, 2));
            m_material.BindTexture(dc, 2, 2);
            m_material.BindTexture(dc, 3, 3);
        }
        SetSamplerMaxAnisotropy(dc, 2, 1);
        SetSamplerMaxAnisotropy(dc, 3, 1);
        // The declaration depends on the block's flags, so it is set here for each block and not
        // once in Bind.
        if (CRenderBlockBarkType* type = g_barkType)
            SetVertexDeclaration(dc, (flags & E_NO_DIRT) ? type->compactDeclaration : type->fullDeclaration);
    }
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, Stride());
    dc->stream0BaseVertex = 0;
}

// Sets no textures or declaration, since BindDepthStates has chosen the position-only one. The
// stride still has to come from this block, as both vertex sizes pass through here.
void CRenderBlockBark::SetupDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !m_vertexBuffer)
        return;
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, Stride());
    context.deviceContext->stream0BaseVertex = 0;
}

void CRenderBlockBark::DrawTriangles(SPassContext& context)
{
    if (m_indexBuffer && m_vertexBuffer)
        DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0, indexCount / 3,
                    m_vertexBuffer);
}

// Expects Bind and Setup to have run for this pass. The fade is worked out first, so a distant
// instance is dropped before any constant is uploaded.
void CRenderBlockBark::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    using namespace NPlatform;
    const CMatrix4f& world = BarkDrawnWorld(context, instance);
    const float fade = ComputeDistanceFade(context, world);
    if (fade < kDrawnFade)
        return;
    SDeviceContext* dc = context.deviceContext;
    // Shadow casters use the pass's combined view-projection matrix with white as the pixel
    // constant, so the fade decides only whether they are drawn, not how strongly.
    if (context.flags & kContextShadow)
    {
        const CMatrix4f clip = world * context.viewProjection;
        device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
        const float white[4] = {1, 1, 1, 1};
        device->SetPixelShaderConstantF(0, white, 1);
        DrawTriangles(context);
        return;
    }
    const CMatrix4f clip =
        MakeCameraRelativeClipMatrix(world, context.cameraPosition, context.view, context.projection);
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    float colour[4];
    ColourBytesToFloats(data->colour2, colour);
    // When the second component is exactly zero, the first is forced to 1, whatever the instance
    // holds there.
    if (colour[1] == 0.0f)
        colour[0] = 1.0f;
    device->SetPixelShaderConstantF(1, colour, 1);
    // The instance's own alpha and the distance fade multiply: byte 204 is 0.8, and at a fade of
    // 0.5 the result is 0.4.
    const float alpha = float(data->colour0[3]) / 255.0f * fade;
    const float pixel0[4] = {0, 0, 0, alpha};
    device->SetPixelShaderConstantF(0, pixel0, 1);
    // Below 0.9 the trunk mixes with what lies behind it; from 0.9 up it overwrites the target.
    // Both sets of factors are written because the last instance may have left the other one.
    if (alpha < 0.9f)
        SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE);
    else
        SetBlendFactors(dc, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_ONE);
    int pixelIndex = 0;
    int vertexIndex = 0;
    // Water has one program per vertex form, so the light and low-resolution shadow choices have
    // no effect on it.
    if (flags & E_WATER)
    {
        const bool compact = (flags & E_NO_DIRT) != 0;
        pixelIndex = compact ? 16 : 17;
        vertexIndex = compact ? 8 : 9;
    }
    else
    {
        const bool lights = context.lightValues[0] > 0;
        // The two tables weigh their bits differently. With lights, low-resolution shadows and
        // dirt, the pixel index is 1 + 4 + 8 = 13 and the vertex index 1 + 2 + 4 = 7; both name
        // "Bark_Dirt_Dyn_LowResShadows".
        pixelIndex = (lights ? 1 : 0) + ((flags & E_LOW_RES_SHADOWS) ? 4 : 0) + ((flags & E_NO_DIRT) ? 0 : 8);
        vertexIndex = (lights ? 1 : 0) + ((flags & E_LOW_RES_SHADOWS) ? 2 : 0) + ((flags & E_NO_DIRT) ? 0 : 4);
    }
    if (CRenderBlockBarkType* type = g_barkType)
    {
        SetPixelShader(dc, type->pixelShaders[pixelIndex]);
        SetVertexShader(dc, type->vertexShaders[vertexIndex]);
    }
    device->SetVertexShaderConstantF(4, &world.m[0][0], 4);
    DrawTriangles(context);
}

void CRenderBlockBark::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    const CMatrix4f& world = BarkDrawnWorld(context, instance);
    const float fade = ComputeDistanceFade(context, world);
    if (fade < kDrawnFade)
        return;
    const CMatrix4f clip =
        MakeCameraRelativeClipMatrix(world, context.cameraPosition, context.view, context.projection);
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    // Registers 4 to 7 hold last frame's clip matrix here, whereas Draw puts the world matrix
    // there. It is built from last frame's camera as well as last frame's world, so motion of
    // either one counts.
    if (context.passId == kBarkVelocityPass)
    {
        const CMatrix4f previous = MakeCameraRelativeClipMatrix(
            data->previousWorld, context.previousCameraPosition, context.previousView, context.previousProjection);
        device->SetVertexShaderConstantF(4, &previous.m[0][0], 4);
    }
    // Only the distance fade sets coverage; unlike Draw, the instance's own alpha is left out.
    const float pixel0[4] = {0, 0, 0, fade};
    device->SetPixelShaderConstantF(0, pixel0, 1);
    DrawTriangles(context);
}
} // namespace NGraphicsEngine
