/*
 * Checks the indices and numbers of skeleton mappers and ragdolls, and fills in the values a
 * ragdoll gets at set-up. Both checks stop at the first fault and return it as text, with an empty
 * string for success. The set-up functions change the ragdoll in place and validate nothing. The
 * foot-placement factory reports bad input with a null pointer instead of a message.
 */
#include "platform/Animation/Ragdoll.h"

#include "platform/Animation/Skeleton.h"

#include <cmath>

namespace NPlatform
{
std::string SAnimSkeletonMapper::Validate(const SAnimSkeleton& from, const SAnimSkeleton& to) const
{
    if (boneMap.size() != from.GetBoneCount())
        return "mapper has " + std::to_string(boneMap.size()) + " entries for " +
               std::to_string(from.GetBoneCount()) + " bones";
    // -1 passes as unmapped. With two target bones, 0 and 1 pass too, while -2 and 2 are refused.
    // Two bones may share one target.
    for (const int16_t bone : boneMap)
        if (bone < -1 || (bone >= 0 && static_cast<size_t>(bone) >= to.GetBoneCount()))
            return "mapper names bone " + std::to_string(bone) + " of " + std::to_string(to.GetBoneCount());
    return {};
}

std::string SAnimRagdoll::Validate(const SAnimSkeleton& over) const
{
    for (const SRagdollBody& body : bodies)
    {
        if (body.bone < 0 || static_cast<size_t>(body.bone) >= over.GetBoneCount())
            return "body on bone " + std::to_string(body.bone) + " of " + std::to_string(over.GetBoneCount());
        if (body.shape > SRagdollBody::SHAPE_CAPSULE)
            return "body shape " + std::to_string(body.shape);
        // The comparisons are negated so that NaN, which compares false, is refused. y and z may
        // be 0, but x may not.
        const SAnimVec3& h = body.halfExtents;
        // Bullet builds no shape of a negative or endless size.
        if (!(body.mass > 0.0f) || !std::isfinite(body.mass) || !(h.x > 0.0f) || !(h.y >= 0.0f) ||
            !(h.z >= 0.0f) || !std::isfinite(h.x + h.y + h.z))
            return "body on bone " + std::to_string(body.bone) + " has no size or mass";
    }
    for (const SRagdollConstraint& constraint : constraints)
    {
        for (const int16_t body : {constraint.bodyA, constraint.bodyB})
            if (body < 0 || static_cast<size_t>(body) >= bodies.size())
                return "joint names body " + std::to_string(body) + " of " + std::to_string(bodies.size());
        if (constraint.bodyA == constraint.bodyB)
            return "joint links body " + std::to_string(constraint.bodyA) + " to itself";
        // One infinity or NaN among the ten values makes the sum non-finite, so a single test
        // covers them. Finite values whose sum overflows are refused too.
        const SAnimVec3& a = constraint.axis;
        if (!std::isfinite(a.x + a.y + a.z + constraint.minAngle + constraint.maxAngle + constraint.coneAngle +
                           constraint.motorMaxForce + constraint.pivot.x + constraint.pivot.y + constraint.pivot.z))
            return "joint values are not finite";
    }
    return {};
}

int32_t SAnimRagdoll::FindBodyOfBone(int32_t bone) const
{
    // With several bodies on one bone the lowest index wins; Validate lets such duplicates
    // through.
    for (size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].bone == bone)
            return static_cast<int32_t>(i);
    return -1;
}

void SetRagdollCollisionFilter(SAnimRagdoll& ragdoll, uint32_t filter)
{
    for (SRagdollBody& body : ragdoll.bodies)
    {
        body.collisionFilter = filter;
        body.setupScratch = 0.0f;
    }
}

bool SetUpRagdollConstraints(SAnimRagdoll& ragdoll, float factor)
{
    bool found = false;
    for (SRagdollConstraint& constraint : ragdoll.constraints)
        if (constraint.type == SRagdollConstraint::kTypeRagdoll ||
            constraint.type == SRagdollConstraint::kTypeLimitedHinge)
        {
            constraint.setupFactor = factor;
            found = true;
        }
    return found;
}

std::unique_ptr<CFootPlacementSolver> CFootPlacementSolver::Create(const SFootPlacementSetup& setup)
{
    const SAnimVec3& d = setup.direction;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The length only has to be above 0: (0, 2, 0) passes and is stored unnormalised. NaN needs
    // the isfinite test, since NaN <= 0 is false.
    if (!std::isfinite(length) || length <= 0.0f)
        return nullptr;
    for (const float value : setup.values)
        if (!std::isfinite(value))
            return nullptr;
    return std::make_unique<CFootPlacementSolver>(setup);
}
} // namespace NPlatform
