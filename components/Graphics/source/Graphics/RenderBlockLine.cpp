/*
 * Draws coloured lines and triangles from a vertex buffer that is refilled from a generic block.
 * CreateFromGeneric packs the vertices, the type's Bind sets shaders and blending, and each Draw
 * picks a matrix, cull mode and primitive type before passing them to the shared DrawColoured. Two
 * file-level pointers name the current type object of each kind; the type constructors set them
 * and the destructors clear them. The instance passed to Draw is not used, so points that are not
 * in screen space must already be in world space.
 */
#include "Graphics/RenderBlockLine.h"

#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/PassContext.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <cmath>
#include <cstring>

namespace NGraphicsEngine
{
namespace
{
// Not an owning pointer: the object belongs to whoever holds the unique_ptr from the Make
// function. It is null until a type is constructed and again after that type is destroyed.
CRenderBlockLine::CRenderBlockTypeLine* g_lineType = nullptr;
CRenderBlockTriangle::CRenderBlockTypeTriangle* g_triangleType = nullptr;

// Lines land on the far plane, triangles halfway: both in front of nothing
// but the cleared depth.
constexpr float kLineScreen[4][4] = {{2, 0, 0, 0}, {0, -2, 0, 0}, {1, -1, -1, -1}, {0, 0, 0, 0}};
// With row vectors, x and y scale the first two rows and z = -1 negates the third. The point
// (0.25, 0.75, -1) becomes (-0.5, -0.5, 0.5, 1), so its depth is 0.5; the line matrix gives 1
// there. The last row is zero, so the input w has no effect.
constexpr float kTriangleScreen[4][4] = {{2, 0, 0, 0}, {0, -2, 0, 0}, {1, -1, -0.5f, -1}, {0, 0, 0, 0}};

// A block drawn without its type registered still knows its kind's matrix.
CMatrix4f ScreenMatrixOf(const CRenderBlockColoured::CTypeColoured* type, const float fallback[4][4])
{
    if (type)
        return type->screenMatrix;
    CMatrix4f matrix;
    std::memcpy(matrix.m, fallback, sizeof(matrix.m));
    return matrix;
}

// Truncates and does not round or clamp: 1.0 gives 255, 0.5 gives 127, while 1.01 gives 257 and
// wraps to 1. A caller that wants saturation must clamp first.
uint32_t PackLineChannel(float channel)
{
    const float scaled = std::trunc(channel * 255.0f);
    // Out-of-range values keep their low byte; NaN and the far range give 0.
    if (!(std::fabs(scaled) < 2147483648.0f))
        return 0;
    // The step through int32_t matters for negative input, as converting a negative float straight
    // to an unsigned type is undefined. A channel of -0.01 truncates to -2 and keeps the byte 254.
    return uint32_t(int32_t(scaled)) & 0xFFu;
}
} // namespace

uint32_t PackLineColour(const float colour[4])
{
    // Shifts bind tighter than the ors, so each channel lands in its own byte. Opaque red, {1, 0,
    // 0, 1}, packs to 0xFF0000FF.
    return PackLineChannel(colour[0]) | PackLineChannel(colour[1]) << 8 | PackLineChannel(colour[2]) << 16 |
           PackLineChannel(colour[3]) << 24;
}

CRenderBlockLine::CRenderBlockTypeLine* GetLineRenderBlockType() { return g_lineType; }
CRenderBlockTriangle::CRenderBlockTypeTriangle* GetTriangleRenderBlockType() { return g_triangleType; }

std::unique_ptr<IRenderBlockType> MakeLineRenderBlockType()
{
    return std::make_unique<CRenderBlockLine::CRenderBlockTypeLine>();
}

std::unique_ptr<IRenderBlockType> MakeTriangleRenderBlockType()
{
    return std::make_unique<CRenderBlockTriangle::CRenderBlockTypeTriangle>();
}

// ---------------------------------------------------------------- shared

CRenderBlockColoured::CTypeColoured::CTypeColoured(const char* name, const float screen[4][4])
    : CRenderBlockType(name)
{
    // Without a shader factory both shader pointers stay null, but the declaration and the matrix
    // are still set up.
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Line3D");
        pixelShader = shaders->GetFragmentShader("Line");
    }
    // The two elements must follow the layout of SLineVertex: three floats of position, then the
    // packed colour, 16 bytes in all.
    const SVertexElementCompact elements[] = {{0, 3, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 4, NPlatform::D3DDECLUSAGE_COLOR, 0}};
    declaration = CreateVertexDeclaration(elements, 2);
    // The size comes from the destination, because an array parameter is really a pointer and its
    // own sizeof would be that of one row pointer.
    std::memcpy(screenMatrix.m, screen, sizeof(screenMatrix.m));
}

CRenderBlockColoured::CTypeColoured::~CTypeColoured() { FreeGpuResource(declaration); }

// Sets what is common to all blocks of the type; depth test and culling depend on the block and
// are left to DrawColoured. Lines pass false for alphaBlend and triangles true.
void CRenderBlockColoured::CTypeColoured::BindColoured(SPassContext& context, bool alphaBlend) const
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? 1 : 0);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    SetVertexDeclaration(dc, declaration);
}

bool CRenderBlockColoured::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    const auto count = uint32_t(generic.vertices.size());
    // Stored before the early return, so an empty refill leaves the buffer alone but makes the
    // next draw skip its primitives.
    m_usedVertices = count;
    if (count == 0)
        return true;
    // Capacity and use are separate: a buffer made for 100 vertices is kept when 60 arrive, and
    // only those 60 count for drawing. A later refill with 120 replaces it.
    if (!m_vertexBuffer || uint32_t(m_vertexBuffer->vertexCount) < count)
    {
        ReleaseGpuResource(m_vertexBuffer);
        m_vertexBuffer =
            CreateVertexBuffer(NPlatform::D3DPOOL_DEFAULT, int32_t(kStride), int32_t(count),
                               NPlatform::D3DUSAGE_DYNAMIC | NPlatform::D3DUSAGE_WRITEONLY, nullptr);
    }
    auto* out = static_cast<SLineVertex*>(LockVertexBuffer());
    if (!out)
        return true; // no device behind the buffer: nothing to fill
    for (const SGenericVertex& v : generic.vertices)
    {
        // The vertex is put together in a local and copied out whole, since a write-only buffer is
        // not meant to be read back.
        SLineVertex line;
        std::memcpy(line.position, v.position, sizeof(line.position));
        line.colour = PackLineColour(v.colour);
        std::memcpy(out++, &line, sizeof(line));
    }
    UnlockVertexBuffer();
    return true;
}

// The primitive count is a whole division, so leftover vertices are not drawn: 7 vertices make 3
// lines or 2 triangles. verticesPerPrimitive must not be zero.
void CRenderBlockColoured::DrawColoured(SPassContext& context, const CMatrix4f& viewProjection,
                                        uint32_t cullMode, uint32_t primitiveType,
                                        uint32_t verticesPerPrimitive)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device || !m_vertexBuffer)
        return;
    using namespace NPlatform;
    // The byte goes to Direct3D unchanged, so it should hold 0 or 1; 2 would select w-buffering.
    device->SetRenderState(D3DRS_ZENABLE, depthTest);
    device->SetRenderState(D3DRS_CULLMODE, cullMode);
    device->SetVertexShaderConstantF(0, &viewProjection.m[0][0], 4);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kStride);
    dc->stream0BaseVertex = 0;
    // A draw of no primitives would show nothing: skipped.
    if (const uint32_t primitives = m_usedVertices / verticesPerPrimitive; primitives > 0)
        device->DrawPrimitive(primitiveType, 0, primitives);
}

// ---------------------------------------------------------------- Line

CRenderBlockLine::CRenderBlockTypeLine::CRenderBlockTypeLine() : CTypeColoured("Line", kLineScreen)
{
    // The first object wins. A second one made while it lives does not replace it, and the
    // matching test in the destructor keeps the second from clearing the first one's pointer.
    if (!g_lineType)
        g_lineType = this;
}

CRenderBlockLine::CRenderBlockTypeLine::~CRenderBlockTypeLine()
{
    if (g_lineType == this)
        g_lineType = nullptr;
}

IRenderBlock* CRenderBlockLine::CRenderBlockTypeLine::CreateRenderBlock() { return new CRenderBlockLine(); }

IRenderBlockType* CRenderBlockLine::GetType() const { return g_lineType; }

void CRenderBlockLine::Draw(SPassContext& context, CRenderBlockInstance&)
{
    // The matrix comes from the pass, unlike the triangle Draw, which asks the camera manager. A
    // set cullFlag turns culling off here and on for triangles.
    DrawColoured(context, screenSpace ? ScreenMatrixOf(g_lineType, kLineScreen) : context.viewProjection,
                 cullFlag ? NPlatform::D3DCULL_NONE : NPlatform::D3DCULL_CW, NPlatform::D3DPT_LINELIST, 2);
}

// ---------------------------------------------------------------- Triangle

CRenderBlockTriangle::CRenderBlockTypeTriangle::CRenderBlockTypeTriangle()
    : CTypeColoured("Triangle", kTriangleScreen)
{
    if (!g_triangleType)
        g_triangleType = this;
}

CRenderBlockTriangle::CRenderBlockTypeTriangle::~CRenderBlockTypeTriangle()
{
    if (g_triangleType == this)
        g_triangleType = nullptr;
}

IRenderBlock* CRenderBlockTriangle::CRenderBlockTypeTriangle::CreateRenderBlock()
{
    return new CRenderBlockTriangle();
}

IRenderBlockType* CRenderBlockTriangle::GetType() const { return g_triangleType; }

void CRenderBlockTriangle::Draw(SPassContext& context, CRenderBlockInstance&)
{
    CMatrix4f matrix;
    if (screenSpace)
        matrix = ScreenMatrixOf(g_triangleType, kTriangleScreen);
    else if (const CCameraManager* cameras = CCameraManager::GetInstance())
    {
        // The active camera is looked up at draw time, whatever view the pass context carries.
        // With no camera manager the matrix keeps its default-constructed value.
        matrix = cameras->GetActiveCamera().viewProjection;
    }
    DrawColoured(context, matrix, cullFlag ? NPlatform::D3DCULL_CW : NPlatform::D3DCULL_NONE,
                 NPlatform::D3DPT_TRIANGLELIST, 3);
}
} // namespace NGraphicsEngine
