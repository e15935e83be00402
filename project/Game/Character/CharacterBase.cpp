/*
 * Keeps the state that a character's models, movement, physics, ragdoll, IK and context actions
 * share. m_worldTransform sits at the centre: model requests pass its address, the setters push
 * its position on to the physics proxy, and bone and ragdoll poses are computed from it. Init
 * replaces the models, and an animation control has to be set beforehand for the parts to be bound
 * to its palettes. AcquireRagdoll borrows a ragdoll through the animation manager; the animation
 * pose then drives it through DriveRagdoll, while FollowRagdoll lets a simulated one move the
 * character. Context actions pass from offered through available to picked.
 */
#include "Game/Character/CharacterBase.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Quaternion.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/IKGoal.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/ContextAction.h"
#include "Game/Character/GameCharacter.h"
#include "Game/World/GameObject.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/PDManager.h"
#include "Physics/PfxCharacterInstance.h"
#include "platform/System/Random.h"

#include <algorithm>

namespace NCharacterSystem
{
// The remainder stays below 65535. Init falls back to this number as the paper doll seed when no
// appearance seed is given.
CCharacterBaseInfo::CCharacterBaseInfo() : variantNumber(NPlatform::Rand() % 65535) {}

// Merges rather than assigns. Kind, scale and variant number are overwritten, while an empty
// string, a zero seed or a null request leaves the earlier value. A second Init with an empty
// modelFile therefore keeps the model name of the first.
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
    if (other.appearanceRequest)
        appearanceRequest = other.appearanceRequest;
}

CCharacterBase::CCharacterBase() = default;

// ReturnRagdoll is enough here, without the call that takes the ragdoll off the control, because
// the control itself is handed over for deletion right after.
CCharacterBase::~CCharacterBase()
{
    LetGoOfModelInstances();
    m_physicsProxy.Reset();
    // A held ragdoll goes back, or its pool slot would stay taken for good.
    ReturnRagdoll();
    // A sampling job of this frame may still read the control.
    DeferAnimationControlDeletion(std::move(m_animationControl));
}

// May be called again on a live character: the old models are let go before new ones are
// requested, and the info is merged into what is already there.
void CCharacterBase::Init(const CCharacterBaseInfo& info)
{
    PROFILE_SCOPE("CCharacterBase::Init", "SPAWNING");
    m_info.CopyFrom(info);
    LetGoOfModelInstances();
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    if (m_info.appearanceType.empty())
    {
        // Without an appearance type the character is one plain model. It gets the address of
        // m_worldTransform, not a copy, so that member must keep its place in memory.
        if (instances && !m_info.modelFile.empty())
            m_modelInstance = instances->GetInstance(m_info.modelFile, &m_worldTransform, true, 3, true);
    }
    else if (NPaperDoll::CPDManager* dolls = NPaperDoll::CPDManager::GetInstance())
    {
        // Zero means that no seed was chosen. With appearanceSeed 0 and variantNumber 1234 the
        // doll is built from 1234; with appearanceSeed 7 it is built from 7.
        const int32_t seed = m_info.appearanceSeed != 0 ? m_info.appearanceSeed : m_info.variantNumber;
        m_appearance = m_info.appearanceRequest
                           ? dolls->CreateSpecifiedCharacterVariant(m_info.appearanceType,
                                                                    *m_info.appearanceRequest, seed)
                           : dolls->CreateCharacterVariant(m_info.appearanceType, seed);
        m_modelInstance = dolls->CreatePaperDollInstance(*m_appearance);
        dolls->CreatePropInstances(*m_appearance, m_partInstances);
    }
    // The parts draw with the pose of this character.
    for (SGameModelInstance* part : m_partInstances)
    {
        // Binding happens here for a control that already exists. SetAnimationControl does not go
        // through the parts, so the order of the two calls matters.
        if (m_animationControl)
            m_animationControl->BindPalettes(*part->instance);
        part->flags |= SGameModelInstance::kVisible;
        part->instance->flags |= NModelSystem::CModelInstance::kVisible;
    }
    // The character sets the levels of its models itself, by its own
    // distance to the camera.
    for (SGameModelInstance* part : m_partInstances)
        part->instance->flags &= uint16_t(~NModelSystem::CModelInstance::kAutomaticLod);
    if (m_modelInstance)
    {
        // The complement is computed as an int, so the cast brings the mask back to the width of
        // the flags.
        m_modelInstance->instance->flags &= uint16_t(~NModelSystem::CModelInstance::kAutomaticLod);
        m_modelInstance->flags |= SGameModelInstance::kVisible;
        m_modelInstance->instance->flags |= NModelSystem::CModelInstance::kVisible;
    }
    ResetFade();
    if (const CPfxCharacterInstance* proxy = GetPhysicsInstance())
    {
        // The upper 16 bits of the filter info hold the layer: 0x00050003 gives layer 5.
        // SetCollisionLayer packs it the same way.
        m_collisionFilterInfo = proxy->GetCollisionFilterInfo();
        m_collisionLayer = static_cast<int32_t>(m_collisionFilterInfo >> 16);
    }
    // Remembered as the layer that AttachToParent goes back to when the character is detached.
    m_defaultCollisionLayer = m_collisionLayer;
}

void CCharacterBase::AddStateListener(ICharacterStateListener* listener)
{
    // Null and repeated listeners are ignored, so a listener hears of each change once however
    // often it was added.
    if (listener && std::find(m_stateListeners.begin(), m_stateListeners.end(), listener) == m_stateListeners.end())
        m_stateListeners.push_back(listener);
}

void CCharacterBase::RemoveStateListener(ICharacterStateListener* listener)
{
    std::erase(m_stateListeners, listener);
}

void CCharacterBase::NotifyStateListeners(const NAnimationSystem::StateIdString& previous,
                                          const NAnimationSystem::StateIdString& current, size_t layer)
{
    // A copy: a listener may take itself (or another) off the list.
    const std::vector<ICharacterStateListener*> listeners = m_stateListeners;
    // Walks the copy but checks the live list before each call, so a listener removed during the
    // round is skipped without touching its object. One added during the round is first told at
    // the next change.
    for (ICharacterStateListener* listener : listeners)
        if (std::find(m_stateListeners.begin(), m_stateListeners.end(), listener) != m_stateListeners.end())
            listener->OnCharacterStateChanged(*this, previous, current, layer);
}

// Returns null for an empty name or without an instance manager. The part also joins
// m_partInstances, so the character lets it go at the next Init or at its destruction; the
// returned pointer is good until then.
SGameModelInstance* CCharacterBase::AddAttachmentModel(const std::string& modelName)
{
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    if (modelName.empty() || !instances)
        return nullptr;
    SGameModelInstance* part = instances->GetInstance(modelName, &m_worldTransform, true, 3, true);
    if (part && m_animationControl)
        m_animationControl->BindPalettes(*part->instance);
    m_partInstances.push_back(part);
    return part;
}

void CCharacterBase::ApplyAppearanceBoneScales()
{
    if (!m_animationControl || !m_appearance || m_appearance->boneTransforms.empty())
        return;
    std::vector<NAnimationSystem::SBoneScaleRecord> records;
    std::vector<SBoneScaleEntry> entries;
    // The entries keep pointers to the records. Reserving the full count stops emplace_back from
    // moving the vector's storage, which would leave the earlier pointers dangling.
    records.reserve(m_appearance->boneTransforms.size());
    for (const NPaperDoll::SBoneTransform& bone : m_appearance->boneTransforms)
    {
        NAnimationSystem::SBoneScaleRecord& record = records.emplace_back();
        // Slots 0 to 2 take the translation and 7 to 9 the scale; slots 3 to 6 are not written
        // here.
        record.values[0] = bone.translation.x;
        record.values[1] = bone.translation.y;
        record.values[2] = bone.translation.z;
        record.values[7] = bone.scale.x;
        record.values[8] = bone.scale.y;
        record.values[9] = bone.scale.z;
        entries.push_back({bone.key, &record});
    }
    // The entries point into a local vector, so those pointers are valid for the length of this
    // call and no longer.
    m_animationControl->ApplyBoneScales(entries);
}

// Starts the models from zero in the fourth colour component and puts them on the fade-in list.
// Without an instance manager the component still becomes zero, but nothing is queued to raise it.
// Null records are skipped.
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
        // The order of the tests matters: QueueInstance is tried last, once fading is wanted and
        // there is a model to draw. If it refuses, the instance is released at once, so each
        // record takes exactly one of the two ways out.
        if (!record->fadeOutOnUnload || !record->instance->model || !instances->QueueInstance(record))
            instances->ReleaseInstance(record);
    };
    for (SGameModelInstance* part : m_partInstances)
        letGo(part);
    // Emptying the list and nulling the pointer below makes a second call harmless, as when the
    // destructor runs after Init has already let go of older models.
    m_partInstances.clear();
    letGo(m_modelInstance);
    m_modelInstance = nullptr;
}

// Takes ownership. The old control is not destroyed on the spot but goes through deferred
// deletion, as in the destructor. m_animationSource is a plain pointer to the owned control and
// has to change with it.
void CCharacterBase::SetAnimationControl(std::unique_ptr<CAnimationControl> control)
{
    if (m_animationControl)
        DeferAnimationControlDeletion(std::move(m_animationControl));
    m_animationControl = std::move(control);
    m_animationSource = m_animationControl.get();
}

// Sets position and heading at once. The target orientation becomes the same matrix without its
// translation, so no turn towards an older target is left over.
void CCharacterBase::SetTransform(const CMatrix4f& transform)
{
    m_worldTransform = transform;
    m_targetOrientation = transform;
    m_targetOrientation.SetTranslation(CVector3f(0.0f, 0.0f, 0.0f));
    MoveProxyTo(transform.GetTranslation());
}

void CCharacterBase::MoveProxyTo(const CVector3f& position)
{
    if (CPfxCharacterInstance* physics = GetPhysicsInstance())
        physics->SetPosition(position.x, position.y, position.z);
}

// Leaves the target orientation alone, so a turn in progress goes on from the new place.
void CCharacterBase::SetPosition(const CVector3f& position)
{
    m_worldTransform.SetTranslation(position);
    MoveProxyTo(position);
}

// Translation in the given matrix is dropped and the present position restored. The proxy needs no
// call because the position does not change.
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
    // The left factor applies first, so the turn happens in the character's own space before the
    // world transform. Going through SetTransform makes the target orientation follow the animated
    // turn.
    SetTransform(turn * m_worldTransform);
}

// Moves the physics proxy by the animation's root velocity; m_worldTransform is not changed here.
// With dt 0 nothing happens, and m_worldVelocity keeps its last value.
void CCharacterBase::MoveProxy(float dt)
{
    if (dt == 0.0f)
        return;
    CVector3f velocity =
        m_animationControl ? m_animationControl->GetRootVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
    // With the flag set the velocity is rotated from the character's space into the world.
    // Otherwise it is passed on unrotated with x mirrored: (1, 0, 2) becomes (-1, 0, 2).
    if (m_worldSpaceVelocity)
        velocity = CVector3f::TransformNormal(velocity, m_worldTransform);
    else
        velocity.x = -velocity.x;
    // Stored before the proxy check, so the velocity is up to date for a character without a proxy
    // too.
    m_worldVelocity = velocity;
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    if (!physics)
        return;
    physics->SetOrientation(m_targetOrientation);
    SPfxCharacterInput input;
    input.velocity = velocity;
    physics->Update(input, dt);
}

// Moves the character directly, without the proxy. m_rootMotion keeps the mirrored animation part
// alone, and the extra velocity is added afterwards unmirrored. Example with an unrotated
// character: root (1, 0, 2), mirror on and extra (0, 0, 1) give (-1, 0, 3), which at dt 0.5 shifts
// the position by (-0.5, 0, 1.5).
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

// A null parent detaches: the character stays where it is and gets its default layer back.
// Otherwise the parent matrix is kept by address, not copied, so it must live as long as the
// attachment.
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
    // The offset is applied first, in the parent's space. This places the character once; later
    // movement of the parent is not followed by this call.
    SetTransform(*m_localOffset * *parent);
    SetCollisionLayer(collisionLayer);
}

void CCharacterBase::SetCollisionLayer(int32_t layer)
{
    if (layer == m_collisionLayer)
        return;
    // The early return above keeps the change counter from rising when the layer stays the same.
    // The ragdoll, if there is one, and the proxy are both told, so that they agree on the layer.
    m_collisionLayer = layer;
    if (m_ragdoll)
        m_ragdoll->SetCollisionLayer(layer);
    // Layer in the upper half, 3 in the lower: layer 5 gives 0x00050003. Lower bits read from the
    // proxy in Init are replaced.
    m_collisionFilterInfo = (static_cast<uint32_t>(layer) << 16) | 3u;
    ++m_collisionFilterChanges;
    if (CPfxCharacterInstance* physics = GetPhysicsInstance())
        physics->SetCollisionFilterInfo(m_collisionFilterInfo);
}

void CCharacterBase::SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll,
                                std::shared_ptr<NAnimationSystem::IPoseProducer> pose)
{
    m_ragdoll = std::move(ragdoll);
    m_ragdollPose = std::move(pose);
}

void CCharacterBase::SetRagdollDescription(std::shared_ptr<NAnimationSystem::CRagdollDescription> description)
{
    // The applied set belongs to the description it came from.
    if (description != m_ragdollDescription)
        m_ragdollParameters = nullptr;
    m_ragdollDescription = std::move(description);
}

uint32_t CCharacterBase::GetRagdollGroup() const { return m_appearance ? m_appearance->ragdollGroupKey : 0; }

// Needs m_ragdollDescription to be set; AcquireRagdoll makes sure of that before calling.
// Characters without an appearance type use group 0.
uint32_t CCharacterBase::RagdollFileFor(const NAnimationSystem::SRagdollParameters& parameters) const
{
    const uint32_t group = m_info.appearanceType.empty() ? 0 : GetRagdollGroup();
    return m_ragdollDescription->GetRagdollFileForGroup(group, parameters.name);
}

// Prefers the filter the proxy really carries and falls back to the stored layer when there is no
// proxy.
uint32_t CCharacterBase::ProxyCollisionGroup() const
{
    const CPfxCharacterInstance* physics = GetPhysicsInstance();
    return physics ? physics->GetCollisionFilterInfo() >> 16 : static_cast<uint32_t>(m_collisionLayer);
}

// Does two jobs. With a ragdoll in hand it brings the parameters in line with the current state,
// switching the instance if they need another file. Without one it borrows an instance, but only
// when forced or wanted.
void CCharacterBase::AcquireRagdoll(bool force)
{
    if (!m_ragdollRequested && !force && !m_ragdollWanted)
        return;
    m_ragdollRequested = false;
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (!m_ragdollDescription && animations)
        SetRagdollDescription(animations->GetRagdollPool().GetDescription());
    if (!m_ragdollDescription)
        return;
    const NAnimationSystem::SRagdollParameters& parameters =
        m_ragdollDescription->GetParametersForState(GetCurrentStateName());
    if (m_ragdoll)
    {
        // Sets are told apart by address. The same set as last time means there is nothing to
        // apply.
        if (&parameters == m_ragdollParameters)
            return;
        const NAnimationSystem::SRagdollParameters* previous = m_ragdollParameters;
        m_ragdollParameters = &parameters;
        // Sets that share a ragdoll file can be applied to the instance in hand; a different file,
        // or no known earlier set, calls for another instance.
        if (!previous || RagdollFileFor(*previous) != RagdollFileFor(parameters))
            SwitchRagdoll(parameters);
        else
            m_ragdoll->ApplyParameters(parameters);
        return;
    }
    // A bare request can refresh a held ragdoll but does not fetch a new one.
    if (!force && !m_ragdollWanted)
        return;
    m_ragdollParameters = &parameters;
    std::shared_ptr<NAnimationSystem::IRagdollInstance> instance;
    if (animations)
        instance = animations->AcquireRagdollInstance(RagdollFileFor(parameters), m_ragdollReservationLevel);
    // On failure m_ragdollWanted is left as it was, so a wanted ragdoll is tried for again at the
    // next call.
    if (!instance)
    {
        DebugPrintf("[ Warning ] : Character failed to acquire ragdoll!\n");
        return;
    }
    m_ragdollBlend = false;
    // The collision group is set before the bodies enter the world, so they are never in it with
    // another group.
    instance->SetCollisionGroup(GetGameObject(), ProxyCollisionGroup());
    instance->AddToWorld();
    m_ragdoll = std::move(instance);
    NAnimationSystem::IPoseProducer* pose = nullptr;
    if (m_animationControl)
    {
        // The control gets the ragdoll before its pose is fetched. Without a control the pose
        // stays null, and SetPose receives the world transform alone.
        m_animationControl->SetRagdoll(m_ragdoll);
        pose = m_animationControl->GetPose().get();
    }
    m_ragdoll->SetPose(m_worldTransform, pose);
    m_ragdoll->ApplyParameters(parameters);
    m_ragdollWanted = false;
}

// A set of another ragdoll file needs another instance: it takes over where
// the old one is, and how its shared bodies move.
void CCharacterBase::SwitchRagdoll(const NAnimationSystem::SRagdollParameters& parameters)
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    // Moved out first, so m_ragdoll is already null if no replacement can be had.
    std::shared_ptr<NAnimationSystem::IRagdollInstance> old = std::move(m_ragdoll);
    std::shared_ptr<NAnimationSystem::IRagdollInstance> instance;
    if (animations)
        instance = animations->AcquireRagdollInstance(RagdollFileFor(parameters), m_ragdollReservationLevel);
    // Without a replacement the character ends up with no ragdoll: the old one leaves the world,
    // the control is told to drop it, and it goes back to the manager.
    if (!instance)
    {
        old->RemoveFromWorld();
        if (m_animationControl)
            m_animationControl->SetRagdoll(nullptr);
        if (animations)
            animations->ReleaseRagdollInstance(old);
        m_ragdollPose.reset();
        DebugPrintf("[ Warning ] : Character failed to acquire ragdoll (switch)!\n");
        return;
    }
    instance->SetCollisionGroup(GetGameObject(), ProxyCollisionGroup());
    NAnimationSystem::IPoseProducer* pose = nullptr;
    if (m_animationControl)
    {
        m_animationControl->SetRagdoll(instance);
        pose = m_animationControl->GetPose().get();
    }
    instance->AddToWorld();
    old->RemoveFromWorld();
    instance->SetPose(m_worldTransform, pose);
    // Has to come before the release below: once handed back, the old instance may be given to
    // another user and its motion would be lost. The manager cannot be null here, since the new
    // instance came from it.
    instance->TakeOverMotion(*old);
    animations->ReleaseRagdollInstance(old);
    m_ragdoll = std::move(instance);
    m_ragdoll->ApplyParameters(parameters);
    OnProxyStep();
}

// Gives the instance back and drops the character's references, but does not tell the animation
// control. ReleaseRagdoll does both and is the one to use while the control lives on.
void CCharacterBase::ReturnRagdoll()
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (animations && m_ragdoll)
        animations->ReleaseRagdollInstance(m_ragdoll);
    m_ragdoll.reset();
    m_ragdollPose.reset();
}

// Brings a held ragdoll back into the world if it was taken out, and poses it anew so that it does
// not reappear where it was left.
void CCharacterBase::KeepRagdollInWorld()
{
    if (!m_ragdoll || m_ragdoll->IsInWorld())
        return;
    NAnimationSystem::IPoseProducer* pose = m_animationControl ? m_animationControl->GetPose().get() : nullptr;
    m_ragdoll->AddToWorld();
    m_ragdoll->SetPose(m_worldTransform, pose);
}

void CCharacterBase::ReleaseRagdoll()
{
    ReturnRagdoll();
    if (m_animationControl)
        m_animationControl->SetRagdoll(nullptr);
}

void CCharacterBase::SetSkeleton(std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton)
{
    m_skeleton = std::move(skeleton);
    m_ragdoll.reset();
    // If the skeleton is null or has no such bone, the index found earlier stays in use.
    const int pelvis = m_skeleton ? m_skeleton->FindBoneIndex("Pelvis") : -1;
    if (pelvis >= 0)
        m_ragdollFollowBone = pelvis;
}

// Puts the character upright at the followed bone, keeping just the bone's heading. A keyframed
// ragdoll is left out because it follows the animation rather than leading it.
void CCharacterBase::FollowRagdoll(bool keepProxy)
{
    if (!m_ragdoll || m_ragdoll->IsKeyframed())
        return;
    const CMatrix4f bone = GetBoneWorldTransform(m_ragdollFollowBone);
    const CVector3f up(0.0f, 1.0f, 0.0f);
    // Lying down, the bone's own forward may point up: its up axis then
    // gives the heading.
    CVector3f forward = bone.GetRow(2);
    CVector3f other = bone.GetRow(1);
    forward.y = 0.0f;
    other.y = 0.0f;
    // Both axes are flattened and the longer one wins. Lying down with forward (0.1, 0.99, 0) and
    // up (-0.99, 0.1, 0), the flattened lengths squared are about 0.01 and 0.98, so the up axis is
    // taken.
    if (other.LengthSquared() > forward.LengthSquared())
        forward = other;
    // With no horizontal part in either axis there is no heading, and normalizing would divide by
    // zero. The character keeps its transform.
    if (forward.LengthSquared() == 0.0f)
        return;
    forward.Normalize();
    CMatrix4f frame;
    frame.SetRow(0, CVector3f::Cross(up, forward), 0.0f);
    frame.SetRow(1, up, 0.0f);
    frame.SetRow(2, forward, 0.0f);
    frame.SetTranslation(bone.GetTranslation());
    // Both branches move the proxy to the bone. What keepProxy changes is the character: when it
    // is true the character takes over the rotation but keeps its own position.
    if (!keepProxy)
    {
        SetTransform(frame);
        return;
    }
    SetRotation(frame);
    MoveProxyTo(bone.GetTranslation());
}

// The return value says whether there is a ragdoll, not whether it moved.
bool CCharacterBase::DriveRagdoll(float dt)
{
    (void)dt;
    if (!m_ragdoll)
        return false;
    const std::shared_ptr<ICharacterAttachment> attached = m_attachedObject.lock();
    CMatrix4f ridden;
    // Applies while the character is attached to a parent and the attached object can supply a
    // body transform; the ragdoll is then carried along with that body.
    if (attached && m_parentTransform && attached->GetRiddenBodyTransform(ridden))
        m_ragdoll->CarryWith(ridden);
    CVector3f root;
    // A simulated ragdoll pulls the proxy to its root, so collision stays with the visible body.
    // For a keyframed one the proxy is left alone.
    if (!m_ragdoll->IsKeyframed() && m_ragdoll->GetRootPosition(root))
    {
        m_ragdollRootPosition = root;
        MoveProxyTo(root);
    }
    DriveRagdollFromPose();
    return true;
}

void CCharacterBase::DriveRagdollFromPose()
{
    if (!m_ragdoll || !m_animationControl || !m_animationControl->GetPose())
        return;
    m_ragdoll->SetTargetPose(m_worldTransform, *m_animationControl->GetPose());
}

CMatrix4f CCharacterBase::GetBoneWorldTransform(int bone) const
{
    // A default matrix stands in when there is no control, and the result is then built from the
    // character's transform without a bone pose.
    const CMatrix4f model = m_animationControl ? m_animationControl->GetBoneTransform(bone) : CMatrix4f();
    return model * m_worldTransform;
}

// Finishes the pose and takes the snapshot in one go, so both belong to the same frame. Later
// changes to m_worldTransform do not reach m_renderTransform until the next call.
void CCharacterBase::StoreRenderTransform(uint32_t frameCounter)
{
    if (m_animationControl)
        m_animationControl->FinishPose(frameCounter);
    m_renderTransform = m_worldTransform;
}

// A character without a control counts as finished, so code waiting for the end of an animation is
// not held up.
bool CCharacterBase::IsFullBodyAnimationFinished() const
{
    return !m_animationControl || m_animationControl->IsLayerAnimationFinished(0);
}

void CCharacterBase::UpdateAnimation(float dt)
{
    if (m_animationControl && m_animationControl->GetPose())
        m_animationControl->GetPose()->UpdatePose(dt);
}

// Clearing the target and blend makes the new goal take its first target at once instead of
// blending from one the old goal used. Slots out of range are ignored, and a null goal leaves the
// slot idle.
void CCharacterBase::SetIKGoal(size_t slot, std::shared_ptr<NAnimationSystem::CIKGoal> goal)
{
    if (slot >= kIKGoalCount)
        return;
    m_ikGoals[slot] = std::move(goal);
    m_ikTargets[slot] = nullptr;
    m_ikBlends[slot] = 0.0f;
}

void CCharacterBase::UpdateIKTargets(float dt)
{
    // The locked pointer is held through the loop, which keeps the object alive while its list of
    // points is read.
    const std::shared_ptr<ICharacterAttachment> attached = m_attachedObject.lock();
    const std::vector<SIKTargetPoint>* points = attached ? attached->GetIKTargetPoints() : nullptr;
    if (!points)
        return;
    for (size_t slot = 0; slot < kIKGoalCount; ++slot)
        UpdateIKGoal(slot, *points, dt);
}

// Aims one goal at the nearest point whose mask shares a bit with the goal's. When a different
// point becomes nearest, the position slides from the old one to it instead of jumping.
void CCharacterBase::UpdateIKGoal(size_t slot, const std::vector<SIKTargetPoint>& points, float dt)
{
    NAnimationSystem::CIKGoal* goal = m_ikGoals[slot].get();
    if (!goal)
        return;
    const SIKTargetPoint* nearest = nullptr;
    const SIKTargetPoint* current = nullptr;
    float nearestDistance = 0.0f;
    for (const SIKTargetPoint& point : points)
    {
        // The old target is looked up by address and dereferenced only if it is still in the list.
        // This comes before the mask test, so a point that no longer matches can still serve as
        // the start of a blend.
        if (&point == m_ikTargets[slot])
            current = &point;
        if ((point.mask & goal->GetMask()) == 0)
            continue;
        const float distance =
            CVector3f::DistanceSquared(point.transform.GetTranslation(), goal->GetPosition());
        if (!nearest || distance < nearestDistance)
        {
            nearest = &point;
            nearestDistance = distance;
        }
    }
    if (!nearest)
    {
        goal->SwitchOff();
        m_ikTargets[slot] = nullptr;
        m_ikBlends[slot] = 0.0f;
        return;
    }
    CVector3f position = nearest->transform.GetTranslation();
    if (nearest != current)
    {
        if (current)
        {
            // Clamped: a step past 1 would otherwise never settle on the new target.
            m_ikBlends[slot] = std::min(m_ikBlends[slot] + dt, 1.0f);
            const CVector3f from = current->transform.GetTranslation();
            // With the old target at x 0, the new at x 4 and dt 0.25, successive calls give x 1,
            // 2, 3 and 4. The fourth brings the blend to 1, so the new point becomes the target
            // and the blend returns to 0.
            position = from + (position - from) * m_ikBlends[slot];
        }
        // Without an old target there is nothing to blend from, so the nearest point is adopted at
        // once.
        if (!current || m_ikBlends[slot] >= 1.0f)
        {
            m_ikTargets[slot] = nearest;
            m_ikBlends[slot] = 0.0f;
        }
    }
    // Only the position is blended; the orientation is that of the nearest point from the first
    // step.
    if (nearest->oriented)
        goal->SetTarget(position, nearest->transform);
    else
        goal->SetTarget(position);
}

void CCharacterBase::UpdateLegIK(const NAnimationSystem::SLegIKSetup& setup)
{
    if (!setup.solver || !m_animationControl || !m_animationControl->GetPose())
        return;
    m_animationControl->GetPose()->GetScaledReferenceModelPose(m_legScratch);
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    const auto inSkeleton = [this](int32_t bone) {
        return bone >= 0 && static_cast<size_t>(bone) < m_legScratch.size();
    };
    if (!inSkeleton(setup.rootBone) || !inSkeleton(setup.footBones[0]) || !inSkeleton(setup.footBones[1]))
        return;
    const NPlatform::SAnimVec3& root = m_legScratch[static_cast<size_t>(setup.rootBone)].translation;
    // The solver gets the full root position but just the heights of the two feet, measured in the
    // scaled reference pose rather than the current animation.
    setup.solver->Setup(CVector3f(root.x, root.y, root.z),
                        m_legScratch[static_cast<size_t>(setup.footBones[0])].translation.y,
                        m_legScratch[static_cast<size_t>(setup.footBones[1])].translation.y, 0.0f);
}

// Row 2 of the resulting matrix points against the look direction. For direction (0, 0, -1) and up
// (0, 1, 0) the rows are (1, 0, 0), (0, 1, 0) and (0, 0, 1). Only the target orientation and its
// flag are set; m_worldTransform is not turned here.
void CCharacterBase::SetLookDirection(const CVector3f& direction)
{
    CVector3f back = direction * -1.0f;
    const CVector3f up = m_worldTransform.GetRow(1);
    CVector3f side = CVector3f::Cross(up, back);
    // A zero direction, or one along the up axis, defines no side axis. The earlier target then
    // stays, and the normalizing below never sees a zero vector.
    if (back.LengthSquared() <= 0.0f || side.LengthSquared() <= 1e-12f)
        return;
    back.Normalize();
    side.Normalize();
    CMatrix4f orientation;
    orientation.SetRow(0, side, 0.0f);
    // Up is computed again from the other two axes, so the matrix stays orthogonal even when the
    // direction is tilted against the character's up.
    orientation.SetRow(1, CVector3f::Cross(back, side), 0.0f);
    orientation.SetRow(2, back, 0.0f);
    m_targetOrientation = orientation;
    m_flags |= kTargetOrientationFlag;
}

// The old controller is deactivated before the new one starts, and m_controller already names the
// new one when Activate runs. The character does not own controllers, and an expired one is
// skipped. Setting the same controller again deactivates and reactivates it.
void CCharacterBase::SetController(std::weak_ptr<CCharacterController> controller)
{
    if (std::shared_ptr<CCharacterController> current = m_controller.lock())
        current->Deactivate(*this);
    m_controller = std::move(controller);
    if (std::shared_ptr<CCharacterController> next = m_controller.lock())
        next->Activate(*this);
}

bool CCharacterBase::HasIdRecord(uint32_t id) const
{
    return std::any_of(m_idRecords.begin(), m_idRecords.end(),
                       [id](const SCharacterIdRecord& record) { return record.id == id; });
}

void CCharacterBase::OfferContextAction(std::shared_ptr<CContextAction> action)
{
    if (action &&
        std::find(m_offeredActions.begin(), m_offeredActions.end(), action) == m_offeredActions.end())
        m_offeredActions.push_back(std::move(action));
}

// Takes the action off the offered list only; m_availableActions follows at the next
// RefreshContextActions.
void CCharacterBase::WithdrawContextAction(const CContextAction* action)
{
    std::erase_if(m_offeredActions, [action](const auto& offered) { return offered.get() == action; });
}

// Rebuilds the list from scratch in the order of offering, which is also the priority that
// PickContextAction uses.
void CCharacterBase::RefreshContextActions()
{
    m_availableActions.clear();
    for (const std::shared_ptr<CContextAction>& action : m_offeredActions)
        if (action->IsAvailable(*this))
            m_availableActions.push_back(action);
}

// The first match wins, so an earlier triggered action beats a later pending one. A pending action
// is returned without asking the input map. Null means that nothing was chosen.
std::shared_ptr<CContextAction> CCharacterBase::PickContextAction(Input::CInputActionMap& actions) const
{
    for (const std::shared_ptr<CContextAction>& action : m_availableActions)
        if (action->IsPending() || action->IsTriggered(actions))
            return action;
    return nullptr;
}
} // namespace NCharacterSystem

// Accepts any game object and does nothing for null or for one that is not a character.
void ReleaseCharacterRagdoll(CGameObject* object)
{
    if (!object || !object->IsKindOf(NCharacterSystem::CCharacterBase::StaticClassId()))
        return;
    if (NCharacterSystem::CCharacterBase* character = object->GetCharacterBase())
        character->ReleaseRagdoll();
}
