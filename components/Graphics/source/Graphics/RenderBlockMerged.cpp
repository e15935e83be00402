/*
 * Loads and draws geometry whose vertex and index buffers are held by one block and used by
 * others. Read fills either the buffers or a list of pieces, depending on a flag in the stream,
 * and ShareBuffers lends the buffers to a block with pieces. When drawing, Bind sets the state of
 * the pass, Setup the vertex stream and textures, and Draw issues one indexed call for each piece.
 * A block with pieces draws nothing until it has been given buffers. The borrowed pointers are
 * plain copies, so the owner must outlive their use.
 */
#include "Graphics/RenderBlockMerged.h"

#include "Base/Stream.h"
#include "Graphics/LightManager.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFacade.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <cstring>

namespace NGraphicsEngine
{
namespace
{
CRenderBlockMerged::CRenderBlockTypeMerged* g_mergedType = nullptr;

// Four floats of position (16 bytes) and four half floats of texture coordinates (8 bytes), as the
// full declaration lays them out.
constexpr uint32_t kMergedStride = 24;

} // namespace

CRenderBlockMerged::CRenderBlockTypeMerged* GetMergedRenderBlockType() { return g_mergedType; }

std::unique_ptr<IRenderBlockType> MakeMergedRenderBlockType()
{
    return std::make_unique<CRenderBlockMerged::CRenderBlockTypeMerged>();
}

CRenderBlockMerged::CRenderBlockTypeMerged::CRenderBlockTypeMerged() : CRenderBlockType("Merged")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vsMerged = shaders->GetVertexShader("Merged");
        psMerged = shaders->GetFragmentShader("Merged");
        vsShadow = shaders->GetVertexShader("MergedShadow");
        psShadow = shaders->GetFragmentShader("Tex0Shadow");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    // Position as four floats, both UV pairs as four half floats.
    const SVertexElementCompact full[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                          {0, 4, 3, D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(full, 2);
    // The shadow pass reads only the position, from the same buffer with the same 24-byte stride;
    // the remaining 8 bytes of each vertex are stepped over.
    const SVertexElementCompact position[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0}};
    shadowDeclaration = CreateVertexDeclaration(position, 1);
    if (CTextureManager* textures = CTextureManager::GetInstance())
        whiteTexture = textures->GetTexture("white_dummy.dds");
    if (!g_mergedType)
        g_mergedType = this;
}

CRenderBlockMerged::CRenderBlockTypeMerged::~CRenderBlockTypeMerged()
{
    // Only the declarations are freed here, as they were created here. The shaders came from the
    // factory, and the white texture is let go by its shared_ptr.
    FreeGpuResource(declaration);
    FreeGpuResource(shadowDeclaration);
    if (g_mergedType == this)
        g_mergedType = nullptr;
}

IRenderBlock* CRenderBlockMerged::CRenderBlockTypeMerged::CreateRenderBlock()
{
    return new CRenderBlockMerged();
}

void CRenderBlockMerged::CRenderBlockTypeMerged::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    // Shadow passes need no samplers, reflection or light values, so they leave early with their
    // own shaders and the pass's view-projection in registers 0 to 3.
    if (context.flags & kContextShadow)
    {
        SetVertexDeclaration(dc, shadowDeclaration);
        SetVertexShader(dc, vsShadow);
        SetPixelShader(dc, psShadow);
        device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        return;
    }
    for (int32_t stage : {0, 2})
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, 1, -1.0f, 3, 2);
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vsMerged);
    SetPixelShader(dc, psMerged);
    SetupSampler(dc, 10, D3DTADDRESS_WRAP, 0, 1, 0.0f, 1, 1);
    // The facade kind's window reflections; none while that kind is absent.
    const CRenderBlockFacade::CRenderBlockTypeFacade* facade = GetFacadeRenderBlockType();
    // Stage 10 is set either way; without the null case it would keep the texture that an earlier
    // render block bound there.
    if (facade && facade->windowReflectionTexture)
        facade->windowReflectionTexture->Bind(dc, 10);
    else
        SetTexture(dc, 10, nullptr);
    for (int32_t stage : {11, 14, 15})
        SetupSamplerFilter(dc, stage, 1, 0.0f, 2, 2);
    SetAlphaTestEnable(dc, false);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    const CLightManager* lights = CLightManager::GetInstance();
    // With no light manager the factor is 1, which leaves the intensity neutral. Only the first
    // component carries a value.
    const float intensity[4] = {lights ? lights->GetIntensityCurveValue() : 1.0f, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(4, intensity, 1);
}

CRenderBlockMerged::~CRenderBlockMerged()
{
    // Runs before the base class destructor, which then finds null pointers in a block that only
    // borrowed.
    if (!ownsBuffers)
        ShareBuffers(nullptr);
}

IRenderBlockType* CRenderBlockMerged::GetType() const { return g_mergedType; }

void CRenderBlockMerged::ShareBuffers(const CRenderBlockMerged* owner)
{
    // An owning block ignores the call, as overwriting its pointers would lose the only reference
    // to its buffers. No count is kept for borrowers, so they must be given the buffers again, or
    // null, when the owner's change.
    if (ownsBuffers)
        return;
    m_vertexBuffer = owner ? owner->m_vertexBuffer : nullptr;
    m_indexBuffer = owner ? owner->m_indexBuffer : nullptr;
}

bool CRenderBlockMerged::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "RenderBlockMerged") || !ReadMaterialAndSortKey(stream))
        return false;
    // A block read again lets go of what it had first.
    if (!ownsBuffers)
        ShareBuffers(nullptr);
    size_t got = 0;
    // The comma expression performs the read and then yields the byte count, so a stream that ends
    // early is caught. The merge index is read only if the flag byte arrived.
    if ((stream.Read(&ownsBuffers, 1, 1, &got), got) != 1 || NLibrary::ReadInt32(stream, mergeIndex) != 4)
    {
        ownsBuffers = 0;
        return false;
    }
    pieces.clear();
    // The vertex buffer has to be read first: it comes first in the stream, and the index read
    // takes the resulting vertex count. The && keeps that order and stops at the first failure.
    if (ownsBuffers)
        return ReadVertexBuffer(stream, kVertex24, m_vertexBuffer) >= 0 &&
               ReadIndexBuffer(stream, GetVertexCount());
    uint32_t count = 0;
    // The size is computed in 64 bits and checked before the resize, so a damaged count cannot
    // cause a huge allocation. 100,000,000 pieces need 5,200,000,000 bytes, which would wrap to
    // 905,032,704 in 32 bits.
    if (NLibrary::ReadInt32(stream, count) != 4 ||
        !FitsInStream(stream, uint64_t(count) * sizeof(SMergedPiece)))
        return false;
    pieces.resize(count);
    if (ReadVertexArray(stream, kVertex52Merged, pieces.data(), count) != count * sizeof(SMergedPiece))
    {
        // A partly read list is dropped whole, so Draw never sees a mix of read and default
        // pieces.
        pieces.clear();
        return false;
    }
    return true;
}

void CRenderBlockMerged::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !m_vertexBuffer)
        return;
    SDeviceContext* dc = context.deviceContext;
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kMergedStride);
    dc->stream0BaseVertex = 0;
    if (context.flags & kContextShadow)
    {
        // Shadows ignore the material's own textures; the white one goes to the same two stages
        // that the main pass uses.
        if (CRenderBlockTypeMerged* type = g_mergedType; type && type->whiteTexture)
            for (int stage : {0, 2})
                type->whiteTexture->Bind(dc, stage);
        return;
    }
    m_material.BindTexture(dc, 0, 0);
    m_material.BindTexture(dc, 2, 2);
}

void CRenderBlockMerged::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    // An owning block leaves here because its piece list is empty, and a sharing block does so
    // while it has no buffers.
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer || pieces.empty())
        return;
    // Reads the copy that is not being written: in frame 8 writers fill world[0] and this takes
    // world[1].
    const CMatrix4f& world = data->world[(context.frameNumber - 1) & 1];
    const float translation[4] = {world.m[3][0], world.m[3][1], world.m[3][2], world.m[3][3]};
    // Only the translation row of the instance's matrix is sent. Rotation and scale come from the
    // piece's own rows.
    device->SetVertexShaderConstantF(12, translation, 1);
    for (const SMergedPiece& piece : pieces)
    {
        // Three registers, 8 to 10, hold the 3 x 4 transform and are replaced before each call. A
        // piece with startIndex 300 and triangleCount 20 covers indices 300 to 359.
        device->SetVertexShaderConstantF(8, &piece.rows[0][0], 3);
        DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, piece.startIndex,
                    piece.triangleCount, m_vertexBuffer);
    }
}
} // namespace NGraphicsEngine
