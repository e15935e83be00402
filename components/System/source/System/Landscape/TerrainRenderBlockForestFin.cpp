/*
 * Builds and draws strips of upright forest cards over square terrain cells. One shared kind
 * object holds the shaders, textures and index buffer, while a block holds its own vertex buffer,
 * corner and level. The kind has to be created first, since blocks read it through a global
 * pointer that its constructor sets. A block's level is set before InitForestFin, which samples
 * the ground and fills the vertices. At draw time the kind's Bind sets the common state and zeroes
 * the drawn counter, then Draw uploads the cell's constants and submits the shared indices.
 */
#include "System/Landscape/TerrainRenderBlockForestFin.h"

#include "Base/Profiler.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstring>

namespace NGraphicsEngine
{
namespace NForestFinDetail
{
CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType* g_finType = nullptr;
// Owns the kind when there was no engine and factory to register it with; otherwise the engine has
// been handed it and this stays empty.
std::unique_ptr<IRenderBlockType> g_ownFinType;
int g_drawnFins = 0;

uint8_t FinByte(float value) { return uint8_t(std::clamp(int32_t(value), 0, 255)); }

bool FinTextureLoaded(const std::shared_ptr<ITextureBase>& texture)
{
    // The manager's texture for missing files does not count as loaded. Without a manager there is
    // nothing to compare with, so a non-null texture is enough.
    const CTextureManager* textures = CTextureManager::GetInstance();
    return texture && (!textures || texture != textures->GetMissingTexture());
}
} // namespace NForestFinDetail

using namespace NForestFinDetail;

CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType* GetForestFinRenderBlockType() { return g_finType; }

void CreateForestFinRenderBlockType()
{
    if (g_finType)
        return;
    // The constructor publishes itself in g_finType, so no assignment is needed here and a second
    // call returns early.
    auto kind = std::make_unique<CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType>();
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine && CRenderBlockFactory::GetInstance())
        engine->RegisterRenderBlockType(std::move(kind));
    else
        g_ownFinType = std::move(kind);
}

void DestroyForestFinRenderBlockType()
{
    if (g_ownFinType)
    {
        // Destroying the kind also clears g_finType, so a later create call makes a new one.
        g_ownFinType.reset();
        return;
    }
    if (!g_finType)
        return;
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->UnregisterRenderBlockType(g_finType);
}

int GetDrawnFinCount() { return g_drawnFins; }

void CTerrainRenderBlockForestFin::BuildIndices(uint16_t out[kIndexCount])
{
    size_t k = 0;
    for (int gz = 0; gz < kGridSide - 1; ++gz)
    {
        for (int gx = 0; gx < kGridSide - 1; ++gx)
        {
            // Points hold two vertices, foot then top, so b + 2 is the next column, b + 18 the
            // next row and b + 20 the far diagonal. The last cell has b = 140, and its b + 21 =
            // 161 is the last of the 162 vertices. Eight by eight cells of 24 indices fill the
            // 1536 slots.
            const int b = 2 * (gx + kGridSide * gz);
            // Along x, along z and both diagonals: foot and top of each end.
            const int pattern[24] = {b,     b + 1,  b + 2,  b + 1, b + 2,  b + 3,  b,      b + 1,
                                     b + 18, b + 1, b + 18, b + 19, b,     b + 1,  b + 20, b + 1,
                                     b + 20, b + 21, b + 2, b + 3,  b + 18, b + 3, b + 18, b + 19};
            for (int index : pattern)
                out[k++] = uint16_t(index);
        }
    }
}

CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType::CTerrainRenderBlockForestFinType()
    : CRenderBlockType("TerrainForestFin")
{
    if (!g_finType)
        g_finType = this;
    if (CTextureManager* manager = CTextureManager::GetInstance())
    {
        textures[0] = manager->GetTexture("Landscape\\data.dds");
        textures[1] = manager->GetTexture("Landscape\\forestfin_dif.dds");
        textures[2] = manager->GetTexture("Landscape/globalslopes.dds");
    }
    if (!GetRenderDevice())
        return;
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("TerrainShaderForestFin");
        pixelShader = shaders->GetFragmentShader("TerrainShaderForestFin");
    }
    using namespace NPlatform;
    const SVertexElementCompact elements[] = {{0, 1, 2, D3DDECLUSAGE_POSITION, 0}, {0, 4, 4, D3DDECLUSAGE_COLOR, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
    uint16_t indices[kIndexCount];
    BuildIndices(indices);
    m_indices = CreateIndexBuffer(kIndexCount, indices);
}

CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType::~CTerrainRenderBlockForestFinType()
{
    FreeGpuResource(declaration);
    ReleaseGpuResource(m_indices);
    if (g_finType == this)
        g_finType = nullptr;
}

bool CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType::HasDataTexture() const
{
    return FinTextureLoaded(textures[0]);
}

IRenderBlock* CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType::CreateRenderBlock()
{
    return new CTerrainRenderBlockForestFin();
}

void CTerrainRenderBlockForestFin::CTerrainRenderBlockForestFinType::Bind(SPassContext& context)
{
    // Reset ahead of the early return, so the count is zero even when nothing can be bound.
    g_drawnFins = 0;
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device || !HasDataTexture())
        return;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    for (int sampler = 0; sampler < 3; ++sampler)
    {
        // Only the diffuse texture may be read as gamma-encoded colour; the other two are sampled
        // as stored.
        const bool srgb = sampler == 1 && textures[1] && textures[1]->IsGammaCorrected() == 1;
        SetSamplerAddress(dc, sampler, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, srgb ? 1 : 0);
        SetSamplerMaxAnisotropy(dc, sampler, 1);
        SetSamplerFilter(dc, sampler, 0.0f, 5, 2);
        if (FinTextureLoaded(textures[sampler]))
            textures[sampler]->Bind(dc, sampler);
    }
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendFactors(dc, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_ONE);
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 128);
    // The two triangles of a fin wind in opposite directions, so culling either side would drop
    // half of it.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    SetAlphaToCoverage(dc, false);
    const float* D = context.vegetation;
    const float near[4] = {D[0] - 64.0f, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(10, near, 1);
    const float distances[4] = {D[0], 500.0f, 2000.0f, 3500.0f};
    device->SetVertexShaderConstantF(11, distances, 1);
}

IRenderBlockType* CTerrainRenderBlockForestFin::GetType() const { return g_finType; }

void CTerrainRenderBlockForestFin::BuildVertices(const CVector3f& origin, uint8_t out[kVertexCount * kStride],
                                                 float& minimum, float& maximum, THeight height) const
{
    const float cellSize = float(1 << level);
    const float step = cellSize * 0.125f;
    for (int r = 0; r < kGridSide; ++r)
    {
        for (int c = 0; c < kGridSide; ++c)
        {
            const float h = height(CVector3f(origin.x + float(c) * step, 0.0f, origin.z + float(r) * step));
            // Odd columns add 85 and odd rows 170, which gives 0, 85, 170 or 255 by the point's
            // parity. The next line scales this with the cell size: at level 9 (512 units) the
            // factor is 0.5 and the bytes become 0, 42, 85 and 127, at level 10 they stay as they
            // are.
            const int t = ((r & 1) ? 170 : 0) + ((c & 1) ? 85 : 0);
            const uint8_t w = FinByte(float(t) * 0.125f / (128.0f / cellSize));
            // Ground at 210 has its foot at 195, below the water level of 200, so top equals foot;
            // ground at 215 gives 200 and 245.
            const float foot = h - kFootDepth;
            // Under water a fin folds to nothing.
            const float top = foot < kWaterLevel ? foot : h + kTopHeight;
            const float heights[2] = {foot, top};
            for (int k = 0; k < 2; ++k)
            {
                uint8_t* vertex = out + size_t(2 * (c + kGridSide * r) + k) * kStride;
                std::memcpy(vertex, &heights[k], 4);
                vertex[4] = FinByte(float(c) * 0.125f * 255.0f);
                vertex[5] = FinByte(float(r) * 0.125f * 255.0f);
                vertex[6] = w;
                vertex[7] = k == 0 ? 255 : 0;
            }
            minimum = std::min(minimum, foot);
            maximum = std::max(maximum, top);
        }
    }
}

bool InitForestFin(CTerrainRenderBlockForestFin& block, const CVector3f& corner, float& minimum, float& maximum)
{
    PROFILE_SCOPE("CTerrainRenderBlockForestFin::Init", "LANDSCAPE");
    // BuildVertices widens minimum and maximum rather than setting them, so the caller has to
    // initialise both. It also reads level, which must be set by now.
    block.corner = corner;
    uint8_t vertices[CTerrainRenderBlockForestFin::kVertexCount * CTerrainRenderBlockForestFin::kStride];
    block.BuildVertices(corner, vertices, minimum, maximum, &GetCoarseTerrainHeight);
    // A fresh buffer each time; without a device the heights still give
    // the cell its box.
    block.ReplaceBuffers(GetRenderDevice() ? vertices : nullptr, CTerrainRenderBlockForestFin::kStride,
                         CTerrainRenderBlockForestFin::kVertexCount, nullptr, 0);
    return true;
}

void CTerrainRenderBlockForestFin::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device || !g_finType || !g_finType->HasDataTexture() || !m_vertexBuffer)
        return;
    ++g_drawnFins;
    dc->device->SetVertexShaderConstantF(0, &context.cameraRelativeViewProjection.m[0][0], 4);
    const float* q = context.cameraPosition;
    const float s = float(1 << level);
    // The vertices carry absolute heights, so the y term is just the negated camera height, while
    // x and z place the corner relative to the camera.
    const float relative[4] = {corner.x - q[0], -q[1], corner.z - q[2], s};
    dc->device->SetVertexShaderConstantF(7, relative, 1);
    // Maps the world's -16384..16384 to 0..1: a corner at 0 gives 0.5. The scale below is the
    // cell's share of the same span, 1/64 at level 9.
    const float world[4] = {(corner.x + 16384.0f) / 32768.0f, (corner.z + 16384.0f) / 32768.0f, 0.0f, 0.0f};
    dc->device->SetVertexShaderConstantF(8, world, 1);
    const float scale[4] = {s / 32768.0f, s / 32768.0f, 2.0f, 1.0f};
    dc->device->SetVertexShaderConstantF(9, scale, 1);
    if (g_finType->disabled || !g_finType->GetIndices())
        return;
    dc->device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    DrawIndexed(dc, g_finType->GetIndices(), NPlatform::D3DPT_TRIANGLELIST, 0, kIndexCount / 3, m_vertexBuffer);
}
} // namespace NGraphicsEngine

CVector3f GetPatchCellCorner(int32_t level, int32_t x, int32_t z)
{
    // The 64-bit shift stays defined for levels up to 62. At level 9, x = 32 gives -16384 + 32 *
    // 512 = 0, the middle of the world.
    const float size = float(int64_t(1) << level);
    return CVector3f(-16384.0f + float(x) * size, 0.0f, -16384.0f + float(z) * size);
}
