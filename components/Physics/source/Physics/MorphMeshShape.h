#pragma once
#include "platform/Physics/PhysicsObjects.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

struct SPfxShapeRecord;
namespace NPlatform
{
class CPhysicsBody;
}

// Where a sub-part's morph targets (3 floats each) and values (1 float each) lie.
struct hkMorphMeshShapeMorphInfo
{
    float* morphTargetBase = nullptr;
    int morphTargetStriding = 12;
    float* morphValueBase = nullptr;
    int morphValueStriding = 4;
};

// One sub-part of a mesh: vertices, triangles as 16- or 32-bit index
// triples, one material word per triangle.
struct hkMeshSubpart
{
    const float* vertexBase = nullptr;
    int vertexStriding = 12;
    int numVertices = 0;
    const void* indexBase = nullptr;
    int indexBits = 32; // 16 or 32
    int numTriangles = 0;
    const uint32_t* materialBase = nullptr; // one per triangle, or null
};

struct hkMorphTriangle
{
    NPlatform::SPhysicsVector vertices[3];
    uint32_t userData = 0;
    float radius = 0.0f;
};

// A triangle mesh whose vertices each lie between a base position and a
// target, by a value from 0 to 1 that impacts raise. The shape it hangs on
// (a mutable mesh of the layer) carries the morphed positions.
class hkMorphMeshShape : public NPlatform::IPhysicsShapeAttachment
{
public:
    static constexpr int kDefaultSubpartBits = 12;
    static constexpr float kDefaultConvexRadius = 0.05f;

    hkMorphMeshShape(float radius, int subpartBits);
    ~hkMorphMeshShape() override;
    hkMorphMeshShape(const hkMorphMeshShape&) = delete;
    hkMorphMeshShape& operator=(const hkMorphMeshShape&) = delete;

    // The plain form keeps the caller's arrays; the storage form copies them.
    virtual void addSubpart(const hkMeshSubpart& subpart, const hkMorphMeshShapeMorphInfo& info);

    int GetNumSubparts() const { return static_cast<int>(m_subparts.size()); }
    const hkMeshSubpart& GetSubpart(int index) const { return m_subparts[static_cast<size_t>(index)]; }
    const hkMorphMeshShapeMorphInfo& GetMorphInfo(int index) const
    {
        return m_morphInfo[static_cast<size_t>(index)];
    }
    int GetSubpartBits() const { return m_subpartBits; }
    uint32_t MakeKey(int subpart, int triangle) const;

    // The three vertex indices of a triangle; false for a key out of range.
    bool GetTriangleIndices(uint32_t key, int& subpart, uint32_t (&indices)[3]) const;
    // w x target + (1 - w) x base, times the scaling when asked.
    NPlatform::SPhysicsVector GetMorphedVertex(int subpart, uint32_t vertex, bool scaled) const;
    float GetMorphValue(int subpart, uint32_t vertex) const;
    void SetMorphValue(int subpart, uint32_t vertex, float value);
    // The child triangle of the key, morphed and scaled; false out of range.
    bool GetChildShape(uint32_t key, hkMorphTriangle& out) const;

    const NPlatform::SPhysicsVector& GetScaling() const { return m_scaling; }
    void SetScaling(const NPlatform::SPhysicsVector& scaling) { m_scaling = scaling; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }
    uint32_t GetUserData() const { return m_userData; }
    void SetUserData(uint32_t userData) { m_userData = userData; }
    const std::shared_ptr<void>& GetSharedObject() const { return m_shared; }
    void SetSharedObject(std::shared_ptr<void> shared) { m_shared = std::move(shared); }

    // The morph mesh a layer shape carries, or null.
    static hkMorphMeshShape* FromShape(const NPlatform::CPhysicsShape* shape);
    // Every sub-part's vertices summed.
    int GetNumVertices() const;
    // The key of the triangle nearest to a point in the mesh's frame, as it is morphed now.
    bool FindKeyNear(const NPlatform::SPhysicsVector& point, uint32_t& key) const;

    // The layer shape this mesh hangs on, once made by MakeLayerShape.
    NPlatform::CPhysicsShape* GetLayerShape() const { return m_layer; }
    // Rewrites the layer shape's positions from the morph values and refits its tree.
    void RefreshLayerShape();

protected:
    // Makes the layer mesh of every sub-part and hangs this mesh on it.
    static std::shared_ptr<NPlatform::CPhysicsShape> MakeLayerShape(std::shared_ptr<hkMorphMeshShape> mesh);
    std::vector<NPlatform::SPhysicsVector> CollectMorphedVertices() const;

    std::vector<hkMeshSubpart> m_subparts;
    std::vector<hkMorphMeshShapeMorphInfo> m_morphInfo;
    NPlatform::SPhysicsVector m_scaling{1.0f, 1.0f, 1.0f};
    float m_radius;
    int m_subpartBits;
    uint32_t m_userData = 0;
    std::shared_ptr<void> m_shared;
    NPlatform::CPhysicsShape* m_layer = nullptr;
};

// The morph mesh that owns copies of all its data: the stored form, and
// every deforming object's private copy.
class hkStorageMorphMeshShape final : public hkMorphMeshShape
{
public:
    hkStorageMorphMeshShape(float radius, int subpartBits) : hkMorphMeshShape(radius, subpartBits) {}
    // A private copy sharing the other's shared object; its own layer shape follows from MakeShape.
    explicit hkStorageMorphMeshShape(const hkStorageMorphMeshShape& other);
    ~hkStorageMorphMeshShape() override;

    void addSubpart(const hkMeshSubpart& subpart, const hkMorphMeshShapeMorphInfo& info) override;

    // The layer shape of a stored record (validated by the file reader); null when unusable.
    static std::shared_ptr<NPlatform::CPhysicsShape> CreateFromRecord(const SPfxShapeRecord& record);
    static std::shared_ptr<NPlatform::CPhysicsShape> MakeShape(std::shared_ptr<hkStorageMorphMeshShape> mesh)
    {
        return MakeLayerShape(std::move(mesh));
    }
    // The storage mesh a layer shape carries, or null.
    static hkStorageMorphMeshShape* FromShape(const NPlatform::CPhysicsShape* shape);

private:
    struct SStorage
    {
        std::vector<float> vertices;
        std::vector<uint16_t> indices16;
        std::vector<uint32_t> indices32;
        std::vector<uint32_t> materials;
        std::vector<float> morphTargets;
        std::vector<float> morphValues;
    };
    std::vector<std::unique_ptr<SStorage>> m_storage;
};

// Raises the morph values of the key's three vertices by amount x (1 - d / radius),
// d the distance of the point to the vertex clamped to [0, radius], saturated to
// [0, 1]; then the mesh's layer shape follows.
void ApplyMorphImpact(const NPlatform::SPhysicsVector& point, hkMorphMeshShape& mesh, uint32_t key,
                      float amount, float radius);
// Steps through the kit shape types given, in order, each at most once: a tree
// (11) to its list, or to the list's only child (a tree over one mesh); a
// transform (28) to its child. Types the layer makes no shape of are passed over.
const NPlatform::CPhysicsShape* LookThroughShapeWrappers(const NPlatform::CPhysicsShape* shape,
                                                         std::initializer_list<int> kinds);
// The body's shape with every stored morph mesh a private copy; a list ends under a tree.
void MakeMorphShapesUnique(NPlatform::CPhysicsBody& body);
// A private copy for a cloned body when the shape is (or wraps) a stored morph mesh; else the shape.
std::shared_ptr<NPlatform::CPhysicsShape>
CloneMorphShape(const std::shared_ptr<NPlatform::CPhysicsShape>& shape);
