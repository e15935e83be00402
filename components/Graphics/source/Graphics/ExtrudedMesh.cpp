/*
 * Turns stored path points and a profile into a drawable block and instance. Points, profile and
 * tiling take effect only at the next Build, while a changed matrix reaches the instance whenever
 * the mesh is added to a list.
 */
#include "Graphics/ExtrudedMesh.h"

#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderPass.h"

CExtrudedMesh::CExtrudedMesh(const NGraphicsEngine::CMaterial& material) : m_material(material) {}

CExtrudedMesh::~CExtrudedMesh() { NGraphicsEngine::ReleaseRenderBlockInstance(m_object); }

bool CExtrudedMesh::Build()
{
    ++m_builds;
    // A pass of the frame being drawn may still name the old block and
    // instance: both go to the deferred releases, never freed here.
    NGraphicsEngine::ReleaseRenderBlockInstance(m_object);
    m_geometry.reset();
    m_indexCount = 0;
    // Each point gets a ring of profile size + 1 vertices, so 10 points with a profile of 8 make
    // 90. Exactly 65,536 still passes.
    m_tooLarge = uint64_t(m_points.size()) * (m_profile.size() + 1) > 0x10000;
    auto geometry = std::make_unique<NGraphicsEngine::SExtrudedMesh>();
    static_assert(sizeof(CVector3f) == 3 * sizeof(float));
    if (!NGraphicsEngine::BuildExtrudedMesh(
            reinterpret_cast<const float*>(m_points.data()), uint32_t(m_points.size()),
            reinterpret_cast<const float*>(m_profile.data()), uint32_t(m_profile.size()), m_tiling[0],
            m_tiling[1], *geometry))
        return false;
    m_geometry = std::move(geometry);
    // The null pointer makes UploadExtrudedMesh create the block; it succeeds only for the General
    // kind, which the cast below relies on.
    NGraphicsEngine::IRenderBlock* block = nullptr;
    if (!NGraphicsEngine::UploadExtrudedMesh(*m_geometry, block))
        return false;
    auto* general = static_cast<NGraphicsEngine::CRenderBlock*>(block);
    general->SetMaterial(m_material);
    m_indexCount = general->GetIndexCount();
    NGraphicsEngine::InitRenderObject(m_object, block);
    WriteInstanceMatrix();
    return HasGeometry();
}

bool CExtrudedMesh::HasGeometry() const { return m_object.instance && m_indexCount != 0; }

// This counts the CPU geometry, so it can be nonzero after a failed upload.
uint32_t CExtrudedMesh::GetVertexCount() const { return m_geometry ? m_geometry->VertexCount() : 0; }

void CExtrudedMesh::WriteInstanceMatrix()
{
    m_object.data.world[0] = m_matrix;
    m_object.data.world[1] = m_matrix;
    m_object.data.previousWorld = m_matrix;
}

void CExtrudedMeshList::Add(CExtrudedMesh& mesh, uint32_t flag)
{
    if (!mesh.HasGeometry())
        return;
    mesh.WriteInstanceMatrix();
    // The count rises even while no pass is set.
    ++m_added;
    if (m_pass)
        m_pass->AddInstance(mesh.GetInstance(), flag == 1, false);
}
