#pragma once
#include "Base/Matrix.h"
#include "Base/Quaternion.h"
#include "Game/Animation/CharacterAnimationSource.h"
#include "Game/Animation/Constraints/ConstraintRunner.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class CSkinningPaletteData;
struct SRenderInstanceData;
} // namespace NGraphicsEngine
namespace NAnimationSystem
{
class CAnimationSet;
class CSkeletalAnimationInstanceManager;
class IAnimationInstance;
class IPoseModifier;
class IPoseProducer;
class IRagdollInstance;
class ISkeleton;
struct SBoneScaleRecord;
} // namespace NAnimationSystem

namespace NCharacterSystem
{
class CAnimationDriverTransition;
class CRuleSystem;

class CAnimationControl;

// The constraint runner's view of one character: its model-space pose and
// the inverse-kinematics nodes among its pose modifiers, found by id hash.
class CPoseConstraintTarget final : public NAnimationSystem::IConstraintTarget
{
public:
    CPoseConstraintTarget(NAnimationSystem::IPoseProducer& pose, const NAnimationSystem::ISkeleton& skeleton,
                          const CAnimationControl& control);

    // A relation's weight goes to the node of its name; false, nothing
    // changed, when the pose holds none.
    bool AddGain(uint32_t nameHash, float gain) override;
    int FindBone(uint32_t nameHash) const override;
    void GetBone(int bone, CQuaternion& rotation, CVector3f& translation, CVector3f& scale) const override;
    void BlendBone(int bone, const CQuaternion& rotation, const CVector3f& translation,
                   const CVector3f& scale, float weight) override;
    bool GetKeyedTransform(uint32_t nameHash, CQuaternion& rotation, CVector3f& translation) const override;

private:
    NAnimationSystem::IPoseProducer& m_pose;
    const NAnimationSystem::ISkeleton& m_skeleton;
    const CAnimationControl& m_control;
};

// One animation layer of a character.
struct SAnimationLayer
{
    std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton;
    std::shared_ptr<const NAnimationSystem::CAnimationSet> set;
    std::shared_ptr<CRuleSystem> rules;
    std::unique_ptr<NAnimationSystem::CSkeletalAnimationInstanceManager> instances; // the driver uses it
    std::unique_ptr<CAnimationDriverTransition> driver;
    float weight = 1.0f;
    // Where the last frame's track events stopped, on which track: the pose
    // steps a track once more after the events of a frame have fired.
    const NAnimationSystem::IAnimationInstance* eventTrack = nullptr;
    float eventsFiredTo = 0.0f;

    SAnimationLayer();
    ~SAnimationLayer();
};

// A bone scale to apply: the bone's name hash (0 with a single entry: all
// bones) and its record.
struct SBoneScaleEntry
{
    uint32_t boneNameHash = 0;
    const NAnimationSystem::SBoneScaleRecord* record = nullptr;
};

// A transform the character's constraints read by key where they name no
// bone of the skeleton (the look-at point under "Target"); model space.
struct SConstraintTransform
{
    uint32_t key = 0;
    CVector3f translation{0.0f, 0.0f, 0.0f};
    CQuaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// A character's animation: its skeleton and pose, the skinning palettes the
// renderer reads, and the layers that turn rule-system states into blended
// tracks. Serves only its own character's phases; every per-frame step does
// nothing before Init.
class CAnimationControl : public ICharacterAnimationSource
{
public:
    CAnimationControl();
    ~CAnimationControl() override;
    CAnimationControl(const CAnimationControl&) = delete;
    CAnimationControl& operator=(const CAnimationControl&) = delete;

    // Layer 0 from the first entries always; layer n when both its set and
    // its rule system are there. The model instance, when given, draws with
    // this control's palettes. False when the skeleton cannot be had.
    bool Init(NGraphicsEngine::SRenderInstanceData* modelInstance, const std::string& skeletonName,
              int layerCount, std::span<const std::shared_ptr<const NAnimationSystem::CAnimationSet>> sets,
              std::span<const std::shared_ptr<CRuleSystem>> rules);
    // Both palette slots of the instance take this control's palettes.
    void BindPalettes(NGraphicsEngine::SRenderInstanceData& instance) const;
    SAnimationLayer& AddLayer(std::shared_ptr<const NAnimationSystem::CAnimationSet> set,
                              std::shared_ptr<CRuleSystem> rules, float weight);

    void UpdateLayers(float dt);
    void ExtractRootMotion(float dt);
    void ProcessTrackEvents(float dt);
    // What the track events name as their owner; unset, the layers' state
    // machine owner. A character's base is known to the events' receivers by
    // its own address, while its state machines know it as its CRtti.
    void SetTrackEventOwner(void* owner) { m_trackEventOwner = owner; }
    // Samples, runs the constraints and maps the ragdoll; the pose's
    // modifiers are the caller's to apply once their requests are in.
    void UpdatePose(float dt);
    void ApplyPoseModifiers();
    // Queues the palette of the frame's parity.
    void FinishPose(uint32_t frameCounter);

    // On the primary layer; false when the animation cannot be had.
    bool PlayAnimation(const std::string& animationName, bool loop, float easeIn);
    bool PlayAnimationInstance(const std::shared_ptr<NAnimationSystem::IAnimationInstance>& instance,
                               bool loop, float easeIn);
    void SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll)
    {
        m_ragdoll = std::move(ragdoll);
    }
    void ApplyBoneScales(std::span<const SBoneScaleEntry> scales);
    void AddPoseModifier(const std::shared_ptr<NAnimationSystem::IPoseModifier>& modifier);
    // Kept by key until set again; the constraints read it every pose.
    void SetConstraintTransform(uint32_t key, const CVector3f& translation, const CQuaternion& rotation);
    bool GetConstraintTransform(uint32_t key, CVector3f& translation, CQuaternion& rotation) const;

    bool IsLayerAnimationFinished(size_t layer) const override;
    bool IsLayerBlendFinished(size_t layer) const override;
    bool GetAnimationTime(float& out) const override;
    size_t GetBaseLayerAnimationCount() const override;
    float GetBaseLayerAnimationWeight(size_t index) const override { return GetTrackWeight(index); }
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> GetCurrentPoseAnimations() const override;
    float GetHeightOverGround(bool includeWater) const override
    {
        return includeWater ? m_heightOverGround : m_heightOverGroundWithoutWater;
    }
    // The character's step measures both while in the air, and 0 on the ground.
    void SetHeightOverGround(float includingWater, float withoutWater)
    {
        m_heightOverGround = includingWater;
        m_heightOverGroundWithoutWater = withoutWater;
    }
    bool GetBoneModelTransform(int bone, CMatrix4f& out) const override;
    bool IsLayerRuleFinished(size_t layer) const override;
    bool GetLayerStateName(size_t layer, std::string& out) const override;
    bool GetNormalisedAnimationTime(float& out) const;
    bool GetAnimationDuration(size_t layer, float& out) const override;
    float GetTrackWeight(size_t track) const;
    void SetPlayPosition(float fraction) override;
    void SetLayerPlaybackSpeed(size_t layer, float speed) override;
    CMatrix4f GetBoneTransform(int bone) const;
    void GetBoneTransformQs(int bone, CVector3f& translation, CQuaternion& rotation, CVector3f& scale) const;

    bool IsInitialised() const { return m_initialised; }
    size_t GetLayerCount() const override { return m_layers.size(); }
    const SAnimationLayer& GetLayer(size_t index) const { return *m_layers[index]; }
    const CVector3f& GetRootTranslation() const { return m_rootTranslation; }
    const CVector3f& GetRootVelocity() const { return m_rootVelocity; }
    const CQuaternion& GetRootRotation() const { return m_rootRotation; }
    const std::shared_ptr<NGraphicsEngine::CSkinningPaletteData>& GetSkinningPalettes() const
    {
        return m_palettes;
    }
    const std::shared_ptr<NAnimationSystem::IPoseProducer>& GetPose() const { return m_pose; }
    const std::shared_ptr<const NAnimationSystem::ISkeleton>& GetSkeleton() const { return m_skeleton; }

private:
    void RunConstraints();

    std::shared_ptr<NAnimationSystem::IRagdollInstance> m_ragdoll;
    std::shared_ptr<const NAnimationSystem::ISkeleton> m_skeleton;
    std::string m_skeletonName;
    std::shared_ptr<NGraphicsEngine::CSkinningPaletteData> m_palettes;
    std::shared_ptr<NAnimationSystem::IPoseProducer> m_pose;
    std::vector<std::unique_ptr<SAnimationLayer>> m_layers;
    CVector3f m_rootTranslation{0.0f, 0.0f, 0.0f};
    CVector3f m_rootVelocity{0.0f, 0.0f, 0.0f};
    CQuaternion m_rootRotation{0.0f, 0.0f, 0.0f, 1.0f};
    bool m_initialised = false;
    void* m_trackEventOwner = nullptr;
    float m_heightOverGround = 0.0f;
    float m_heightOverGroundWithoutWater = 0.0f;
    std::unique_ptr<NAnimationSystem::CConstraintRunner> m_constraints;
    std::vector<SConstraintTransform> m_constraintTransforms;
};
} // namespace NCharacterSystem
