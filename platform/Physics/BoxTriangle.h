#pragma once
// Boxes against ground triangles by separating axes, as Bullet's convex
// algorithm does them, with each triangle's polyhedron built once per thread
// instead of once per pair and step. Bullet's build searches an inner box for
// the triangle with up to 2,048 containment tests, which made it most of the
// physics step; the built polyhedron depends only on the triangle's corners,
// so the contacts are the same to the bit.
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>

struct btDispatcherInfo;

namespace NPlatform
{
class CBoxTriangleCreateFunc final : public btCollisionAlgorithmCreateFunc
{
public:
    // fallback answers the pairs this one does not take: a box without faces,
    // or a world that has separating axes off (read from info when a pair is
    // made).
    CBoxTriangleCreateFunc(btCollisionAlgorithmCreateFunc* fallback, const btDispatcherInfo* info)
        : m_fallback(fallback), m_info(info)
    {
    }

    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0Wrap,
                                                   const btCollisionObjectWrapper* body1Wrap) override;

private:
    btCollisionAlgorithmCreateFunc* m_fallback;
    const btDispatcherInfo* m_info;
};
} // namespace NPlatform
