#include "Game/Character/CharacterBase.h"

#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "platform/System/Random.h"

namespace NCharacterSystem
{
CCharacterBaseInfo::CCharacterBaseInfo() : variantNumber(NPlatform::Rand() % 65535) {}

void CCharacterBaseInfo::CopyFrom(const CCharacterBaseInfo& other)
{
    kind = other.kind;
    scale = other.scale;
    variantNumber = other.variantNumber;
    if (!other.name.empty())
        name = other.name;
    if (!other.modelFile.empty())
        modelFile = other.modelFile;
    if (!other.appearanceType.empty())
        appearanceType = other.appearanceType;
    if (other.appearanceSeed != 0)
        appearanceSeed = other.appearanceSeed;
}

CCharacterBase::CCharacterBase() = default;

CCharacterBase::~CCharacterBase()
{
    // A sampling job of this frame may still read the control.
    DeferAnimationControlDeletion(std::move(m_animationControl));
}

void CCharacterBase::SetAnimationControl(std::unique_ptr<CAnimationControl> control)
{
    if (m_animationControl)
        DeferAnimationControlDeletion(std::move(m_animationControl));
    m_animationControl = std::move(control);
    m_animationSource = m_animationControl.get();
}

void CCharacterBase::SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll,
                                std::shared_ptr<NAnimationSystem::IPoseProducer> pose)
{
    m_ragdoll = std::move(ragdoll);
    m_ragdollPose = std::move(pose);
}
} // namespace NCharacterSystem
