#include "Graphics/ExtrudedMesh.h"

#include "Graphics/GenericRenderBlock.h"

CExtrudedMesh::CExtrudedMesh(const NGraphicsEngine::CMaterial& material) : m_material(material) {}

CExtrudedMesh::~CExtrudedMesh() = default;

bool CExtrudedMesh::Build()
{
    ++m_builds;
    auto geometry = std::make_unique<NGraphicsEngine::SExtrudedMesh>();
    static_assert(sizeof(CVector3f) == 3 * sizeof(float));
    const bool built = NGraphicsEngine::BuildExtrudedMesh(
        reinterpret_cast<const float*>(m_points.data()), uint32_t(m_points.size()),
        reinterpret_cast<const float*>(m_profile.data()), uint32_t(m_profile.size()), m_tiling[0],
        m_tiling[1], *geometry);
    m_geometry = built ? std::move(geometry) : nullptr;
    return built;
}

bool CExtrudedMesh::HasGeometry() const { return m_geometry != nullptr; }

uint32_t CExtrudedMesh::GetVertexCount() const { return m_geometry ? m_geometry->VertexCount() : 0; }

void CExtrudedMeshList::Add(const CExtrudedMesh& mesh, uint32_t flag)
{
    if (!mesh.HasGeometry())
        return;
    m_entries.push_back({&mesh, mesh.GetMatrix(), flag});
}
