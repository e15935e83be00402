#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class CPfxRigidBody;
namespace NPlatform
{
class CPhysicsShape;
}

// Shape codes the game's contact code tells shapes apart by.
constexpr int32_t kPfxShapeTriangleMesh = 22;
constexpr int32_t kPfxShapeTreeWrapper = 26;
constexpr int32_t kPfxShapeTransformWrapper = 11;
constexpr int32_t kPfxShapeListWrapper = 28;

// The property of a body that holds the CPfxCodedShape describing its shape.
// A key of its own: 3 marks phantom instances, and a body under 3 would pass
// for a phantom in the observers' overlap callback.
constexpr uint32_t kPfxPropertyCodedShape = 0x4344;

// A triangle mesh that can be dented: subparts, each with its vertices,
// triangles (three indices each) and a dent amount per vertex. A shape key
// holds the subpart in its top `subpartBits` bits and the triangle below.
class CPfxDentableMesh
{
public:
    struct SSubpart
    {
        std::vector<CVector3f> vertices;
        std::vector<uint32_t> indices;
        std::vector<float> dents;
    };

    explicit CPfxDentableMesh(int subpartBits = 8);

    // False for an index beyond the vertices, a count not a multiple of
    // three, or no room left in the key's subpart bits.
    bool AddSubpart(std::vector<CVector3f> vertices, std::vector<uint32_t> indices);
    int GetSubpartCount() const { return int(m_subparts.size()); }
    const SSubpart& GetSubpart(int index) const { return m_subparts[size_t(index)]; }
    int GetSubpartBits() const { return m_subpartBits; }
    // Every subpart's vertices summed.
    int GetVertexCount() const;

    uint32_t MakeKey(int subpart, int triangle) const;
    // False when the key names no triangle of the mesh.
    bool SplitKey(uint32_t key, int& subpart, int& triangle) const;
    // The key of the triangle nearest to a point in the mesh's frame.
    bool FindKeyNear(const CVector3f& point, uint32_t& key) const;
    // A fixed body's collision shape of the mesh as it stands.
    std::shared_ptr<NPlatform::CPhysicsShape> BuildCollisionShape() const;

private:
    friend bool DentTriangleMesh(CPfxDentableMesh& mesh, uint32_t key, const CVector3f& localPoint,
                                 float strength, float falloff);
    int m_subpartBits;
    std::vector<SSubpart> m_subparts;
};

// Pushes the keyed triangle in along its normal by strength x 0.1 m and the
// vertices that share a triangle with it by falloff times that; each moved
// vertex's dent amount grows by the same fraction of 0.1 m, up to 1. A key
// outside the mesh dents nothing (false).
bool DentTriangleMesh(CPfxDentableMesh& mesh, uint32_t key, const CVector3f& localPoint, float strength,
                      float falloff);

// A shape as the contact code sees it: a wrapper around one child, or the
// dentable mesh. Kept beside the body's real shape by whoever makes it.
class CPfxCodedShape
{
public:
    static std::shared_ptr<CPfxCodedShape> MakeWrapper(int32_t kind, std::shared_ptr<CPfxCodedShape> child);
    static std::shared_ptr<CPfxCodedShape> MakeMesh(std::shared_ptr<CPfxDentableMesh> mesh);

    int32_t GetKind() const { return m_kind; }
    const CPfxCodedShape* GetChild() const { return m_child.get(); }
    CPfxDentableMesh* GetMesh() const { return m_mesh.get(); }

private:
    int32_t m_kind = 0;
    std::shared_ptr<CPfxCodedShape> m_child;
    std::shared_ptr<CPfxDentableMesh> m_mesh;
};

// Steps through the wrapper kinds in the order given, each at most once.
const CPfxCodedShape* LookThroughWrappers(const CPfxCodedShape* shape, std::initializer_list<int32_t> kinds);
// The coded shape of the body, or null. Not owned.
const CPfxCodedShape* GetCodedShape(const CPfxRigidBody& body);
void SetCodedShape(CPfxRigidBody& body, const CPfxCodedShape* shape);
