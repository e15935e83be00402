/*
 * Draws a decal on a skinned character by borrowing the skin batches of the block it lies on and
 * the bone palette of the drawn instance. Bind sets the shaders and blending for the kind, Setup
 * the textures of one block, and Draw uploads the matrices and then repeats the same triangles for
 * each skin batch. The decal system has to create the buffer, write the vertices and set
 * triangleCount and sourceBlock first; Draw returns early when one of these is missing.
 */
#include "Graphics/RenderBlockDecalSkinned.h"

#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace NGraphicsEngine
{
namespace
{
// Shared by GetType and the getter below; it is null while no type is entered, and it does not own
// the type.
CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned* g_decalSkinnedType = nullptr;
} // namespace

CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned* GetDecalSkinnedRenderBlockType()
{
    return g_decalSkinnedType;
}

std::unique_ptr<IRenderBlockType> MakeDecalSkinnedRenderBlockType()
{
    return std::make_unique<CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned>();
}

CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned::CRenderBlockTypeDecalSkinned()
    : CRenderBlockType("DecalSkinned")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("SkinnedDecal");
        pixelShader = shaders->GetFragmentShader("DecalSkinned");
    }
    using namespace NPlatform;
    // The packed normal and tangent go in as the two colours.
    const SVertexElementCompact elements[] = {
        {0, 3, 2, D3DDECLUSAGE_POSITION, 0},     {0, 4, 4, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 4, 7, D3DDECLUSAGE_BLENDINDICES, 0}, {0, 4, 4, D3DDECLUSAGE_COLOR, 0},
        {0, 4, 4, D3DDECLUSAGE_COLOR, 1},        {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    // Position takes 12 bytes, the four packed elements 4 each and the texture coordinates 8,
    // which gives the 36-byte stride.
    declaration = CreateVertexDeclaration(elements, 6);
    if (!g_decalSkinnedType)
        g_decalSkinnedType = this;
}

CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned::~CRenderBlockTypeDecalSkinned()
{
    FreeGpuResource(declaration);
    if (g_decalSkinnedType == this)
        g_decalSkinnedType = nullptr;
}

IRenderBlock* CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned::CreateRenderBlock()
{
    return new CRenderBlockDecalSkinned();
}

void CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dc->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dc->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // Filters only; Setup sets the addressing of stage 0 for each block.
    for (int32_t stage : {0, 1, 2})
        SetupSamplerFilter(dc, stage, 1, 0.0f, 3, 2);
    BindShadowTextures(context, 6, 7, 8);
}

IRenderBlockType* CRenderBlockDecalSkinned::GetType() const { return g_decalSkinnedType; }

// True tells the caller that the old vertices are gone and must be written again before the next
// draw.
bool CRenderBlockDecalSkinned::EnsureDecalVertexBuffer()
{
    if (m_vertexBuffer && uint32_t(m_vertexBuffer->vertexCount) >= kDecalVertexCapacity)
        return false;
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer =
        CreateVertexBuffer(NPlatform::D3DPOOL_DEFAULT, int32_t(kStride), int32_t(kDecalVertexCapacity),
                           NPlatform::D3DUSAGE_DYNAMIC | NPlatform::D3DUSAGE_WRITEONLY, nullptr);
    return true;
}

void CRenderBlockDecalSkinned::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    for (int slot : {0, 1, 2})
        m_material.BindTexture(dc, slot, uint8_t(slot));
    // An empty slot 0 reads as gamma 0: no sRGB reading.
    const std::shared_ptr<ITextureBase>& texture = m_material.GetTexture(0);
    using namespace NPlatform;
    // Clamping keeps the texture from repeating where coordinates leave 0..1.
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                      texture && texture->IsGammaCorrected() == 1 ? 1 : 0);
}

void CRenderBlockDecalSkinned::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    const SRenderInstanceData* data = instance.GetRenderData();
    // The empty test matters further down, where front() is called on the batches without another
    // check.
    if (triangleCount == 0 || !dc || !dc->device || !data || !m_vertexBuffer || !sourceBlock ||
        sourceBlock->skinBatches.empty())
        return;
    NPlatform::CRenderDevice* device = dc->device;
    const uint32_t frame = uint32_t(context.frameNumber);
    const CMatrix4f& world = data->world[(frame - 1) & 1];
    device->SetVertexShaderConstantF(0, &world.m[0][0], 4);
    CMatrix4f relative = world;
    // Row 3 holds the translation. Taking the camera off before the multiplication keeps the
    // numbers small far from the origin: x = 10005 with the camera at 10000 becomes 5. The
    // view-projection used next must therefore be the camera-relative one.
    for (int i = 0; i < 3; ++i)
        relative.m[3][i] -= context.cameraPosition[i];
    const CMatrix4f clip = relative * context.cameraRelativeViewProjection;
    device->SetVertexShaderConstantF(4, &clip.m[0][0], 4);
    // The two indices have opposite parity: frame 7 takes the palette from slot 1 and its bones
    // from slot 0, the same index as the world matrix.
    const auto* palette = static_cast<const CSkinningPaletteData*>(data->textureSlots[frame & 1].get());
    const SBoneMatrix* bones = palette ? palette->bones[(frame - 1) & 1].get() : nullptr;
    // A negative count becomes 0 before the cast; as unsigned, -1 would turn into over four
    // billion bones.
    const uint32_t boneCount = bones ? uint32_t(std::max(palette->boneCount, 0)) : 0;
    // Whole triangles only, and no more than the buffer holds: 768 vertices allow 256.
    const uint32_t triangles = std::min<uint32_t>(triangleCount, uint32_t(m_vertexBuffer->vertexCount) / 3);
    const auto drawAll = [&]() {
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
        dc->stream0BaseVertex = 0;
        device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, triangles);
    };
    if (!bones)
    {
        // Without bones the decal is drawn once, with the first batch and a null palette, since
        // further batches would have no bones of their own to add.
        UploadBonePalette(dc, sourceBlock->skinBatches.front(), nullptr, 0);
        drawAll();
        return;
    }
    // Every batch draws all of the decal's triangles with its own palette.
    for (const CSkinBatch& batch : sourceBlock->skinBatches)
    {
        // The upload has to come right before its draw, because each batch replaces the palette of
        // the one before. Three batches and 100 triangles submit 300 triangles.
        UploadBonePalette(dc, batch, bones, boneCount);
        drawAll();
    }
}
} // namespace NGraphicsEngine
