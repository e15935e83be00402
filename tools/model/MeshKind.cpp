/*
 * Fills a plain mesh block from a stream or a generic block, refusing the data at the first step
 * that fails.
 */
#include "MeshKind.h"

#include "Graphics/GenericRenderBlock.h"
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
    // These steps follow the byte order WriteMeshBody writes, and the vertices must come before
    // the indices, whose read needs the vertex count.
    if (NGraphicsEngine::ReadVertexBuffer(stream, NGraphicsEngine::kVertex40, m_vertexBuffer) < 0)
        return false;
    return ReadIndexBuffer(stream, GetVertexCount());
}

bool CMeshKindBlock::CreateFromGeneric(const NGraphicsEngine::CGenericRenderBlock& generic)
{
    SetMaterial(generic.material);
    SetSortKey(generic.sortKey);
    // Checked before either buffer is built, so a refused block has taken the new material and
    // sort key but no new geometry.
    if (!CheckIndices(generic.indices.data(), uint32_t(generic.indices.size()),
                      uint32_t(generic.vertices.size())))
        return false;
    NGraphicsEngine::BuildVertexBufferFromGeneric(generic, NGraphicsEngine::EGenericVertexForm::General40,
                                                  m_vertexBuffer);
    NGraphicsEngine::BuildIndexBufferFromList(generic.indices.data(), uint32_t(generic.indices.size()),
                                              m_indexBuffer);
    return m_vertexBuffer != nullptr;
}
} // namespace NModelTool
