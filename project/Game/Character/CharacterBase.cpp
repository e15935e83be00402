#include "Game/Character/CharacterBase.h"

#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/GameCharacter.h"
#include "Physics/PfxCharacterInstance.h"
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

void CCharacterBase::SetTransform(const CMatrix4f& transform)
{
    m_worldTransform = transform;
    m_targetOrientation = transform;
    m_targetOrientation.SetTranslation(CVector3f(0.0f, 0.0f, 0.0f));
    CPfxCharacterInstance* physics = m_character ? m_character->GetPhysicsInstance() : nullptr;
    if (physics)
    {
        const CVector3f position = transform.GetTranslation();
        physics->SetPosition(position.x, position.y, position.z);
    }
}

void CCharacterBase::ApplyRootMotion(float dt, bool mirror)
{
    if (dt == 0.0f)
        return;
    m_rootMotion = m_animationControl ? m_animationControl->GetRootVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
    if (mirror)
        m_rootMotion.x = -m_rootMotion.x;
    const CVector3f local(m_rootMotion.x + m_extraVelocity.x, m_rootMotion.y + m_extraVelocity.y,
                          m_rootMotion.z + m_extraVelocity.z);
    const CVector3f world = CVector3f::TransformNormal(local, m_worldTransform);
    const CVector3f position = m_worldTransform.GetTranslation();
    m_worldTransform.SetTranslation(
        CVector3f(position.x + world.x * dt, position.y + world.y * dt, position.z + world.z * dt));
}

void CCharacterBase::AttachToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer)
{
    if (!parent)
    {
        // The parent pointer goes too: it may not outlive the attachment.
        m_parentTransform = nullptr;
        m_localOffset.reset();
        SetCollisionLayer(m_defaultCollisionLayer);
        return;
    }
    m_parentTransform = parent;
    if (!m_localOffset)
        m_localOffset = std::make_unique<CMatrix4f>();
    *m_localOffset = offset ? *offset : CMatrix4f();
    SetTransform(*m_localOffset * *parent);
    SetCollisionLayer(collisionLayer);
}

void CCharacterBase::SetCollisionLayer(int32_t layer)
{
    if (layer == m_collisionLayer)
        return;
    m_collisionLayer = layer;
    m_collisionFilterInfo = (static_cast<uint32_t>(layer) << 16) | 3u;
    ++m_collisionFilterChanges;
}

void CCharacterBase::SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll,
                                std::shared_ptr<NAnimationSystem::IPoseProducer> pose)
{
    m_ragdoll = std::move(ragdoll);
    m_ragdollPose = std::move(pose);
}
} // namespace NCharacterSystem
