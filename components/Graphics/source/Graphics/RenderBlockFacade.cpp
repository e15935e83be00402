/*
 * Reads facade blocks from a stream and draws them in colour, shadow and depth passes. The kind
 * fetches the shared textures, shaders and vertex declarations once and publishes itself in
 * g_facadeType, through which the blocks reach them. Colour and shadow passes run Bind, then Setup
 * per block, then Draw per instance; the depth path runs BindDepth, SetupDepth and DrawDepth. Each
 * step leaves device state and shader registers that the next one relies on, so a register moved
 * in one step has to move in the others too.
 */
#include "Graphics/RenderBlockFacade.h"

#include "Base/Stream.h"
#include "Graphics/PassContext.h"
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
// Set by the first kind built and cleared by that kind's own destructor. Blocks keep no pointer to
// their kind, so GetType returns null while this is null.
CRenderBlockFacade::CRenderBlockTypeFacade* g_facadeType = nullptr;


// Without a texture manager the kind is still built, with null textures that the binding code has
// to allow for.
std::shared_ptr<ITextureBase> FetchFacadeTexture(const char* name)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name) : nullptr;
}
} // namespace

CRenderBlockFacade::CRenderBlockTypeFacade* GetFacadeRenderBlockType() { return g_facadeType; }

std::unique_ptr<IRenderBlockType> MakeFacadeRenderBlockType()
{
    return std::make_unique<CRenderBlockFacade::CRenderBlockTypeFacade>();
}

CRenderBlockFacade::CRenderBlockTypeFacade::CRenderBlockTypeFacade() : CRenderBlockType("Facade")
{
    whiteTexture = FetchFacadeTexture("white_dummy.dds");
    snowTexture = FetchFacadeTexture("Generic_snow.dds");
    snowMaskTexture = FetchFacadeTexture("Generic_snow_masks.dds");
    windowReflectionTexture = FetchFacadeTexture(kWindowReflectionTexture);
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        pixelShader = shaders->GetFragmentShader("Facade");
        snowPixelShader = shaders->GetFragmentShader("FacadeWithSnow");
        vertexShader = shaders->GetVertexShader("Facade");
        shadowVertexShader = shaders->GetVertexShader("Tex0Shadow");
        depthVertexShader = shaders->GetVertexShader("RenderPreZNoTex");
        shadowPixelShader = shaders->GetFragmentShader("DepthShader");
        depthPixelShader = shaders->GetFragmentShader("DepthShader");
    }
    using namespace NPlatform;
    // The 3 + 4 + 4 components of 4 bytes fill the 44 bytes of kStride. The second texcoord thus
    // starts at 12 + 16 = 28, the offset GetStream reports for stream 1.
    const SVertexElementCompact colour[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                            {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                            {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    declaration = CreateVertexDeclaration(colour, 3);
    // Shadow and depth fetch only the leading position but still step over whole 44-byte vertices,
    // because DrawTriangles passes kStride for them as well.
    const SVertexElementCompact position[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0}};
    positionDeclaration = CreateVertexDeclaration(position, 1);
    // A later kind, such as a duplicate the factory turns down, must not displace the one in use;
    // the destructor makes the matching test before it clears the pointer.
    if (!g_facadeType)
        g_facadeType = this;
}

CRenderBlockFacade::CRenderBlockTypeFacade::~CRenderBlockTypeFacade()
{
    FreeGpuResource(declaration);
    FreeGpuResource(positionDeclaration);
    if (g_facadeType == this)
        g_facadeType = nullptr;
}

IRenderBlock* CRenderBlockFacade::CRenderBlockTypeFacade::CreateRenderBlock() { return new CRenderBlockFacade(); }

// Sets the state shared by the blocks of a pass. The colour path sets no pixel shader, because
// Draw chooses between the plain and the snow one per instance.
void CRenderBlockFacade::CRenderBlockTypeFacade::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    // Slot 0 gets only its filter here. Its address mode and gamma setting depend on the block's
    // own texture, so Setup adds them.
    SetupSamplerFilter(dc, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    SetAlphaTestEnable(dc, false);
    if (context.flags & kContextShadow)
    {
        device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        SetVertexDeclaration(dc, positionDeclaration);
        SetVertexShader(dc, shadowVertexShader);
        SetPixelShader(dc, shadowPixelShader);
        // Setup returns before SetCulling in a shadow pass, so walls cast shadows from both sides
        // whatever their E_NO_CULLING bit says.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return;
    }
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetVertexDeclaration(dc, declaration);
    // Slots 1 to 3 belong to the material: the samplers are common to the kind, while Setup binds
    // the textures per block.
    for (int32_t stage = 1; stage <= 3; ++stage)
        SetupSampler(dc, stage, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    SetupSampler(dc, 4, D3DTADDRESS_WRAP, 0, 1, 0.0f, 4, 2);
    SetTexture(dc, 4, context.engineTextures[0]);
    SetupSampler(dc, 5, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    BindOrClearTexture(dc, 5, snowTexture.get());
    BindShadowTextures(context, 6, 7, 8);
    SetupSampler(dc, 9, D3DTADDRESS_WRAP, 0, 1, 0.0f, 3, 2);
    BindOrClearTexture(dc, 9, snowMaskTexture.get());
    SetupSampler(dc, 10, D3DTADDRESS_WRAP, 0, 1, 0.0f, 1, 1);
    BindOrClearTexture(dc, 10, windowReflectionTexture.get());
    SetVertexShader(dc, vertexShader);
    const float light[4] = {context.hourlyLightValue, 0, 0, 0};
    device->SetPixelShaderConstantF(4, light, 1);
    // c0 to c3 keep the view-projection for the whole pass and Draw adds the world matrix in c4 to
    // c7. The shadow branch skips this upload because Draw sends a combined matrix there.
    device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
}

// Sets no samplers, and SetupDepth binds no textures: this path is fed with positions alone.
void CRenderBlockFacade::CRenderBlockTypeFacade::BindDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    SDeviceContext* dc = context.deviceContext;
    device->SetRenderState(NPlatform::D3DRS_SRGBWRITEENABLE, 0);
    SetAlphaTestEnable(dc, false);
    SetVertexDeclaration(dc, positionDeclaration);
    SetVertexShader(dc, depthVertexShader);
    SetPixelShader(dc, depthPixelShader);
}

IRenderBlockType* CRenderBlockFacade::GetType() const { return g_facadeType; }

// The stream order is fixed: version, material and sort key, vertices, indices, parameter record.
// Vertices come before indices because the index reader is given the vertex count. A false return
// can leave buffers that were already read in the block.
bool CRenderBlockFacade::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "Facade") || !ReadMaterialAndSortKey(stream) ||
        ReadVertexBuffer(stream, kVertex44, m_vertexBuffer) < 0 || !ReadIndexBuffer(stream, GetVertexCount()))
        return false;
    // The record lands in a local first, so a short read changes none of the fields. Words 0 to 3
    // are colourA, 4 to 6 colourB, 7 to 9 colourC, then depthOffset, value and flags: 13 words, 52
    // bytes.
    uint32_t words[kRecordWords] = {};
    if (NLibrary::ReadInt32Array(stream, reinterpret_cast<int32_t*>(words), kRecordWords) != sizeof(words))
        return false;
    std::memcpy(colourA, words, 16);
    std::memcpy(colourB, words + 4, 12);
    std::memcpy(colourC, words + 7, 12);
    std::memcpy(&depthOffset, words + 10, 4);
    std::memcpy(&value, words + 11, 4);
    flags = words[12];
    return true;
}

bool CRenderBlockFacade::GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                                   uint32_t& offset) const
{
    // Both streams are views into one buffer with the same stride. For other numbers the output
    // arguments stay untouched.
    if (stream != 0 && stream != 1)
        return false;
    buffer = m_vertexBuffer;
    stride = kStride;
    offset = stream == 0 ? 0 : 28;
    return true;
}

// Does not test the device; Setup and SetupDepth have done so before they call it.
void CRenderBlockFacade::SetCulling(SPassContext& context) const
{
    using namespace NPlatform;
    PassDevice(context)->SetRenderState(D3DRS_CULLMODE, (flags & E_NO_CULLING) ? D3DCULL_NONE : D3DCULL_CW);
}

void CRenderBlockFacade::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    // An empty slot 0 reads as gamma 0.
    const std::shared_ptr<ITextureBase>& first = m_material.GetTexture(0);
    const int32_t srgb = first && first->IsGammaCorrected() == 1 ? 1 : 0;
    SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, srgb);
    m_material.BindTexture(dc, 0, 0);
    if (context.flags & kContextShadow)
        return;
    m_material.BindTexture(dc, 1, 1);
    m_material.BindTexture(dc, 2, 2);
    // An empty material slot 3 takes the white texture, so that the previous block's texture does
    // not stay in use.
    if (m_material.GetTexture(3))
        m_material.BindTexture(dc, 3, 3);
    else if (CRenderBlockTypeFacade* type = g_facadeType; type && type->whiteTexture)
        type->whiteTexture->Bind(dc, 3);
    SetCulling(context);
    // The offset goes to c8 because Draw fills c4 to c7 with the world matrix.
    const float offset[4] = {depthOffset, 0, 0, 0};
    device->SetVertexShaderConstantF(8, offset, 1);
    // Without the bit c3 keeps whatever was there before; Draw then reports 0 in c5.z.
    if (flags & E_COLOUR_B)
    {
        const float c3[4] = {colourB[0], colourB[1], colourB[2], colourC[0]};
        device->SetPixelShaderConstantF(3, c3, 1);
    }
    const float c2[4] = {colourC[0], colourC[1], colourC[2], depthOffset};
    device->SetPixelShaderConstantF(2, c2, 1);
}

// The offset sits in c4 here, not c8, since DrawDepth uploads a single matrix in c0 to c3.
void CRenderBlockFacade::SetupDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    SetCulling(context);
    const float offset[4] = {depthOffset, 0, 0, 0};
    device->SetVertexShaderConstantF(4, offset, 1);
}

// Callers have tested the device and both buffers. The division drops an incomplete last triangle:
// 38 indices draw 12 triangles.
void CRenderBlockFacade::DrawTriangles(SPassContext& context)
{
    PassDevice(context)->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    context.deviceContext->stream0BaseVertex = 0;
    DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0,
                int32_t(GetIndexCount() / 3), m_vertexBuffer);
}

void CRenderBlockFacade::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    // The world matrices alternate between two slots, and drawing takes the one chosen by the
    // previous frame number: frame 8 reads world[1], frame 9 reads world[0].
    const CMatrix4f& world = data->world[(context.frameNumber - 1) & 1];
    if (context.flags & kContextShadow)
    {
        const CMatrix4f clip = world * context.viewProjection;
        device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
        DrawTriangles(context);
        return;
    }
    device->SetVertexShaderConstantF(4, &world.m[0][0], 4);
    float colour[4];
    ColourBytesToFloats(data->colour0, colour);
    device->SetPixelShaderConstantF(7, colour, 1);
    // Becomes c5: snow amount, colour A switch, colour B switch and 0. Flags of 0x60 with a first
    // snow component of 0.5 give (0.5, 1, 0, 0).
    float v[4] = {0, 0, 0, 0};
    SShaderResource* pixel = g_facadeType ? g_facadeType->pixelShader : nullptr;
    if (flags & E_SNOW)
    {
        float snow[4];
        ColourBytesToFloats(data->colour1, snow);
        device->SetPixelShaderConstantF(11, snow, 1);
        v[0] = snow[0];
        // The bit alone is not enough: an instance whose snow amount is 0 keeps the plain shader.
        if (snow[0] != 0.0f && g_facadeType)
            pixel = g_facadeType->snowPixelShader;
    }
    SetPixelShader(context.deviceContext, pixel);
    if (flags & E_COLOUR_A)
    {
        device->SetPixelShaderConstantF(6, colourA, 1);
        v[1] = 1.0f;
    }
    if (flags & E_COLOUR_B)
        v[2] = 1.0f;
    device->SetPixelShaderConstantF(5, v, 1);
    DrawTriangles(context);
}

void CRenderBlockFacade::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    // The depth program takes the whole clip transform in c0..c3.
    const CMatrix4f clip = data->world[(context.frameNumber - 1) & 1] * context.viewProjection;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    DrawTriangles(context);
}
} // namespace NGraphicsEngine
