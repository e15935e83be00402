#pragma once
#include <memory>
#include <vector>

class CMatrix4f;

namespace NPlatform
{
class CPhysicsBody;
struct SPhysicsVector;
} // namespace NPlatform

namespace NModelSystem
{
class CModel;

// The positions of the vertices of the model's level-0 blocks, each turned by
// the upper 3 x 3 of transform when one is given (no translation). False, with
// a diagnostic, when a block has no position stream or its buffer is short.
bool CollectHullPoints(const CModel& model, const CMatrix4f* transform,
                       std::vector<NPlatform::SPhysicsVector>& points);

// A dynamic body on the convex hull of those points, at the origin, for the
// given mass; null, with a diagnostic, when the model gives no points. The
// body belongs to the caller. Main thread only.
std::shared_ptr<NPlatform::CPhysicsBody> CreateConvexHullBody(const CModel& model, float mass,
                                                              const CMatrix4f* transform);
} // namespace NModelSystem
