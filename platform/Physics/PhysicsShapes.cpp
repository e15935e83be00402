// Shape kinds that composers walk and build: transforms, trees over lists,
// meshes whose vertices move.
#include "platform/Physics/BulletConvert.h"
#include "platform/Physics/PhysicsObjects.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <btBulletDynamicsCommon.h>

namespace NPlatform
{
// Bullet's vertex array interface keeps raw pointers into these two vectors, so they may be
// written in place but must not be resized while the shape lives. The bounds are handed to Bullet
// again on each refit.
struct CPhysicsShape::SMutableMesh
{
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    SPhysicsBox bounds;
};

CPhysicsShape::CPhysicsShape(std::unique_ptr<btCollisionShape> shape,
                             std::unique_ptr<btStridingMeshInterface> mesh)
    : m_mesh(std::move(mesh)), m_shape(std::move(shape))
{
    // Lets code that gets a native shape back from Bullet find its wrapper. The shape must not be
    // null, since it is dereferenced here unchecked.
    m_shape->setUserPointer(this);
}

CPhysicsShape::~CPhysicsShape() = default;

namespace
{
// A compound whose tree is built from given leaves instead of its children's boxes.
class CLeafTreeCompound final : public btCompoundShape
{
public:
    // Passing false stops btCompoundShape from making its own tree, so adding the children fills
    // only the child array and the local box. The tree is then built by hand from the leaves.
    CLeafTreeCompound(const CPhysicsShape& list, const std::vector<SPhysicsTreeLeaf>& leaves)
        : btCompoundShape(false, list.GetChildCount())
    {
        for (int i = 0; i < list.GetChildCount(); ++i)
            addChildShape(ToBullet(list.GetChildTransform(i)), list.GetChild(i)->GetNative());
        // btCompoundShape's destructor destroys the tree in place and frees it with btAlignedFree,
        // so it has to come from btAlignedAlloc and placement new.
        void* memory = btAlignedAlloc(sizeof(btDbvt), 16);
        m_dynamicAabbTree = new (memory) btDbvt();
        const uint32_t count = static_cast<uint32_t>(list.GetChildCount());
        for (const SPhysicsTreeLeaf& leaf : leaves)
        {
            // The leaf's data is the child index Bullet reads back when a query reaches that leaf.
            // A key past the end becomes 0: with 3 children, key 7 stands for child 0.
            const intptr_t index = leaf.key < count ? static_cast<intptr_t>(leaf.key) : 0;
            const btDbvtVolume volume = btDbvtVolume::FromMM(ToBullet(leaf.box.min), ToBullet(leaf.box.max));
            m_dynamicAabbTree->insert(volume, reinterpret_cast<void*>(index));
        }
    }
};
} // namespace

// Built as a list of one child and then relabelled. A null child, or a kind that is not one of the
// three transform kinds, gives null.
std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateTransform(std::shared_ptr<CPhysicsShape> child,
                                                              const SPhysicsTransform& transform,
                                                              EPhysicsShapeKind kind)
{
    if (!child || (kind != EPhysicsShapeKind::Transform && kind != EPhysicsShapeKind::ConvexTransform &&
                   kind != EPhysicsShapeKind::ConvexTranslate))
        return nullptr;
    std::shared_ptr<CPhysicsShape> shape = CreateList({SListChild{std::move(child), transform, 0}});
    // GetShapeKind prefers the stored kind to the native type, so callers that walk shapes see a
    // transform here and not a list.
    shape->m_kind = kind;
    return shape;
}

std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateTree(std::shared_ptr<CPhysicsShape> list,
                                                         const std::vector<SPhysicsTreeLeaf>* leaves)
{
    // Leaf keys are child indices, so the source has to be a real list with at least one child.
    if (!list || list->GetShapeKind() != EPhysicsShapeKind::List || list->GetChildCount() == 0)
        return nullptr;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<SPhysicsTreeLeaf> kept;
    if (leaves)
    {
        compound = std::make_unique<CLeafTreeCompound>(*list, *leaves);
        kept = *leaves;
    }
    else
    {
        compound = std::make_unique<btCompoundShape>(true, list->GetChildCount());
        for (int i = 0; i < list->GetChildCount(); ++i)
        {
            const SPhysicsTransform placement = list->GetChildTransform(i);
            compound->addChildShape(ToBullet(placement), list->GetChild(i)->GetNative());
            // Without given leaves, the key is the child's own index and the box is taken at its
            // placement in the list, so m_leaves is filled on both paths.
            kept.push_back({static_cast<uint32_t>(i), list->GetChild(i)->GetAabb(placement, 0.0f)});
        }
    }
    std::shared_ptr<CPhysicsShape> tree(new CPhysicsShape(std::move(compound)));
    // The compound refers to the native shapes of the list's children without owning them. Holding
    // the list as the tree's single child keeps them alive.
    tree->m_children.push_back({std::move(list), SPhysicsTransform(), 0});
    tree->m_leaves = std::move(kept);
    tree->m_kind = EPhysicsShapeKind::Tree;
    return tree;
}

std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateMutableMesh(const std::vector<SPhysicsVector>& vertices,
                                                                const std::vector<uint32_t>& indices,
                                                                const SPhysicsBox& bounds)
{
    // Three indices make a triangle, so 6 are accepted and 7 are refused.
    if (indices.empty() || indices.size() % 3 != 0)
        return nullptr;
    auto data = std::make_unique<SMutableMesh>();
    data->bounds = bounds;
    for (const SPhysicsVector& v : vertices)
        data->vertices.insert(data->vertices.end(), {v.x, v.y, v.z});
    for (uint32_t index : indices)
    {
        // Bullet does not check indices when it reads triangles. With 4 vertices, 3 is the last
        // valid index.
        if (index >= vertices.size())
            return nullptr;
        data->indices.push_back(static_cast<int>(index));
    }
    // Only the pointers, counts and strides are stored, so Bullet reads later vertex changes
    // straight from data.
    auto mesh = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(indices.size() / 3), data->indices.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(vertices.size()), data->vertices.data(), static_cast<int>(3 * sizeof(btScalar)));
    auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true, ToBullet(bounds.min),
                                                          ToBullet(bounds.max), true);
    std::shared_ptr<CPhysicsShape> result(new CPhysicsShape(std::move(shape), std::move(mesh)));
    // Moving the owning pointer leaves the struct where it is on the heap, so the addresses held
    // by the mesh interface stay valid.
    result->m_mutable = std::move(data);
    result->m_kind = EPhysicsShapeKind::TriangleMesh;
    return result;
}

bool CPhysicsShape::SetMeshVertices(const std::vector<SPhysicsVector>& vertices)
{
    // The count must match exactly, because the buffers cannot grow: a mesh of 4 vertices holds 12
    // scalars and takes 4 vertices again, no more and no fewer.
    if (!m_mutable || vertices.size() * 3 != m_mutable->vertices.size())
        return false;
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        m_mutable->vertices[3 * i] = vertices[i].x;
        m_mutable->vertices[3 * i + 1] = vertices[i].y;
        m_mutable->vertices[3 * i + 2] = vertices[i].z;
    }
    // The new positions are already visible to Bullet, but its tree still holds the old triangle
    // boxes. Refitting updates the boxes within the original bounds and leaves the triangle
    // indices alone.
    static_cast<btBvhTriangleMeshShape&>(*m_shape).refitTree(ToBullet(m_mutable->bounds.min),
                                                             ToBullet(m_mutable->bounds.max));
    return true;
}

SPhysicsVector CPhysicsShape::GetMeshVertex(int index) const
{
    // A bad index or a shape without movable vertices gives the zero vector, which looks the same
    // as a vertex at the origin. With 12 scalars, index 3 starts at 9 and passes, while 4 starts
    // at 12 and fails.
    if (!m_mutable || index < 0 || static_cast<size_t>(index) * 3 >= m_mutable->vertices.size())
        return {};
    const btScalar* v = &m_mutable->vertices[static_cast<size_t>(index) * 3];
    return {v[0], v[1], v[2]};
}

std::shared_ptr<CPhysicsShape> CPhysicsShape::GetChildShape(int index) const
{
    return index >= 0 && index < GetChildCount() ? m_children[static_cast<size_t>(index)].shape : nullptr;
}

EPhysicsShapeKind CPhysicsShape::GetShapeKind() const
{
    // The native type cannot tell a tree or a transform from a list, so a kind stored at creation
    // wins and the switch serves only shapes left as Other.
    if (m_kind != EPhysicsShapeKind::Other)
        return m_kind;
    switch (m_shape->getShapeType())
    {
    case BOX_SHAPE_PROXYTYPE:
        return EPhysicsShapeKind::Box;
    case SPHERE_SHAPE_PROXYTYPE:
        return EPhysicsShapeKind::Sphere;
    // Capsules are recognised by Bullet's multi-sphere type; its own capsule type would fall
    // through to Other.
    case MULTI_SPHERE_SHAPE_PROXYTYPE:
        return EPhysicsShapeKind::Capsule;
    case STATIC_PLANE_PROXYTYPE:
        return EPhysicsShapeKind::Plane;
    case CONVEX_HULL_SHAPE_PROXYTYPE:
        return EPhysicsShapeKind::ConvexHull;
    case COMPOUND_SHAPE_PROXYTYPE:
        return EPhysicsShapeKind::List;
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        return EPhysicsShapeKind::TriangleMesh;
    case TERRAIN_SHAPE_PROXYTYPE:
        return EPhysicsShapeKind::HeightField;
    default:
        return EPhysicsShapeKind::Other;
    }
}

bool CPhysicsShape::IsConvex() const
{
    const EPhysicsShapeKind kind = GetShapeKind();
    // The convex transform kinds wrap their child in a list, so the stored kind answers for them
    // before the native shape is asked.
    return kind == EPhysicsShapeKind::ConvexTransform || kind == EPhysicsShapeKind::ConvexTranslate ||
           m_shape->isConvex();
}
} // namespace NPlatform
