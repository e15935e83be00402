/*
 * Loads road meshes into a position buffer, a second attribute buffer and an index buffer, and
 * supplies the empty water block beside them. Each kind's first type object enters itself in a
 * file-level pointer that GetType and the Get functions hand out. So the type must exist before
 * its blocks are asked for their type; otherwise they return null.
 */
#include "Graphics/RenderBlockRoad.h"

#include "Graphics/GenericRenderBlock.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"

namespace NGraphicsEngine
{
namespace
{
CRenderBlockRoad::CRenderBlockTypeRoad* g_roadType = nullptr;
CRenderBlockWater::CRenderBlockTypeWater* g_waterType = nullptr;
} // namespace

CRenderBlockRoad::CRenderBlockTypeRoad* GetRoadRenderBlockType() { return g_roadType; }

std::unique_ptr<IRenderBlockType> MakeRoadRenderBlockType()
{
    return std::make_unique<CRenderBlockRoad::CRenderBlockTypeRoad>();
}

CRenderBlockRoad::CRenderBlockTypeRoad::CRenderBlockTypeRoad() : CRenderBlockType("Road")
{
    // A later second instance leaves the first one registered.
    if (!g_roadType)
        g_roadType = this;
}

CRenderBlockRoad::CRenderBlockTypeRoad::~CRenderBlockTypeRoad()
{
    // Only the registered instance clears the pointer, so destroying a spare one does not
    // unregister the kind.
    if (g_roadType == this)
        g_roadType = nullptr;
}

IRenderBlock* CRenderBlockRoad::CRenderBlockTypeRoad::CreateRenderBlock() { return new CRenderBlockRoad(); }

CRenderBlockRoad::~CRenderBlockRoad() { ReleaseGpuResource(m_secondBuffer); }

IRenderBlockType* CRenderBlockRoad::GetType() const { return g_roadType; }

bool CRenderBlockRoad::Read(NLibrary::CStream& stream)
{
    // The order follows the stream: version, material and sort key, positions, second stream,
    // indices. The vertex streams come first because the index read is given the vertex count.
    if (!ReadVersion(stream, "Road") || !ReadMaterialAndSortKey(stream))
        return false;
    if (ReadVertexBuffer(stream, kVertex12, m_vertexBuffer) < 0 ||
        ReadVertexBuffer(stream, kVertex12Road, m_secondBuffer) < 0)
        return false;
    return ReadIndexBuffer(stream, GetVertexCount());
}

bool CRenderBlockRoad::CreateFromGeneric(const CGenericRenderBlock& generic)
{
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::Position12, m_vertexBuffer);
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::UvNormal12, m_secondBuffer);
    // The old indices go before the check, so a refused list cannot leave them paired with the new
    // vertices.
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = nullptr;
    // Indices from a file that name missing vertices would draw from past the buffers.
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()),
                      uint32_t(generic.vertices.size())))
        return false;
    BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()), m_indexBuffer);
    return true;
}

CRenderBlockWater::CRenderBlockTypeWater* GetWaterRenderBlockType() { return g_waterType; }

std::unique_ptr<IRenderBlockType> MakeWaterRenderBlockType()
{
    return std::make_unique<CRenderBlockWater::CRenderBlockTypeWater>();
}

CRenderBlockWater::CRenderBlockTypeWater::CRenderBlockTypeWater() : CRenderBlockType("WaterSurface")
{
    if (!g_waterType)
        g_waterType = this;
}

CRenderBlockWater::CRenderBlockTypeWater::~CRenderBlockTypeWater()
{
    if (g_waterType == this)
        g_waterType = nullptr;
}

IRenderBlock* CRenderBlockWater::CRenderBlockTypeWater::CreateRenderBlock()
{
    return new CRenderBlockWater();
}

CRenderBlockWater::~CRenderBlockWater()
{
    // Null is the usual state here.
    if (m_extra)
        ReleaseGpuResource(m_extra);
}

IRenderBlockType* CRenderBlockWater::GetType() const { return g_waterType; }
} // namespace NGraphicsEngine
