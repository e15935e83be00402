/*
 * Draws windows that bend with the deformation weights held in an instance's metadata, and
 * supplies the weight lookup that decals on deformable blocks use too. Read loads geometry,
 * material and the table that maps shader slots to weights. For each frame Bind sets the shared
 * textures and states, Setup the block's own textures, and Draw updates the block's entry in the
 * metadata before it uploads weights and colours. Bind, Setup and Draw all leave shadow contexts
 * untouched.
 */
#include "Graphics/RenderBlockDeformableWindow.h"

#include "Graphics/MetaDataDeform.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

namespace NGraphicsEngine
{
namespace
{
// The type that GetType reports for every window; entered by the constructor when free, and not
// owned.
CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow* g_deformableWindowType = nullptr;
} // namespace

CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow* GetDeformableWindowRenderBlockType()
{
    return g_deformableWindowType;
}

std::unique_ptr<IRenderBlockType> MakeDeformableWindowRenderBlockType()
{
    return std::make_unique<CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow>();
}

// Fills one value for each table slot, so the caller's array must have room for all kSlots floats;
// the 256 in the parameter is not enforced by the language.
void GatherDeformationValues(const CDeformTable& table, const NModelSystem::CMetaDataDeform* metadata,
                             float values[256])
{
    // A count of 0 for null metadata also keeps the loop from dereferencing it, as no index is
    // below 0.
    const uint32_t count = metadata ? metadata->GetWeightCount() : 0;
    for (uint32_t j = 0; j < CDeformTable::kSlots; ++j)
    {
        const uint32_t k = table.entries[j];
        // An index past the weights gives 0. With 40 weights, an entry of 12 reads weight 12 and
        // an entry of 40 yields 0.0.
        values[j] = k < count ? metadata->GetWeight(k) : 0.0f;
    }
}

CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow::CRenderBlockTypeDeformableWindow()
    : CRenderBlockType("DeformableWindow")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("DeformableWindow");
        pixelShader = shaders->GetFragmentShader("DeformableWindow");
    }
    if (CTextureManager* textures = CTextureManager::GetInstance())
        dirtTexture = textures->GetTexture(CRenderBlockDeformableWindow::kDirtTexture);
    using namespace NPlatform;
    // Position, the group as four shorts, the dent offset, u and v.
    const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 5, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1},
                                              {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 2}};
    // The elements take 16, 8, 16 and 8 bytes, 48 in all, which is the vertex size that Read asks
    // for.
    declaration = CreateVertexDeclaration(elements, 4);
    if (!g_deformableWindowType)
        g_deformableWindowType = this;
}

CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow::~CRenderBlockTypeDeformableWindow()
{
    FreeGpuResource(declaration);
    // Clears the pointer only if it is this type's own, so a second type can go without disturbing
    // the first.
    if (g_deformableWindowType == this)
        g_deformableWindowType = nullptr;
}

IRenderBlock* CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow::CreateRenderBlock()
{
    return new CRenderBlockDeformableWindow();
}

void CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if ((context.flags & kContextShadow) || !dc || !dc->device)
        return;
    using namespace NPlatform;
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dc->device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    for (int32_t stage = 0; stage <= 5; ++stage)
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, 1, -1.0f, 3, 2);
    SetupSampler(dc, 6, D3DTADDRESS_CLAMP, 0, 1, 0.0f, 4, 2);
    const CRenderEngine* engine = CRenderEngine::GetInstance();
    // Without an engine the stage is cleared, so that no texture of an earlier block stays bound
    // there.
    SetTexture(dc, 6, engine ? engine->GetFrameCopyTexture() : nullptr);
    SetupSampler(dc, 10, D3DTADDRESS_WRAP, 0, 1, -1.0f, 2, 2);
    if (dirtTexture)
        dirtTexture->Bind(dc, 10);
    else
        SetTexture(dc, 10, nullptr);
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
}

// The key is taken once and stays with the block. Draw uses it to find this block's entry in the
// metadata of whichever instance is drawn, so one block can have an entry in several instances.
CRenderBlockDeformableWindow::CRenderBlockDeformableWindow() : m_key(TakeDeformationKey()) {}

IRenderBlockType* CRenderBlockDeformableWindow::GetType() const { return g_deformableWindowType; }

bool CRenderBlockDeformableWindow::Read(NLibrary::CStream& stream)
{
    // The parts are read in stream order and the first failure ends the chain, leaving the earlier
    // parts loaded. The indices must follow the vertices, because their reader is given the vertex
    // count.
    return ReadVersion(stream, "DeformableWindow") && ReadMaterialAndSortKey(stream) &&
           ReadVertexBuffer(stream, kVertex48, m_vertexBuffer) >= 0 &&
           ReadIndexBuffer(stream, GetVertexCount()) && m_table.Read(stream);
}

void CRenderBlockDeformableWindow::Setup(SPassContext& context)
{
    if ((context.flags & kContextShadow) || !context.deviceContext)
        return;
    for (int slot = 0; slot <= 5; ++slot)
        m_material.BindTexture(context.deviceContext, slot, uint8_t(slot));
}

void CRenderBlockDeformableWindow::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    const SRenderInstanceData* data = instance.GetRenderData();
    if ((context.flags & kContextShadow) || !dc || !dc->device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    // Only deformation metadata bends a window; any other kind draws nothing.
    auto* metadata =
        NModelSystem::MetaDataAs<NModelSystem::CMetaDataDeform>(data->metadata, NModelSystem::kMetaDeform);
    if (!metadata)
        metadata = NModelSystem::MetaDataAs<NModelSystem::CMetaDataDeform>(data->metadata,
                                                                           NModelSystem::kMetaDeformLight);
    if (!metadata)
        return;
    using namespace NPlatform;
    CRenderDevice* device = dc->device;
    const uint32_t frame = uint32_t(context.frameNumber);
    // Frame 0 is fine too: the unsigned 0 - 1 wraps to an odd number, so index 1 is read.
    device->SetVertexShaderConstantF(0, &data->world[(frame - 1) & 1].m[0][0], 4);
    // The entry has to exist before it can be updated, and IsDeformed is asked only after the
    // update, so the flag goes with this frame's state.
    const uint32_t entry = metadata->FindOrAddEntry(m_key);
    metadata->UpdateEntry(frame, entry, m_table.entries);
    float values[CDeformTable::kSlots];
    GatherDeformationValues(m_table, metadata, values);
    device->SetVertexShaderConstantF(kWeightRegister, values, CDeformTable::kSlots / 4);
    const int32_t deformed = metadata->IsDeformed(entry) ? 1 : 0;
    device->SetVertexShaderConstantB(0, &deformed, 1);
    float colour2[4];
    ColourBytesToFloats(data->colour2, colour2);
    // A fourth component of 1.0 or more reaches the shader as -10.0, while 0.5 passes unchanged.
    // The swap has to precede the upload below.
    if (colour2[3] >= 1.0f)
        colour2[3] = -10.0f;
    device->SetPixelShaderConstantF(10, colour2, 1);
    float colour0[4];
    ColourBytesToFloats(data->colour0, colour0);
    device->SetPixelShaderConstantF(9, colour0, 1);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    // Only a full 255 in the last byte of colour0 writes depth; at 254 the window leaves the depth
    // buffer alone. This overrides the state from Bind for each instance.
    device->SetRenderState(D3DRS_ZWRITEENABLE, data->colour0[3] == 255 ? 1 : 0);
    DrawIndexed(dc, m_indexBuffer, D3DPT_TRIANGLELIST, 0, int32_t(GetIndexCount() / 3), m_vertexBuffer);
    // Depth writes stay off after every window, so whatever is drawn next and needs them has to
    // turn them on itself.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
}
} // namespace NGraphicsEngine
