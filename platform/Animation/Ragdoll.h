#pragma once
#include "platform/Animation/AnimMath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NPlatform
{
struct SAnimSkeleton;

// Maps the bones of one skeleton of a file onto another's: one entry per
// bone of the first, -1 where the second has none.
struct SAnimSkeletonMapper
{
    uint32_t fromSkeleton = 0;
    uint32_t toSkeleton = 0;
    std::vector<int16_t> boneMap;

    // Empty when it fits the two skeletons; otherwise what is wrong.
    std::string Validate(const SAnimSkeleton& from, const SAnimSkeleton& to) const;
};

// One rigid body of a ragdoll, on one bone of its skeleton. A sphere takes
// half extent x as its radius; a capsule runs along its local y axis, x is
// its radius and y the half length of its core.
struct SRagdollBody
{
    enum EShape : uint32_t
    {
        SHAPE_BOX = 0,
        SHAPE_SPHERE = 1,
        SHAPE_CAPSULE = 2,
    };
    int16_t bone = 0;
    float mass = 1.0f;
    SAnimVec3 halfExtents{0.1f, 0.1f, 0.1f};
    uint32_t shape = SHAPE_BOX;
    // The shape's place in the bone's frame.
    SAnimVec3 localTranslation;
    SAnimQuat localRotation;
    // Set when a ragdoll is set up, not stored in files.
    uint32_t collisionFilter = 0;
    float setupScratch = 0.0f;
};

// A joint between two bodies; the type numbers are the kit's (2 limited
// hinge, 7 ragdoll joint).
struct SRagdollConstraint
{
    static constexpr uint32_t kTypeLimitedHinge = 2;
    static constexpr uint32_t kTypeRagdoll = 7;

    uint32_t type = kTypeRagdoll;
    int16_t bodyA = 0;
    int16_t bodyB = 0;
    // Model space of the reference pose.
    SAnimVec3 pivot;
    // The twist (ragdoll joint) or hinge axis, model space.
    SAnimVec3 axis{1.0f, 0.0f, 0.0f};
    // Radians: the twist or hinge range, and the ragdoll joint's cone.
    float minAngle = -0.5f;
    float maxAngle = 0.5f;
    float coneAngle = 0.5f;
    // A motor drives the joint towards the pose when the force is above 0.
    float motorMaxForce = 0.0f;
    // Set when a ragdoll is set up, not stored in files.
    float setupFactor = 0.0f;
};

// The bodies and joints of a ragdoll over one skeleton of its file.
struct SAnimRagdoll
{
    std::string name;
    uint32_t skeleton = 0;
    std::vector<SRagdollBody> bodies;
    std::vector<SRagdollConstraint> constraints;

    std::string Validate(const SAnimSkeleton& skeleton) const;
    // The body on the bone, -1 for none.
    int32_t FindBodyOfBone(int32_t bone) const;
};

// Every body gets the filter and its scratch value cleared.
void SetRagdollCollisionFilter(SAnimRagdoll& ragdoll, uint32_t filter);
// The ragdoll and limited-hinge joints take the factor; false when there are none.
bool SetUpRagdollConstraints(SAnimRagdoll& ragdoll, float factor);

// What a foot-placement solver is built from: the up direction and four
// further values (ground height, ankle heights, foot length).
struct SFootPlacementSetup
{
    SAnimVec3 direction{0.0f, 1.0f, 0.0f};
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Keeps feet on the ground along its direction.
class CFootPlacementSolver
{
public:
    // Null for a direction of no length or values that are not finite.
    static std::unique_ptr<CFootPlacementSolver> Create(const SFootPlacementSetup& setup);
    explicit CFootPlacementSolver(const SFootPlacementSetup& setup) : m_setup(setup) {}

    const SFootPlacementSetup& GetSetup() const { return m_setup; }

private:
    SFootPlacementSetup m_setup;
};
} // namespace NPlatform
