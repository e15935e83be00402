#pragma once
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameCharacter;
struct SGameModelInstance;
namespace NAnimationSystem
{
class CRagdollDescription;
class IPoseProducer;
class IRagdollInstance;
class ISampler;
} // namespace NAnimationSystem
namespace NPaperDoll
{
class CCharacterPDVariant;
}

namespace NCharacterSystem
{
class CAnimationControl;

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
};

// What the animation states read of a character's animation control; the
// control implements it and the character hands it to its base part.
class ICharacterAnimationSource
{
public:
    virtual ~ICharacterAnimationSource() = default;
    // Local time of the base layer's current animation; false without one.
    virtual bool GetAnimationTime(float& time) const = 0;
    // The base layer's animations and their weights, in the layer's order.
    virtual size_t GetBaseLayerAnimationCount() const = 0;
    virtual float GetBaseLayerAnimationWeight(size_t index) const = 0;
    // Layers of the animation control: whether the current animation has
    // finished (or nothing plays) and whether no blend is in progress.
    virtual size_t GetLayerCount() const = 0;
    virtual bool IsLayerAnimationFinished(size_t layer) const = 0;
    virtual bool IsLayerBlendFinished(size_t layer) const = 0;
    // The animations the current pose is made of.
    virtual std::vector<std::shared_ptr<NAnimationSystem::ISampler>> GetCurrentPoseAnimations() const = 0;
    // The base layer's height over ground, with water surfaces counted as
    // ground or not; 0 while on the ground.
    virtual float GetHeightOverGround(bool includeWater) const
    {
        (void)includeWater;
        return 0.0f;
    }
    // A bone's model-space transform; false for a bone the skeleton lacks.
    virtual bool GetBoneModelTransform(int bone, CMatrix4f& out) const
    {
        (void)bone;
        (void)out;
        return false;
    }
    // The rule-finished flag and the current state's name of a layer's rule
    // system (its machine's initial state while none is current); false for
    // a layer without rules.
    virtual bool IsLayerRuleFinished(size_t layer) const
    {
        (void)layer;
        return false;
    }
    virtual bool GetLayerStateName(size_t layer, std::string& out) const
    {
        (void)layer;
        (void)out;
        return false;
    }
};

// The part of a character that its state-machine instances carry as their
// owner. Its flags are written by the character's animation states and read
// by its motion update, both within the character's own update.
class CCharacterBase : public CRtti
{
    RTTI_CLASS_IDENTITY("CCharacterBase", CRtti)

public:
    CCharacterBase();
    ~CCharacterBase() override;
    CCharacterBase(const CCharacterBase&) = delete;
    CCharacterBase& operator=(const CCharacterBase&) = delete;

    // The model: a plain instance of the info's model file, or, with an
    // appearance type, the paper-doll appearance drawn by the seed (the
    // variant number when the seed is 0) and its part instances. Then the
    // default collision layer becomes the current one.
    virtual void Init(const CCharacterBaseInfo& info);
    // Null while the character has no model.
    SGameModelInstance* GetModelInstance() const { return m_modelInstance; }
    const std::vector<SGameModelInstance*>& GetPartInstances() const { return m_partInstances; }
    const std::shared_ptr<NPaperDoll::CCharacterPDVariant>& GetAppearance() const { return m_appearance; }
    // A model placed at the world transform and kept with the parts; null
    // for an empty name or without the model-instance manager.
    SGameModelInstance* AddAttachmentModel(const std::string& modelName);
    // Every instance invisible, then fading in.
    void ResetFade();

    // The character this part belongs to; null for a part outside one.
    CGameCharacter* GetGameCharacter() const { return m_character; }
    void SetGameCharacter(CGameCharacter* character) { m_character = character; }

    // Rows: x axis, y axis, z axis, position; the character faces along -z.
    const CMatrix4f& GetWorldTransform() const { return m_worldTransform; }
    void SetWorldTransform(const CMatrix4f& transform) { m_worldTransform = transform; }
    // The world transform, the target orientation from its rotation, and the
    // physics proxy moved to its translation.
    void SetTransform(const CMatrix4f& transform);
    const CMatrix4f& GetTargetOrientation() const { return m_targetOrientation; }
    // The translation, and the proxy moved to it.
    void SetPosition(const CVector3f& position);
    // The matrix's rotation, keeping the translation; the proxy stays.
    void SetRotation(const CMatrix4f& rotation);
    // Turns by the control's root rotation of the frame.
    void ApplyRootRotation();
    // The control's root velocity as the world velocity (in world space when
    // so set, else local with x negated); the proxy turned to the target
    // orientation and stepped with it. Nothing for dt 0.
    void MoveProxy(float dt);
    const CVector3f& GetWorldVelocity() const { return m_worldVelocity; }
    void SetWorldSpaceVelocity(bool on) { m_worldSpaceVelocity = on; }

    // With a parent: placed at offset (identity without one) times the parent
    // on the given layer. Without: detached, back on the default layer.
    void AttachToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer);
    const CMatrix4f* GetParentTransform() const { return m_parentTransform; }
    const CMatrix4f* GetLocalOffset() const { return m_localOffset.get(); }

    // Moves by the control's root velocity (x negated when mirrored) plus the
    // extra velocity, both in the character's frame; nothing for dt 0.
    void ApplyRootMotion(float dt, bool mirror);
    const CVector3f& GetRootMotion() const { return m_rootMotion; }
    void SetExtraVelocity(const CVector3f& velocity) { m_extraVelocity = velocity; }

    // The proxy's filter becomes (layer << 16) | 3; nothing when unchanged.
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

    // Null while the character is not ragdolled.
    const std::shared_ptr<NAnimationSystem::IRagdollInstance>& GetRagdollInstance() const
    {
        return m_ragdoll;
    }
    // The ragdoll's pose, which pose matching compares with the animations.
    NAnimationSystem::IPoseProducer* GetRagdollPose() const { return m_ragdollPose.get(); }
    void SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll,
                    std::shared_ptr<NAnimationSystem::IPoseProducer> pose);

    // A ragdoll from the animation manager's pool, when requested, wanted or
    // forced; the description defaults to the pool's. Without description
    // nothing; without an instance a warning and still wanted.
    void RequestRagdoll() { m_ragdollRequested = true; }
    void SetRagdollWanted(bool on) { m_ragdollWanted = on; }
    bool IsRagdollWanted() const { return m_ragdollWanted; }
    void SetRagdollDescription(std::shared_ptr<NAnimationSystem::CRagdollDescription> description);
    void SetRagdollReservationLevel(int32_t level) { m_ragdollReservationLevel = level; }
    void AcquireRagdoll(bool force);
    // Back to the pool; the control is left without it.
    void ReleaseRagdoll();

private:
    void LetGoOfModelInstances();

    CGameCharacter* m_character = nullptr;
    CMatrix4f m_worldTransform;
    CMatrix4f m_targetOrientation;
    CVector3f m_rootMotion{0.0f, 0.0f, 0.0f};
    CVector3f m_extraVelocity{0.0f, 0.0f, 0.0f};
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
    std::shared_ptr<NPaperDoll::CCharacterPDVariant> m_appearance;
    CVector3f m_worldVelocity{0.0f, 0.0f, 0.0f};
    bool m_worldSpaceVelocity = false;
    std::shared_ptr<NAnimationSystem::CRagdollDescription> m_ragdollDescription;
    int32_t m_ragdollReservationLevel = 0;
    bool m_ragdollRequested = false;
    bool m_ragdollWanted = false;
    bool m_ragdollBlend = false;
};
} // namespace NCharacterSystem
