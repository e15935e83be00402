/*
 * Draws road strips through one shared block type that owns the vertex declarations and holds the
 * shaders. For each pass the type's Bind sets the common render states and samplers, then a
 * block's Setup chooses programs by its variant and adjusts the samplers, and Draw submits the
 * strip. Blocks find their type through a file-wide pointer, so a type must exist before Setup has
 * any effect. SetVertices has to supply a buffer before Draw submits anything, and SetTextures
 * replaces the placeholder textures a new block starts with.
 */
#include "Graphics/RenderBlockSplineRoad.h"

#include "Base/Debug.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <climits>
#include <utility>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// Set by the first type constructed and cleared when that same type is destroyed; it does not own
// the object.
CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad* g_splineRoadType = nullptr;

// A missing texture counts as 0, so its sampler is set up without sRGB reading.
int32_t GammaOf(const std::shared_ptr<ITextureBase>& texture)
{
    return texture ? texture->IsGammaCorrected() : 0;
}

// With no texture the stage is left as it was, so whatever was bound there earlier stays bound.
void BindDetail(SDeviceContext* dc, const std::shared_ptr<ITextureBase>& texture, int32_t stage)
{
    if (texture)
        texture->Bind(dc, stage);
}

// Yields null when the texture manager does not exist yet; the detail slots then start empty,
// which GammaOf and BindDetail both accept.
std::shared_ptr<ITextureBase> MissingTexture()
{
    const CTextureManager* textures = CTextureManager::GetInstance();
    return textures ? textures->GetMissingTexture() : nullptr;
}

// Sampler stage: addressing, sRGB reading, anisotropy and filter.
struct SRoadSampler
{
    int32_t stage;
    uint32_t address[3];
    int32_t srgb;
    int32_t quality;
    int32_t magnification;
    // Last in the table's rows, yet passed to SetSamplerFilter ahead of the two filter values.
    float lodBias;
};
} // namespace

CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad* GetSplineRoadRenderBlockType()
{
    return g_splineRoadType;
}

CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad::CRenderBlockTypeSplineRoad()
    : CRenderBlockType("SplineRoad")
{
    // The order follows SSplineRoadVertex: 12 bytes of position, 8 of texture coordinate and two
    // colours of 4 bytes, 28 in all.
    const SVertexElementCompact elements[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 4, D3DDECLUSAGE_COLOR, 0},
                                              {0, 4, 4, D3DDECLUSAGE_COLOR, 1}};
    fullDeclaration = CreateVertexDeclaration(elements, 4);
    // Takes just the first three elements and so omits the second colour. The buffer is the same,
    // so the stride stays 28 with either declaration.
    reducedDeclaration = CreateVertexDeclaration(elements, 3);
    // Without a shader factory the six shader pointers keep their null defaults.
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        splineRoadVertex = shaders->GetVertexShader("SplineRoad");
        splineRoadPixel = shaders->GetFragmentShader("SplineRoad");
        dirtRoadVertex = shaders->GetVertexShader("DirtRoad");
        dirtRoadPixel = shaders->GetFragmentShader("DirtRoad");
        simpleVertex = shaders->GetVertexShader("SplineRoadSimple");
        simplePixel = shaders->GetFragmentShader("SplineRoadSimple");
    }
    // A second type built while the first is alive does not take over; blocks keep using the
    // first.
    if (!g_splineRoadType)
        g_splineRoadType = this;
}

CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad::~CRenderBlockTypeSplineRoad()
{
    FreeGpuResource(fullDeclaration);
    FreeGpuResource(reducedDeclaration);
    // The check keeps a type that never became the shared one from clearing the pointer to the one
    // in use.
    if (g_splineRoadType == this)
        g_splineRoadType = nullptr;
}

IRenderBlock* CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad::CreateRenderBlock()
{
    return new CRenderBlockSplineRoad();
}

void CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad::BindStencil(SPassContext& context) const
{
    SDeviceContext* dc = context.deviceContext;
    CRenderDevice* device = dc->device;
    SetAlphaTestEnable(dc, true);
    // Only pixels with full alpha pass: 255 is kept, 254 is dropped. Rejected pixels do not reach
    // the stencil write.
    SetAlphaTest(dc, D3DCMP_EQUAL, 255);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_STENCILENABLE, 1);
    // The comparison cannot fail, so the reference value 1 is written by the REPLACE operation
    // below, whatever the stencil held before.
    SetStencilFunc(dc, D3DCMP_ALWAYS, 1, 0xFF);
    SetStencilOps(dc, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE);
    SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
}

void CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad::BindColour(SPassContext& context) const
{
    SDeviceContext* dc = context.deviceContext;
    dc->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    const uint32_t anisotropy = AnisotropyLevel(context);
    SetSamplerMaxAnisotropy(dc, 0, anisotropy);
    // The negative bias selects finer mip levels, two steps sharper than the default choice.
    SetSamplerFilter(dc, 0, -2.0f, 7, 7);
    constexpr uint32_t W = D3DTADDRESS_WRAP;
    // These are the starting values for stages 1 to 5. Setup of a detailed road afterwards
    // replaces the addressing and sRGB flag of stages 2, 4 and 5, so a change here for those
    // stages does not reach such roads.
    static const SRoadSampler kSamplers[] = {
        {1, {W, W, W}, 0, 6, 1, -2.0f},
        {2, {W, W, W}, 1, 3, 2, 0.0f},
        {3, {W, W, W}, 0, 3, 2, 0.0f},
        {4, {W, W, W}, 0, 7, 7, -2.0f},
        {5, {D3DTADDRESS_CLAMP, W, W}, 1, 5, 1, 0.0f},
    };
    for (const SRoadSampler& s : kSamplers)
    {
        SetSamplerAddress(dc, s.stage, s.address[0], s.address[1], s.address[2], s.srgb);
        // Stage 4 follows the settings as stage 0 does. With a level of 8, stage 4 gets 8 and
        // stages 1, 2, 3 and 5 get 1.
        SetSamplerMaxAnisotropy(dc, s.stage, s.stage == 4 ? anisotropy : 1);
        SetSamplerFilter(dc, s.stage, s.lodBias, s.quality, s.magnification);
    }
    BindDetail(dc, sharedTexture, 3);
    SetAlphaTestEnable(dc, true);
    // Drops pixels whose alpha is 0; the colour blend below would leave the target unchanged for
    // them anyway.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
    dc->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Colour is mixed by source alpha: at 0.25 the result is a quarter road and three quarters of
    // what is already there.
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE);
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Shadow textures take stages 6 to 8, clear of stages 0 to 5 used by the road's own textures.
    BindShadowTextures(context, 6, 7, 8);
}

void CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    if (context.passId == kRoadStencilPass)
        BindStencil(context);
    else
        BindColour(context);
    // Shared by both branches: roads are tested against the depth already drawn but leave it
    // unchanged, so they do not hide later geometry.
    dc->device->SetRenderState(D3DRS_ZENABLE, 1);
    dc->device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
}

// The placeholder is fetched once and shared by all four slots. This relies on detailA being
// declared before the others, because members are initialised in declaration order.
CRenderBlockSplineRoad::CRenderBlockSplineRoad()
    : detailA(MissingTexture()), detailB(detailA), detailC(detailA), detailD(detailA)
{
}

IRenderBlockType* CRenderBlockSplineRoad::GetType() const { return g_splineRoadType; }

void CRenderBlockSplineRoad::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    const CRenderBlockTypeSplineRoad* type = g_splineRoadType;
    if (!dc || !dc->device || !type)
        return;
    // Bind set stage 0 to read without sRGB; here the block's own base texture decides. With slot
    // 0 empty the stage keeps its current setting.
    if (const std::shared_ptr<ITextureBase>& base = m_material.GetTexture(0))
        SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                          base->IsGammaCorrected());
    if (variant < 0 && context.passId == kRoadStencilPass)
    {
        SetVertexDeclaration(dc, type->reducedDeclaration);
        SetVertexShader(dc, type->simpleVertex);
        SetPixelShader(dc, type->simplePixel);
    }
    else if (variant < 0)
    {
        SetVertexDeclaration(dc, type->fullDeclaration);
        SetVertexShader(dc, type->splineRoadVertex);
        SetPixelShader(dc, type->splineRoadPixel);
        // The letters do not follow the stage numbers: B is on 2, A on 4 and D on 5. Pointers are
        // stored so that the shared pointers are not copied for every block.
        const std::pair<int32_t, const std::shared_ptr<ITextureBase>*> details[] = {
            {2, &detailB}, {4, &detailA}, {5, &detailD}};
        for (const auto& [stage, texture] : details)
            SetSamplerAddress(dc, stage, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                              GammaOf(*texture));
        // Detail C is absent from the loop above, so stage 1 keeps the addressing and sRGB flag
        // from Bind.
        BindDetail(dc, detailC, 1);
        BindDetail(dc, detailB, 2);
        BindDetail(dc, detailA, 4);
        BindDetail(dc, detailD, 5);
        for (int32_t stage : {2, 4, 5})
            SetSamplerMaxAnisotropy(dc, stage, 1);
    }
    else
    {
        // Dirt roads use the full declaration too but bind no detail textures here; the blend and
        // alpha-test states repeat those of BindColour.
        SetVertexDeclaration(dc, type->fullDeclaration);
        SetVertexShader(dc, type->dirtRoadVertex);
        SetPixelShader(dc, type->dirtRoadPixel);
        SetAlphaTestEnable(dc, true);
        SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
        dc->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE);
        dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        dc->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
        SetSamplerMaxAnisotropy(dc, 2, 1);
        SetSamplerMaxAnisotropy(dc, 5, 1);
    }
    // Common to all three branches: material slot 0 goes to stage 0.
    m_material.BindTexture(dc, 0, 0);
}

void CRenderBlockSplineRoad::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    if (m_primitiveCount == 0 || !m_vertexBuffer || context.passId == kRoadStencilPass || !dc || !dc->device)
        return;
    // Fade distances of the road programs.
    const float fade[4] = {600.0f, 150.0f, 0.0f, 0.0f};
    // Vertex and pixel programs both receive the distances in their own register 4, so the two
    // calls must stay in step.
    dc->device->SetVertexShaderConstantF(4, fade, 1);
    dc->device->SetPixelShaderConstantF(4, fade, 1);
    dc->device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    dc->device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, m_primitiveCount);
}

// The parameters run D, A, B after the first two, unlike the members, and all share one type, so a
// swapped argument still compiles. A null argument replaces the placeholder, and BindDetail then
// skips that stage.
void CRenderBlockSplineRoad::SetTextures(const std::shared_ptr<ITextureBase>& common,
                                         const std::shared_ptr<ITextureBase>& material,
                                         const std::shared_ptr<ITextureBase>& newDetailD,
                                         const std::shared_ptr<ITextureBase>& newDetailA,
                                         const std::shared_ptr<ITextureBase>& newDetailB)
{
    detailC = common;
    detailA = newDetailA;
    detailB = newDetailB;
    detailD = newDetailD;
    m_material.SetTexture(0, material);
}

bool CRenderBlockSplineRoad::SetVertices(uint32_t count, const SSplineRoadVertex* vertices)
{
    // The byte size must fit a signed 32-bit integer: 2147483647 / 28 allows 76695844 vertices.
    // The test comes before any release, so a refused call leaves the old strip intact.
    if ((count > 0 && !vertices) || count > uint32_t(INT32_MAX) / kStride)
    {
        DebugPrintf("SplineRoad: %u vertices %s refused\n", count, vertices ? "(too many)" : "without data");
        return false;
    }
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
    m_primitiveCount = 0;
    if (count == 0)
        return true;
    m_vertexBuffer = CreateVertexBuffer(D3DPOOL_MANAGED, int32_t(kStride), int32_t(count), 0, vertices);
    // Each vertex after the second adds a triangle: 6 vertices give 4. The guard matters for a
    // single vertex, where the unsigned subtraction would wrap to a huge count.
    m_primitiveCount = count >= 2 ? count - 2 : 0;
    return true;
}
} // namespace NGraphicsEngine
