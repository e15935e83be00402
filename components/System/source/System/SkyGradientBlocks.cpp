/*
 * Builds the vertex data of the sky cone and the fog cylinder and draws both around the camera
 * through Direct3D 9 style device calls. Each kind is split in two: a type holding the shaders,
 * vertex declaration and blend state, and a block holding the vertex buffer, texture and the
 * values that change with the hour or weather. Bind sets the state of the type, Setup that of the
 * block, and Draw uploads the constants and issues the primitives. The blocks find their type
 * through a file-level pointer, and Draw does nothing while that pointer is null.
 */
#include "System/SkyGradientBlocks.h"

#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace NGraphicsEngine
{
namespace
{
// The first type constructed claims its pointer, and only that one clears it on destruction, so a
// second, short-lived type cannot take the pointer away from the blocks that use it.
CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient* g_skyGradientType = nullptr;
CRenderBlockFogGradient::CRenderBlockTypeFogGradient* g_fogGradientType = nullptr;

constexpr float kSkyPi = 3.14159265358979f;
constexpr uint32_t kSkyConeVertices = 96;
constexpr uint32_t kFogStripVertices = 34;

SSkyVertex SkyRingVertex(int segment)
{
    const float a = float(segment) * 0.03125f * 360.0f * kSkyPi / 180.0f;
    const float x = std::sin(a) * 100.0f;
    const float z = std::cos(a) * 100.0f;
    // u depends on the angle from +z alone: 0 at +z, 0.03125 at -z, and the same on both sides.
    // Segments 8 and 24 both get 0.015625. Taking the absolute value also hides the sign flip of
    // atan2 at -z, so no seam shows there.
    return {{x, 0.0f, z}, {std::fabs(std::atan2(x, z) / kSkyPi) * 0.03125f, 1.0f}};
}

SVertexBufferResource* MakeSkyBuffer(const std::vector<SSkyVertex>& vertices)
{
    return CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(sizeof(SSkyVertex)),
                              int32_t(vertices.size()), 0, vertices.data());
}

std::shared_ptr<ITextureBase> SkyTexture(const char* name)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name) : nullptr;
}

CMatrix4f SkyDrawnWorld(const SPassContext& context, const CRenderBlockInstance& instance)
{
    const SRenderInstanceData* data = instance.GetRenderData();
    return data ? data->world[(context.frameNumber - 1) & 1] : CMatrix4f();
}

void BindSkyStream(SDeviceContext* dc, SVertexBufferResource* buffer, SVertexDeclarationResource* declaration)
{
    SetVertexDeclaration(dc, declaration);
    dc->device->SetStreamSource(0, buffer->Buffer(), 0, sizeof(SSkyVertex));
    // The stream is set on the device directly, so the context's base vertex has to be brought
    // into line with the zero offset by hand.
    dc->stream0BaseVertex = 0;
}
} // namespace

std::vector<SSkyVertex> BuildSkyGradientCone()
{
    std::vector<SSkyVertex> out;
    out.reserve(kSkyConeVertices);
    for (int d = 0; d < 32; ++d)
    {
        out.push_back(SkyRingVertex(d));
        // The apex takes the middle of the ring's u range. v falls from 1 at the ring to -0.5
        // here, so it crosses 0 two thirds of the way up, and above that the clamped V address
        // repeats the texture's edge row.
        out.push_back({{0.0f, 100.0f, 0.0f}, {0.015625f, -0.5f}});
        out.push_back(SkyRingVertex(d + 1));
    }
    return out;
}

std::vector<SSkyVertex> BuildFogGradientStrip()
{
    std::vector<SSkyVertex> out;
    out.reserve(kFogStripVertices);
    // The loop includes 16 so that the last pair repeats the first pair's position with u 1
    // instead of 0. This closes the cylinder without squeezing the whole texture backwards into
    // the final segment.
    for (int i = 0; i <= 16; ++i)
    {
        const float a = float(i) * 0.0625f * 2.0f * kSkyPi;
        const float x = 2.0f * std::cos(a);
        const float z = 2.0f * std::sin(a);
        const float u = float(i) * 0.0625f;
        out.push_back({{x, -10.0f, z}, {u, -10.0f}});
        out.push_back({{x, 1.0f, z}, {u, 1.0f}});
    }
    return out;
}

void SkyGradientColumns(float dayFraction, float columns[4], float& blend)
{
    // The day is cut into 16 texture columns. At 13 hours the fraction 0.5417 gives f 8.667, so
    // columns 8 and 9 are used with a blend of 0.667.
    const float f = dayFraction * 16.0f;
    const float i = std::floor(f);
    blend = std::clamp(f - i, 0.0f, 1.0f);
    // The quarter offset leaves room for the cone's own u, which spans half a column: the sum runs
    // from i + 0.25 to i + 0.75 and stays inside one column. In the last column the next one
    // starts at 1.015625, past the edge, which is why U must wrap for this texture.
    columns[0] = (i + 0.25f) * 0.0625f;
    columns[1] = (i + 1.25f) * 0.0625f;
    columns[2] = 0.0f;
    columns[3] = 0.0f;
}

CMatrix4f SkyGradientOrientation(const CVector3f& light, const float cameraPosition[3])
{
    CVector3f h(light.x, 0.0f, light.z);
    const float length = std::sqrt(h.x * h.x + h.z * h.z);
    // Only the horizontal heading counts, so the cone stays upright at any sun height. Light (3,
    // -1, 4) gives h (0.6, 0, 0.8) and x (0.8, 0, -0.6). Vertical light has no heading and falls
    // back to +z.
    h = length > 0.0f ? h / length : CVector3f(0.0f, 0.0f, 1.0f);
    // Look-at axes from the origin toward h with up (0, 1, 0), as rows.
    const CVector3f x(h.z, 0.0f, -h.x);
    const CVector3f y(0.0f, 1.0f, 0.0f);
    CMatrix4f out;
    const CVector3f rows[3] = {x, y, h};
    for (int r = 0; r < 3; ++r)
    {
        out.m[r][0] = rows[r].x;
        out.m[r][1] = rows[r].y;
        out.m[r][2] = rows[r].z;
    }
    // Translation sits in the fourth row because vectors multiply from the left, matching the
    // world times viewProjection order in Draw.
    for (int i = 0; i < 3; ++i)
        out.m[3][i] = cameraPosition[i];
    return out;
}

CSkyBlockType::CSkyBlockType(const char* name, const char* shaderName) : CRenderBlockType(name)
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader(shaderName);
        pixelShader = shaders->GetFragmentShader(shaderName);
    }
    // Three position floats and two UV floats, in the order of SSkyVertex; a change to that struct
    // has to be made here too.
    const SVertexElementCompact elements[] = {{0, 3, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                              {0, 2, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
}

// Frees only the declaration made by the constructor; the shaders came from the factory and are
// left alone.
CSkyBlockType::~CSkyBlockType() { FreeGpuResource(declaration); }

// Expects a device context with a device, which both Bind overrides check first. Culling is off
// because the camera sits inside the shapes and sees their inner faces. V is clamped for both
// kinds, since their v values run outside 0 to 1.
void CSkyBlockType::BindCommon(SPassContext& context, uint32_t addressU, uint32_t addressW) const
{
    SDeviceContext* dc = context.deviceContext;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    dc->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetAlphaTestEnable(dc, false);
    dc->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerAddress(dc, 0, addressU, D3DTADDRESS_CLAMP, addressW, 0);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 2, 2);
}

CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient* GetSkyGradientRenderBlockType()
{
    return g_skyGradientType;
}

CRenderBlockFogGradient::CRenderBlockTypeFogGradient* GetFogGradientRenderBlockType()
{
    return g_fogGradientType;
}

CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient::CRenderBlockTypeSkyGradient()
    : CSkyBlockType("SkyGradient", "SkyGradientShader")
{
    if (!g_skyGradientType)
        g_skyGradientType = this;
}

CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient::~CRenderBlockTypeSkyGradient()
{
    if (g_skyGradientType == this)
        g_skyGradientType = nullptr;
}

IRenderBlock* CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient::CreateRenderBlock()
{
    return new CRenderBlockSkyGradient();
}

void CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    BindCommon(context, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP);
    // Colour is added to what is already in the target, while the alpha written replaces the old
    // one.
    SetBlendFactors(dc, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ZERO);
}

CRenderBlockSkyGradient::CRenderBlockSkyGradient()
{
    m_vertexBuffer = MakeSkyBuffer(BuildSkyGradientCone());
    m_material.SetTexture(0, SkyTexture("Atmosphere\\skygradient_dif.dds"));
}

IRenderBlockType* CRenderBlockSkyGradient::GetType() const { return g_skyGradientType; }

void CRenderBlockSkyGradient::Setup(SPassContext& context)
{
    const std::shared_ptr<ITextureBase>& texture = m_material.GetTexture(0);
    using namespace NPlatform;
    // Repeats the addressing from Bind because the gamma flag belongs to the block's texture,
    // which the type does not know. U has to remain wrapped here as well.
    SetSamplerAddress(context.deviceContext, 0, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                      texture ? texture->IsGammaCorrected() : 0);
}

void CRenderBlockSkyGradient::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device || !m_vertexBuffer || !g_skyGradientType)
        return;
    float columns[4];
    float blend = 0.0f;
    SkyGradientColumns(dayFraction, columns, blend);
    const float c0[4] = {blend, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    const CMatrix4f clip =
        SkyGradientOrientation(lightDirection, context.cameraPosition) * context.viewProjection;
    // The matrix fills vertex constants 0 to 3, so the columns go to 4; the blend sits in pixel
    // constant 0, a separate register set.
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    device->SetVertexShaderConstantF(4, columns, 1);
    m_material.BindTexture(dc, 0, 0);
    BindSkyStream(dc, m_vertexBuffer, g_skyGradientType->declaration);
    device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, kSkyConeVertices / 3);
}

CRenderBlockFogGradient::CRenderBlockTypeFogGradient::CRenderBlockTypeFogGradient()
    : CSkyBlockType("FogGradient", "FogGradientShader")
{
    if (!g_fogGradientType)
        g_fogGradientType = this;
}

CRenderBlockFogGradient::CRenderBlockTypeFogGradient::~CRenderBlockTypeFogGradient()
{
    if (g_fogGradientType == this)
        g_fogGradientType = nullptr;
}

IRenderBlock* CRenderBlockFogGradient::CRenderBlockTypeFogGradient::CreateRenderBlock()
{
    return new CRenderBlockFogGradient();
}

void CRenderBlockFogGradient::CRenderBlockTypeFogGradient::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    BindCommon(context, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP);
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
}

CRenderBlockFogGradient::CRenderBlockFogGradient()
{
    m_vertexBuffer = MakeSkyBuffer(BuildFogGradientStrip());
    m_material.SetTexture(0, SkyTexture("Atmosphere\\fog_gradient.dds"));
}

IRenderBlockType* CRenderBlockFogGradient::GetType() const { return g_fogGradientType; }

void CRenderBlockFogGradient::Setup(SPassContext& context)
{
    m_material.BindTexture(context.deviceContext, 0, 0);
}

void CRenderBlockFogGradient::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device || !m_vertexBuffer || !g_fogGradientType)
        return;
    CMatrix4f world = SkyDrawnWorld(context, instance);
    world.SetIdentity();
    for (int i = 0; i < 3; ++i)
        world.m[3][i] = context.cameraPosition[i];
    // Placed by the camera position alone, so the cylinder stays upright and the viewer can never
    // move out of its centre.
    const CMatrix4f clip = world * context.viewProjection;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    device->SetVertexShaderConstantF(4, fogShape, 1);
    device->SetVertexShaderConstantF(5, fogColour, 1);
    m_material.BindTexture(dc, 0, 0);
    BindSkyStream(dc, m_vertexBuffer, g_fogGradientType->declaration);
    // A strip yields two triangles fewer than it has vertices: 34 give 32.
    device->DrawPrimitive(NPlatform::D3DPT_TRIANGLESTRIP, 0, uint32_t(m_vertexBuffer->vertexCount - 2));
}
} // namespace NGraphicsEngine
