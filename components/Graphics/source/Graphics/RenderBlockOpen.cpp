/*
 * Draws textured, coloured triangles with states that each block can choose for itself. The type's
 * Bind sets the defaults: alpha blending on, depth test and depth writes off, no culling. Draw
 * then applies the block's own switches, uploads its colour and final matrix, and issues either a
 * plain or an indexed call depending on the sort key. CreateFromGeneric supplies the material,
 * that key and the buffers. A file-level pointer names the type object that GetType returns.
 */
#include "Graphics/RenderBlockOpen.h"

#include "Base/VertexPacking.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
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
CRenderBlockOpen::CRenderBlockTypeOpen* g_openType = nullptr;

// The world matrix of the frame being drawn.
CMatrix4f OpenDrawnWorld(const SPassContext& context, const CRenderBlockInstance& instance)
{
    // An instance without render data is drawn with a default-constructed matrix. With data, frame
    // 5 reads world[0] while writers fill world[1].
    const SRenderInstanceData* data = instance.GetRenderData();
    return data ? data->world[(context.frameNumber - 1) & 1] : CMatrix4f();
}

int32_t GammaOfSlotZero(const CMaterial& material)
{
    // A block may have no texture in slot 0, in which case the gamma setting passed on is 0.
    const std::shared_ptr<ITextureBase>& texture = material.GetTexture(0);
    return texture ? texture->IsGammaCorrected() : 0;
}
} // namespace

CRenderBlockOpen::CRenderBlockTypeOpen* GetOpenRenderBlockType() { return g_openType; }

std::unique_ptr<IRenderBlockType> MakeOpenRenderBlockType()
{
    return std::make_unique<CRenderBlockOpen::CRenderBlockTypeOpen>();
}

CRenderBlockOpen::CRenderBlockTypeOpen::CRenderBlockTypeOpen() : CRenderBlockTypeOpen("Open") {}

// Takes a name so that a derived type can reuse the shaders and the declaration under its own
// name.
CRenderBlockOpen::CRenderBlockTypeOpen::CRenderBlockTypeOpen(const char* name) : CRenderBlockType(name)
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Open");
        pixelShader = shaders->GetFragmentShader("Open");
    }
    // Two elements of three floats, 24 bytes together. They must keep matching the PointUvColour24
    // form that CreateFromGeneric asks for.
    const SVertexElementCompact elements[] = {{0, 3, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                              {0, 3, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
    // The name test keeps a derived type with another name from becoming the answer of
    // GetOpenRenderBlockType, even when it is constructed first.
    if (!g_openType && std::strcmp(name, "Open") == 0)
        g_openType = this;
}

CRenderBlockOpen::CRenderBlockTypeOpen::~CRenderBlockTypeOpen()
{
    FreeGpuResource(declaration);
    if (g_openType == this)
        g_openType = nullptr;
}

IRenderBlock* CRenderBlockOpen::CRenderBlockTypeOpen::CreateRenderBlock() { return new CRenderBlockOpen(); }

void CRenderBlockOpen::CRenderBlockTypeOpen::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    SetVertexDeclaration(dc, declaration);
    // These are starting values for the blocks that follow. ApplyStates can override blending,
    // depth test and depth writes, but not culling or sRGB writing.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 2, 2);
}

CRenderBlockOpen::CRenderBlockOpen()
{
    // The same factors as in Bind, so a block that only switches alpha blending on, without
    // choosing factors, still gets ordinary transparency.
    stateValues[E_SOURCE_BLEND] = NPlatform::D3DBLEND_SRCALPHA;
    stateValues[E_DEST_BLEND] = NPlatform::D3DBLEND_INVSRCALPHA;
}

IRenderBlockType* CRenderBlockOpen::GetType() const { return g_openType; }

bool CRenderBlockOpen::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    // Vertices are built before the indices are looked at, so a block whose indices are refused
    // has already taken its new material, sort key and vertices.
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::PointUvColour24, m_vertexBuffer);
    ReleaseGpuResource(m_indexBuffer);
    // Cleared at once because the check below can return early, and Draw would otherwise use a
    // released buffer.
    m_indexBuffer = nullptr;
    // Indices from a file that name missing vertices would draw from past the buffer.
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()),
                      uint32_t(generic.vertices.size())))
        return false;
    BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    return true;
}

void CRenderBlockOpen::Setup(SPassContext& context) { m_material.BindTexture(context.deviceContext, 0, 0); }

// Expects a device context with a device, which Draw has checked. A switch that is off leaves its
// state as it stands; it does not restore the default.
void CRenderBlockOpen::ApplyStates(SPassContext& context) const
{
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    CRenderDevice* device = dc->device;
    // One switch governs three values: the two blend factors are read only when the alpha blend
    // switch is set, and have no effect on their own.
    if (stateSwitches[E_ALPHA_BLEND])
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, stateValues[E_ALPHA_BLEND] != 0);
        SetBlendFactors(dc, stateValues[E_SOURCE_BLEND], stateValues[E_DEST_BLEND], D3DBLEND_SRCALPHA,
                        D3DBLEND_ONE);
    }
    if (stateSwitches[E_DEPTH_WRITE])
        device->SetRenderState(D3DRS_ZWRITEENABLE, stateValues[E_DEPTH_WRITE] != 0);
    if (stateSwitches[E_DEPTH_TEST])
        device->SetRenderState(D3DRS_ZENABLE, stateValues[E_DEPTH_TEST] != 0);
    static constexpr uint32_t kModes[3] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR};
    // Modes 0, 1 and 2 select clamp, wrap and mirror for all three coordinates. A value of 3 or
    // more leaves the addressing as it was and also keeps the lookup inside the table.
    if (addressMode < 3)
        SetSamplerAddress(dc, 0, kModes[addressMode], kModes[addressMode], kModes[addressMode],
                          GammaOfSlotZero(m_material));
}

void CRenderBlockOpen::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    // A copy, so moving the block to the camera below does not change the instance's stored
    // matrix.
    CMatrix4f world = OpenDrawnWorld(context, instance);
    ApplyStates(context);
    device->SetPixelShaderConstantF(0, colour, 1);
    // Replaces only the position and keeps rotation and scale. It must come before the
    // multiplication, which folds the translation into the final matrix.
    if (cameraAttached)
        for (int i = 0; i < 3; ++i)
            world.m[3][i] = context.cameraPosition[i];
    // For a clip-space block neither the instance's matrix nor the camera has any effect; its
    // points go out through a default-constructed matrix.
    const CMatrix4f clip = clipSpace ? CMatrix4f() : world * context.viewProjection;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    const float flag[4] = {float(vertexFlag), 0, 0, 0};
    device->SetVertexShaderConstantF(4, flag, 1);
    if (!m_vertexBuffer)
        return;
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    // Sort key 0 selects drawing straight from the vertices, three per triangle, even if an index
    // buffer exists: 12 vertices give 4 triangles, and a remainder is dropped. With another key, a
    // block without an index buffer draws nothing.
    if (GetSortKey() == 0)
        device->DrawPrimitive(NPlatform::D3DPT_TRIANGLELIST, 0, uint32_t(m_vertexBuffer->vertexCount / 3));
    else if (m_indexBuffer)
        DrawIndexed(dc, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, 0, m_indexBuffer->indexCount / 3,
                    m_vertexBuffer);
}

} // namespace NGraphicsEngine
