#pragma once
#include "Base/Matrix.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxMoppCode.h"
#include "platform/Physics/PhysicsTypes.h"

#include <memory>
#include <vector>

class CPfxInstance;
namespace NPlatform
{
class CPhysicsShape;
}

// The shape type numbers the composers dispatch on.
enum EPfxKitShapeType : int
{
    E_KIT_SHAPE_OTHER = 0,
    E_KIT_SHAPE_LIST = 10,
    E_KIT_SHAPE_MOPP = 11,
    E_KIT_SHAPE_CONVEX_TRANSLATE = 12,
    E_KIT_SHAPE_CONVEX_TRANSFORM = 13,
    E_KIT_SHAPE_TRIANGLE_COLLECTION = 22,
    E_KIT_SHAPE_TRANSFORM = 28,
};
int GetPfxKitShapeType(const NPlatform::CPhysicsShape& shape);

// child-local placement followed by the parent's: the row-vector product.
NPlatform::SPhysicsTransform ComposePfxTransforms(const NPlatform::SPhysicsTransform& first,
                                                  const NPlatform::SPhysicsTransform& then);
// The rotation rebuilt through a unit quaternion, the translation kept.
NPlatform::SPhysicsTransform OrthonormalizePfxTransform(const NPlatform::SPhysicsTransform& transform);

// A fixed rigid-body instance of the shape at the placement (world
// coordinates); null without a physics system or shape.
std::shared_ptr<IPfxInstance> MakePfxFixedInstance(std::shared_ptr<NPlatform::CPhysicsShape> shape,
                                                   const CMatrix4f& placement);
// A tree over the list from stored leaves; each leaf past the list warns.
std::shared_ptr<NPlatform::CPhysicsShape>
CreatePfxTreeFromCode(std::shared_ptr<NPlatform::CPhysicsShape> list, const CPfxTreeCode& code);

// Shapes that share one placement inside the mesh.
struct SPfxShapesSubpart
{
    std::vector<std::shared_ptr<NPlatform::CPhysicsShape>> shapes;
    NPlatform::SPhysicsTransform transform;
};

struct SPfxTrianglesSubpart
{
    std::shared_ptr<NPlatform::CPhysicsShape> mesh;
    NPlatform::SPhysicsTransform transform;
};

// The static shapes of a location, merged: on the layer a list of every
// sub-part's shapes at their placements, in key order.
class hkpExtendedMeshShape
{
public:
    const std::vector<SPfxShapesSubpart>& GetShapesSubparts() const { return m_shapes; }
    const std::vector<SPfxTrianglesSubpart>& GetTrianglesSubparts() const { return m_triangles; }
    int GetChildCount() const;
    void RecalcAabb();
    const NPlatform::SPhysicsBox& GetAabb() const { return m_aabb; }
    // The layer's list over every child; null when empty.
    std::shared_ptr<NPlatform::CPhysicsShape> BuildList() const;

private:
    friend class hkpBatchExtendedMeshShape;
    std::vector<SPfxShapesSubpart> m_shapes;
    std::vector<SPfxTrianglesSubpart> m_triangles;
    NPlatform::SPhysicsBox m_aabb;
};

// Adds many sub-parts to a mesh in one allocation each.
class hkpBatchExtendedMeshShape
{
public:
    static void addShapesSubparts(hkpExtendedMeshShape& mesh, const std::vector<SPfxShapesSubpart>& parts);
    static void addTrianglesSubparts(hkpExtendedMeshShape& mesh,
                                     const std::vector<SPfxTrianglesSubpart>& parts);
};

// Merges the static objects of a location into one mesh under one tree,
// plus a list of what cannot go into the mesh; also the builder of type 18
// physics files (the stored tree).
class CPfxMoppComposer final : public CPfxBuilder
{
public:
    // For composing and writing: no read session.
    CPfxMoppComposer();
    // For reading a type 18 file.
    CPfxMoppComposer(std::shared_ptr<CHavokFileReaderStream> stream, IPfxLoaderPolicy* policy,
                     uint32_t format);
    ~CPfxMoppComposer() override;

    void InitMesh(const CMatrix4f& placement);
    void SetPlacement(const CMatrix4f& placement);
    const CMatrix4f& GetPlacement() const { return m_placement; }
    void AddInstance(const CMatrix4f& worldMatrix, const CPfxInstance& wrapper);
    // True when every shape went into the mesh.
    bool AddToExtendedMeshShape(const std::shared_ptr<NPlatform::CPhysicsShape>& shape,
                                const NPlatform::SPhysicsTransform& transform);
    void AddSubPart(SPfxShapesSubpart subpart);
    void AddTrianglesSubPart(SPfxTrianglesSubpart subpart);
    void FinalizeEMS();
    // Builds the tree now; null without sub-parts.
    std::shared_ptr<IPfxInstance> CreateMopp();
    // Builds the tree from stored leaves, unchecked against the mesh.
    std::shared_ptr<IPfxInstance> CreateInstanceFromMopp(const std::shared_ptr<const CPfxTreeCode>& code);
    // The body of the shapes kept out of the mesh; null when there are none.
    std::shared_ptr<IPfxInstance> CreateTriInstance();

    int GetSubPartCount() const { return m_subpartCount; }
    const hkpExtendedMeshShape* GetMesh() const { return m_mesh.get(); }
    size_t GetExtraShapeCount() const { return m_extraShapes.size(); }
    // The tree of the last CreateMopp, for writing it out.
    const std::shared_ptr<const CPfxTreeCode>& GetBuiltCode() const { return m_builtCode; }
    void SetInstanceToSave(CPfxMoppCode* instance) { m_saveInstance = instance; }

    // Builder slots.
    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void DoExtractObjects() override;
    void DoInsertObjects() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

private:
    std::shared_ptr<IPfxInstance> CreateTreeInstance(const CPfxTreeCode* leaves);
    void ToExtraShapes(const std::shared_ptr<NPlatform::CPhysicsShape>& shape,
                       const NPlatform::SPhysicsTransform& transform);
    void AddOneShapeSubPart(const std::shared_ptr<NPlatform::CPhysicsShape>& shape,
                            const NPlatform::SPhysicsTransform& transform);

    CMatrix4f m_placement;
    CMatrix4f m_inversePlacement;
    std::vector<SPfxShapesSubpart> m_pendingShapes;
    std::vector<SPfxTrianglesSubpart> m_pendingTriangles;
    std::unique_ptr<hkpExtendedMeshShape> m_mesh;
    std::vector<std::shared_ptr<NPlatform::CPhysicsShape>> m_extraShapes;
    std::shared_ptr<const CPfxTreeCode> m_storedCode;
    std::shared_ptr<const CPfxTreeCode> m_builtCode;
    CPfxMoppCode* m_saveInstance = nullptr;
    int m_subpartCount = 0;
};
