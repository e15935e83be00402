/*
 * Decides state transitions from how fast the bodies of a character's ragdoll move. The owner's
 * ragdoll is fetched anew for an evaluation, its bone velocities are reduced to one average or to
 * a count of passing bones, and Passes compares a speed with the linear limit. The derived
 * condition first advances a timer in the character's motion record, so evaluating it changes
 * shared state although the method is const. Its Load and Save run the base versions first and
 * then handle their own two keys.
 */
#include "Game/Character/Conditions/RagdollConditions.h"

#include "Base/Debug.h"
#include "Base/Vector.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/States/StateKeys.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/States/FallStates.h"
#include "Game/Character/States/StateOwner.h"

#include <memory>

namespace NAnimationSystem
{
namespace
{
// A counted reference for the length of the test; null when not ragdolled.
std::shared_ptr<IRagdollInstance> OwnerRagdoll(const CStateMachineInstance& instance)
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    return base ? base->GetRagdollInstance() : nullptr;
}
} // namespace

bool CRagdollVelocityCondition::Passes(float speed) const
{
    // Both comparisons are strict, so a speed equal to the limit fails in either mode. With a
    // limit of 0.5, a speed of 0.4 passes as an upper limit and fails as a lower one.
    return m_isLowerLimit != 0.0f ? speed > m_linearLimit : speed < m_linearLimit;
}

bool CRagdollVelocityCondition::AverageSpeed(const CStateMachineInstance& instance, float& average) const
{
    const std::shared_ptr<IRagdollInstance> ragdoll = OwnerRagdoll(instance);
    if (!ragdoll)
        return false;
    float sum = 0.0f;
    size_t bodies = 0;
    for (size_t bone = 0; bone < ragdoll->GetBoneCount(); ++bone)
    {
        CVector3f velocity;
        // A bone without a velocity enters neither the sum nor the divisor. Speeds 1 and 3 plus
        // one such bone average 2, not 1.33.
        if (!ragdoll->GetBoneLinearVelocity(bone, velocity))
            continue;
        sum += velocity.Length();
        ++bodies;
    }
    // Keeps a zero divisor out of the average. The output is then left unwritten, so callers must
    // look at the result first.
    if (bodies == 0)
        return false;
    average = sum / static_cast<float>(bodies);
    return true;
}

bool CRagdollVelocityCondition::Evaluate(CStateMachineInstance& instance) const
{
    float average = 0.0f;
    return AverageSpeed(instance, average) && Passes(average);
}

void CRagdollVelocityCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "IsLowerLimit", m_isLowerLimit);
    ReadFloatKey(container, "LinearVelocityLimit", m_linearLimit);
    ReadFloatKey(container, "AngularVelocityLimit", m_angularLimit);
}

void CRagdollVelocityCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "IsLowerLimit", m_isLowerLimit);
    WriteFloatKey(container, "LinearVelocityLimit", m_linearLimit);
    WriteFloatKey(container, "AngularVelocityLimit", m_angularLimit);
}

bool CRagdollVelocityConditionAC::Evaluate(CStateMachineInstance& instance) const
{
    if (!GetInstanceOwner(instance))
        return false;
    // The still timer runs on every test and is never reset here.
    if (SCharacterMotion* motion = GetOwnerMotion(instance))
    {
        // Each evaluation adds a frame time, so testing the condition twice in a frame on one
        // character advances the timer twice.
        motion->stillTimer += FallExitFrameTime();
        // The timeout passes before the ragdoll is looked at, so it ends the wait even for bodies
        // that never settle.
        if (motion->stillTimer >= m_timeout)
        {
            DebugPrintf("Not still - timed out...\n");
            return true;
        }
    }
    if (m_boneCount == -1)
        return CRagdollVelocityCondition::Evaluate(instance);
    const std::shared_ptr<IRagdollInstance> ragdoll = OwnerRagdoll(instance);
    if (!ragdoll)
        return false;
    int32_t count = 0;
    int32_t bones = 0;
    for (size_t bone = 0; bone < ragdoll->GetBoneCount(); ++bone)
    {
        CVector3f velocity;
        if (!ragdoll->GetBoneLinearVelocity(bone, velocity))
            continue;
        ++bones;
        if (!Passes(velocity.Length()))
            continue;
        // The count must exceed BoneCount: with 3, the fourth passing bone ends the loop, and with
        // 0 the first one does.
        if (++count > m_boneCount)
        {
            DebugPrintf("%d bones OK\n", m_boneCount);
            return true;
        }
    }
    // Reached when too few bones passed for the early exit. A ragdoll with 2 bodies and a
    // BoneCount of 3 can still pass here if both bodies do.
    const bool all = count == bones;
    DebugPrintf(all ? "All bones OK\n" : "Not still!\n");
    return all;
}

void CRagdollVelocityConditionAC::Load(const CPropertyContainerIdString& container)
{
    CRagdollVelocityCondition::Load(container);
    ReadFloatKey(container, "Timeout", m_timeout);
    ReadIntKey(container, "BoneCount", m_boneCount);
}

void CRagdollVelocityConditionAC::Save(CPropertyContainerIdString& container) const
{
    CRagdollVelocityCondition::Save(container);
    WriteFloatKey(container, "Timeout", m_timeout);
    WriteIntKey(container, "BoneCount", m_boneCount);
}

void RegisterRagdollConditionTypes()
{
    CRagdollVelocityCondition::RegisterType();
    CRagdollVelocityConditionAC::RegisterType();
}

bool UnregisterRagdollConditionTypes()
{
    // Both calls are made before the results are joined, since && on the calls themselves would
    // skip the second after a failure.
    const bool plain = CRagdollVelocityCondition::UnregisterType();
    const bool animal = CRagdollVelocityConditionAC::UnregisterType();
    return plain && animal;
}
} // namespace NAnimationSystem
