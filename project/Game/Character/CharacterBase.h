#pragma once
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"
#include "Game/Animation/CharacterAnimationSource.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/PfxCharacterInstanceWrapper.h"
#include "Physics/PfxCharacter.h"
#include "platform/Animation/AnimMath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameCharacter;
class CGameObject;
class CPfxCharacterInstance;
class CSmartObject;
struct SGameModelInstance;
namespace NAnimationSystem
{
class CIKGoal;
class CRagdollDescription;
class IAnimation;
class IAnimationInstance;
class IPoseProducer;
class IRagdollInstance;
class ISampler;
class ISkeleton;
struct SLegIKSetup;
struct SRagdollParameters;
} // namespace NAnimationSystem
namespace NPaperDoll
{
class CCharacterPDVariant;
struct SPaperDollVariant;
}

namespace Input
{
class CInputActionMap;
}

namespace NCharacterSystem
{
class CAnimationControl;
class CCharacterController;
class CContextAction;

// A point an IK goal may reach for: where (and, when oriented, how), and
// the goals it serves by mask.
struct SIKTargetPoint
{
    CMatrix4f transform;
    uint32_t mask = 0;
    bool oriented = false;
};

// The object a character is attached to: it offers IK target points and,
// while the character rides it, a rigid body.
class ICharacterAttachment
{
public:
    virtual ~ICharacterAttachment() = default;
    // Null when it offers none.
    virtual const std::vector<SIKTargetPoint>* GetIKTargetPoints() const { return nullptr; }
    // The world transform of the body the character rides; false for none.
    virtual bool GetRiddenBodyTransform(CMatrix4f& out) const
    {
        (void)out;
        return false;
    }
};

// Three words kept under an id; the base only stores and searches them.
struct SCharacterIdRecord
{
    uint32_t id = 0;
    uintptr_t first = 0;
    uintptr_t second = 0;
};

// Two words a character keeps for others: the first holds a pointer.
struct SCharacterRecord
{
    uintptr_t first = 0;
    uint32_t second = 0;
};

// What a character base is initialised from.
class CCharacterBaseInfo
{
public:
    CCharacterBaseInfo();
    virtual ~CCharacterBaseInfo() = default;
    CCharacterBaseInfo(const CCharacterBaseInfo&) = default;
    CCharacterBaseInfo& operator=(const CCharacterBaseInfo&) = default;

    // Kind, scale and variant always; the strings and the seed only when
    // the other's are set, so a partial description keeps the defaults.
    virtual void CopyFrom(const CCharacterBaseInfo& other);

    int32_t kind = 0;
    float scale = 1.0f;
    int32_t variantNumber = 0;
    std::string name = "unnamed";
    std::string modelFile = "Characters\\firstperson\\FP_LOD1-Arms_Regular.rbm";
    std::string appearanceType;
    int32_t appearanceSeed = 0;
    // The allowed choices of the appearance's draw (the population's record
    // of the variant name); none draws freely. Not owned.
    const NPaperDoll::SPaperDollVariant* appearanceRequest = nullptr;
};

class CCharacterBase;

// Hears of the state changes of a character's animation layers.
class ICharacterStateListener
{
public:
    virtual ~ICharacterStateListener() = default;
    virtual void OnCharacterStateChanged(CCharacterBase& character, const NAnimationSystem::StateIdString& previous,
                                         const NAnimationSystem::StateIdString& current, size_t layer) = 0;
};

// The part of a character that its state-machine instances carry as their
// owner, and the character's side of its physics proxy. Its flags are
// written by the character's animation states and read by its motion
// update, both within the character's own update. The virtual operations
// are what derived characters refine; the base answers plainly.
class CCharacterBase : public IPfxCharacter, public CRtti
{
    RTTI_CLASS_IDENTITY("CCharacterBase", CRtti)

public:
    static constexpr size_t kIKGoalCount = 4;
    // Flag word: bit 3 says a target orientation was set.
    static constexpr uint32_t kTargetOrientationFlag = 1u << 3;

    CCharacterBase();
    ~CCharacterBase() override;
    CCharacterBase(const CCharacterBase&) = delete;
    CCharacterBase& operator=(const CCharacterBase&) = delete;

    // The owner's game object; none for the base.
    IPfxGameObject* GetGameObject() override { return nullptr; }
    // The model: a plain instance of the info's model file, or, with an
    // appearance type, the paper-doll appearance drawn by the seed (the
    // variant number when the seed is 0) and its part instances. Then both
    // collision layers become the proxy's (the current one without a proxy).
    virtual void Init(const CCharacterBaseInfo& info);
    virtual void Activate() {}
    virtual void Deactivate() {}
    virtual void SetVisible(bool visible) { (void)visible; }
    virtual bool IsVisible() const { return false; }
    virtual void SetupBoneControllers(std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton)
    {
        skeleton.reset();
    }
    // Each IK goal reaches for the nearest of the attached object's target
    // points that shares a bit of its mask, blending over from the point
    // before; a goal without one is switched off. Nothing without target
    // points.
    virtual void UpdateIKTargets(float dt);
    // The leg solver set up from the scaled reference pose: the root bone's
    // translation and the two foot bones' heights. Nothing without a pose,
    // a solver or with a bone outside the skeleton.
    virtual void UpdateLegIK(const NAnimationSystem::SLegIKSetup& setup);
    virtual void ResetController() { m_controller.reset(); }
    virtual bool IsPlayer() const { return false; }
    virtual void AddRecord(const SCharacterRecord& record) { m_records.push_back(record); }
    virtual void DoPlayCustomAnimation(const std::shared_ptr<NAnimationSystem::IAnimationInstance>& instance,
                                       float blendTime)
    {
        (void)instance;
        (void)blendTime;
    }
    // A loaded animation, or the animation file of that name, played once
    // unless it loops.
    virtual void
    PlayCustomAnimationResource(const std::shared_ptr<const NAnimationSystem::IAnimation>& animation,
                                float blendTime, bool loop)
    {
        (void)animation;
        (void)blendTime;
        (void)loop;
    }
    virtual void PlayCustomAnimationFile(const std::string& name, float blendTime, bool loop)
    {
        (void)name;
        (void)blendTime;
        (void)loop;
    }
    // The smart objects' form: the file played once unless flags are set;
    // the mode is not used.
    virtual void DoPlayCustomAnimationByName(const std::string& animation, int32_t mode, float blendTime,
                                             int32_t flags)
    {
        (void)mode;
        PlayCustomAnimationFile(animation, blendTime, flags != 0);
    }
    virtual void DoPlayCustomAnimationById(const NAnimationSystem::AnimationIdString& animation, int32_t mode,
                                           float blendTime, int32_t flags)
    {
        (void)animation;
        (void)mode;
        (void)blendTime;
        (void)flags;
    }
    virtual void CustomAnimationHook(uintptr_t argument) { (void)argument; }
    virtual void AbortCustomAnimation() {}
    virtual bool IsPlayingCustomAnimation() const { return false; }
    // Layer 0 of the control has finished; true without a control.
    virtual bool IsFullBodyAnimationFinished() const;
    // Advances the control's pose by dt.
    virtual void UpdateAnimation(float dt);
    // The world transform, the target orientation from its rotation, and the
    // physics proxy moved to its translation.
    virtual void SetTransform(const CMatrix4f& transform);
    // With a parent: placed at offset (identity without one) times the parent
    // on the given layer. Without: detached, back on the default layer.
    virtual void AttachToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer);
    virtual void RotateTowardsTarget(float dt, bool force)
    {
        (void)dt;
        (void)force;
    }
    // The control's root velocity as the world velocity (in world space when
    // so set, else local with x negated); the proxy turned to the target
    // orientation and stepped with it. Nothing for dt 0.
    virtual void MoveProxy(float dt);
    // Moves by the control's root velocity (x negated when mirrored) plus the
    // extra velocity, both in the character's frame; nothing for dt 0.
    virtual void ApplyRootMotion(float dt, bool mirror);
    virtual bool CanDoAct(size_t layer, const NAnimationSystem::EventIdString& act)
    {
        (void)layer;
        (void)act;
        return false;
    }
    virtual bool DoAct(size_t layer, const NAnimationSystem::EventIdString& act)
    {
        (void)layer;
        (void)act;
        return false;
    }
    virtual void SetLayerState(const NAnimationSystem::StateIdString& state) { (void)state; }
    virtual const NAnimationSystem::StateIdString& GetCurrentStateName() const { return m_emptyStateName; }
    virtual void StateHook(uintptr_t argument) { (void)argument; }
    // A ragdoll from the animation manager's pool, when requested, wanted or
    // forced, with the description's parameter set for the current state
    // (the description defaults to the pool's). While ragdolled a new set
    // of another ragdoll file switches instances, of the same file is
    // applied. Without description nothing; without an instance a warning,
    // and a wanted ragdoll stays wanted.
    virtual void AcquireRagdoll(bool force);
    // Back to the pool; the control is left without it.
    virtual void ReleaseRagdoll();
    // The held ragdoll back in the physics world, at the animated pose, when
    // its bodies left it.
    void KeepRagdollInWorld();
    // Drops the ragdoll reference without returning it; the follow bone
    // becomes the skeleton's "Pelvis" when it has one.
    virtual void SetSkeleton(std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton);
    virtual void RequestRagdoll() { m_ragdollRequested = true; }
    // Turns by the control's root rotation of the frame.
    virtual void ApplyRootRotation();
    // The character's own proxy step, after a ragdoll switch.
    virtual void OnProxyStep() {}
    // The ragdoll group key of the appearance's type; 0 without appearance.
    virtual uint32_t GetRagdollGroup() const;

    // Null while the character has no model.
    SGameModelInstance* GetModelInstance() const { return m_modelInstance; }
    const std::vector<SGameModelInstance*>& GetPartInstances() const { return m_partInstances; }
    const std::shared_ptr<NPaperDoll::CCharacterPDVariant>& GetAppearance() const { return m_appearance; }
    // A model placed at the world transform and kept with the parts; null
    // for an empty name or without the model-instance manager.
    SGameModelInstance* AddAttachmentModel(const std::string& modelName);
    // Every instance invisible, then fading in.
    void ResetFade();
    // The appearance's bone transforms onto the skeleton's pose: one entry
    // of key 0 scales the whole body.
    void ApplyAppearanceBoneScales();

    // Listeners are added and removed on the main thread; each is held once
    // and not owned. One may remove itself while it is told.
    void AddStateListener(ICharacterStateListener* listener);
    void RemoveStateListener(ICharacterStateListener* listener);
    // Tells every listener, in the order they were added.
    void NotifyStateListeners(const NAnimationSystem::StateIdString& previous,
                              const NAnimationSystem::StateIdString& current, size_t layer);
    size_t GetStateListenerCount() const { return m_stateListeners.size(); }

    // The character this part belongs to; null for a part outside one.
    CGameCharacter* GetGameCharacter() const { return m_character; }
    void SetGameCharacter(CGameCharacter* character) { m_character = character; }

    // The physics proxy; null before the character has one.
    CPfxCharacterInstance* GetPhysicsInstance() const { return m_physicsProxy.GetCharacterInstance(); }
    const CPfxCharacterInstanceWrapper& GetPhysicsProxy() const { return m_physicsProxy; }
    void SetPhysicsProxy(CPfxCharacterInstanceWrapper proxy) { m_physicsProxy = std::move(proxy); }

    // Rows: x axis, y axis, z axis, position; the character faces along -z.
    const CMatrix4f& GetWorldTransform() const { return m_worldTransform; }
    void SetWorldTransform(const CMatrix4f& transform) { m_worldTransform = transform; }
    const CMatrix4f& GetTargetOrientation() const { return m_targetOrientation; }
    // Looks along the direction, upright to the world transform's second
    // axis; a zero direction or one along that axis keeps the orientation.
    void SetLookDirection(const CVector3f& direction);
    uint32_t GetFlags() const { return m_flags; }
    bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    // The translation, and the proxy moved to it.
    void SetPosition(const CVector3f& position);
    // The matrix's rotation, keeping the translation; the proxy stays.
    void SetRotation(const CMatrix4f& rotation);
    const CVector3f& GetWorldVelocity() const { return m_worldVelocity; }
    void SetWorldVelocity(const CVector3f& velocity) { m_worldVelocity = velocity; }
    bool IsWorldSpaceVelocity() const { return m_worldSpaceVelocity; }
    void SetWorldSpaceVelocity(bool on) { m_worldSpaceVelocity = on; }
    // The bone's model transform in the current pose times the world transform.
    CMatrix4f GetBoneWorldTransform(int bone) const;
    // The control finishes its pose; the model is then placed where the
    // character is now.
    void StoreRenderTransform(uint32_t frameCounter);
    const CMatrix4f& GetRenderTransform() const { return m_renderTransform; }

    const CMatrix4f* GetParentTransform() const { return m_parentTransform; }
    const CMatrix4f* GetLocalOffset() const { return m_localOffset.get(); }

    const CVector3f& GetRootMotion() const { return m_rootMotion; }
    void SetExtraVelocity(const CVector3f& velocity) { m_extraVelocity = velocity; }
    // The extra velocity, zero afterwards: each motion step uses it once.
    CVector3f TakeExtraVelocity()
    {
        const CVector3f velocity = m_extraVelocity;
        m_extraVelocity = CVector3f(0.0f, 0.0f, 0.0f);
        return velocity;
    }

    // The proxy's filter becomes (layer << 16) | 3 and the ragdoll is told;
    // nothing when unchanged.
    void SetCollisionLayer(int32_t layer);
    int32_t GetCollisionLayer() const { return m_collisionLayer; }
    int32_t GetDefaultCollisionLayer() const { return m_defaultCollisionLayer; }
    void SetDefaultCollisionLayer(int32_t layer) { m_defaultCollisionLayer = layer; }
    uint32_t GetCollisionFilterInfo() const { return m_collisionFilterInfo; }
    // How often the proxy's filter was rewritten.
    uint32_t GetCollisionFilterChanges() const { return m_collisionFilterChanges; }

    bool IsJumpControlled() const { return m_jumpControlled; }
    void SetJumpControlled(bool on) { m_jumpControlled = on; }
    bool IsVelocityControlled() const { return m_velocityControlled; }
    void SetVelocityControlled(bool on) { m_velocityControlled = on; }

    // Null while the character has no animation control.
    ICharacterAnimationSource* GetAnimationSource() const { return m_animationSource; }
    void SetAnimationSource(ICharacterAnimationSource* source) { m_animationSource = source; }
    // The owned control, which also becomes the animation source. The
    // destructor hands it to the character update to delete next frame.
    CAnimationControl* GetAnimationControl() const { return m_animationControl.get(); }
    void SetAnimationControl(std::unique_ptr<CAnimationControl> control);

    const CCharacterBaseInfo& GetInfo() const { return m_info; }
    void SetInfo(const CCharacterBaseInfo& info) { m_info.CopyFrom(info); }
    const std::shared_ptr<const NAnimationSystem::ISkeleton>& GetSkeleton() const { return m_skeleton; }

    // The object that offers IK target points; held weakly.
    void SetAttachedObject(std::weak_ptr<ICharacterAttachment> object)
    {
        m_attachedObject = std::move(object);
    }
    bool HasAttachedObject() const { return !m_attachedObject.expired(); }
    // The goal of slot 0 to 3 (the hands, then the feet).
    void SetIKGoal(size_t slot, std::shared_ptr<NAnimationSystem::CIKGoal> goal);
    const std::shared_ptr<NAnimationSystem::CIKGoal>& GetIKGoal(size_t slot) const { return m_ikGoals[slot]; }

    const std::weak_ptr<CCharacterController>& GetController() const { return m_controller; }
    // The old controller, when alive, is deactivated; the new one, when
    // alive, activated.
    void SetController(std::weak_ptr<CCharacterController> controller);
    void AddIdRecord(const SCharacterIdRecord& record) { m_idRecords.push_back(record); }

    // Context actions: those offered to the character (by what it stands at
    // or looks at), those of them available now, and the one running.
    void OfferContextAction(std::shared_ptr<CContextAction> action);
    void WithdrawContextAction(const CContextAction* action);
    void RefreshContextActions();
    const std::vector<std::shared_ptr<CContextAction>>& GetAvailableContextActions() const
    {
        return m_availableActions;
    }
    // The first available action that is pending or whose trigger fired.
    std::shared_ptr<CContextAction> PickContextAction(Input::CInputActionMap& actions) const;
    const std::shared_ptr<CContextAction>& GetCurrentContextAction() const { return m_currentAction; }
    void SetCurrentContextAction(std::shared_ptr<CContextAction> action)
    {
        m_currentAction = std::move(action);
    }
    bool HasIdRecord(uint32_t id) const;

    // The smart object the character is at, and the object it handed over.
    std::shared_ptr<CSmartObject> GetSmartObject() const { return m_smartObject.lock(); }
    void SetSmartObject(std::weak_ptr<CSmartObject> object) { m_smartObject = std::move(object); }
    const std::shared_ptr<CGameObject>& GetSmartObjectCompanion() const { return m_smartObjectCompanion; }
    void SetSmartObjectCompanion(std::shared_ptr<CGameObject> companion)
    {
        m_smartObjectCompanion = std::move(companion);
    }
    const std::vector<SCharacterRecord>& GetRecords() const { return m_records; }

    // Null while the character is not ragdolled.
    const std::shared_ptr<NAnimationSystem::IRagdollInstance>& GetRagdollInstance() const
    {
        return m_ragdoll;
    }
    // The ragdoll's pose, which pose matching compares with the animations.
    NAnimationSystem::IPoseProducer* GetRagdollPose() const { return m_ragdollPose.get(); }
    void SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll,
                    std::shared_ptr<NAnimationSystem::IPoseProducer> pose);
    void SetRagdollWanted(bool on) { m_ragdollWanted = on; }
    bool IsRagdollWanted() const { return m_ragdollWanted; }
    void SetRagdollDescription(std::shared_ptr<NAnimationSystem::CRagdollDescription> description);
    void SetRagdollReservationLevel(int32_t level) { m_ragdollReservationLevel = level; }
    // The parameter set applied to the ragdoll; null before one was.
    const NAnimationSystem::SRagdollParameters* GetRagdollParameters() const { return m_ragdollParameters; }
    // The bone whose transform the character follows while ragdolled.
    void SetRagdollFollowBone(int bone) { m_ragdollFollowBone = bone; }
    // While ragdolled and not keyframed: the character turns upright to the
    // follow bone's heading and stands at its position, or, keeping the
    // proxy, only turns while the proxy goes there.
    void FollowRagdoll(bool keepProxy);
    // Per frame while ragdolled: carried with a ridden body, the proxy on
    // the ragdoll's root, driven towards the animated pose. False without
    // a ragdoll.
    bool DriveRagdoll(float dt);
    // Only the last step of DriveRagdoll.
    void DriveRagdollFromPose();
    // The ragdoll's root position as DriveRagdoll last saw it.
    const CVector3f& GetRagdollRootPosition() const { return m_ragdollRootPosition; }

private:
    void LetGoOfModelInstances();
    void UpdateIKGoal(size_t slot, const std::vector<SIKTargetPoint>& points, float dt);
    uint32_t RagdollFileFor(const NAnimationSystem::SRagdollParameters& parameters) const;
    uint32_t ProxyCollisionGroup() const;
    void SwitchRagdoll(const NAnimationSystem::SRagdollParameters& parameters);
    void ReturnRagdoll();
    void MoveProxyTo(const CVector3f& position);

    const NAnimationSystem::SRagdollParameters* m_ragdollParameters = nullptr;
    CGameCharacter* m_character = nullptr;
    std::shared_ptr<const NAnimationSystem::ISkeleton> m_skeleton;
    CMatrix4f m_worldTransform;
    CMatrix4f m_renderTransform;
    CMatrix4f m_targetOrientation;
    CPfxCharacterInstanceWrapper m_physicsProxy;
    CVector3f m_rootMotion{0.0f, 0.0f, 0.0f};
    CVector3f m_extraVelocity{0.0f, 0.0f, 0.0f};
    CVector3f m_ragdollRootPosition{0.0f, 0.0f, 0.0f};
    const CMatrix4f* m_parentTransform = nullptr;
    std::unique_ptr<CMatrix4f> m_localOffset;
    int32_t m_defaultCollisionLayer = 0;
    int32_t m_collisionLayer = 0;
    uint32_t m_collisionFilterInfo = 3;
    uint32_t m_collisionFilterChanges = 0;
    ICharacterAnimationSource* m_animationSource = nullptr;
    std::unique_ptr<CAnimationControl> m_animationControl;
    CCharacterBaseInfo m_info;
    std::shared_ptr<NAnimationSystem::IRagdollInstance> m_ragdoll;
    std::shared_ptr<NAnimationSystem::IPoseProducer> m_ragdollPose;
    bool m_jumpControlled = false;
    bool m_velocityControlled = false;
    SGameModelInstance* m_modelInstance = nullptr;
    std::vector<SGameModelInstance*> m_partInstances;
    std::weak_ptr<ICharacterAttachment> m_attachedObject;
    std::shared_ptr<NPaperDoll::CCharacterPDVariant> m_appearance;
    std::weak_ptr<CCharacterController> m_controller;
    std::vector<SCharacterRecord> m_records;
    std::vector<ICharacterStateListener*> m_stateListeners;
    std::vector<SCharacterIdRecord> m_idRecords;
    std::vector<std::shared_ptr<CContextAction>> m_offeredActions;
    std::vector<std::shared_ptr<CContextAction>> m_availableActions;
    std::shared_ptr<CContextAction> m_currentAction;
    std::weak_ptr<CSmartObject> m_smartObject;
    std::shared_ptr<CGameObject> m_smartObjectCompanion;
    uint32_t m_flags = kTargetOrientationFlag;
    CVector3f m_worldVelocity{0.0f, 0.0f, 0.0f};
    bool m_worldSpaceVelocity = false;
    NAnimationSystem::StateIdString m_emptyStateName;
    std::shared_ptr<NAnimationSystem::CRagdollDescription> m_ragdollDescription;
    int32_t m_ragdollReservationLevel = 0;
    int m_ragdollFollowBone = 0;
    bool m_ragdollRequested = false;
    bool m_ragdollWanted = false;
    bool m_ragdollBlend = false;
    std::array<std::shared_ptr<NAnimationSystem::CIKGoal>, kIKGoalCount> m_ikGoals;
    // Identity only: a target is read through its pointer only while the
    // attached object still lists it.
    std::array<const SIKTargetPoint*, kIKGoalCount> m_ikTargets{};
    std::array<float, kIKGoalCount> m_ikBlends{};
    std::vector<NPlatform::SQsTransform> m_legScratch;
};
} // namespace NCharacterSystem

class CGameObject;
// Returns a character's ragdoll to the pool: the pool handed it to another.
// Nothing for an object without a character part.
void ReleaseCharacterRagdoll(CGameObject* object);
