#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Graphics/Material.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
struct SExtrudedMesh;
}

// A tube: the profile ring swept along the path points, built on the CPU.
// The owner keeps it alive while a render list may name it.
class alignas(16) CExtrudedMesh
{
public:
    explicit CExtrudedMesh(const NGraphicsEngine::CMaterial& material);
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

    // False (no geometry) with fewer than two points or an empty profile.
    bool Build();
    bool HasGeometry() const;

    const std::vector<CVector3f>& GetPoints() const { return m_points; }
    const std::vector<CVector3f>& GetProfile() const { return m_profile; }
    const CMatrix4f& GetMatrix() const { return m_matrix; }
    const float* GetTiling() const { return m_tiling; }
    const NGraphicsEngine::CMaterial& GetMaterial() const { return m_material; }
    uint32_t GetVertexCount() const;
    uint32_t GetBuildCount() const { return m_builds; }

private:
    NGraphicsEngine::CMaterial m_material;
    std::vector<CVector3f> m_points;
    std::vector<CVector3f> m_profile;
    float m_tiling[2] = {3.0f, 1.0f};
    CMatrix4f m_matrix;
    std::unique_ptr<NGraphicsEngine::SExtrudedMesh> m_geometry;
    uint32_t m_builds = 0;
};

// Meshes handed to a pass for this frame, each with the matrix it had when
// added; emptied by its owner once per frame.
class CExtrudedMeshList
{
public:
    struct SEntry
    {
        const CExtrudedMesh* mesh = nullptr;
        CMatrix4f matrix;
        uint32_t flag = 0;
    };
    // Only a mesh with geometry is added.
    void Add(const CExtrudedMesh& mesh, uint32_t flag);
    void Clear() { m_entries.clear(); }
    const std::vector<SEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<SEntry> m_entries;
};
