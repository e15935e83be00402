/*
 * Draws painted meshes in two forms: one whose vertices are bent by per-instance deformation data,
 * and a simpler one without it. Both read the same paint record and share the base class, which
 * gathers the colours for an instance, uploads them and returns the index of the pixel shader to
 * use. In the colour and shadow passes control runs from the type's Bind to the block's Setup and
 * Draw; the depth passes use the matching depth methods. Each step counts on state left by the one
 * before. Per-instance data comes from the instance's render data and its metadata, and the
 * deforming form draws nothing without its own metadata record.
 */
#include "Graphics/RenderBlockCarPaint.h"

#include "Base/HalfFloat.h"
#include "Base/Stream.h"
#include "Graphics/CameraManager.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockDeformableWindow.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace NGraphicsEngine
{
namespace
{
CRenderBlockCarPaint::CRenderBlockTypeCarPaint* g_carPaintType = nullptr;
CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple* g_carPaintSimpleType = nullptr;


const CMatrix4f& PaintWorld(const SPassContext& context, const SRenderInstanceData& data)
{
    // The two world matrices alternate by frame parity: frame 7 reads slot 0 and frame 8 reads
    // slot 1. Frame 0 gives -1 & 1, which is 1, so the index stays in range.
    return data.world[(context.frameNumber - 1) & 1];
}

void SetPaintMatrix(NPlatform::CRenderDevice* device, uint32_t reg, const CMatrix4f& matrix)
{
    // A matrix fills four registers, so one placed at 5 takes c5 to c8. Callers must keep their
    // other constants clear of that span.
    device->SetVertexShaderConstantF(reg, &matrix.m[0][0], 4);
}

std::shared_ptr<ITextureBase> FetchPaintTexture(const char* name)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    // Null without a texture manager; Bind passes the pointer to BindOrClearTexture, so a missing
    // texture is an expected case.
    return textures ? textures->GetTexture(name) : nullptr;
}

// Colour block c with the kind's brightness in w.
void PaintWithBrightness(const float colour[3], float out[4])
{
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
    out[3] = NModelSystem::CMetaDataTwoTone::GetBrightness(colour);
}

// PS c11..c14: the view the active camera published.
void UploadPaintCameraView(NPlatform::CRenderDevice* device, const CMatrix4f& view)
{
    device->SetPixelShaderConstantF(11, &view.m[0][0], 4);
}

const CMatrix4f& PaintCameraView()
{
    // Static because the function returns a reference, which must stay valid after the call when
    // there is no camera manager.
    static const CMatrix4f identity;
    const CCameraManager* cameras = CCameraManager::GetInstance();
    return cameras ? cameras->GetActiveCamera().view : identity;
}
} // namespace

CRenderBlockCarPaint::CRenderBlockTypeCarPaint* GetCarPaintRenderBlockType() { return g_carPaintType; }
std::unique_ptr<IRenderBlockType> MakeCarPaintRenderBlockType()
{
    return std::make_unique<CRenderBlockCarPaint::CRenderBlockTypeCarPaint>();
}
CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple* GetCarPaintSimpleRenderBlockType()
{
    return g_carPaintSimpleType;
}
std::unique_ptr<IRenderBlockType> MakeCarPaintSimpleRenderBlockType()
{
    return std::make_unique<CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple>();
}

// ---------------------------------------------------------------- the paint

CRenderBlockCarPaintBase::CRenderBlockCarPaintBase()
{
    // The defaults are these exact words.
    const uint32_t grey = 0x3F48B439u;
    const uint32_t blue[3] = {0x3F26A7F0u, 0x3F3A9FBEu, 0x3F53D70Au};
    for (int i = 0; i < 3; ++i)
    {
        // The bits are copied as they are, so no decimal literal can round them. Colour 1 gets the
        // same word in all three channels, colour 2 a different one in each.
        std::memcpy(&colour1[i], &grey, 4);
        std::memcpy(&colour2[i], &blue[i], 4);
    }
}

bool CRenderBlockCarPaintBase::ReadPaintRecord(NLibrary::CStream& stream)
{
    // The whole record goes into a local array first, so a short read returns false with the
    // block's defaults untouched.
    uint32_t words[kRecordWords] = {};
    if (NLibrary::ReadInt32Array(stream, reinterpret_cast<int32_t*>(words), kRecordWords) != sizeof(words))
        return false;
    std::memcpy(colour1, words, 12);
    std::memcpy(colour2, words + 3, 12);
    // The stored order is not the order of use: word 6 is the z value, word 7 the depth offset and
    // word 8 the y value. UploadPaint later puts y before z.
    std::memcpy(&paintValueZ, words + 6, 4);
    std::memcpy(&depthOffset, words + 7, 4);
    std::memcpy(&paintValueY, words + 8, 4);
    flags = words[9];
    return true;
}

void CRenderBlockCarPaintBase::SetCulling(SPassContext& context) const
{
    using namespace NPlatform;
    // Written for both cases, since a block drawn earlier may have left the other cull mode set.
    PassDevice(context)->SetRenderState(D3DRS_CULLMODE,
                                         (flags & E_NO_CULLING) ? D3DCULL_NONE : D3DCULL_CW);
}

void CRenderBlockCarPaintBase::SetDepthOffset(SPassContext& context, uint32_t reg) const
{
    const float offset[4] = {depthOffset, 0, 0, 0};
    PassDevice(context)->SetVertexShaderConstantF(reg, offset, 1);
}

void CRenderBlockCarPaintBase::SetGammaSampler(SPassContext& context, int slot, int32_t stage) const
{
    using namespace NPlatform;
    const std::shared_ptr<ITextureBase>& texture = m_material.GetTexture(slot);
    // An empty slot counts as not gamma corrected, so the sampler then reads without sRGB
    // conversion.
    const int32_t srgb = texture && texture->IsGammaCorrected() == 1 ? 1 : 0;
    SetSamplerAddress(context.deviceContext, stage, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, srgb);
}

// Collects the paint for one instance. The lit deformation record is tried first, then the
// two-tone record; with neither, the defaults of SPaint stand. The result is a copy, so replacing
// its colours below does not touch the metadata.
CRenderBlockCarPaintBase::SPaint CRenderBlockCarPaintBase::PaintOf(const SRenderInstanceData& data) const
{
    SPaint paint;
    if (const auto* lit = NModelSystem::MetaDataAs<NModelSystem::CMetaDataDeformLight>(
            data.metadata, NModelSystem::kMetaDeformLight))
    {
        std::memcpy(paint.colour1, lit->paintColours[0], sizeof(paint.colour1));
        std::memcpy(paint.colour2, lit->paintColours[1], sizeof(paint.colour2));
        paint.usePaintColours = lit->usePaintColours != 0;
        paint.dirt = lit->dirt != 0;
        paint.paintParameter = lit->paintParameter;
        paint.lod = lit->paintLod;
        paint.paintFactor = lit->paintFactor;
    }
    else if (const auto* tone = NModelSystem::MetaDataAs<NModelSystem::CMetaDataTwoTone>(
                 data.metadata, NModelSystem::kMetaTwoTone))
    {
        // This record supplies no paint factor, so that field keeps its SPaint default.
        std::memcpy(paint.colour1, tone->colour1, sizeof(paint.colour1));
        std::memcpy(paint.colour2, tone->colour2, sizeof(paint.colour2));
        paint.usePaintColours = tone->usePaintColours != 0;
        paint.dirt = tone->dirt != 0;
        paint.paintParameter = tone->paintParameter;
        paint.lod = tone->paintLod;
    }
    // The block's own colours win when the instance brings none or when the block insists on them.
    // Just the colours are replaced: LOD, dirt and the paint parameter still come from the
    // metadata.
    if (!paint.usePaintColours || (flags & E_BLOCK_COLOURS))
    {
        PaintWithBrightness(colour1, paint.colour1);
        PaintWithBrightness(colour2, paint.colour2);
    }
    return paint;
}

// Uploads the pixel constants for the paint and returns an index into the caller's shader table.
// The steps describe the layout of that table: CarPaint passes 4 and 2 and adds 1 itself for
// deformation, CarPaintSimple passes 2 and 1. A change to either table's order needs the same
// change in these steps.
uint32_t CRenderBlockCarPaintBase::UploadPaint(SPassContext& context, const SRenderInstanceData& data,
                                               const SPaint& paint, uint32_t lodStep, uint32_t dirtStep) const
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    float colour[4];
    ColourBytesToFloats(data.colour3, colour);
    device->SetPixelShaderConstantF(4, colour, 1);
    device->SetPixelShaderConstantF(6, paint.colour1, 1);
    device->SetPixelShaderConstantF(7, paint.colour2, 1);
    ColourBytesToFloats(data.colour0, colour);
    device->SetPixelShaderConstantF(5, colour, 1);
    const float values[4] = {paint.paintFactor, paintValueY, paintValueZ, 0.0f};
    device->SetPixelShaderConstantF(8, values, 1);
    // The parameter is kept as a half float in the metadata and must be widened before it goes to
    // the shader.
    const float parameter[4] = {HalfToFloat(paint.paintParameter), 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(9, parameter, 1);
    // LODs above 2 share the last set of shaders. With CarPaint's step of 4, LOD 1 starts at index
    // 4, and LOD 5 is cut to 2 and starts at 8.
    uint32_t index = std::min<uint32_t>(paint.lod, 2) * lodStep;
    // Without the flag the dirt amount alone decides; with it the metadata must also ask for dirt.
    if ((flags & E_DIRT_BY_METADATA) == 0 || paint.dirt)
    {
        float dirt[4];
        ColourBytesToFloats(data.colour2, dirt);
        // Clean (0) and fully dirty (1) both leave the plain shader.
        if (dirt[3] > 0.0f && dirt[3] < 1.0f)
        {
            // The dirt constants are sent just when the dirt shader is chosen, as the index moves
            // on by dirtStep in the same branch.
            device->SetPixelShaderConstantF(10, dirt, 1);
            index += dirtStep;
            float layer[4];
            ColourBytesToFloats(data.colour1, layer);
            if (paint.dirt)
                layer[1] = 500.0f;
            device->SetPixelShaderConstantF(14, layer, 1);
        }
    }
    return index;
}

// ---------------------------------------------------------------- CarPaint

CRenderBlockCarPaint::CRenderBlockTypeCarPaint::CRenderBlockTypeCarPaint() : CRenderBlockType("CarPaint")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        for (uint32_t i = 0; i < kPaintShaders; ++i)
        {
            // Bit 0 of the index selects deformation, bit 1 dirt, and the rest is the LOD. Index 7
            // is 4 + 2 + 1 and loads "CarPaintLod1DeformDirt". The same sum is built in
            // SetupColourDraw, whose highest result is 2 * 4 + 2 + 1 = 11.
            char name[64];
            std::snprintf(name, sizeof(name), "CarPaintLod%i%s%s", int(i / 4), (i & 1) ? "Deform" : "",
                          (i & 2) ? "Dirt" : "");
            paintShaders[i] = shaders->GetFragmentShader(name);
        }
        vertexShader = shaders->GetVertexShader("CarPaint");
        shadowVertexShader = shaders->GetVertexShader("CarPaintShadow");
        depthVertexShader = shaders->GetVertexShader("CarPaintPreZVelocity");
        shadowPixelShader = shaders->GetFragmentShader("CarPaintShadow");
        depthPixelShader = shaders->GetFragmentShader("CarPaintPreZVelocity");
    }
    using namespace NPlatform;
    // Position, the group as four shorts, the dent, u and v with a spare.
    const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 5, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1},
                                              {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 2}};
    // The elements add up to 16 + 8 + 16 + 12 = 52 bytes, the size of the vertices that Read
    // loads; the two must change together.
    declaration = CreateVertexDeclaration(elements, 4);
    dirtTexture = FetchPaintTexture(kDirtTexture);
    // The first type made is the one that blocks find through GetType and Setup. A second one does
    // not displace it.
    if (!g_carPaintType)
        g_carPaintType = this;
}

CRenderBlockCarPaint::CRenderBlockTypeCarPaint::~CRenderBlockTypeCarPaint()
{
    // Just the declaration is freed here. The shaders came from the factory and are left alone,
    // and the dirt texture goes with its shared pointer.
    FreeGpuResource(declaration);
    if (g_carPaintType == this)
        g_carPaintType = nullptr;
}

IRenderBlock* CRenderBlockCarPaint::CRenderBlockTypeCarPaint::CreateRenderBlock()
{
    return new CRenderBlockCarPaint();
}

// Sets what CarPaint blocks have in common in the shadow and colour passes. The shadow branch
// installs its shaders here. The colour branch installs none: the vertex shader is set by each
// block's Setup and the pixel shader by its Draw, once LOD, dirt and deformation are known.
void CRenderBlockCarPaint::CRenderBlockTypeCarPaint::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetVertexDeclaration(dc, declaration);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 16);
    SetupSampler(dc, 0, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    if (context.flags & kContextShadow)
    {
        device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        SetPixelShader(dc, shadowPixelShader);
        SetVertexShader(dc, shadowVertexShader);
        // Shadows sample just stage 0 from the material, so the remaining samplers and textures
        // are skipped.
        return;
    }
    for (int32_t stage = 1; stage <= 5; ++stage)
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetupSamplerFilter(dc, 6, 1, 0.0f, 2, 2);
    // Mirrored in u and v, so coordinates that run past the edge of the frame copy fold back into
    // the picture.
    SetSamplerAddress(dc, 6, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP, 1);
    const CRenderEngine* engine = CRenderEngine::GetInstance();
    SetTexture(dc, 6, engine ? engine->GetFrameCopyTexture() : nullptr);
    BindShadowTextures(context, 7, 8, 9);
    SetupSampler(dc, 10, D3DTADDRESS_WRAP, 0, 1, 0.0f, 2, 2);
    BindOrClearTexture(dc, 10, dirtTexture.get());
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    UploadPaintCameraView(device, PaintCameraView());
}

void CRenderBlockCarPaint::CRenderBlockTypeCarPaint::BindDepth(SPassContext& context)
{
    if (!PassDevice(context))
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 16);
    SetupSampler(dc, 0, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    SetVertexDeclaration(dc, declaration);
    // Unlike the colour pass, depth uses one shader pair for every block, so nothing later has to
    // choose.
    SetVertexShader(dc, depthVertexShader);
    SetPixelShader(dc, depthPixelShader);
}

// The key is kept for the life of the block; UploadDeformation uses it to find this block's entry
// in the metadata of each instance.
CRenderBlockCarPaint::CRenderBlockCarPaint() : m_key(TakeDeformationKey()) {}

IRenderBlockType* CRenderBlockCarPaint::GetType() const { return g_carPaintType; }

bool CRenderBlockCarPaint::Read(NLibrary::CStream& stream)
{
    // Follows the layout of the stream, with the deformation table last. A failure stops the chain
    // but keeps what was read before it, so a block that returns false may be partly filled.
    return ReadVersion(stream, "CarPaint") && ReadPaintRecord(stream) && ReadMaterialAndSortKey(stream) &&
           ReadVertexBuffer(stream, kVertex52, m_vertexBuffer) >= 0 &&
           ReadIndexBuffer(stream, GetVertexCount()) && m_table.Read(stream);
}

bool CRenderBlockCarPaint::GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                                     uint32_t& offset) const
{
    if (stream != 0 && stream != 1)
        return false;
    buffer = m_vertexBuffer;
    stride = kStride;
    // Both streams are views of one interleaved buffer. Stream 1 starts at byte 12, just after the
    // three position floats, and keeps the full stride.
    offset = stream == 0 ? 0 : 12;
    return true;
}

// Prepares a block for the shadow or colour pass; the vertex stream is left to DrawTriangles.
void CRenderBlockCarPaint::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    SDeviceContext* dc = context.deviceContext;
    SetDepthOffset(context);
    m_material.BindTexture(dc, 0, 0);
    SetAlphaTestEnable(dc, (flags & E_ALPHA_TEST) != 0);
    if ((context.flags & kContextShadow) == 0)
    {
        CRenderBlockTypeCarPaint* type = g_carPaintType;
        if (flags & E_STENCIL_MASK)
        {
            // A stencil mask needs coverage alone, so it borrows the shadow shaders and skips the
            // paint textures. Draw must then upload the combined matrix that those shaders take.
            SetAlphaTestEnable(dc, false);
            if (type)
            {
                SetPixelShader(dc, type->shadowPixelShader);
                SetVertexShader(dc, type->shadowVertexShader);
            }
            return;
        }
        // Set again for each block, because a mask block before this one may have left the shadow
        // vertex shader bound.
        if (type)
            SetVertexShader(dc, type->vertexShader);
        SetGammaSampler(context, 0, 0);
        SetGammaSampler(context, 3, 3);
        for (int slot = 1; slot <= 5; ++slot)
            m_material.BindTexture(dc, slot, uint8_t(slot));
    }
    SetCulling(context);
}

void CRenderBlockCarPaint::SetupDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    // Mask blocks stay out of the depth pass. DrawDepth tests the same flag, so it never draws
    // with the state that is skipped here.
    if (!device || (flags & E_STENCIL_MASK))
        return;
    SDeviceContext* dc = context.deviceContext;
    SetAlphaTestEnable(dc, (flags & E_ALPHA_TEST) != 0);
    m_material.BindTexture(dc, 0, 0);
    SetCulling(context);
    SetDepthOffset(context);
    if (m_vertexBuffer)
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
}

// Brings this block's entry in the instance's metadata up to date and sends it to the vertex
// shader. The caller must have checked the device. The result also selects between the plain and
// the Deform pixel shaders.
bool CRenderBlockCarPaint::UploadDeformation(SPassContext& context, NModelSystem::CMetaDataDeformLight& metadata)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const uint32_t entry = metadata.FindOrAddEntry(m_key);
    // The update has to come before IsDeformed, so that the answer belongs to this frame.
    metadata.UpdateEntry(uint32_t(context.frameNumber), entry, m_table.entries);
    const bool deformed = metadata.IsDeformed(entry);
    const int32_t flag = deformed ? 1 : 0;
    // Sent even when zero, otherwise a block drawn after a dented one would inherit its flag and
    // its weights.
    device->SetVertexShaderConstantB(0, &flag, 1);
    if (deformed)
    {
        float values[CDeformTable::kSlots];
        GatherDeformationValues(m_table, &metadata, values);
        // Four slots fit in one float register, hence the division.
        device->SetVertexShaderConstantF(kWeightRegister, values, CDeformTable::kSlots / 4);
    }
    return deformed;
}

void CRenderBlockCarPaint::DrawTriangles(SPassContext& context)
{
    PassDevice(context)->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    context.deviceContext->stream0BaseVertex = 0;
    DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0,
                int32_t(GetIndexCount() / 3), m_vertexBuffer);
}

void CRenderBlockCarPaint::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    // Only the lit deformation record carries the paint; any other draws
    // nothing, as no metadata does.
    auto* metadata = NModelSystem::MetaDataAs<NModelSystem::CMetaDataDeformLight>(
        data->metadata, NModelSystem::kMetaDeformLight);
    if (!metadata)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    // Runs before the pass is chosen, as the shadow, mask and colour draws all need the
    // deformation constants.
    const bool deformed = UploadDeformation(context, *metadata);
    const CMatrix4f& world = PaintWorld(context, *data);
    const bool mask = (flags & E_STENCIL_MASK) != 0;
    if (context.flags & kContextShadow)
        SetPaintMatrix(device, 0, world * context.viewProjection);
    else if (mask)
    {
        // Masks use the shadow vertex shader from Setup, so they get world and view-projection in
        // one matrix, where the colour path sends the world matrix alone.
        SetPaintMatrix(device, 0, world * context.viewProjection);
        // Leaves colour and depth as they are and writes 2 into the stencil wherever the mesh
        // passes the depth test.
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        device->SetRenderState(D3DRS_STENCILENABLE, 1);
        SetStencilFunc(dc, D3DCMP_ALWAYS, 2, 0xFF);
        SetStencilOps(dc, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    }
    else
        SetupColourDraw(context, *data, *metadata, deformed);
    if (!mask)
    {
        DrawTriangles(context);
        return;
    }
    // The instance can turn the mask off. The states below are still put back, because they were
    // changed before this test.
    if (metadata->maskDraw)
        DrawTriangles(context);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    // Depth writing is not saved beforehand; it is rebuilt from the block's kind, on for opaque
    // blocks and off for the others.
    device->SetRenderState(D3DRS_ZWRITEENABLE, IsOpaque() ? 1 : 0);
}

void CRenderBlockCarPaint::SetupColourDraw(SPassContext& context, const SRenderInstanceData& data,
                                           const NModelSystem::CMetaDataDeformLight& metadata, bool deformed)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    SDeviceContext* dc = context.deviceContext;
    const CMatrix4f& world = PaintWorld(context, data);
    SetPaintMatrix(device, 0, world);
    // The owner of the instance keeps textures in these slots; an empty one
    // binds nothing.
    if ((flags & E_EXTRA_TEXTURES) && data.extraSlots[0])
        for (int slot = 0; slot < 3; ++slot)
            if (const std::shared_ptr<void>& extra = data.extraSlots[slot])
                static_cast<ITextureBase*>(extra.get())->Bind(dc, slot);
    // Five vectors fill c5 to c9, just past the world matrix and the register after it.
    device->SetVertexShaderConstantF(5, metadata.deformVectors, 5);
    // Deformation is the lowest bit of the index. LOD 2 with dirt and a dent gives 8 + 2 + 1 = 11.
    const uint32_t index = UploadPaint(context, data, PaintOf(data), 4, 2) + (deformed ? 1 : 0);
    if (CRenderBlockTypeCarPaint* type = g_carPaintType)
        SetPixelShader(dc, type->paintShaders[index]);
}

void CRenderBlockCarPaint::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer || (flags & E_STENCIL_MASK))
        return;
    auto* metadata = NModelSystem::MetaDataAs<NModelSystem::CMetaDataDeformLight>(
        data->metadata, NModelSystem::kMetaDeformLight);
    if (!metadata)
        return;
    SetPaintMatrix(device, 0, PaintWorld(context, *data));
    // The previous world matrix takes c5 to c8 here, so the deformation vectors move to c10,
    // unlike in the colour pass.
    SetPaintMatrix(device, 5, data->previousWorld);
    // The result is not needed, since the depth pass has no separate pixel shader for dented
    // meshes.
    UploadDeformation(context, *metadata);
    device->SetVertexShaderConstantF(10, metadata->deformVectors, 5);
    DrawTriangles(context);
}

// ---------------------------------------------------------------- CarPaintSimple

CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple::CRenderBlockTypeCarPaintSimple()
    : CRenderBlockType("CarPaintSimple")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        // The ".vp" is dropped by the factory: these are CarPaint's programs
        // of the same LOD and dirt.
        for (uint32_t i = 0; i < kPaintShaders; ++i)
        {
            // There is no deformation bit, so bit 0 is dirt and the rest is the LOD: index 3 asks
            // for "CarPaintLod1Dirt.vp". This matches the steps of 2 and 1 that Draw passes to
            // UploadPaint.
            char name[64];
            std::snprintf(name, sizeof(name), "CarPaintLod%i%s.vp", int(i / 2), (i & 1) ? "Dirt" : "");
            paintShaders[i] = shaders->GetFragmentShader(name);
        }
        vertexShader = shaders->GetVertexShader("CarPaintSimple");
        shadowVertexShader = shaders->GetVertexShader("RenderShadow");
        shadowPixelShader = shaders->GetFragmentShader("RenderShadow");
        depthVertexShader = shaders->GetVertexShader("RenderPreZ");
        depthPixelShader = shaders->GetFragmentShader("RenderShadow");
        velocityVertexShader = shaders->GetVertexShader("RenderPreZVelocity");
        velocityPixelShader = shaders->GetFragmentShader("RenderVelocityBuffer");
    }
    using namespace NPlatform;
    const SVertexElementCompact colour[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                            {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(colour, 2);
    // Describes the first 24 bytes of the same 32-byte vertex; the stride set with the stream
    // skips the rest.
    const SVertexElementCompact depth[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                           {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    depthDeclaration = CreateVertexDeclaration(depth, 2);
    dirtTexture = FetchPaintTexture(CRenderBlockCarPaint::kDirtTexture);
    if (!g_carPaintSimpleType)
        g_carPaintSimpleType = this;
}

CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple::~CRenderBlockTypeCarPaintSimple()
{
    FreeGpuResource(declaration);
    FreeGpuResource(depthDeclaration);
    if (g_carPaintSimpleType == this)
        g_carPaintSimpleType = nullptr;
}

IRenderBlock* CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple::CreateRenderBlock()
{
    return new CRenderBlockCarPaintSimple();
}

void CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 16);
    SetupSampler(dc, 0, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    if (context.flags & kContextShadow)
    {
        device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        // The shadow shaders take the short vertex layout, so the declaration is chosen together
        // with them.
        SetVertexDeclaration(dc, depthDeclaration);
        SetVertexShader(dc, shadowVertexShader);
        SetPixelShader(dc, shadowPixelShader);
        return;
    }
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    // A starting value: Draw replaces it with the shader that suits the instance.
    SetPixelShader(dc, paintShaders[0]);
    for (int32_t stage = 1; stage <= 2; ++stage)
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetupSamplerFilter(dc, 6, 1, 0.0f, 2, 2);
    SetSamplerAddress(dc, 6, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP, 1);
    const CRenderEngine* engine = CRenderEngine::GetInstance();
    SetTexture(dc, 6, engine ? engine->GetFrameCopyTexture() : nullptr);
    BindShadowTextures(context, 7, 8, 9);
    SetupSampler(dc, 10, D3DTADDRESS_WRAP, 0, 1, 0.0f, 2, 2);
    BindOrClearTexture(dc, 10, dirtTexture.get());
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Uses the view of this pass, where CarPaint sends that of the active camera.
    UploadPaintCameraView(device, context.view);
}

// Common part of the two depth passes, which differ in their shader pair alone. sRGB writing is
// switched off because the earlier colour pass may have left it on.
void CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple::BindDepthPair(SPassContext& context,
                                                                            SShaderResource* vertex,
                                                                            SShaderResource* pixel)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 16);
    SetupSampler(dc, 0, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    SetVertexDeclaration(dc, depthDeclaration);
    SetVertexShader(dc, vertex);
    SetPixelShader(dc, pixel);
}

void CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple::BindDepth(SPassContext& context)
{
    BindDepthPair(context, depthVertexShader, depthPixelShader);
}

void CRenderBlockCarPaintSimple::CRenderBlockTypeCarPaintSimple::BindDepthVelocity(SPassContext& context)
{
    BindDepthPair(context, velocityVertexShader, velocityPixelShader);
}

IRenderBlockType* CRenderBlockCarPaintSimple::GetType() const { return g_carPaintSimpleType; }

bool CRenderBlockCarPaintSimple::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "CarPaintSimple") || !ReadPaintRecord(stream) ||
        NLibrary::ReadInt32(stream, reserved) != 4)
        return false;
    return ReadMaterialAndSortKey(stream) && ReadVertexBuffer(stream, kVertex32, m_vertexBuffer) >= 0 &&
           ReadIndexBuffer(stream, GetVertexCount());
}

bool CRenderBlockCarPaintSimple::GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                                           uint32_t& offset) const
{
    if (stream != 0 && stream != 1)
        return false;
    buffer = m_vertexBuffer;
    stride = kStride;
    // Stream 1 begins after the three position floats of the same 32-byte vertex.
    offset = stream == 0 ? 0 : 12;
    return true;
}

void CRenderBlockCarPaintSimple::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    SDeviceContext* dc = context.deviceContext;
    SetAlphaTestEnable(dc, (flags & E_ALPHA_TEST) != 0);
    SetGammaSampler(context, 0, 0);
    m_material.BindTexture(dc, 0, 0);
    SetCulling(context);
    // The shadow pass needs just the first texture for its alpha test, so the other textures and
    // the depth offset are left out.
    if ((context.flags & kContextShadow) == 0)
    {
        m_material.BindTexture(dc, 1, 1);
        m_material.BindTexture(dc, 2, 2);
        SetDepthOffset(context);
    }
    if (m_vertexBuffer)
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
}

void CRenderBlockCarPaintSimple::SetupDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    SDeviceContext* dc = context.deviceContext;
    SetAlphaTestEnable(dc, (flags & E_ALPHA_TEST) != 0);
    m_material.BindTexture(dc, 0, 0);
    SetCulling(context);
    SetDepthOffset(context);
    if (m_vertexBuffer)
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
}

void CRenderBlockCarPaintSimple::DrawTriangles(SPassContext& context)
{
    DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0,
                int32_t(GetIndexCount() / 3), m_vertexBuffer);
}

void CRenderBlockCarPaintSimple::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    const CMatrix4f& world = PaintWorld(context, *data);
    if (context.flags & kContextShadow)
    {
        // The shadow shader takes one combined matrix, while the colour path below uploads the
        // world matrix by itself.
        SetPaintMatrix(device, 0, world * context.viewProjection);
        DrawTriangles(context);
        return;
    }
    SetPaintMatrix(device, 0, world);
    // No metadata record is required here, unlike in CarPaint: PaintOf falls back to its defaults.
    // LOD 2 with dirt gives 2 * 2 + 1 = 5, the last shader.
    const uint32_t index = UploadPaint(context, *data, PaintOf(*data), 2, 1);
    if (CRenderBlockTypeCarPaintSimple* type = g_carPaintSimpleType)
        SetPixelShader(context.deviceContext, type->paintShaders[index]);
    DrawTriangles(context);
}

void CRenderBlockCarPaintSimple::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    SetPaintMatrix(device, 0,
              MakeCameraRelativeClipMatrix(PaintWorld(context, *data), context.cameraPosition, context.view,
                                           context.projection));
    // Built from last frame's world, camera and projection together, so the difference from the
    // first matrix covers movement of the object as well as of the camera. It is uploaded for
    // plain depth too, as this method serves both depth passes.
    SetPaintMatrix(device, 5,
              MakeCameraRelativeClipMatrix(data->previousWorld, context.previousCameraPosition,
                                           context.previousView, context.previousProjection));
    DrawTriangles(context);
}
} // namespace NGraphicsEngine
