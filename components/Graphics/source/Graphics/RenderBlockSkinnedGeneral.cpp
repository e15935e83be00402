/*
 * Reads two-stream skinned meshes and draws them batch by batch, uploading a bone palette before
 * each draw. The type object holds the shaders and the vertex declaration; its Bind or BindDepth
 * sets the state shared by a pass. Setup or SetupDepth then adds the block's textures and culling,
 * and Draw or DrawDepth handles one instance. Both draws go through ApplyPaperDoll, which may hide
 * the block, and end in DrawBatches. Instance matrices and bones are double-buffered, and the
 * frame number's parity selects the copy to draw.
 */
#include "Graphics/RenderBlockSkinnedGeneral.h"

#include "Base/Debug.h"
#include "Base/Scalar.h"
#include "Base/Stream.h"
#include "Graphics/MetaAttach.h"
#include "Graphics/MetaPaperDoll.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstring>

namespace NGraphicsEngine
{
namespace
{
// The first type object constructed. Blocks reach their shaders and the report flags through it,
// so users test it for null.
CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral* g_skinnedType = nullptr;

// The smallest skin batch in a file: index count, first vertex, bone count.
constexpr uint64_t kSmallestBatchBytes = 12;

// A matrix fills four registers: one at register 0 takes c0 to c3, one at 4 takes c4 to c7. The
// outline width in c8 therefore stays clear of both.
void SetSkinnedMatrix(NPlatform::CRenderDevice* device, uint32_t reg, const CMatrix4f& matrix)
{
    device->SetVertexShaderConstantF(reg, &matrix.m[0][0], 4);
}

// M x the camera-relative view-projection: M is the attachment's matrix of the
// drawn parity when the metadata is an attachment, else the camera-relative world.
CMatrix4f SkinnedClipMatrix(const SPassContext& context, const SRenderInstanceData& data, uint32_t drawn)
{
    if (const auto* attach =
            NModelSystem::MetaDataAs<NModelSystem::CMetaAttach>(data.metadata, NModelSystem::kMetaAttach))
        return attach->matrices[drawn] * context.cameraRelativeViewProjection;
    // Row 3 holds the translation. The camera position is taken off a copy, leaving the instance's
    // matrix alone: a world x of 1005 with the camera at 1000 becomes 5, which suits a
    // view-projection that expects camera-relative positions.
    CMatrix4f relative = data.world[drawn];
    for (int i = 0; i < 3; ++i)
        relative.m[3][i] -= context.cameraPosition[i];
    return relative * context.cameraRelativeViewProjection;
}
} // namespace

CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral* GetSkinnedGeneralRenderBlockType()
{
    return g_skinnedType;
}

std::unique_ptr<IRenderBlockType> MakeSkinnedGeneralRenderBlockType()
{
    return std::make_unique<CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral>();
}

// ---------------------------------------------------------------- the kind

CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral::CRenderBlockTypeSkinnedGeneral()
    : CRenderBlockType("SkinnedGeneral")
{
    // Without a shader factory the entries keep their null defaults. The slot E_SHADER_UNUSED
    // stays null in either case.
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShaders[E_SHADER_GENERAL] = shaders->GetVertexShader("SkinnedGeneral");
        vertexShaders[E_SHADER_DEPTH] = shaders->GetVertexShader("SkinnedDepth");
        vertexShaders[E_SHADER_OUTLINE] = shaders->GetVertexShader("SkinnedOutline");
        vertexShaders[E_SHADER_EYE_GLOSS] = shaders->GetVertexShader("SkinnedGeneralEyeGloss");
        pixelShaders[E_SHADER_GENERAL] = shaders->GetFragmentShader("SkinnedGeneral");
        pixelShaders[E_SHADER_DEPTH] = shaders->GetFragmentShader("RenderShadow");
        pixelShaders[E_SHADER_OUTLINE] = shaders->GetFragmentShader("Outline");
        pixelShaders[E_SHADER_EYE_GLOSS] = shaders->GetFragmentShader("SkinnedGeneralEyeGloss");
    }
    using namespace NPlatform;
    // Class 2 floats, 4 normalised bytes, 7 plain bytes. The device layer has
    // attribute locations for two colours only: the third vector goes in as
    // the tangent, which these vertices do not carry otherwise.
    const SVertexElementCompact elements[] = {
        {0, 3, 2, D3DDECLUSAGE_POSITION, 0},     {0, 4, 4, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 4, 7, D3DDECLUSAGE_BLENDINDICES, 0}, {1, 4, 4, D3DDECLUSAGE_COLOR, 0},
        {1, 4, 4, D3DDECLUSAGE_COLOR, 1},        {1, 4, 4, D3DDECLUSAGE_TANGENT, 0},
        {1, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    // Both streams add up to kStride, 20 bytes: stream 0 is 12 + 4 + 4, stream 1 is 4 + 4 + 4 + 8.
    // Changing an element means changing the stride and the offsets in the header too.
    declaration = CreateVertexDeclaration(elements, 7);
    if (!g_skinnedType)
        g_skinnedType = this;
}

CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral::~CRenderBlockTypeSkinnedGeneral()
{
    // Only the declaration is freed here; the shaders came from the factory and are left to it.
    FreeGpuResource(declaration);
    if (g_skinnedType == this)
        g_skinnedType = nullptr;
}

IRenderBlock* CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral::CreateRenderBlock()
{
    return new CRenderBlockSkinnedGeneral();
}

// Sets what blocks of this kind share, in one of three ways: shadow, outline or normal. The shadow
// flag is tested first, so it wins over the outline pass id.
void CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetAlphaTestEnable(dc, true);
    // With GREATER and 8, a pixel of alpha 8 is dropped and one of alpha 9 is kept.
    SetAlphaTest(dc, D3DCMP_GREATER, 8);
    SetVertexDeclaration(dc, declaration);
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE);
    if (context.flags & kContextShadow)
    {
        SetVertexShader(dc, vertexShaders[E_SHADER_DEPTH]);
        SetPixelShader(dc, pixelShaders[E_SHADER_DEPTH]);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return;
    }
    if (context.passId == kPassModelsOutline)
    {
        // Outlines are drawn without depth or alpha test. Setup returns early in this pass, so the
        // shaders bound here are the ones that draw.
        device->SetRenderState(D3DRS_ZENABLE, 0);
        SetAlphaTestEnable(dc, false);
        SetVertexShader(dc, vertexShaders[E_SHADER_OUTLINE]);
        SetPixelShader(dc, pixelShaders[E_SHADER_OUTLINE]);
        return;
    }
    // No shader is bound on this path: the choice depends on the block's eye-gloss flag, so Setup
    // makes it. Samplers 0 to 2 serve the three material textures that Setup binds to the same
    // stages.
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    const uint32_t anisotropy = AnisotropyLevel(context);
    SetupSampler(dc, 0, D3DTADDRESS_WRAP, 1, anisotropy, -1.0f, 7, 7);
    SetupSampler(dc, 1, D3DTADDRESS_WRAP, 0, anisotropy, -1.0f, 7, 7);
    SetupSampler(dc, 2, D3DTADDRESS_WRAP, 0, anisotropy, -1.0f, 7, 7);
    BindShadowTextures(context, 3, 4, 5);
    for (int32_t stage : {11, 14, 15})
        SetupSamplerFilter(dc, stage, 1, 0.0f, 2, 2);
}

// The depth counterpart of Bind. It uses the depth shaders and the same alpha threshold, so
// cut-out texels are rejected by the same rule. Only sampler 0 is prepared because SetupDepth
// binds only texture 0.
void CRenderBlockSkinnedGeneral::CRenderBlockTypeSkinnedGeneral::BindDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetupSampler(dc, 0, NPlatform::D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7,
                 7);
    SetVertexDeclaration(dc, declaration);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    SetVertexShader(dc, vertexShaders[E_SHADER_DEPTH]);
    SetPixelShader(dc, pixelShaders[E_SHADER_DEPTH]);
    // Depth writing is switched on explicitly, so this pass does not depend on what was drawn
    // before it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATER, 8);
}

// ---------------------------------------------------------------- the block

CRenderBlockSkinnedGeneral::~CRenderBlockSkinnedGeneral() { ReleaseGpuResource(m_secondBuffer); }

IRenderBlockType* CRenderBlockSkinnedGeneral::GetType() const { return g_skinnedType; }

// Reads the version, seven words, material and sort key, two vertex streams, the skin batches and
// last the indices. On any failure it returns false at once, leaving the parts read so far in the
// block.
bool CRenderBlockSkinnedGeneral::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "SkinnedGeneral"))
        return false;
    uint32_t words[7] = {};
    // The reader returns bytes, so a full read is 28.
    if (NLibrary::ReadInt32Array(stream, reinterpret_cast<int32_t*>(words), 7) != sizeof(words))
        return false;
    flags = words[0];
    float* values[6] = {&valueA, &valueB, &valueC, &valueD, &valueE, &valueF};
    // The six values arrive as integer words, and memcpy keeps their bits: 0x3F800000 becomes 1.0,
    // where a numeric conversion would give about 1.07 billion.
    for (int i = 0; i < 6; ++i)
        std::memcpy(values[i], words + 1 + i, 4);
    if (!ReadMaterialAndSortKey(stream))
        return false;
    if (ReadVertexBuffer(stream, kVertex20, m_vertexBuffer) < 0 ||
        ReadVertexBuffer(stream, kVertex20, m_secondBuffer) < 0)
        return false;
    uint32_t batchCount = 0;
    // The count comes from the file and sizes the reserve below, so it is first held against the
    // stream: 1000 batches need at least 12000 bytes. The 64-bit product cannot wrap for any
    // 32-bit count.
    if (NLibrary::ReadInt32(stream, batchCount) != 4 ||
        !FitsInStream(stream, uint64_t(batchCount) * kSmallestBatchBytes))
        return false;
    skinBatches.clear();
    skinBatches.reserve(batchCount);
    for (uint32_t i = 0; i < batchCount; ++i)
    {
        CSkinBatch batch;
        if (!batch.Read(stream))
            return false;
        skinBatches.push_back(std::move(batch));
    }
    // Both vertex buffers must exist from here on; the index limit below is taken from the pair.
    if (!IsValid())
        return false;
    // Indices within the shorter stream; a batch whose offset would carry
    // them past its end is skipped at draw time.
    if (!ReadIndexBuffer(stream, SharedVertexCount()))
        return false;
    // The indices are scanned once at load, so that DrawBatches can test a batch with one addition
    // instead of walking the list on each draw.
    m_highestIndex = 0;
    if (const uint16_t* indices = static_cast<const uint16_t*>(LockIndexBuffer()))
    {
        for (uint32_t i = 0; i < GetIndexCount(); ++i)
            m_highestIndex = std::max<uint32_t>(m_highestIndex, indices[i]);
        UnlockIndexBuffer();
    }
    // The flag lives on the type, so the message appears once for the kind and not once per block.
    if (CRenderBlockTypeSkinnedGeneral* type = g_skinnedType; type && !type->readReported)
    {
        type->readReported = true;
        DebugPrintf("CRenderBlockSkinnedGeneral: first block read, %u vertices, %zu skin batches\n",
                    SharedVertexCount(), skinBatches.size());
    }
    return true;
}

// The shorter stream sets the limit, since an index is used in both: streams of 100 and 90
// vertices give 90. A missing buffer gives 0.
uint32_t CRenderBlockSkinnedGeneral::SharedVertexCount() const
{
    if (!m_vertexBuffer || !m_secondBuffer)
        return 0;
    return uint32_t(std::min(m_vertexBuffer->vertexCount, m_secondBuffer->vertexCount));
}

SVertexBufferResource* CRenderBlockSkinnedGeneral::GetVertexBuffer(int stream) const
{
    return stream == 0 ? m_vertexBuffer : stream == 1 ? m_secondBuffer : nullptr;
}

// Streams other than 0 and 1 return false and leave the outputs untouched. For a valid stream
// whose buffer is missing the result is still true, with a null buffer and the default stride, so
// callers must test the buffer.
bool CRenderBlockSkinnedGeneral::GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                                           uint32_t& offset) const
{
    if (stream != 0 && stream != 1)
        return false;
    buffer = stream == 0 ? m_vertexBuffer : m_secondBuffer;
    stride = buffer ? uint32_t(buffer->stride) : kStride;
    offset = 0;
    return true;
}

// The device is used without a test, so callers must have checked PassDevice first, as Setup and
// SetupDepth do.
void CRenderBlockSkinnedGeneral::SetCulling(SPassContext& context) const
{
    using namespace NPlatform;
    PassDevice(context)->SetRenderState(D3DRS_CULLMODE, CullsNothing() ? D3DCULL_NONE : D3DCULL_CW);
}

void CRenderBlockSkinnedGeneral::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    // In the outline pass the block adds nothing to the state from Bind.
    if (!device || context.passId == kPassModelsOutline)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetCulling(context);
    m_material.BindTexture(dc, 0, 0);
    // The shadow context needs culling and texture 0 only. Returning here also keeps the depth
    // shaders from Bind, which the code below would replace.
    if (context.flags & kContextShadow)
        return;
    m_material.BindTexture(dc, 1, 1);
    m_material.BindTexture(dc, 2, 2);
    CRenderBlockTypeSkinnedGeneral* type = g_skinnedType;
    // Eye gloss takes two more textures: the frame copy on stage 6, clamped so that lookups past
    // its edge do not wrap round, and an engine texture on stage 7, which repeats.
    if (IsEyeGloss())
    {
        SetSamplerAddress(dc, 6, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
        SetSamplerFilter(dc, 6, 0.0f, 2, 2);
        SetSamplerMaxAnisotropy(dc, 6, 1);
        SetTexture(dc, 6, context.frameCopyTexture);
        SetSamplerAddress(dc, 7, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 1);
        SetSamplerFilter(dc, 7, 0.0f, 4, 2);
        SetSamplerMaxAnisotropy(dc, 7, 1);
        SetTexture(dc, 7, context.engineTextures[0]);
    }
    if (type)
    {
        const int shader = IsEyeGloss() ? E_SHADER_EYE_GLOSS : E_SHADER_GENERAL;
        SetVertexShader(dc, type->vertexShaders[shader]);
        SetPixelShader(dc, type->pixelShaders[shader]);
    }
    // C goes into x and B into y, the reverse of their order in the file; the defaults give (10,
    // 1, 0, 0).
    const float c10[4] = {valueC, valueB, 0, 0};
    device->SetPixelShaderConstantF(10, c10, 1);
}

void CRenderBlockSkinnedGeneral::SetupDepth(SPassContext& context)
{
    if (!PassDevice(context))
        return;
    SetCulling(context);
    m_material.BindTexture(context.deviceContext, 0, 0);
}

// Looks the block up in the instance's paper doll by the identity of its first texture. A hidden
// identity returns false and the caller must not draw; no doll or no record returns true with
// nothing changed. The render data is used untested, so callers check it first.
bool CRenderBlockSkinnedGeneral::ApplyPaperDoll(SPassContext& context, const CRenderBlockInstance& instance,
                                                bool allStages, float colour[4])
{
    const SRenderInstanceData* data = instance.GetRenderData();
    auto* doll =
        NModelSystem::MetaDataAs<NModelSystem::CMetaPaperDoll>(data->metadata, NModelSystem::kMetaPaperDoll);
    if (!doll)
        return true;
    const uintptr_t identity = NModelSystem::TextureIdentity(m_material.GetTexture(0).get());
    if (doll->ContainsValue(&identity))
        return false;
    NModelSystem::SPaperDollLayerRecord record;
    if (!doll->FindRecord(&identity, record))
        return true;
    SDeviceContext* dc = context.deviceContext;
    const std::shared_ptr<ITextureBase>* textures[3] = {&record.diffuse1, &record.normalMap1,
                                                        &record.multiPropertyMap1};
    // These binds come after the block's setup and so override the material's textures. An empty
    // slot in the record keeps the material's own. The depth pass asks for stage 0 alone.
    for (int stage = 0; stage < (allStages ? 3 : 1); ++stage)
        if (*textures[stage])
            (*textures[stage])->Bind(dc, stage);
    // The tint multiplies what the caller put in, so an eye-gloss fade survives: a fade of 0.5
    // with a tint alpha of 0.5 gives 0.25.
    for (int i = 0; i < 4; ++i)
        colour[i] *= record.tint[i];
    return true;
}

// Draws the index list once per skin batch, with that batch's bones and vertex offset. Callers
// have already checked the device, the render data and both vertex buffers.
void CRenderBlockSkinnedGeneral::DrawBatches(SPassContext& context, const CRenderBlockInstance& instance)
{
    if (!m_indexBuffer)
        return;
    const SRenderInstanceData* data = instance.GetRenderData();
    NPlatform::CRenderDevice* device = PassDevice(context);
    SDeviceContext* dc = context.deviceContext;
    const uint32_t frame = uint32_t(context.frameNumber);
    const auto* palette = static_cast<const CSkinningPaletteData*>(data->textureSlots[frame & 1].get());
    // The slot follows the frame's parity and the bones the opposite one: frame 7 uses slot 1 and
    // bones 0. That is the parity Draw uses for the world matrix, (7 - 1) & 1 = 0, so pose and
    // placement belong together.
    const SBoneMatrix* bones = palette ? palette->bones[(frame - 1) & 1].get() : nullptr;
    // A missing palette or a negative count becomes 0 bones, and the batches are still drawn.
    const uint32_t boneCount = bones ? uint32_t(std::max(palette->boneCount, 0)) : 0;
    if (CRenderBlockTypeSkinnedGeneral* type = g_skinnedType; type && !type->drawReported)
    {
        type->drawReported = true;
        DebugPrintf("CRenderBlockSkinnedGeneral: first skinned draw, %zu skin batches, %s\n",
                    skinBatches.size(), bones ? "palette of the instance" : "bind pose");
    }
    for (const CSkinBatch& batch : skinBatches)
    {
        // Each batch draws the whole index list, so the block's highest index decides. With 100
        // shared vertices, a first vertex of 50 and a highest index of 60 reach 110, and the batch
        // is skipped. The sum is 64-bit, so a huge first vertex cannot wrap and pass.
        if (uint64_t(batch.firstVertex) + m_highestIndex >= SharedVertexCount())
            continue;
        UploadBonePalette(dc, batch, bones, boneCount);
        // The offset is in bytes: first vertex 50 gives 1000. Both streams have the same stride
        // and move together, which keeps each position paired with its attributes.
        const uint32_t offset = batch.firstVertex * kStride;
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), offset, kStride);
        device->SetStreamSource(1, m_secondBuffer->Buffer(), offset, kStride);
        // Counted in vertices, unlike the byte offset above; the two must change together.
        dc->stream0BaseVertex = int32_t(batch.firstVertex);
        DrawIndexed(dc, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0,
                    int32_t(m_indexBuffer->indexCount / 3), m_vertexBuffer);
    }
}

// Draws one instance in the normal, shadow or outline pass. The tests that can drop it come before
// any render state is changed, so the early returns have nothing to restore.
void CRenderBlockSkinnedGeneral::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !IsValid())
        return;
    using namespace NPlatform;
    // The matrices of the previous frame's parity are drawn: frame 8 uses entry 1.
    const uint32_t drawn = uint32_t(context.frameNumber - 1) & 1;
    const CMatrix4f& world = data->world[drawn];
    float colour[4] = {1, 1, 1, 1};
    if (IsEyeGloss())
    {
        const CVector3f eye(context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2]);
        const float distanceSquared = CVector3f::DistanceSquared(eye, world.GetTranslation());
        // The squared distance saves a square root. The fade is 1 at 5 units (1.333 - 0.333), 0.5
        // at about 7.9 and 0 at 10, from where the block is not drawn.
        const float gloss = SaturateF(1.3333334f - 0.013333334f * distanceSquared);
        if (gloss < 0.001f)
            return;
        colour[3] = gloss;
    }
    if (!ApplyPaperDoll(context, instance, true, colour))
        return;
    // The instance's own alpha scales the fade and the tint: 255 leaves them as they are, 51 gives
    // a fifth.
    colour[3] *= float(data->colour0[3]) / 255.0f;
    SetSkinnedMatrix(device, 0, world);
    const bool shadow = (context.flags & kContextShadow) != 0;
    const bool outline = context.passId == kPassModelsOutline;
    // The shadow view-projection takes absolute world positions; the other passes use the
    // camera-relative product.
    const CMatrix4f clip = shadow ? world * context.viewProjection : SkinnedClipMatrix(context, *data, drawn);
    if (outline)
    {
        // A stored value of 200 gives a width of 1.0.
        const float width[4] = {float(data->colour1[2]) * 0.005f, 0, 0, 0};
        device->SetVertexShaderConstantF(8, width, 1);
        float outlineColour[4];
        ColourBytesToFloats(data->colour2, outlineColour);
        device->SetPixelShaderConstantF(0, outlineColour, 1);
    }
    else if (!shadow)
    {
        float colour3[4];
        ColourBytesToFloats(data->colour3, colour3);
        device->SetPixelShaderConstantF(4, colour3, 1);
        device->SetPixelShaderConstantF(7, colour, 1);
    }
    // The clip matrix goes to c4 to c7, behind the world matrix in c0 to c3.
    SetSkinnedMatrix(device, 4, clip);
    const bool marked = !outline && (instance.GetFlags() & CRenderBlockInstance::kStencilMarkBit) != 0;
    if (marked)
    {
        device->SetRenderState(D3DRS_STENCILENABLE, 1);
        // The write mask limits the change to the bit of value 4, so other stencil bits survive.
        // REPLACE stands for all three outcomes, so the mark is written even where the depth test
        // fails.
        device->SetRenderState(D3DRS_STENCILWRITEMASK, 4);
        SetStencilFunc(context.deviceContext, D3DCMP_ALWAYS, 4, 4);
        SetStencilOps(context.deviceContext, D3DSTENCILOP_REPLACE, D3DSTENCILOP_REPLACE,
                      D3DSTENCILOP_REPLACE);
    }
    // Shadow and outline draws are left out of the pixel count, which would otherwise include
    // pixels not drawn by the normal pass.
    auto* doll = shadow || outline ? nullptr
                                   : NModelSystem::MetaDataAs<NModelSystem::CMetaPaperDoll>(
                                         data->metadata, NModelSystem::kMetaPaperDoll);
    if (doll)
        doll->BeginQuery(modelIndex);
    // There is no return between the two query calls, so each BeginQuery gets its EndQuery under
    // the same modelIndex.
    DrawBatches(context, instance);
    if (doll)
        doll->EndQuery(modelIndex);
    if (marked)
    {
        // The full write mask is put back as well, or later stencil writes would still reach only
        // the one bit.
        device->SetRenderState(D3DRS_STENCILENABLE, 0);
        device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
    }
}

// Draws an instance for the depth pass, without stencil marks or pixel counting. SetupDepth must
// have bound the block's texture, as only a paper-doll record replaces it here.
void CRenderBlockSkinnedGeneral::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !IsValid())
        return;
    // Needed only as an argument: the tint written into it is not sent to the shader.
    float colour[4] = {1, 1, 1, 1};
    if (!ApplyPaperDoll(context, instance, false, colour))
        return;
    const uint32_t drawn = uint32_t(context.frameNumber - 1) & 1;
    SetSkinnedMatrix(device, 4, SkinnedClipMatrix(context, *data, drawn));
    // Registers 0 to 3 hold the previous frame's clip matrix here, not the world matrix as in
    // Draw. It is built from last frame's world, camera, view and projection, which must all be of
    // that same frame.
    SetSkinnedMatrix(device, 0,
                     MakeCameraRelativeClipMatrix(data->previousWorld, context.previousCameraPosition,
                                                  context.previousView, context.previousProjection));
    DrawBatches(context, instance);
}
} // namespace NGraphicsEngine
