#include "platform/Physics/BoxTriangle.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btPolyhedralContactClipping.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace NPlatform
{
namespace
{
// A triangle's corners in its shape's space, compared bit for bit: the same
// corners build the same polyhedron.
struct STriangleKey
{
    btScalar corners[9];
    bool operator==(const STriangleKey& other) const { return std::memcmp(corners, other.corners, sizeof corners) == 0; }
};

struct STriangleKeyHash
{
    size_t operator()(const STriangleKey& key) const
    {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(key.corners), sizeof key.corners));
    }
};

// Enough for the triangles under every moving box of a crowded scene many
// times over; past it the cache starts again rather than growing with the
// ground a box has crossed.
constexpr size_t kCachedTriangles = 4096;

// The triangle as Bullet's convex algorithm builds it for the separating-axis
// test: the corners, its two faces (one each way) and its three edges, then
// Bullet's own finishing step, which finds the centre and the inner box.
void BuildTrianglePolyhedron(const btVector3 corners[3], btConvexPolyhedron& out)
{
    btVector3 edges[3] = {corners[1] - corners[0], corners[2] - corners[1], corners[0] - corners[2]};
    for (btVector3& edge : edges)
        edge.normalize();
    out.m_vertices.push_back(corners[2]);
    out.m_vertices.push_back(corners[0]);
    out.m_vertices.push_back(corners[1]);
    const auto addFace = [&](int second, int third, btVector3 normal) {
        normal.normalize();
        btScalar nearest = btScalar(1e30f);
        for (int i = 0; i < 3; ++i)
            nearest = btMin(nearest, corners[i].dot(normal));
        btFace face;
        face.m_indices.push_back(0);
        face.m_indices.push_back(second);
        face.m_indices.push_back(third);
        face.m_plane[0] = normal[0];
        face.m_plane[1] = normal[1];
        face.m_plane[2] = normal[2];
        face.m_plane[3] = -nearest;
        out.m_faces.push_back(face);
    };
    addFace(1, 2, edges[0].cross(edges[1]));
    addFace(2, 1, -edges[0].cross(edges[1]));
    for (const btVector3& edge : edges)
        out.m_uniqueEdges.push_back(edge);
    out.initialize2();
}

// Every thread stepping or querying a world keeps its own.
const btConvexPolyhedron& TrianglePolyhedron(const btVector3 corners[3])
{
    thread_local std::unordered_map<STriangleKey, btConvexPolyhedron, STriangleKeyHash> cache;
    STriangleKey key;
    for (int i = 0; i < 3; ++i)
        for (int axis = 0; axis < 3; ++axis)
            key.corners[i * 3 + axis] = corners[i][axis];
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    if (cache.size() >= kCachedTriangles)
        cache.clear();
    btConvexPolyhedron& built = cache[key];
    BuildTrianglePolyhedron(corners, built);
    return built;
}

// Bullet's convex algorithm's path for a polyhedral convex against a triangle
// with separating axes on: the axis of least overlap, then the triangle
// clipped against the box's faces, with the same thresholds.
class CBoxTriangleAlgorithm final : public btActivatingCollisionAlgorithm
{
public:
    CBoxTriangleAlgorithm(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* boxWrap,
                          const btCollisionObjectWrapper* triangleWrap)
        : btActivatingCollisionAlgorithm(info, boxWrap, triangleWrap), m_manifold(info.m_manifold)
    {
    }

    ~CBoxTriangleAlgorithm() override
    {
        if (m_ownManifold && m_manifold)
            m_dispatcher->releaseManifold(m_manifold);
    }

    void processCollision(const btCollisionObjectWrapper* boxWrap, const btCollisionObjectWrapper* triangleWrap,
                          const btDispatcherInfo&, btManifoldResult* result) override
    {
        if (!m_manifold)
        {
            m_manifold =
                m_dispatcher->getNewManifold(boxWrap->getCollisionObject(), triangleWrap->getCollisionObject());
            m_ownManifold = true;
        }
        result->setPersistentManifold(m_manifold);

        const auto* box = static_cast<const btPolyhedralConvexShape*>(boxWrap->getCollisionShape());
        const auto* triangle = static_cast<const btTriangleShape*>(triangleWrap->getCollisionShape());
        const btTransform& trianglePlace = triangleWrap->getWorldTransform();
        const btConvexPolyhedron& boxFaces = *box->getConvexPolyhedron();
        const btScalar threshold = m_manifold->getContactBreakingThreshold() + result->m_closestPointDistanceThreshold;

        btVector3 axis;
        if (btPolyhedralContactClipping::findSeparatingAxis(boxFaces, TrianglePolyhedron(triangle->m_vertices1),
                                                            boxWrap->getWorldTransform(), trianglePlace, axis, *result))
        {
            thread_local btVertexArray corners;
            thread_local btVertexArray clipped;
            corners.resize(0);
            clipped.resize(0);
            for (int i = 0; i < 3; ++i)
                corners.push_back(trianglePlace * triangle->m_vertices1[i]);
            btPolyhedralContactClipping::clipFaceAgainstHull(axis, boxFaces, boxWrap->getWorldTransform(), corners,
                                                             clipped, btScalar(-1e30f) - threshold, threshold, *result);
        }
        if (m_ownManifold)
            result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        // Ground triangles come from concave shapes, whose own algorithm
        // sweeps against them.
        return 1.0f;
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override
    {
        if (m_manifold && m_ownManifold)
            manifolds.push_back(m_manifold);
    }

private:
    btPersistentManifold* m_manifold;
    bool m_ownManifold = false;
};

// The dispatcher's pool hands out blocks sized for Bullet's own algorithms.
static_assert(sizeof(CBoxTriangleAlgorithm) <= sizeof(btConvexConvexAlgorithm));
} // namespace

btCollisionAlgorithm* CBoxTriangleCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                       const btCollisionObjectWrapper* body0Wrap,
                                                                       const btCollisionObjectWrapper* body1Wrap)
{
    const btCollisionShape* box = body0Wrap->getCollisionShape();
    if (box->getShapeType() != BOX_SHAPE_PROXYTYPE ||
        body1Wrap->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE ||
        !static_cast<const btPolyhedralConvexShape*>(box)->getConvexPolyhedron() || !m_info->m_enableSatConvex)
        return m_fallback->CreateCollisionAlgorithm(info, body0Wrap, body1Wrap);
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CBoxTriangleAlgorithm));
    return new (memory) CBoxTriangleAlgorithm(info, body0Wrap, body1Wrap);
}
} // namespace NPlatform
