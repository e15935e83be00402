/*
 * Draws blended window panes that can sample a copy of the frame, an environment cube and shadow
 * textures. The shared type's Bind sets what all windows have in common, Setup sets culling,
 * material textures and an identity texture transform for a block, and Draw applies each
 * instance's matrix, alpha and optional animated texture transform. Bind, Setup and Draw all do
 * nothing in a shadow context. Setup must precede Draw, because instances without animation rely
 * on the constants and textures it left.
 */
#include "Graphics/RenderBlockWindow.h"

#include "Base/Stream.h"
#include "Graphics/MetaAnimateUV.h"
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

#include <cstring>

namespace NGraphicsEngine
{
namespace
{
// The first type constructed, not owned here. Blocks use it for their type and for the white
// fallback texture.
CRenderBlockWindow::CRenderBlockTypeWindow* g_windowType = nullptr;

// Three rows of four floats, the layout ApplyUvStep uploads to vertex constants 8 to 10.
constexpr float kWindowIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// Clip space to texture space of the frame copy: (0.5 x + 0.5, 0.5 y + 0.5).
CMatrix4f WindowScreenMapping()
{
    // The offsets sit in the row multiplied by w, so the mapping still holds after the perspective
    // divide: x = -w gives 0 and x = w gives 1.
    CMatrix4f mapping;
    mapping.m[0][0] = 0.5f;
    mapping.m[1][1] = 0.5f;
    mapping.m[3][0] = 0.5f;
    mapping.m[3][1] = 0.5f;
    return mapping;
}
} // namespace

CRenderBlockWindow::CRenderBlockTypeWindow* GetWindowRenderBlockType() { return g_windowType; }

std::unique_ptr<IRenderBlockType> MakeWindowRenderBlockType()
{
    return std::make_unique<CRenderBlockWindow::CRenderBlockTypeWindow>();
}

CRenderBlockWindow::CRenderBlockTypeWindow::CRenderBlockTypeWindow() : CRenderBlockType("Window")
{
    if (CTextureManager* textures = CTextureManager::GetInstance())
        whiteTexture = textures->GetTexture("white_dummy.dds");
    using namespace NPlatform;
    // Three, four and three floats add up to 40 bytes per vertex, in line with the kVertex40
    // format that Read asks for.
    const SVertexElementCompact elements[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    declaration = CreateVertexDeclaration(elements, 3);
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Window");
        pixelShader = shaders->GetFragmentShader("Window");
    }
    if (!g_windowType)
        g_windowType = this;
}

CRenderBlockWindow::CRenderBlockTypeWindow::~CRenderBlockTypeWindow()
{
    FreeGpuResource(declaration);
    // Only the published type withdraws the pointer; any other instance leaves it alone.
    if (g_windowType == this)
        g_windowType = nullptr;
}

IRenderBlock* CRenderBlockWindow::CRenderBlockTypeWindow::CreateRenderBlock() { return new CRenderBlockWindow(); }

void CRenderBlockWindow::CRenderBlockTypeWindow::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || (context.flags & kContextShadow))
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // Stages 0 to 3 carry the material textures. Setup later sets stage 0 again, because its sRGB
    // flag depends on the block's texture.
    for (int32_t stage = 0; stage <= 3; ++stage)
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, 1, 0.0f, 3, 2);
    // The frame copy is clamped so that lookups beyond the screen border do not wrap to the other
    // side.
    SetupSampler(dc, 4, D3DTADDRESS_CLAMP, 1, 1, 0.0f, 2, 2);
    const CRenderEngine* engine = CRenderEngine::GetInstance();
    SetTexture(dc, 4, engine ? engine->GetFrameCopyTexture() : nullptr);
    SetupSampler(dc, 5, D3DTADDRESS_WRAP, 0, 1, 0.0f, 4, 2);
    CTextureManager* textures = CTextureManager::GetInstance();
    // Without a texture manager or a cube the stage is cleared, so a texture from an earlier block
    // type is not sampled as the environment.
    if (const auto* cube = textures ? textures->GetGenericEnvironmentCube().get() : nullptr)
        cube->Bind(dc, 5);
    else
        SetTexture(dc, 5, nullptr);
    BindShadowTextures(context, 6, 7, 8);
    // Blending stays on for opaque panes as well; Draw varies only the depth writing.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Row-vector order: project first, then map to texture space. The product fills vertex
    // constants 4 to 7.
    const CMatrix4f screen = context.viewProjection * WindowScreenMapping();
    device->SetVertexShaderConstantF(4, &screen.m[0][0], 4);
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
}

IRenderBlockType* CRenderBlockWindow::GetType() const { return g_windowType; }

bool CRenderBlockWindow::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "Window"))
        return false;
    uint32_t words[2] = {};
    // Anything short of the full 8 bytes fails the read before either field is changed.
    if (NLibrary::ReadInt32Array(stream, reinterpret_cast<int32_t*>(words), 2) != sizeof(words))
        return false;
    // The first word holds the bits of a float, so they are copied unchanged rather than
    // converted: 0x3F800000 becomes 1.0.
    std::memcpy(&windowValue, words, 4);
    flags = words[1];
    // The && chain fixes the order and stops at the first failure; the index reader needs the
    // vertex count from the step before it.
    return ReadMaterialAndSortKey(stream) && ReadVertexBuffer(stream, kVertex40, m_vertexBuffer) >= 0 &&
           ReadIndexBuffer(stream, GetVertexCount());
}

// Both streams are views of one interleaved buffer with the same stride. On false the output
// arguments are left untouched.
bool CRenderBlockWindow::GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                                   uint32_t& offset) const
{
    if (stream != 0 && stream != 1)
        return false;
    buffer = m_vertexBuffer;
    stride = kStride;
    // 28 skips the 12-byte position and the 16-byte first texture coordinate, landing on the last
    // three floats.
    offset = stream == 0 ? 0 : 28;
    return true;
}

void CRenderBlockWindow::BindMaterialTextures(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    for (int slot = 0; slot < 3; ++slot)
        m_material.BindTexture(dc, slot, uint8_t(slot));
    // An empty fourth slot takes the type's white texture, so stage 3 does not go on showing one
    // from a previous block.
    if (m_material.GetTexture(3))
        m_material.BindTexture(dc, 3, 3);
    else if (CRenderBlockTypeWindow* type = g_windowType; type && type->whiteTexture)
        type->whiteTexture->Bind(dc, 3);
}

// Setup calls this with no instance to reset the transform and textures; Draw calls it with one to
// animate them. The device is used unchecked, so callers must have tested it first.
void CRenderBlockWindow::ApplyUvStep(SPassContext& context, const CRenderBlockInstance* instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance ? instance->GetRenderData() : nullptr;
    // Blocks without the animation flag keep what Setup left, which saves repeating the uploads
    // for each instance.
    if (instance && (flags & E_ANIMATED_TEXTURE) == 0)
        return;
    if (const auto* uv = data ? NModelSystem::MetaDataAs<NModelSystem::CMetaAnimateUV>(
                                    data->metadata, NModelSystem::kMetaAnimateUV)
                              : nullptr)
    {
        // The matrix is transposed on its way in: transform[2][0] goes to rows[2] and
        // transform[2][1] to rows[6]. The fourth float of each row stays 0.
        float rows[12] = {};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                rows[row * 4 + column] = uv->transform[size_t(column)][size_t(row)];
        device->SetVertexShaderConstantF(8, rows, 3);
        // A slot without a texture leaves its stage as it was.
        for (int stage = 0; stage < NModelSystem::CMetaAnimateUV::E_SLOT_COUNT; ++stage)
            if (const auto& texture = uv->textures[size_t(stage)])
                texture->Bind(context.deviceContext, stage);
        return;
    }
    // Reached on a reset, and also for a flagged instance without animation data, which would
    // otherwise inherit the transform of the instance drawn before it.
    device->SetVertexShaderConstantF(8, kWindowIdentityRows, 3);
    BindMaterialTextures(context);
}

void CRenderBlockWindow::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || (context.flags & kContextShadow))
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_CULLMODE, (flags & E_CULL_BACK) ? D3DCULL_CW : D3DCULL_NONE);
    // An empty slot 0 reads as gamma 0.
    const std::shared_ptr<ITextureBase>& first = m_material.GetTexture(0);
    // Only a value of exactly 1 turns on sRGB reading; any other result counts as 0.
    const int32_t srgb = first && first->IsGammaCorrected() == 1 ? 1 : 0;
    SetSamplerAddress(context.deviceContext, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, srgb);
    BindMaterialTextures(context);
    ApplyUvStep(context, nullptr);
}

void CRenderBlockWindow::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    // The alpha byte becomes a fraction, 128 giving about 0.502. An alpha of 0 ends the draw below
    // before any state is touched.
    const float alpha = float(data->colour0[3]) / 255.0f;
    if (alpha <= 0.0f || (context.flags & kContextShadow))
        return;
    using namespace NPlatform;
    ApplyUvStep(context, &instance);
    // Frame parity selects one of two stored matrices: frame 7 reads slot 0, frame 8 slot 1.
    const CMatrix4f& world = data->world[(context.frameNumber - 1) & 1];
    device->SetVertexShaderConstantF(0, &world.m[0][0], 4);
    const float c1[4] = {windowValue, alpha, 0, 0};
    device->SetPixelShaderConstantF(1, c1, 1);
    const std::shared_ptr<ITextureBase>& first = m_material.GetTexture(0);
    const bool seeThrough = first && first->HasAlphaFormat();
    // Depth is written only when the first texture's format has no alpha and the instance is fully
    // opaque. An alpha byte of 254 already turns it off, so things drawn later behind the pane are
    // not hidden by it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, !seeThrough && alpha >= 1.0f ? 1 : 0);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    context.deviceContext->stream0BaseVertex = 0;
    // Three indices make one triangle, so 36 indices draw 12; a remainder is dropped by the
    // integer division.
    DrawIndexed(context.deviceContext, m_indexBuffer, D3DPT_TRIANGLELIST, 0, int32_t(GetIndexCount() / 3),
                m_vertexBuffer);
}
} // namespace NGraphicsEngine
