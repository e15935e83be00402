/*
 * Builds ragdoll instances ahead of need, grouped by type key, and lends them out by flipping a
 * flag on their slot. The slot keeps its shared pointer while the instance is lent, so the flag
 * and not the reference count tells whether it is available. Init has to come first, because the
 * capacity starts at 0 and CreateInstances then refuses every type. The description and organ
 * names are read only while instances are built, so they must be set before CreateInstances.
 */
#include "Game/Animation/RagdollPool.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Game/Animation/Constraints/RagdollSetup.h"
#include "Game/Animation/Ragdoll.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollInstance.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>

namespace NAnimationSystem
{
void CRagdollPool::Init(int typeCapacity)
{
    m_types.clear();
    // A negative capacity becomes 0; cast to size_t it would turn into a huge reservation.
    m_capacity = std::max(typeCapacity, 0);
    // CreateInstances stops at this capacity, so adding a type never reallocates the records.
    m_types.reserve(size_t(m_capacity));
}

CRagdollPool::SType* CRagdollPool::FindType(uint32_t typeKey)
{
    for (SType& type : m_types)
        if (type.typeKey == typeKey)
            return &type;
    return nullptr;
}

bool CRagdollPool::CreateInstances(int count, uint32_t typeKey, const std::shared_ptr<IRagdoll>& ragdoll, void* owner,
                                   int32_t collisionGroup, uint32_t buoyancyKey)
{
    // More types than the pool was made for would run past its records.
    if (m_types.size() >= size_t(m_capacity))
    {
        DebugPrintf("CRagdollPool: no room for ragdoll type %u, the pool holds %d types\n", typeKey, m_capacity);
        return false;
    }
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!ragdoll || !ragdoll->GetSetup() || !physics || count <= 0)
    {
        DebugPrintf("CRagdollPool: ragdolls of type %u cannot be built\n", typeKey);
        return false;
    }
    // The type is filled as a local and joins m_types only at the end, so lookups never meet a
    // half-built one.
    SType type;
    type.typeKey = typeKey;
    const SRagdollParameters defaults;
    for (int i = 0; i < count; ++i)
    {
        auto instance = std::make_shared<CRagdollInstanceImpl>(ragdoll, *physics);
        instance->Init(owner, collisionGroup, typeKey);
        instance->ApplyParameters(defaults);
        if (m_description)
            instance->ApplyBuoyancy(*m_description, buoyancyKey);
        instance->AssignOrganIds(m_organNames);
        SSlot slot;
        slot.instance = std::move(instance);
        type.slots.push_back(std::move(slot));
    }
    // The hash of the name of each ragdoll bone; 0 for a bone without a body.
    const SRagdollSetup& setup = *ragdoll->GetSetup();
    // One entry per ragdoll bone, bodiless ones included, so a bone index can be used directly on
    // the list.
    for (size_t bone = 0; bone < setup.ragdollSkeleton->GetBoneCount(); ++bone)
        type.boneHashes.push_back(setup.ragdoll.FindBodyOfBone(int32_t(bone)) < 0
                                      ? 0u
                                      : MakeKeyFromString(setup.ragdollSkeleton->boneNames[bone]));
    type.initialised = true;
    m_types.push_back(std::move(type));
    return true;
}

// Slots marked earlier are skipped and not counted, so calls add up. With 3 free slots, reserving
// 2 succeeds; reserving 2 again marks the last one and returns false, and that mark stays. An
// unknown type counts as success.
bool CRagdollPool::ReserveInstances(uint32_t typeKey, int count)
{
    SType* type = FindType(typeKey);
    if (!type)
        return true;
    int marked = 0;
    for (SSlot& slot : type->slots)
    {
        if (marked >= count)
            break;
        if (slot.free && slot.reservation == 0)
        {
            slot.reservation = kPlayerReservation;
            ++marked;
        }
    }
    return marked >= count;
}

std::shared_ptr<IRagdollInstance> CRagdollPool::AcquireRagdollInstance(uint32_t typeKey, int level)
{
    SType* type = FindType(typeKey);
    if (!type)
        return {};
    if (!type->initialised)
    {
        DebugPrintf(
            "CRagdollPool::AcquireRagdollInstance - Trying to acquire ragdoll from uninitialized ragdoll pool ( "
            "Probably invalid type id )\n");
        return {};
    }
    // After 2 of 3 slots are reserved, level 0 gets only the third, while level 666 gets the first
    // free slot, marked or not.
    for (SSlot& slot : type->slots)
        if (slot.free && slot.reservation <= level)
        {
            slot.free = false;
            slot.holderLevel = level;
            return slot.instance;
        }
    return {};
}

void CRagdollPool::ReleaseRagdollInstance(const std::shared_ptr<IRagdollInstance>& instance)
{
    // The cast gives null for a null pointer as well as for another kind of instance; both are
    // ignored.
    const auto* impl = dynamic_cast<const CRagdollInstanceImpl*>(instance.get());
    if (!impl)
        return;
    SType* type = FindType(impl->GetTypeKey());
    if (!type)
        return;
    for (SSlot& slot : type->slots)
        if (slot.instance == instance)
        {
            // Taken out of the world before the slot is free, so the next holder starts with an
            // instance outside it. The reservation is left as it was.
            slot.instance->RemoveFromWorld();
            slot.holderLevel = 0;
            slot.free = true;
            return;
        }
}

const std::vector<uint32_t>* CRagdollPool::GetBoneHashes(const IRagdollInstance& instance) const
{
    const auto* impl = dynamic_cast<const CRagdollInstanceImpl*>(&instance);
    if (!impl)
        return nullptr;
    for (const SType& type : m_types)
        if (type.typeKey == impl->GetTypeKey())
            return &type.boneHashes;
    return nullptr;
}

size_t CRagdollPool::CountFree(uint32_t typeKey) const
{
    for (const SType& type : m_types)
        if (type.typeKey == typeKey)
            return size_t(std::count_if(type.slots.begin(), type.slots.end(),
                                        [](const SSlot& slot) { return slot.free; }));
    return 0;
}
} // namespace NAnimationSystem
