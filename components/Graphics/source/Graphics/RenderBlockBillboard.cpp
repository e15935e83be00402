/*
 * Draws two sorts of camera-facing or flat textured quads: foliage whose corners are spread from a
 * shared centre along the camera's axes, and a character billboard drawn from ready-made vertices.
 * Foliage is filled either by Read or by CreateFromGeneric, which turns ordinary quads into
 * centre, texture and corner-offset form; Bind, Setup and then Draw or DrawDepth put it on screen.
 * The character block makes its own kind on first use, held by this file and released when the
 * registered foliage kind is destroyed. Both sorts find their kind through file-wide pointers.
 */
#include "Graphics/RenderBlockBillboard.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Graphics/Camera.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/ShadowManager.h"
#include "Graphics/VegetationFade.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace NGraphicsEngine
{
namespace
{
// Neither of these two pointers owns its kind; each is set by the first one constructed and
// cleared when that one is destroyed.
CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage* g_billboardFoliageType = nullptr;
CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter* g_billboardCharacterType =
    nullptr;
// The character billboard's type: made with the first such block, dropped
// with the BillboardFoliage kind.
std::unique_ptr<CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter>
    g_ownedBillboardCharacterType;

// Two matrices are kept per instance, and the parity of the frame number less one picks which is
// drawn: frame 10 reads slot 1.
const CMatrix4f& BillboardDrawnWorld(const SPassContext& context, const SRenderInstanceData& data)
{
    return data.world[(context.frameNumber - 1) & 1];
}

// The camera whose axes the quads face: in shadow rendering that of the
// shadow buffer being drawn.
const CMatrix4f& BillboardCameraWorld(const SPassContext& context)
{
    // Quads must face the light when a shadow buffer is drawn, or they would cast thin slivers
    // when the view is side-on to the light. Pass -97 takes light camera 1, any other shadow pass
    // light camera 0. Without an engine or shadow manager the view camera is used.
    if (context.flags & kContextShadow)
    {
        const IGraphicsEngine* graphics = IGraphicsEngine::GetInstance();
        if (const CShadowManager* shadows = graphics ? graphics->GetShadowManager() : nullptr)
            return shadows->GetLightCamera(context.passId == -97 ? 1 : 0).world;
    }
    return context.cameraWorld;
}
} // namespace

CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage* GetBillboardFoliageRenderBlockType()
{
    return g_billboardFoliageType;
}

CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter*
GetAnimatedBillboardCharacterType()
{
    return g_billboardCharacterType;
}

std::unique_ptr<IRenderBlockType> MakeBillboardFoliageRenderBlockType()
{
    return std::make_unique<CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage>();
}

// ---------------------------------------------------------------- BillboardFoliage

CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage::CRenderBlockTypeBillboardFoliage()
    : CRenderBlockType("BillboardFoliage")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("BillboardFoliage");
        vsShadow = shaders->GetVertexShader("BillboardFoliageShadow");
        pixelShader = shaders->GetFragmentShader("BillboardFoliage");
        psShadow = shaders->GetFragmentShader("BillboardFoliageShadow");
    }
    // Three position floats and four texture floats make 28 bytes. The four carry the texture
    // coordinates followed by the corner's two offsets from the centre, as CreateFromGeneric
    // writes them.
    const SVertexElementCompact elements[] = {{0, 3, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
    if (!g_billboardFoliageType)
        g_billboardFoliageType = this;
}

CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage::~CRenderBlockTypeBillboardFoliage()
{
    FreeGpuResource(declaration);
    // Only the registered kind takes the character kind with it. The reset runs the character
    // kind's destructor, which clears g_billboardCharacterType in turn, so no stale pointer stays
    // behind.
    if (g_billboardFoliageType == this)
    {
        g_ownedBillboardCharacterType.reset();
        g_billboardFoliageType = nullptr;
    }
}

IRenderBlock* CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage::CreateRenderBlock()
{
    return new CRenderBlockBillboardFoliage();
}

// Colour, shadow and depth passes share all of this state and differ only in their two shaders.
// Keeping it in one place gives them the same alpha cut-off, so the depth outline matches the
// coloured leaves.
void CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage::BindWith(SPassContext& context,
                                                                             bool shadowShaders)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, shadowShaders ? vsShadow : vertexShader);
    SetPixelShader(dc, shadowShaders ? psShadow : pixelShader);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetAlphaTestEnable(dc, true);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // Blending is off, so leaf edges are cut out: alpha 64 and above is kept, 63 and below is
    // dropped.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 64);
    SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 1);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
    // Distance fading goes to the vertex shader as one constant for the whole pass. The foliage
    // draws have no distance test of their own, unlike bark.
    float fade[4];
    VegetationFadeConstant(context.vegetation[4], context.vegetation[5], VegetationZoom(context.fieldOfView),
                           fade);
    device->SetVertexShaderConstantF(18, fade, 1);
}

void CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage::Bind(SPassContext& context)
{
    BindWith(context, (context.flags & kContextShadow) != 0);
}

// Depth rendering uses the shadow shaders even when the pass is not a shadow pass.
void CRenderBlockBillboardFoliage::CRenderBlockTypeBillboardFoliage::BindDepth(SPassContext& context)
{
    BindWith(context, true);
}

IRenderBlockType* CRenderBlockBillboardFoliage::GetType() const { return g_billboardFoliageType; }

bool CRenderBlockBillboardFoliage::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "BillboardFoliage") || !ReadMaterialAndSortKey(stream))
        return false;
    // The vertices pass through memory so the centre needs no read-back.
    uint32_t count = 0;
    // The count is checked before anything is allocated. Refusing the top bit keeps the later cast
    // to int32_t from going negative, and the product is taken in 64 bits so that a large count
    // cannot wrap round and seem to fit.
    if (NLibrary::ReadInt32(stream, count) != 4 || (count & 0x80000000u) ||
        !FitsInStream(stream, uint64_t(count) * kStride))
        return false;
    // Seven floats per vertex, matching the 28-byte layout.
    std::vector<float> words(size_t(count) * 7);
    if (count && ReadVertexArray(stream, kVertex28, words.data(), count) != size_t(count) * kStride)
        return false;
    centre[0] = centre[1] = centre[2] = 0.0f;
    m_readPositions.resize(size_t(count) * 3);
    // The scale turns the running sum into an average: with four vertices each adds a quarter. An
    // empty block uses 1 to avoid dividing by zero, and its centre stays at the origin.
    const float scale = 1.0f / float(count > 0 ? count : 1);
    for (uint32_t i = 0; i < count; ++i)
        for (int axis = 0; axis < 3; ++axis)
        {
            const float value = words[size_t(i) * 7 + size_t(axis)];
            centre[axis] += value * scale;
            // Positions are also kept on the CPU side, three floats per vertex, dropping the four
            // texture floats.
            m_readPositions[size_t(i) * 3 + size_t(axis)] = value;
        }
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
    // An empty block ends up with a null vertex buffer, which Draw and DrawDepth both take as
    // nothing to draw.
    if (count)
        m_vertexBuffer =
            CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(kStride), int32_t(count), 0, words.data());
    if (!ReadIndexBuffer(stream, count))
        return false;
    indexCount = GetIndexCount();
    return true;
}

// Rebuilds the block from generic quads. The old buffers go first, so a failed index check leaves
// the block with none and not with a mix of old and new data.
bool CRenderBlockBillboardFoliage::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    ReleaseGpuResource(m_vertexBuffer);
    ReleaseGpuResource(m_indexBuffer);
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    const size_t total = generic.vertices.size();
    // Only whole groups of four become billboards: 10 vertices make 2 quads, and the last 2 are
    // reported and dropped.
    const size_t quads = total / 4;
    if (total % 4 != 0)
        DebugPrintf("BillboardFoliage: %u generic vertices; the last %u make no quad and are left out\n",
                    unsigned(total), unsigned(total % 4));
    const uint32_t count = uint32_t(quads * 4);
    // The limit passed is the rounded-down count, 8 in the case of 10 vertices, because the
    // dropped vertices never reach the vertex buffer.
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()), count))
        return false;
    if (count)
    {
        std::vector<float> words(size_t(count) * 7);
        // The signs for vertices 0 to 3 of each quad. The source has to list its corners in this
        // order, since the texture coordinates are copied by position in the group while the
        // offsets come from this table.
        static constexpr float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (size_t q = 0; q < quads; ++q)
        {
            const SGenericVertex* v = &generic.vertices[q * 4];
            float c[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k)
                for (int axis = 0; axis < 3; ++axis)
                    c[axis] += v[k].position[axis] * 0.25f;
            // Half sizes are measured from vertex 0 along x and z. A quad spanning x 0 to 2 and z
            // 0 to 4 has its centre at (1, 2), so a is 1 and b is 2; vertex 0 gets the offset (-1,
            // -2) and vertex 3 gets (1, 2).
            const float a = std::fabs(v[0].position[0] - c[0]);
            const float b = std::fabs(v[0].position[2] - c[2]);
            for (int k = 0; k < 4; ++k)
            {
                float* out = &words[(q * 4 + size_t(k)) * 7];
                // All four vertices share the centre as their position. Until the offsets are
                // applied the quad has no area, which is why the camera's axes must be uploaded
                // before drawing.
                out[0] = c[0];
                out[1] = c[1];
                out[2] = c[2];
                out[3] = v[k].uv0[0];
                out[4] = v[k].uv0[1];
                out[5] = kCorners[k][0] * a;
                out[6] = kCorners[k][1] * b;
            }
        }
        m_vertexBuffer =
            CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(kStride), int32_t(count), 0, words.data());
    }
    BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    indexCount = GetIndexCount();
    return true;
}

void CRenderBlockBillboardFoliage::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    m_material.BindTexture(context.deviceContext, 0, 0);
    if (m_vertexBuffer)
        device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    context.deviceContext->stream0BaseVertex = 0;
}

// Uploads everything the foliage vertex shaders get per instance. It uses the device without a
// test, so callers must have checked it, as both draws do.
void CRenderBlockBillboardFoliage::SetCameraConstants(SPassContext& context, const SRenderInstanceData& data,
                                                      bool withCentre)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const bool shadow = (context.flags & kContextShadow) != 0;
    const CMatrix4f& camera = BillboardCameraWorld(context);
    const CMatrix4f& world = BillboardDrawnWorld(context, data);
    device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
    device->SetVertexShaderConstantF(4, &world.m[0][0], 4);
    // Row 1 of the camera matrix serves as the up axis and row 0 as the right axis; the
    // translation in row 3 plays no part.
    const float up[4] = {camera.m[1][0], camera.m[1][1], camera.m[1][2], 0.0f};
    const float right[4] = {camera.m[0][0], camera.m[0][1], camera.m[0][2], 0.0f};
    device->SetVertexShaderConstantF(11, up, 1);
    device->SetVertexShaderConstantF(14, right, 1);
    if (withCentre)
    {
        // The fourth component carries the raw bits of the integer, not its value as a float: a
        // count of 6 does not arrive as 6.0. The memcpy copies the bits without breaking the
        // aliasing rules.
        float bits = 0.0f;
        std::memcpy(&bits, &indexCount, 4);
        const float middle[4] = {centre[0], centre[1], centre[2], bits};
        device->SetVertexShaderConstantF(12, middle, 1);
    }
    // The last component is 1 only when Draw runs in a shadow pass. DrawDepth passes withCentre as
    // false and so sends 0 in each case.
    const float position[4] = {context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2],
                               shadow && withCentre ? 1.0f : 0.0f};
    device->SetVertexShaderConstantF(17, position, 1);
    const float alpha[4] = {float(data.colour0[3]) / 255.0f, 0, 0, 0};
    device->SetVertexShaderConstantF(19, alpha, 1);
}

// Sends the centre along with the camera constants; the fade and alpha test set by BindWith are
// relied on here.
void CRenderBlockBillboardFoliage::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!PassDevice(context) || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    SetCameraConstants(context, *data, true);
    DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0, indexCount / 3,
                m_vertexBuffer);
}

void CRenderBlockBillboardFoliage::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!PassDevice(context) || !data || !m_vertexBuffer || !m_indexBuffer)
        return;
    // Without the centre, register 12 is not written and keeps whatever it held before.
    SetCameraConstants(context, *data, false);
    DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0, indexCount / 3,
                m_vertexBuffer);
}

// ---------------------------------------------------------------- the character billboard

CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter::
    CRenderBlockTypeAnimatedBillboardCharacter()
    : CRenderBlockType("AnimatedBillboardCharacter")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("BillboardCharacter");
        pixelShader = shaders->GetFragmentShader("BillboardCharacter");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    // Three groups of three floats make 36 bytes per vertex. The position is used as it comes,
    // with no corner offset to spread it.
    const SVertexElementCompact elements[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    declaration = CreateVertexDeclaration(elements, 3);
    if (!g_billboardCharacterType)
        g_billboardCharacterType = this;
}

CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter::
    ~CRenderBlockTypeAnimatedBillboardCharacter()
{
    FreeGpuResource(declaration);
    if (g_billboardCharacterType == this)
        g_billboardCharacterType = nullptr;
}

IRenderBlock* CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter::CreateRenderBlock()
{
    return new CRenderBlockAnimatedBillboardCharacter();
}

// Has one pair of shaders for any pass. Clamped addressing stops the opposite edge of the texture
// from bleeding in at the border, where foliage wraps instead.
void CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter::Bind(
    SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 64);
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
}

// The type is made with the first block, so that the built-in kinds keep
// their consecutive places in the type table.
CRenderBlockAnimatedBillboardCharacter::CRenderBlockAnimatedBillboardCharacter()
{
    // The foliage kind must exist because its destructor is what releases this one; without that
    // condition a character kind could be made with nothing left to drop it. The new kind's
    // constructor fills g_billboardCharacterType, so later blocks skip this step.
    if (!g_billboardCharacterType && g_billboardFoliageType)
        g_ownedBillboardCharacterType =
            std::make_unique<CRenderBlockAnimatedBillboardCharacter::CRenderBlockTypeAnimatedBillboardCharacter>();
}

IRenderBlockType* CRenderBlockAnimatedBillboardCharacter::GetType() const { return g_billboardCharacterType; }

// Indices are checked before new buffers are built. On failure the vertex buffer is released too,
// so Draw finds neither buffer and does nothing. The triangle count is not set here; it comes from
// the owner.
bool CRenderBlockAnimatedBillboardCharacter::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = nullptr;
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()),
                      uint32_t(generic.vertices.size())))
    {
        ReleaseGpuResource(m_vertexBuffer);
        m_vertexBuffer = nullptr;
        return false;
    }
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::Billboard36, m_vertexBuffer);
    BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    return true;
}

// Binds material textures 0 to 3 to the samplers of the same number. The vertex stream is left to
// Draw, unlike foliage, which sets it in Setup.
void CRenderBlockAnimatedBillboardCharacter::Setup(SPassContext& context)
{
    if (!PassDevice(context))
        return;
    for (int slot = 0; slot < 4; ++slot)
        m_material.BindTexture(context.deviceContext, slot, uint8_t(slot));
}

void CRenderBlockAnimatedBillboardCharacter::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || triangleCount == 0 || !m_vertexBuffer || !m_indexBuffer)
        return;
    // The owner's triangle count never reaches past the indices.
    const uint32_t triangles = std::min<uint32_t>(triangleCount, uint32_t(m_indexBuffer->indexCount) / 3);
    // Without instance data the vertices are taken to be in world space already, and only the
    // view-projection matrix is applied.
    const CMatrix4f clip = data ? data->world[(context.frameNumber - 1) & 1] * context.viewProjection
                                : context.viewProjection;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    device->SetPixelShaderConstantF(0, tint, 1);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    context.deviceContext->stream0BaseVertex = 0;
    // With 30 indices and an owner's count of 12, only 30 / 3 = 10 triangles are drawn.
    DrawIndexed(context.deviceContext, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0, triangles,
                m_vertexBuffer);
}
} // namespace NGraphicsEngine
