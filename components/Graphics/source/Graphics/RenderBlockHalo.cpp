/*
 * Builds glow quads as 20-byte vertices and draws them with additive blending. The buffers come
 * either from a stream through Read or from a generic mesh through CreateFromGeneric, and both
 * replace what the block held before. Drawing needs three steps in order: the type's Bind sets
 * shaders, blending and camera rows, Setup binds the block's texture and sampler, and Draw loads
 * the instance's constants and issues the triangles. Blocks reach their shared type object through
 * g_haloType. Bind and Draw both return early for shadow contexts.
 */
#include "Graphics/RenderBlockHalo.h"

#include "Base/Debug.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace NGraphicsEngine
{
namespace
{
// Set by the first type object constructed and cleared by that same object's destructor. It does
// not own the object.
CRenderBlockHalo::CRenderBlockTypeHalo* g_haloType = nullptr;

// Two triangles of three indices each make one quad.
constexpr uint32_t kHaloGroup = 6;

// Clamping comes first because converting an out-of-range float to a byte is undefined. The result
// is cut, not rounded: 0.5 gives 127.5 and is stored as 127.
uint8_t UnitToByte(float value) { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f); }

// x, y and z of a matrix row; the register's fourth lane keeps its value.
void SetRowConstant(NPlatform::CRenderDevice* device, uint32_t reg, const float row[4])
{
    // The constants are addressed as a flat float array, four per register: for register 8 the
    // kept lane is float 35.
    const float value[4] = {row[0], row[1], row[2], device->GetVertexConstants()[reg * 4 + 3]};
    device->SetVertexShaderConstantF(reg, value, 1);
}

// Whether the group's six indices all name vertices of the list.
bool HaloGroupInside(const CGenericRenderBlock& generic, size_t first)
{
    // The caller must make sure that six indices exist from first onwards; only their values are
    // checked here.
    for (size_t k = 0; k < kHaloGroup; ++k)
        if (generic.indices[first + k] >= generic.vertices.size())
            return false;
    return true;
}
} // namespace

CRenderBlockHalo::CRenderBlockTypeHalo* GetHaloRenderBlockType() { return g_haloType; }

std::unique_ptr<IRenderBlockType> MakeHaloRenderBlockType()
{
    return std::make_unique<CRenderBlockHalo::CRenderBlockTypeHalo>();
}

CRenderBlockHalo::CRenderBlockTypeHalo::CRenderBlockTypeHalo() : CRenderBlockType("Halo")
{
    // Without a shader factory both shader pointers stay null.
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Halo");
        pixelShader = shaders->GetFragmentShader("Halo");
    }
    // Must match SHaloVertex field by field: 12 bytes of centre, 4 of UV and size, 4 of colour, 20
    // in all. Change the struct and this list together.
    const SVertexElementCompact elements[] = {{0, 3, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 4, NPlatform::D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 4, NPlatform::D3DDECLUSAGE_COLOR, 0}};
    declaration = CreateVertexDeclaration(elements, 3);
    // A second type object does not displace the first, and the check in the destructor keeps its
    // destruction from clearing the pointer.
    if (!g_haloType)
        g_haloType = this;
}

CRenderBlockHalo::CRenderBlockTypeHalo::~CRenderBlockTypeHalo()
{
    FreeGpuResource(declaration);
    if (g_haloType == this)
        g_haloType = nullptr;
}

IRenderBlock* CRenderBlockHalo::CRenderBlockTypeHalo::CreateRenderBlock() { return new CRenderBlockHalo(); }

void CRenderBlockHalo::CRenderBlockTypeHalo::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    // Leaves before any state is touched, so a shadow pass keeps the device as it was.
    if (!device || (context.flags & kContextShadow))
        return;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    // Row 1 goes to register 8 and row 0 to register 9. These are the camera's axes in the world,
    // from which a square facing the camera can be spread around a centre.
    SetRowConstant(device, 8, context.cameraWorld.m[1]);
    SetRowConstant(device, 9, context.cameraWorld.m[0]);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // The source colour times its alpha is added to the target: 0.8 at alpha 0.5 adds 0.4. Sums do
    // not depend on the order in which glows are drawn.
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ONE);
    SetAlphaTestEnable(dc, false);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Glows leave no depth behind, so one does not hide another or anything drawn later behind it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, -1.0f, 3, 3);
}

IRenderBlockType* CRenderBlockHalo::GetType() const { return g_haloType; }

bool CRenderBlockHalo::Read(NLibrary::CStream& stream)
{
    // The version is checked before anything is released, so a mismatch leaves the block's old
    // buffers in place.
    if (!ReadVersion(stream, "Halo"))
        return false;
    // From here on a failed read leaves null pointers instead of stale buffers, and Draw skips a
    // block without a vertex buffer.
    ReleaseGpuResource(m_vertexBuffer);
    ReleaseGpuResource(m_indexBuffer);
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    if (!ReadMaterialAndSortKey(stream))
        return false;
    // The order matters: the index read takes the vertex count, and && runs it only once the
    // vertices were read without a negative result.
    return ReadVertexBuffer(stream, kVertex20, m_vertexBuffer) >= 0 &&
           ReadIndexBuffer(stream, GetVertexCount());
}

std::vector<SHaloVertex> BuildHaloVertices(const CGenericRenderBlock& generic)
{
    // One output vertex per source vertex keeps the source's indices valid. Vertices that no
    // accepted group names stay all zero, with size 0.
    std::vector<SHaloVertex> out(generic.vertices.size(), SHaloVertex{});
    // Leftover indices are ignored: with 14 indices, groups start at 0 and 6 and the last two are
    // unused.
    for (size_t first = 0; first + kHaloGroup <= generic.indices.size(); first += kHaloGroup)
    {
        if (!HaloGroupInside(generic, first))
        {
            DebugPrintf("Halo: the quad at index %zu names a vertex past the %zu vertices: skipped\n", first,
                        generic.vertices.size());
            continue;
        }
        // Starting from opposite infinities lets the first vertex set both bounds.
        float low[3] = {INFINITY, INFINITY, INFINITY};
        float high[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (size_t k = 0; k < kHaloGroup; ++k)
        {
            const SGenericVertex& v = generic.vertices[generic.indices[first + k]];
            for (int axis = 0; axis < 3; ++axis)
            {
                low[axis] = std::min(low[axis], v.position[axis]);
                high[axis] = std::max(high[axis], v.position[axis]);
            }
        }
        const float span[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
        // The size is the bounding box diagonal in eighths of a unit. A flat 3 by 4 quad has
        // diagonal 5 and stores 40; sizes from 31.875 units up all store 255.
        const float diagonal = std::sqrt(span[0] * span[0] + span[1] * span[1] + span[2] * span[2]) * 8.0f;
        const auto size = uint8_t(std::min(diagonal, 255.0f));
        // The bounds need all six vertices, hence a second pass. Indices repeated within a quad
        // just rewrite the same values, but a vertex shared by two quads would keep only the later
        // one's centre and size, so quads must not share vertices.
        for (size_t k = 0; k < kHaloGroup; ++k)
        {
            const uint16_t index = generic.indices[first + k];
            const SGenericVertex& source = generic.vertices[index];
            SHaloVertex& halo = out[index];
            for (int axis = 0; axis < 3; ++axis)
                halo.centre[axis] = (low[axis] + high[axis]) * 0.5f;
            halo.uvSize[0] = UnitToByte(source.uv0[0]);
            halo.uvSize[1] = UnitToByte(source.uv0[1]);
            halo.uvSize[2] = halo.uvSize[3] = size;
            for (int c = 0; c < 4; ++c)
                halo.colour[c] = UnitToByte(source.colour[c]);
        }
    }
    return out;
}

bool CRenderBlockHalo::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    // The old buffers go before the index check, so on a false return the block has its new
    // material and sort key but nothing to draw.
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = nullptr;
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
    // Indices from a file that name missing vertices would draw from past the buffer.
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()),
                      uint32_t(generic.vertices.size())))
        return false;
    // The list can be used unchanged because BuildHaloVertices keeps the vertex numbering.
    BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    const std::vector<SHaloVertex> vertices = BuildHaloVertices(generic);
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
    // An empty mesh still succeeds; it gets no vertex buffer and Draw returns early.
    if (!vertices.empty())
        m_vertexBuffer = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(sizeof(SHaloVertex)),
                                            int32_t(vertices.size()), 0, vertices.data());
    return true;
}

void CRenderBlockHalo::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    const std::shared_ptr<ITextureBase>& texture = m_material.GetTexture(0);
    using namespace NPlatform;
    // The sampler's sRGB setting follows the texture, so it has to be set again for each block;
    // without a texture it is 0.
    SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                      texture ? texture->IsGammaCorrected() : 0);
    m_material.BindTexture(dc, 0, 0);
}

void CRenderBlockHalo::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!device || !m_vertexBuffer || (context.flags & kContextShadow))
        return;
    // The instance keeps two world matrices, and the parity of the previous frame number picks
    // one: frame 7 reads entry 0, frame 8 entry 1.
    const CMatrix4f world = data ? data->world[(context.frameNumber - 1) & 1] : CMatrix4f();
    // Vertex registers in use: 0 to 3 view-projection, 4 to 7 world, 8 and 9 the camera rows from
    // Bind, 11 the tint.
    device->SetVertexShaderConstantF(4, &world.m[0][0], 4);
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    // An instance without render data is drawn in opaque white.
    const uint8_t* tint = data ? data->colour0 : kWhite;
    float colour[4];
    ColourBytesToFloats(tint, colour);
    device->SetVertexShaderConstantF(11, colour, 1);
    device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, sizeof(SHaloVertex));
    dc->stream0BaseVertex = 0;
    // Three indices per triangle, so each quad of six counts as two primitives.
    if (m_indexBuffer)
        DrawIndexed(dc, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0, m_indexBuffer->indexCount / 3,
                    m_vertexBuffer);
}
} // namespace NGraphicsEngine
