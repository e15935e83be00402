#include "MeshKind.h"

#include "Graphics/VertexStream.h"
#include "ModelWriter.h"

namespace NModelTool
{
CMeshKindType::CMeshKindType() : CRenderBlockType(kMeshKindName) {}

NGraphicsEngine::IRenderBlock* CMeshKindType::CreateRenderBlock() { return new CMeshKindBlock(*this); }

bool CMeshKindBlock::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, kMeshKindName) || !ReadMaterialAndSortKey(stream))
        return false;
    if (NGraphicsEngine::ReadVertexBuffer(stream, NGraphicsEngine::kVertex40, m_vertexBuffer) < 0)
        return false;
    return ReadIndexBuffer(stream, GetVertexCount());
}
} // namespace NModelTool
