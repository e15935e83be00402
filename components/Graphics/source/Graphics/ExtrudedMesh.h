#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Graphics/Material.h"
#include "Graphics/RenderObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
struct SExtrudedMesh;
class IRenderPass;
} // namespace NGraphicsEngine

// A tube: the profile ring swept along the path points, drawn through a
// General block of its own and one instance of it.
class alignas(16) CExtrudedMesh
{
public:
    explicit CExtrudedMesh(const NGraphicsEngine::CMaterial& material);
    // Block and instance go to the deferred releases: a pass may still name them.
    ~CExtrudedMesh();
    CExtrudedMesh(const CExtrudedMesh&) = delete;
    CExtrudedMesh& operator=(const CExtrudedMesh&) = delete;

    void SetPoints(const std::vector<CVector3f>& points) { m_points = points; }
    void SetProfile(const std::vector<CVector3f>& profile) { m_profile = profile; }
    // u scales the texture along the path, v around the ring.
    void SetTiling(float u, float v)
    {
        m_tiling[0] = u;
        m_tiling[1] = v;
    }
    void SetMatrix(const CMatrix4f& matrix) { m_matrix = matrix; }

    // The geometry, then a new General block with it and a new instance; the
    // block and instance of an earlier build go to the deferred releases.
    // False (no block) with fewer than two points, an empty profile, more
    // vertices than 16-bit indices reach, or no General kind.
    bool Build();
    // Whether a block with indices is there to draw.
    bool HasGeometry() const;
    // Over 65,536 vertices: the last build was refused for its size.
    bool WasTooLarge() const { return m_tooLarge; }

    const std::vector<CVector3f>& GetPoints() const { return m_points; }
    const std::vector<CVector3f>& GetProfile() const { return m_profile; }
    const CMatrix4f& GetMatrix() const { return m_matrix; }
    const float* GetTiling() const { return m_tiling; }
    const NGraphicsEngine::CMaterial& GetMaterial() const { return m_material; }
    uint32_t GetVertexCount() const;
    uint32_t GetIndexCount() const { return m_indexCount; }
    uint32_t GetBuildCount() const { return m_builds; }
    NGraphicsEngine::IRenderBlock* GetBlock() const { return m_object.block; }
    NGraphicsEngine::CRenderBlockInstance* GetInstance() const { return m_object.instance; }
    // The matrix into all three of the instance's matrices (it never moves).
    void WriteInstanceMatrix();

private:
    NGraphicsEngine::SRenderObject m_object;
    NGraphicsEngine::CMaterial m_material;
    std::vector<CVector3f> m_points;
    std::vector<CVector3f> m_profile;
    float m_tiling[2] = {3.0f, 1.0f};
    CMatrix4f m_matrix;
    std::unique_ptr<NGraphicsEngine::SExtrudedMesh> m_geometry;
    uint32_t m_indexCount = 0;
    uint32_t m_builds = 0;
    bool m_tooLarge = false;
};

// A render list of the model instance manager. Adding a mesh submits its
// instance to the list's pass at once, so the pass's own lists are the only
// record; flag 1 also enters the depth pre-pass.
class CExtrudedMeshList
{
public:
    void SetPass(NGraphicsEngine::IRenderPass* pass) { m_pass = pass; }
    NGraphicsEngine::IRenderPass* GetPass() const { return m_pass; }
    // Only a mesh with geometry is added.
    void Add(CExtrudedMesh& mesh, uint32_t flag);
    // Meshes added since the last frame start.
    uint32_t GetAddedCount() const { return m_added; }
    void StartFrame() { m_added = 0; }

private:
    NGraphicsEngine::IRenderPass* m_pass = nullptr;
    uint32_t m_added = 0;
};
