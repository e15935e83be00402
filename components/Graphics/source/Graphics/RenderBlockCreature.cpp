/*
 * Draws creatures as an unindexed triangle list whose vertices the CPU rewrites through a dynamic
 * buffer. One type object holds the shaders and vertex declaration for the blocks, and BindStates
 * must run before a block's BindMaterial and Draw, which set only the texture, constants and
 * stream. A block needs CreateVertexBuffer to succeed first; LockVertices and UnlockVertices then
 * bracket each refill, and primitiveCount decides how much of the buffer Draw submits.
 */
#include "Graphics/RenderBlockCreature.h"

#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace NGraphicsEngine
{
namespace
{
// Non-owning: the first type constructed registers itself here and clears the pointer when
// destroyed, so blocks that outlive it get null from GetType.
CCreatureRenderBlock::CCreatureRenderBlockType* g_creatureType = nullptr;
}

CCreatureRenderBlock::CCreatureRenderBlockType* GetCreatureRenderBlockType() { return g_creatureType; }

std::unique_ptr<IRenderBlockType> MakeCreatureRenderBlockType()
{
    return std::make_unique<CCreatureRenderBlock::CCreatureRenderBlockType>();
}

CCreatureRenderBlock::CCreatureRenderBlockType::CCreatureRenderBlockType() : CRenderBlockType("Creatures")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Creature");
        pixelShader = shaders->GetFragmentShader("Creature");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    // Position, then u, v and the packed normal as one three-float coordinate.
    const SVertexElementCompact elements[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
    if (!g_creatureType)
        g_creatureType = this;
}

CCreatureRenderBlock::CCreatureRenderBlockType::~CCreatureRenderBlockType()
{
    FreeGpuResource(declaration);
    if (g_creatureType == this)
        g_creatureType = nullptr;
}

IRenderBlock* CCreatureRenderBlock::CCreatureRenderBlockType::CreateRenderBlock()
{
    return new CCreatureRenderBlock();
}

void CCreatureRenderBlock::CCreatureRenderBlockType::BindStates(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    // Depth is written even though the block blends, so texels with alpha 0 must fail the test;
    // otherwise invisible parts of a wing would hide whatever is drawn behind them later.
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA);
    // Wings are seen from both sides.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    SetVertexDeclaration(dc, declaration);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetupSampler(dc, 0, D3DTADDRESS_CLAMP, 1, 1, 0.0f, 3, 2);
}

IRenderBlockType* CCreatureRenderBlock::GetType() const { return g_creatureType; }

// Replaces the buffer and drops the old contents. The old buffer goes first and the capacity is
// zeroed, so a zero count or a failed creation returns false and leaves an empty block that Draw
// skips.
bool CCreatureRenderBlock::CreateVertexBuffer(uint32_t vertexCount)
{
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
    m_capacity = 0;
    if (vertexCount == 0)
        return false;
    // The namespace is spelled out because this method's own name hides the free function.
    m_vertexBuffer = NGraphicsEngine::CreateVertexBuffer(
        NPlatform::D3DPOOL_DEFAULT, int32_t(kStride), int32_t(vertexCount),
        NPlatform::D3DUSAGE_DYNAMIC | NPlatform::D3DUSAGE_WRITEONLY, nullptr);
    if (m_vertexBuffer)
        m_capacity = vertexCount;
    return m_vertexBuffer != nullptr;
}

SCreatureVertex* CCreatureRenderBlock::LockVertices()
{
    // The base lock discards a dynamic buffer: the draw in flight keeps its data.
    return static_cast<SCreatureVertex*>(LockVertexBuffer());
}

void CCreatureRenderBlock::UnlockVertices() { UnlockVertexBuffer(); }

void CCreatureRenderBlock::BindMaterial(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    // Clamping keeps filtering at the texture's border from blending in texels of the opposite
    // edge.
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    m_material.BindTexture(dc, 0, 0);
}

void CCreatureRenderBlock::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    const SRenderInstanceData* data = instance.GetRenderData();
    // Shadow passes get nothing from this block.
    if (!device || (context.flags & kContextShadow))
        return;
    // An instance with zero alpha would fail the alpha test anyway, so it is dropped before any
    // constants are uploaded.
    if (data && data->colour0[3] == 0)
        return;
    // The renderer reads the copy the main thread is not writing.
    const CMatrix4f world = data ? data->world[(context.frameNumber - 1) & 1] : CMatrix4f();
    // World comes first because vectors are rows here; the product fills c0 to c3.
    const CMatrix4f clip = world * context.viewProjection;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    // The sun direction is taken into the creature's own space, so the packed normals can be lit
    // without being transformed. A world matrix that cannot be inverted, such as one scaled to
    // zero, falls back to the default matrix.
    CMatrix4f inverse = world;
    if (!inverse.Invert())
        inverse = CMatrix4f();
    const CVector3f toLight(-context.sunVector[0], -context.sunVector[1], -context.sunVector[2]);
    const CVector3f local = CVector3f::TransformNormal(toLight, inverse);
    const float light[4] = {local.x, local.y, local.z, 0.0f};
    device->SetVertexShaderConstantF(13, light, 1);
    if (primitiveCount == 0 || !m_vertexBuffer)
        return;
    // Limits the draw to whole triangles the buffer can hold: with a capacity of 100 vertices and
    // a primitiveCount of 40, it draws 33.
    const uint32_t triangles = std::min<uint32_t>(primitiveCount, m_capacity / 3);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, triangles);
    ++drawCount;
}
} // namespace NGraphicsEngine
