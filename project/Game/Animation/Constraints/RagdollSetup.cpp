/*
 * Turns a ragdoll file into a set-up ragdoll for the physics world, and builds a foot-placement
 * solver from plain floats. Setup copies the container's first ragdoll, links its skeletons and
 * mappers, then writes collision filters and prepares the constraints. The name hashes it stores
 * in bone order are what GetRigidBodyIndex searches later, so before a successful setup that
 * lookup gives -1.
 */
#include "Game/Animation/Constraints/RagdollSetup.h"

#include "Base/Key.h"
#include "Game/Animation/AnimationStreamReader.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>

namespace NAnimationSystem
{
int32_t SRagdollSetup::GetRigidBodyIndex(uint32_t boneNameHash) const
{
    const auto found = std::find(boneNameHashes.begin(), boneNameHashes.end(), boneNameHash);
    if (found == boneNameHashes.end())
        return -1;
    return ragdoll.FindBodyOfBone(int32_t(found - boneNameHashes.begin()));
}

bool SetUpRagdollFromStream(NLibrary::CStream& stream, CPhysicsSystem* physics, SRagdollSetup& out)
{
    // Cleared first, so a failed read leaves an empty setup and not one mixed with older data.
    out = SRagdollSetup();
    NPlatform::SAnimContainer container;
    size_t consumed = 0;
    if (!ReadAnimationFile(stream, "ragdoll", container, consumed) || container.ragdolls.empty())
        return false;

    out.ragdoll = *container.ragdolls.front();
    out.ragdollSkeleton = container.skeletons[out.ragdoll.skeleton];
    for (const std::string& name : out.ragdollSkeleton->boneNames)
        out.boneNameHashes.push_back(MakeKeyFromString(name));
    for (const auto& mapper : container.mappers)
    {
        // The first mapper found in each direction wins. The animation skeleton is known only from
        // the mapper that leads into the ragdoll, and stays null without one.
        if (mapper->toSkeleton == out.ragdoll.skeleton && !out.animationToRagdoll)
        {
            out.animationToRagdoll = mapper;
            out.animationSkeleton = container.skeletons[mapper->fromSkeleton];
        }
        else if (mapper->fromSkeleton == out.ragdoll.skeleton && !out.ragdollToAnimation)
            out.ragdollToAnimation = mapper;
    }

    out.group = physics ? physics->GetGroupFilter().GetNewSystemGroup() : 0;
    // Group 3 gives (3 << 16) | 10 = 196618.
    NPlatform::SetRagdollCollisionFilter(out.ragdoll, (out.group << 16) | SRagdollSetup::kBodyFilterLayer);
    NPlatform::SetUpRagdollConstraints(out.ragdoll, SRagdollSetup::kConstraintSetupFactor);
    return true;
}

std::unique_ptr<NPlatform::CFootPlacementSolver> CreateFootPlacementSolver(const float values[7])
{
    NPlatform::SFootPlacementSetup setup;
    setup.direction = {values[0], values[1], values[2]};
    std::copy(values + 3, values + 7, setup.values);
    return NPlatform::CFootPlacementSolver::Create(setup);
}
} // namespace NAnimationSystem
