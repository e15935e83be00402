#include "Game/Animation/RagdollPool.h"

#include "Base/Debug.h"

namespace NAnimationSystem
{
bool CRagdollPool::CreateInstances(int, uint32_t typeKey, const std::shared_ptr<IRagdoll>&, void*, int32_t,
                                   uint32_t)
{
    DebugPrintf("CRagdollPool: ragdolls of type %u cannot be built yet\n", typeKey);
    return false;
}

std::shared_ptr<IRagdollInstance> CRagdollPool::AcquireRagdollInstance(uint32_t, int)
{
    DebugPrintf(
        "CRagdollPool::AcquireRagdollInstance - Trying to acquire ragdoll from uninitialized ragdoll pool ( "
        "Probably invalid type id )\n");
    return {};
}

void CRagdollPool::ReleaseRagdollInstance(const std::shared_ptr<IRagdollInstance>&) {}

const std::vector<uint32_t>* CRagdollPool::GetBoneHashes(const IRagdollInstance&) const { return nullptr; }
} // namespace NAnimationSystem
