#include "Game/Character/CharacterBase.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Quaternion.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/GameCharacter.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/PDManager.h"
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
    LetGoOfModelInstances();
    // A sampling job of this frame may still read the control.
    DeferAnimationControlDeletion(std::move(m_animationControl));
}

void CCharacterBase::Init(const CCharacterBaseInfo& info)
{
    PROFILE_SCOPE("CCharacterBase::Init", "SPAWNING");
    m_info.CopyFrom(info);
    LetGoOfModelInstances();
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    if (m_info.appearanceType.empty())
    {
        if (instances && !m_info.modelFile.empty())
            m_modelInstance = instances->GetInstance(m_info.modelFile, &m_worldTransform, true, 3, true);
    }
    else if (NPaperDoll::CPDManager* dolls = NPaperDoll::CPDManager::GetInstance())
    {
        const int32_t seed = m_info.appearanceSeed != 0 ? m_info.appearanceSeed : m_info.variantNumber;
        m_appearance = dolls->CreateCharacterVariant(m_info.appearanceType, seed);
        m_modelInstance = dolls->CreatePaperDollInstance(*m_appearance);
        dolls->CreatePropInstances(*m_appearance, m_partInstances);
    }
    for (SGameModelInstance* part : m_partInstances)
    {
        part->flags |= SGameModelInstance::kVisible;
        part->instance->flags |= NModelSystem::CModelInstance::kVisible;
    }
    if (m_modelInstance)
    {
        m_modelInstance->flags |= SGameModelInstance::kVisible;
        m_modelInstance->instance->flags |= NModelSystem::CModelInstance::kVisible;
    }
    ResetFade();
    m_defaultCollisionLayer = m_collisionLayer;
}

SGameModelInstance* CCharacterBase::AddAttachmentModel(const std::string& modelName)
{
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    if (modelName.empty() || !instances)
        return nullptr;
    SGameModelInstance* part = instances->GetInstance(modelName, &m_worldTransform, true, 3, true);
    m_partInstances.push_back(part);
    return part;
}

void CCharacterBase::ResetFade()
{
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    auto reset = [instances](SGameModelInstance* record) {
        if (!record)
            return;
        record->instance->colour0[3] = 0;
        if (instances)
            instances->AddFadeIn(record);
    };
    reset(m_modelInstance);
    for (SGameModelInstance* part : m_partInstances)
        reset(part);
}

// Parts first. An instance that fades out on unload goes once onto the
// fade-out list, which releases it at the end of its fade; any other is
// released now.
void CCharacterBase::LetGoOfModelInstances()
{
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    auto letGo = [instances](SGameModelInstance* record) {
        if (!record || !instances)
            return;
        if (!record->fadeOutOnUnload || !record->instance->model || !instances->QueueInstance(record))
            instances->ReleaseInstance(record);
    };
    for (SGameModelInstance* part : m_partInstances)
        letGo(part);
    m_partInstances.clear();
    letGo(m_modelInstance);
    m_modelInstance = nullptr;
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

void CCharacterBase::SetPosition(const CVector3f& position)
{
    m_worldTransform.SetTranslation(position);
    if (CPfxCharacterInstance* physics = m_character ? m_character->GetPhysicsInstance() : nullptr)
        physics->SetPosition(position.x, position.y, position.z);
}

void CCharacterBase::SetRotation(const CMatrix4f& rotation)
{
    const CVector3f position = m_worldTransform.GetTranslation();
    m_worldTransform = rotation;
    m_worldTransform.SetTranslation(position);
    m_targetOrientation = rotation;
    m_targetOrientation.SetTranslation(CVector3f(0.0f, 0.0f, 0.0f));
}

void CCharacterBase::ApplyRootRotation()
{
    if (!m_animationControl)
        return;
    CMatrix4f turn;
    m_animationControl->GetRootRotation().ToMatrix(turn);
    SetTransform(turn * m_worldTransform);
}

void CCharacterBase::MoveProxy(float dt)
{
    if (dt == 0.0f)
        return;
    CVector3f velocity =
        m_animationControl ? m_animationControl->GetRootVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
    if (m_worldSpaceVelocity)
        velocity = CVector3f::TransformNormal(velocity, m_worldTransform);
    else
        velocity.x = -velocity.x;
    m_worldVelocity = velocity;
    CPfxCharacterInstance* physics = m_character ? m_character->GetPhysicsInstance() : nullptr;
    if (!physics)
        return;
    physics->SetOrientation(m_targetOrientation);
    SPfxCharacterInput input;
    input.velocity = velocity;
    physics->Update(input, dt);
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

void CCharacterBase::SetRagdollDescription(std::shared_ptr<NAnimationSystem::CRagdollDescription> description)
{
    m_ragdollDescription = std::move(description);
}

void CCharacterBase::AcquireRagdoll(bool force)
{
    if (!m_ragdollRequested && !force && !m_ragdollWanted)
        return;
    m_ragdollRequested = false;
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (!m_ragdollDescription && animations)
        m_ragdollDescription = animations->GetRagdollPool().GetDescription();
    if (!m_ragdollDescription)
        return;
    // The description has one parameter set until its reader lands: a
    // present ragdoll already has it.
    if (m_ragdoll || (!force && !m_ragdollWanted))
        return;
    std::shared_ptr<NAnimationSystem::IRagdollInstance> instance;
    if (animations)
        instance = animations->AcquireRagdollInstance(0, m_ragdollReservationLevel);
    if (!instance)
    {
        DebugPrintf("[ Warning ] : Character failed to acquire ragdoll!\n");
        return;
    }
    m_ragdollBlend = false;
    m_ragdoll = std::move(instance);
    if (m_animationControl)
        m_animationControl->SetRagdoll(m_ragdoll);
    m_ragdollWanted = false;
}

void CCharacterBase::ReleaseRagdoll()
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (animations && m_ragdoll)
        animations->ReleaseRagdollInstance(m_ragdoll);
    m_ragdoll.reset();
    m_ragdollPose.reset();
    if (m_animationControl)
        m_animationControl->SetRagdoll(nullptr);
}
} // namespace NCharacterSystem
