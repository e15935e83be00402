#include "Game/Character/CharacterBase.h"

#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RagdollPool.h"

namespace NCharacterSystem
{
CCharacterBase::~CCharacterBase() = default;

void CCharacterBase::SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll,
                                std::shared_ptr<NAnimationSystem::IPoseProducer> pose)
{
    m_ragdoll = std::move(ragdoll);
    m_ragdollPose = std::move(pose);
}
} // namespace NCharacterSystem
