#pragma once
#include "platform/Animation/Ragdoll.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsSystem;
namespace NLibrary
{
class CStream;
}
namespace NPlatform
{
struct SAnimSkeleton;
}

namespace NAnimationSystem
{
// A ragdoll as its file gives it, set up for the physics world: its own
// collision group and its joints prepared.
struct SRagdollSetup
{
    static constexpr uint32_t kBodyFilterLayer = 10;
    static constexpr float kConstraintSetupFactor = 5.0f;

    std::shared_ptr<const NPlatform::SAnimSkeleton> animationSkeleton;
    std::shared_ptr<const NPlatform::SAnimSkeleton> ragdollSkeleton;
    std::shared_ptr<const NPlatform::SAnimSkeletonMapper> animationToRagdoll;
    std::shared_ptr<const NPlatform::SAnimSkeletonMapper> ragdollToAnimation;
    NPlatform::SAnimRagdoll ragdoll;
    // The lookup3 hashes of the ragdoll skeleton's bone names, by bone.
    std::vector<uint32_t> boneNameHashes;
    uint32_t group = 0;

    // The body on the named bone; -1 for a bone the skeleton or the bodies lack.
    int32_t GetRigidBodyIndex(uint32_t boneNameHash) const;
};

// Reads a ragdoll file: false when it does not load or holds no ragdoll.
// Each body gets the filter (g << 16) | 10 with a new group g of the
// physics system (0 without one).
bool SetUpRagdollFromStream(NLibrary::CStream& stream, CPhysicsSystem* physics, SRagdollSetup& out);

// The foot-placement solver made from seven values: a direction, then four
// more. Null when it cannot be made.
std::unique_ptr<NPlatform::CFootPlacementSolver> CreateFootPlacementSolver(const float values[7]);
} // namespace NAnimationSystem
