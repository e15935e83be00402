/*
 * Draws general-purpose meshes in the colour, shadow, outline, depth and depth-velocity passes. A
 * block gets its parameters and buffers from a stream or from a generic block, and either way ends
 * up with both buffers or reports failure. Drawing goes in three steps: the type binds state for
 * the pass, Setup or SetupDepth adds what depends on the block, and Draw or DrawDepth adds what
 * depends on the instance. The steps share shader registers and device state, so what one instance
 * changes has to be put back for the next. Blocks find their shaders and shared textures through
 * one file-wide type pointer.
 */
#include "Graphics/RenderBlockGeneral.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/MetaAttach.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace NGraphicsEngine
{
namespace
{
// The first type constructed, and cleared when it is destroyed. Blocks check it for null before
// using its shaders, since they may outlive it.
CRenderBlockGeneral::CRenderBlockTypeGeneral* g_generalType = nullptr;

// Three registers of four floats that leave texture coordinates unchanged; ApplyUvStep uploads
// them at vertex register 9.
constexpr float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

std::shared_ptr<ITextureBase> FetchGeneralTexture(const char* name)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name) : nullptr;
}

// The world matrix of the frame being drawn.
const CMatrix4f& DrawnWorld(const SPassContext& context, const CRenderBlockInstance& instance)
{
    // World matrices are kept in two slots, and the slot drawn is picked by the parity of the
    // frame before the current number: frame 7 reads slot 0, frame 8 slot 1. Without render data
    // the result is a shared identity, so the returned reference is valid in both cases.
    static const CMatrix4f identity;
    const SRenderInstanceData* data = instance.GetRenderData();
    return data ? data->world[(context.frameNumber - 1) & 1] : identity;
}

// The world with the camera's position taken out of its translation, or an
// attachment's own matrix of the drawn frame.
CMatrix4f CameraRelativeWorld(const SPassContext& context, const CMatrix4f& world,
                              const SRenderInstanceData* data = nullptr)
{
    // An attachment's matrix is returned as it is, with no camera position subtracted, yet the
    // callers multiply it by the same camera-relative projection. It must therefore already be
    // relative to the camera.
    if (const auto* attach = data ? NModelSystem::MetaDataAs<NModelSystem::CMetaAttach>(
                                        data->metadata, NModelSystem::kMetaAttach)
                                  : nullptr)
        return attach->matrices[(context.frameNumber - 1) & 1];
    // With the camera at x = 1000 and the object at x = 1003 the translation becomes 3. Small
    // numbers keep float precision far from the origin. The result belongs with
    // cameraRelativeViewProjection; with the plain viewProjection the camera offset would be
    // applied twice.
    CMatrix4f relative = world;
    for (int i = 0; i < 3; ++i)
        relative.m[3][i] -= context.cameraPosition[i];
    return relative;
}

void SetMatrixConstant(NPlatform::CRenderDevice* device, uint32_t reg, const CMatrix4f& matrix)
{
    // A matrix fills four registers, reg to reg + 3. Callers must keep other constants out of that
    // range.
    device->SetVertexShaderConstantF(reg, &matrix.m[0][0], 4);
}
} // namespace

CRenderBlockGeneral::CRenderBlockTypeGeneral* GetGeneralRenderBlockType() { return g_generalType; }

std::unique_ptr<IRenderBlockType> MakeGeneralRenderBlockType()
{
    return std::make_unique<CRenderBlockGeneral::CRenderBlockTypeGeneral>();
}

// ---------------------------------------------------------------- the kind

CRenderBlockGeneral::CRenderBlockTypeGeneral::CRenderBlockTypeGeneral() : CRenderBlockType("General")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vsGeneral = shaders->GetVertexShader("General");
        vsTex0Shadow = shaders->GetVertexShader("Tex0Shadow");
        vsRenderShadow = shaders->GetVertexShader("RenderShadow");
        vsPreZNoTex = shaders->GetVertexShader("RenderPreZNoTex");
        vsPreZ = shaders->GetVertexShader("RenderPreZ");
        vsPreZVelocityNoTex = shaders->GetVertexShader("RenderPreZVelocityNoTex");
        vsPreZVelocity = shaders->GetVertexShader("RenderPreZVelocity");
        vsOutline = shaders->GetVertexShader("GeneralOutline");
        psGeneral = shaders->GetFragmentShader("General");
        psTex0Shadow = shaders->GetFragmentShader("Tex0Shadow");
        psRenderShadow = shaders->GetFragmentShader("RenderShadow");
        psDepth = shaders->GetFragmentShader("DepthShader");
        // The alpha-tested depth pass uses the same pixel program as the alpha-tested shadow pass.
        psDepthAlphaTest = shaders->GetFragmentShader("RenderShadow");
        psVelocityNoTex = shaders->GetFragmentShader("RenderVelocityBufferNoTex");
        psVelocity = shaders->GetFragmentShader("RenderVelocityBuffer");
        psOutline = shaders->GetFragmentShader("Outline");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    // The component counts 3 + 4 + 3 make ten floats, which is the 40-byte stride the draws bind.
    // Changing an element means changing that stride and the vertex data too.
    const SVertexElementCompact full[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    fullDeclaration = CreateVertexDeclaration(full, 3);
    // Shadow and depth passes read just the first five floats of the same 40-byte vertices, so
    // they need no buffer of their own.
    const SVertexElementCompact positionUv[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                                {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    positionUvDeclaration = CreateVertexDeclaration(positionUv, 2);
    whiteTexture = FetchGeneralTexture("white_dummy.dds");
    snowTexture = FetchGeneralTexture("Generic_snow.dds");
    snowMaskTexture = FetchGeneralTexture("Generic_snow_masks.dds");
    if (!g_generalType)
        g_generalType = this;
}

CRenderBlockGeneral::CRenderBlockTypeGeneral::~CRenderBlockTypeGeneral()
{
    FreeGpuResource(fullDeclaration);
    FreeGpuResource(positionUvDeclaration);
    if (g_generalType == this)
        g_generalType = nullptr;
}

IRenderBlock* CRenderBlockGeneral::CRenderBlockTypeGeneral::CreateRenderBlock()
{
    return new CRenderBlockGeneral();
}

void CRenderBlockGeneral::CRenderBlockTypeGeneral::BindSamplerZero(SPassContext& context, int32_t srgb)
{
    using namespace NPlatform;
    // Stage 0 is read as sRGB in Bind and as plain values in the depth passes, which is why the
    // caller passes the flag.
    SetupSampler(context.deviceContext, 0, D3DTADDRESS_WRAP, srgb, AnisotropyLevel(context), 0.0f, 7, 7);
}

void CRenderBlockGeneral::CRenderBlockTypeGeneral::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    BindSamplerZero(context, 1);
    // Sets the comparison and its reference only. Whether the test is on is decided for each block
    // in Setup, where a block with E_ALPHA_TEST keeps pixels with alpha of at least 16 out of 255.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 16);
    if (context.flags & kContextShadow)
    {
        device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        SetVertexDeclaration(dc, positionUvDeclaration);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // No shaders are set on this path, because the choice depends on the block's alpha test
        // and is made in Setup.
        return;
    }
    if (context.passId == kPassModelsOutline)
    {
        SetVertexDeclaration(dc, fullDeclaration);
        device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        SetVertexShader(dc, vsOutline);
        SetPixelShader(dc, psOutline);
        // Blocks normally cull CW, so culling CCW here keeps the opposite faces of the mesh. Depth
        // testing is off as well, so the outline shows through whatever lies in front.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        SetAlphaTestEnable(dc, false);
        return;
    }
    SetVertexDeclaration(dc, fullDeclaration);
    const uint32_t anisotropy = AnisotropyLevel(context);
    // These three stages are sampled without sRGB conversion, unlike stage 0 and the cube at stage
    // 4.
    for (int32_t stage = 1; stage <= 3; ++stage)
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, anisotropy, 0.0f, 7, 7);
    SetupSampler(dc, 4, D3DTADDRESS_CLAMP, 1, 1, 0.0f, 4, 2);
    CTextureManager* textures = CTextureManager::GetInstance();
    const auto* cube = textures ? textures->GetGenericEnvironmentCube().get() : nullptr;
    // Without a cube the stage is cleared, so a texture left there by another block type is not
    // sampled as the environment.
    if (cube)
        cube->Bind(dc, 4);
    else
        SetTexture(dc, 4, nullptr);
    for (int32_t stage : {5, 9})
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, 1, 0.0f, 3, 2);
    if (snowTexture)
        snowTexture->Bind(dc, 5);
    BindShadowTextures(context, 6, 7, 8);
    if (snowMaskTexture)
        snowMaskTexture->Bind(dc, 9);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // The matching pixel shader is set in Draw, for each instance.
    SetVertexShader(dc, vsGeneral);
}

void CRenderBlockGeneral::CRenderBlockTypeGeneral::BindDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    device->SetRenderState(NPlatform::D3DRS_SRGBWRITEENABLE, 0);
    BindSamplerZero(context, 0);
    SetVertexDeclaration(context.deviceContext, positionUvDeclaration);
    // The depth programs are left to SetupDepth, which picks them by pass and alpha test.
    SetAlphaTest(context.deviceContext, NPlatform::D3DCMP_GREATEREQUAL, 16);
}

void CRenderBlockGeneral::CRenderBlockTypeGeneral::BindDepthVelocity(SPassContext& context)
{
    if (!PassDevice(context))
        return;
    BindSamplerZero(context, 0);
    SetVertexDeclaration(context.deviceContext, positionUvDeclaration);
}

// ---------------------------------------------------------------- the block

IRenderBlockType* CRenderBlockGeneral::GetType() const { return g_generalType; }

// Keeps the rule that a block holds both buffers or neither. If one is missing the other is
// released and the result is false, so the drawing methods see a null vertex buffer and skip the
// block.
bool CRenderBlockGeneral::FinishBuffers()
{
    if (m_vertexBuffer && m_indexBuffer)
        return true;
    ReleaseGpuResource(m_vertexBuffer);
    ReleaseGpuResource(m_indexBuffer);
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    return false;
}

bool CRenderBlockGeneral::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "RenderBlockGeneral"))
        return false;
    // The parameters are eleven 32-bit words: a three-float mask and its switch, a second mask and
    // switch, depth offset, specular power and the flags, 3 + 1 + 3 + 1 + 1 + 1 + 1. A short read
    // returns before any of these fields is changed.
    uint32_t words[11] = {};
    if (NLibrary::ReadInt32Array(stream, reinterpret_cast<int32_t*>(words), 11) != sizeof(words))
        return false;
    // The words were read as integers but hold floats, so their bits are copied; a numeric
    // conversion would give wrong values.
    std::memcpy(channelTextureMask, words, 12);
    std::memcpy(&useChannelTextures, words + 3, 4);
    std::memcpy(channelAOMask, words + 4, 12);
    std::memcpy(&useChannelAO, words + 7, 4);
    std::memcpy(&depthOffset, words + 8, 4);
    std::memcpy(&specularPower, words + 9, 4);
    flags = words[10];
    if (!ReadMaterialAndSortKey(stream))
        return false;
    // Vertices must be read before indices, because the index read is given the vertex count. If
    // either fails, FinishBuffers drops a buffer left without its partner.
    if (ReadVertexBuffer(stream, kVertex40, m_vertexBuffer) < 0 || !ReadIndexBuffer(stream, GetVertexCount()))
    {
        FinishBuffers();
        return false;
    }
    return FinishBuffers();
}

bool CRenderBlockGeneral::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    struct SMaterialType
    {
        const char* name;
        uint32_t flags;
    };
    // The material type name chooses the starting flags: NoCullingWithAlpha gives E_NO_CULLING and
    // E_ALPHA. A name that is not listed adds nothing. The flags are merged into those already
    // set.
    static const SMaterialType types[] = {
        {"WithAlpha", E_ALPHA},
        {"WithAdditiveAlpha", E_ALPHA | E_ADDITIVE},
        {"NoCulling", E_NO_CULLING},
        {"NoCullingWithAlpha", E_NO_CULLING | E_ALPHA},
        {"NoCullingWithAdditiveAlpha", E_NO_CULLING | E_ALPHA | E_ADDITIVE}};
    for (const SMaterialType& type : types)
        if (generic.materialType == type.name)
            flags |= type.flags;
    // Sets or clears, so a parameter handled this way overrides the flag's earlier value, and the
    // last one in the list wins.
    auto setBit = [this](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
    for (const SGenericParameter& p : generic.parameters)
    {
        // The integer counts steps of 0.00001, so 50 gives an offset of 0.0005.
        if (p.name == "DepthOffset")
            depthOffset = float(p.integer) * 0.00001f;
        else if (p.name == "SpecularPower")
            specularPower = p.values[0];
        else if (p.name == "AnimateTexture")
            setBit(E_ANIMATED_TEXTURE, p.integer != 0);
        else if (p.name == "UseSnow")
            setBit(E_SNOW, p.integer != 0);
        else if (p.name == "UseChannelTextures" && p.integer != 0)
        {
            // The flag and the float switch are changed together, and Setup sends the float to the
            // pixel shader. A zero parameter changes neither; it does not turn the feature off.
            flags |= E_CHANNEL_TEXTURES;
            useChannelTextures = 1.0f;
        }
        else if (p.name == "ChannelTextureMask")
            std::memcpy(channelTextureMask, p.values, 12);
        else if (p.name == "UseChannelAO" && p.integer != 0)
        {
            flags |= E_CHANNEL_AO;
            useChannelAO = 1.0f;
        }
        else if (p.name == "ChannelAOMask")
            std::memcpy(channelAOMask, p.values, 12);
        else if (p.name == "AlphaTest")
            setBit(E_ALPHA_TEST, p.integer != 0);
    }
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    const uint32_t vertexCount = uint32_t(generic.vertices.size());
    // The indices are checked against the vertex count before any buffer is built from them, so a
    // rejected mesh never replaces the buffers.
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()), vertexCount))
    {
        FinishBuffers();
        ReleaseGpuResource(m_vertexBuffer);
        m_vertexBuffer = nullptr;
        return false;
    }
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::General40, m_vertexBuffer);
    BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    return FinishBuffers();
}

// Streams 0 and 1 are two views of one interleaved buffer, the second starting 28 bytes into each
// vertex, after the first seven floats. Any other stream is refused and the outputs stay
// untouched. With no vertex buffer the call still succeeds, giving a null buffer and a stride of
// 40, so callers must test the buffer.
bool CRenderBlockGeneral::GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                                    uint32_t& offset) const
{
    if (stream != 0 && stream != 1)
        return false;
    buffer = m_vertexBuffer;
    stride = m_vertexBuffer ? uint32_t(m_vertexBuffer->stride) : 40;
    offset = stream == 0 ? 0 : 28;
    return true;
}

void CRenderBlockGeneral::BindMaterialTexture(SPassContext& context, int slot, int stage)
{
    // Slot 3 is optional: a material without it gets the shared white texture. The other slots go
    // straight to the material.
    if (slot == 3 && !m_material.GetTexture(3))
    {
        if (CRenderBlockTypeGeneral* type = g_generalType; type && type->whiteTexture)
            type->whiteTexture->Bind(context.deviceContext, stage);
        return;
    }
    m_material.BindTexture(context.deviceContext, slot, uint8_t(stage));
}

// Called in two ways. Setup passes no instance, which uploads the identity transform and binds the
// block's own four textures. Draw passes the instance, and the call returns at once unless the
// block has E_ANIMATED_TEXTURE. For such a block, UV metadata on the instance supplies the
// transform and may replace textures; an instance without it gets the defaults again, or it would
// inherit the transform of the one drawn before.
void CRenderBlockGeneral::ApplyUvStep(SPassContext& context, const CRenderBlockInstance* instance)
{
    const SRenderInstanceData* data = instance ? instance->GetRenderData() : nullptr;
    if (instance && (flags & E_ANIMATED_TEXTURE) == 0)
        return;
    if (const auto* uv = data ? NModelSystem::MetaDataAs<NModelSystem::CMetaAnimateUV>(
                                    data->metadata, NModelSystem::kMetaAnimateUV)
                              : nullptr)
    {
        // The matrix is transposed on the way into the registers: transform[2][0] goes to rows[2]
        // and transform[0][2] to rows[8]. The fourth float of each row stays zero.
        float rows[12] = {};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                rows[row * 4 + column] = uv->transform[size_t(column)][size_t(row)];
        PassDevice(context)->SetVertexShaderConstantF(9, rows, 3);
        for (int stage = 0; stage < NModelSystem::CMetaAnimateUV::E_SLOT_COUNT; ++stage)
            if (const auto& texture = uv->textures[size_t(stage)])
                texture->Bind(context.deviceContext, stage);
        return;
    }
    PassDevice(context)->SetVertexShaderConstantF(9, kIdentityRows, 3);
    for (int slot = 0; slot < 4; ++slot)
        BindMaterialTexture(context, slot, slot);
}

void CRenderBlockGeneral::SetCulling(SPassContext& context, bool mirrored) const
{
    using namespace NPlatform;
    // A world matrix that mirrors reverses the winding of the triangles, so the culled side is
    // swapped for such an instance. Passing false brings back the block's own mode.
    const uint32_t own = (flags & E_NO_CULLING) ? D3DCULL_NONE : D3DCULL_CW;
    PassDevice(context)->SetRenderState(D3DRS_CULLMODE, mirrored ? uint32_t(D3DCULL_CCW) : own);
}

// State that holds for all instances of this block in the current pass. Draw relies on it and sets
// only what differs between instances, so Setup must run first.
void CRenderBlockGeneral::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !m_vertexBuffer)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    CRenderBlockTypeGeneral* type = g_generalType;
    const uint32_t anisotropy = AnisotropyLevel(context);
    if (context.flags & kContextShadow)
    {
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, 40);
        SetSamplerMaxAnisotropy(dc, 0, anisotropy);
        const bool alphaTest = (flags & E_ALPHA_TEST) != 0;
        if (alphaTest)
            m_material.BindTexture(dc, 0, 0);
        // Written for every block, on or off, since the previous block may have left the other
        // setting.
        SetAlphaTestEnable(dc, alphaTest);
        if (type)
        {
            // The RenderShadow pair serves alpha-tested blocks, and the Tex0Shadow pair serves the
            // rest.
            SetVertexShader(dc, alphaTest ? type->vsRenderShadow : type->vsTex0Shadow);
            SetPixelShader(dc, alphaTest ? type->psRenderShadow : type->psTex0Shadow);
        }
    }
    else if (context.passId == kPassModelsOutline)
    {
        SetSamplerMaxAnisotropy(dc, 0, anisotropy);
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, 40);
    }
    else
    {
        m_material.BindTexture(dc, 0, 0);
        SetAlphaTestEnable(dc, (flags & E_ALPHA_TEST) != 0);
        // Additive blocks keep the whole background. With source 0.8, alpha 0.25 and background
        // 0.4, normal blending gives 0.2 + 0.3 = 0.5 and additive 0.2 + 0.4 = 0.6.
        SetBlendFactors(dc, D3DBLEND_SRCALPHA, (flags & E_ADDITIVE) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA,
                        D3DBLEND_ONE, D3DBLEND_ONE);
        SetCulling(context, false);
        const float offset[4] = {depthOffset, 0, 0, 0};
        // Vertex register 8 holds the depth offset here but the outline width in the outline pass,
        // where Draw writes it.
        device->SetVertexShaderConstantF(8, offset, 1);
        BindMaterialTexture(context, 1, 1);
        BindMaterialTexture(context, 2, 2);
        BindMaterialTexture(context, 3, 3);
        // Binding the outline pass turns depth testing off, so it is turned on again here.
        device->SetRenderState(D3DRS_ZENABLE, 1);
        // Fills pixel registers 6 to 9. Each mask travels with its switch in the fourth component.
        // Registers 5, 10 and 11 belong to the instance and are written in Draw.
        const float pixel[4][4] = {
            {0, 0, 0, 0},
            {specularPower, 0, 0, 0},
            {channelAOMask[0], channelAOMask[1], channelAOMask[2], useChannelAO},
            {channelTextureMask[0], channelTextureMask[1], channelTextureMask[2], useChannelTextures}};
        device->SetPixelShaderConstantF(6, &pixel[0][0], 4);
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, 40);
    }
    ApplyUvStep(context, nullptr);
    // The stream was bound directly on the device at offset 0, so the base vertex recorded in the
    // context is brought in line before indexed drawing.
    dc->stream0BaseVertex = 0;
}

// Serves both the depth and the depth-velocity pass; the pass id and the block's alpha test
// together pick one of four shader pairs. A texture is bound just for the alpha-tested ones.
void CRenderBlockGeneral::SetupDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !m_vertexBuffer)
        return;
    SDeviceContext* dc = context.deviceContext;
    CRenderBlockTypeGeneral* type = g_generalType;
    SetCulling(context, false);
    SetSamplerMaxAnisotropy(dc, 0, AnisotropyLevel(context));
    const bool alphaTest = (flags & E_ALPHA_TEST) != 0;
    if (alphaTest)
        m_material.BindTexture(dc, 0, 0);
    SetAlphaTestEnable(dc, alphaTest);
    if (type)
    {
        const bool velocity = context.passId == kPassDepthVelocity;
        SetVertexShader(dc, velocity ? (alphaTest ? type->vsPreZVelocity : type->vsPreZVelocityNoTex)
                                     : (alphaTest ? type->vsPreZ : type->vsPreZNoTex));
        SetPixelShader(dc, velocity ? (alphaTest ? type->psVelocity : type->psVelocityNoTex)
                                    : (alphaTest ? type->psDepthAlphaTest : type->psDepth));
    }
    const float offset[4] = {depthOffset, 0, 0, 0};
    // The offset sits in register 4 here, not 8 as in Setup: DrawDepth fills 0 to 3 and 5 to 8
    // with matrices, and register 8 would be overwritten.
    device->SetVertexShaderConstantF(4, offset, 1);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, 40);
    dc->stream0BaseVertex = 0;
}

void CRenderBlockGeneral::DrawTriangles(SPassContext& context)
{
    // The division drops an incomplete last triangle: 8 indices draw two.
    if (m_indexBuffer)
        DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0,
                    m_indexBuffer->indexCount / 3, m_vertexBuffer);
    else if (m_vertexBuffer)
        PassDevice(context)->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0,
                                                uint32_t(m_vertexBuffer->vertexCount / 3));
}

void CRenderBlockGeneral::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    // An instance without render data is skipped, as the colours and metadata below are read from
    // it.
    if (!device || !m_vertexBuffer || !data)
        return;
    using namespace NPlatform;
    const CMatrix4f& world = DrawnWorld(context, instance);
    const bool outline = context.passId == kPassModelsOutline;
    // Shadows use the full world matrix with the plain viewProjection, while the other passes pair
    // a camera-relative world with the camera-relative projection. The two kinds must not be
    // mixed.
    if (context.flags & kContextShadow)
        SetMatrixConstant(device, 0, world * context.viewProjection);
    else if (outline)
    {
        // The third byte of colour1 is the outline width in thousandths, so 20 gives 0.02 and the
        // largest width is 0.255.
        const float width[4] = {float(data->colour1[2]) * 0.001f, 0, 0, 0};
        device->SetVertexShaderConstantF(8, width, 1);
        // The outline program takes its clip matrix at register 4 and the world at 0, the reverse
        // of the general program below.
        SetMatrixConstant(device, 4,
                          CameraRelativeWorld(context, world, data) * context.cameraRelativeViewProjection);
        SetMatrixConstant(device, 0, world);
        float colour[4];
        ColourBytesToFloats(data->colour2, colour);
        device->SetPixelShaderConstantF(0, colour, 1);
    }
    else
    {
        // Sent even when the block has no snow, as zeros, so that values from an earlier block do
        // not linger in the register.
        float snow[4] = {0, 0, 0, 0};
        if (flags & E_SNOW)
            ColourBytesToFloats(data->colour1, snow);
        device->SetPixelShaderConstantF(11, snow, 1);
        if (CRenderBlockTypeGeneral* type = g_generalType)
            SetPixelShader(context.deviceContext, type->psGeneral);
        ApplyUvStep(context, &instance);
        SetMatrixConstant(device, 0,
                          CameraRelativeWorld(context, world, data) * context.cameraRelativeViewProjection);
        SetMatrixConstant(device, 4, world);
        float colour[4];
        ColourBytesToFloats(data->colour3, colour);
        device->SetPixelShaderConstantF(5, colour, 1);
        ColourBytesToFloats(data->colour0, colour);
        device->SetPixelShaderConstantF(10, colour, 1);
    }
    const uint32_t instanceFlags = instance.GetFlags();
    // The outline pass ignores both the stencil mark and mirroring, which keeps the culling chosen
    // in Bind.
    const bool marked = !outline && (instanceFlags & CRenderBlockInstance::kStencilMarkBit) != 0;
    const bool mirrored = !outline && (instanceFlags & CRenderBlockInstance::kMirroredBit) != 0;
    if (marked)
    {
        // Sets one stencil bit and leaves the others: with reference and write mask 4, a stored 3
        // becomes 7. All three outcomes replace, so the mark is also written where the depth test
        // fails.
        device->SetRenderState(D3DRS_STENCILENABLE, 1);
        device->SetRenderState(D3DRS_STENCILWRITEMASK, 4);
        SetStencilFunc(context.deviceContext, D3DCMP_ALWAYS, 4, 4);
        SetStencilOps(context.deviceContext, D3DSTENCILOP_REPLACE, D3DSTENCILOP_REPLACE,
                      D3DSTENCILOP_REPLACE);
    }
    if (mirrored)
        SetCulling(context, true);
    DrawTriangles(context);
    if (marked)
    {
        // Put back at once, or later draws would mark their pixels too and stencil writes would
        // stay limited to one bit.
        device->SetRenderState(D3DRS_STENCILENABLE, 0);
        device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
    }
    // An unmirrored instance does not set culling itself, so the next one depends on this.
    if (mirrored)
        SetCulling(context, false);
}

// Draws one instance for depth, with or without velocity. The current clip matrix goes to
// registers 0 to 3 and last frame's to 5 to 8, stepping around the depth offset that SetupDepth
// left in 4.
void CRenderBlockGeneral::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !m_vertexBuffer || !data)
        return;
    const CMatrix4f& world = DrawnWorld(context, instance);
    SetMatrixConstant(device, 0,
                      CameraRelativeWorld(context, world, data) * context.cameraRelativeViewProjection);
    // Built from the previous world, camera position, view and projection together, so that
    // movement of the object and of the camera both count. It is uploaded in either depth pass.
    SetMatrixConstant(device, 5,
                      MakeCameraRelativeClipMatrix(data->previousWorld, context.previousCameraPosition,
                                                   context.previousView, context.previousProjection));
    const bool mirrored = (instance.GetFlags() & CRenderBlockInstance::kMirroredBit) != 0;
    if (mirrored)
        SetCulling(context, true);
    DrawTriangles(context);
    // Returns to the block's own culling, which SetupDepth set once and the next unmirrored
    // instance expects.
    if (mirrored)
        SetCulling(context, false);
}
} // namespace NGraphicsEngine
