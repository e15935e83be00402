/*
 * Sets up a ragdoll from a stream and takes it over only once the setup has succeeded; a failed
 * load also drops an earlier setup, so GetSetup then returns null.
 */
#include "Game/Animation/Ragdoll.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Game/Animation/Constraints/RagdollSetup.h"
#include "Physics/PhysicsSystem.h"

namespace NAnimationSystem
{
IRagdoll::IRagdoll() = default;
IRagdoll::~IRagdoll() = default;

bool IRagdoll::Load(NLibrary::CStream& stream)
{
    auto setup = std::make_unique<SRagdollSetup>();
    if (!SetUpRagdollFromStream(stream, CPhysicsSystem::GetInstance(), *setup))
    {
        DebugPrintf("IRagdoll: %s holds no ragdoll\n", stream.GetName().c_str());
        m_setup.reset();
        return false;
    }
    m_setup = std::move(setup);
    return true;
}
} // namespace NAnimationSystem
