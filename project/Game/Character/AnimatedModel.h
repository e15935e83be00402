#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"
#include "Base/SendEvent.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Effects/EffectInteraction.h"

#include <memory>
#include <string>
#include <vector>

namespace NAnimationSystem
{
class CAnimationSet;
class CStateMachineInstance;
class IAnimation;
class IRagdollInstance;
struct SRagdollParameters;
} // namespace NAnimationSystem
namespace NCharacterSystem
{
class CAnimationControl;
class CRuleSystem;
class ICharacterAnimationSource;
} // namespace NCharacterSystem
class CEffect;
class CEventChannel;

// Effects of the effect system on the bones of an owner's skeleton, started
// and stopped by named events. Only events whose track-event record names
// the owner count.
class CAnimatedModelEffects : public NEvent::CEventHandler
{
public:
    // One entry of the effects file.
    struct SEffectRecord
    {
        int32_t uid = 0;
        int32_t bone = 0;
        int32_t effectId = -1;
        CMatrix4f offset;
        bool followBone = false;
        bool playAtWaterSurface = true;
    };

    // The owner is what the animation's track events name; the matrix is the
    // owner's world matrix, read whenever an effect starts or follows.
    CAnimatedModelEffects(const void* owner, const CMatrix4f* world);
    ~CAnimatedModelEffects() override;

    // The property file at the data directory joined with the name; false
    // when nothing was read.
    bool LoadEffects(const std::string& fileName, const NCharacterSystem::CAnimationControl* animation);
    // As above from a read container (its child "effect_settings").
    bool ReadEffects(const CPropertyContainer& root, const NCharacterSystem::CAnimationControl* animation);
    void HandleEvent(CEventChannel* channel, void* data) override;

    void StartEffect(int32_t uid);
    void StopEffect(int32_t uid);
    // Following effects move with their bones.
    void Update();

    const std::vector<SEffectRecord>& GetRecords() const { return m_records; }
    size_t GetRunningCount() const { return m_running.size(); }
    // The world transform the last started effect was placed at.
    const CMatrix4f& GetLastPlacement() const { return m_lastPlacement; }
    // The uid of the last effect started; -1 before any.
    int32_t GetLastStarted() const { return m_lastStarted; }
    // The surface the last started effect was given.
    const SEffectInteractionKey& GetLastSurface() const { return m_lastSurface; }

private:
    struct SBinding
    {
        std::unique_ptr<CSendEvent> handle;
        int32_t uid = 0;
        bool start = true;
    };
    struct SRunning
    {
        int32_t uid = 0;
        int32_t bone = 0;
        std::weak_ptr<CEffect> effect;
        bool follow = false;
        CMatrix4f offset;
    };
    CMatrix4f BoneWorld(int32_t bone, const CMatrix4f& offset) const;

    const void* m_owner = nullptr;
    const CMatrix4f* m_world = nullptr;
    const NCharacterSystem::CAnimationControl* m_animation = nullptr;
    std::vector<SBinding> m_bindings;
    std::vector<SEffectRecord> m_records; // sorted by uid
    std::vector<SRunning> m_running;
    CMatrix4f m_lastPlacement;
    int32_t m_lastStarted = -1;
    SEffectInteractionKey m_lastSurface{SEffectInteractionKey::kMaterial, -1};
};

// A model that plays its own animations outside any character: a skeleton,
// a one-layer state machine driven by its own acts, an animation set,
// optional effects and an optional ragdoll, following its owner's transform.
class CAnimatedModel : public CRtti
{
    RTTI_CLASS_IDENTITY("CAnimatedModel", CRtti)

public:
    CAnimatedModel();
    ~CAnimatedModel() override;
    CAnimatedModel(const CAnimatedModel&) = delete;
    CAnimatedModel& operator=(const CAnimatedModel&) = delete;

    // Unloaded when a name is empty or the state machine, the set or the
    // skeleton cannot be had.
    bool Load(const std::string& skeleton, const std::string& stateMachine, const std::string& animationSet,
              const std::string& effectsFile, const CMatrix4f& world);
    bool IsLoaded() const { return m_loaded; }
    void Update(const CMatrix4f& ownerTransform, float dt);
    // True when the act changed the state; false while not loaded.
    bool DoAct(const NAnimationSystem::EventIdString& act);
    // The last act sent, moved the state or not.
    const NAnimationSystem::EventIdString& GetLastAct() const { return m_lastAct; }
    // Set while an item uses the model's acts.
    bool IsInUse() const { return m_inUse; }
    void SetInUse(bool inUse) { m_inUse = inUse; }
    const CMatrix4f& GetTransform() const { return m_world; }
    const CVector3f& GetMovement() const { return m_movement; }
    const std::string& GetStateMachineName() const { return m_stateMachineName; }

    // The ragdoll driven towards the animated pose, and the parameter set
    // applied on the next update when it changed.
    void SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll);
    void SetRagdollParameters(std::shared_ptr<const NAnimationSystem::SRagdollParameters> parameters);

    // The loaded control, or the one set for tests; null without one.
    NCharacterSystem::ICharacterAnimationSource* GetAnimationSource() const;
    void SetAnimationSource(NCharacterSystem::ICharacterAnimationSource* animation) { m_source = animation; }
    const NCharacterSystem::CAnimationControl* GetAnimationControl() const { return m_animation.get(); }
    const CAnimatedModelEffects* GetEffects() const { return m_effects.get(); }

private:
    void UpdateRagdoll(float dt);

    bool m_firstFrame = true;
    CMatrix4f m_world;
    CVector3f m_lastPosition{0.0f, 0.0f, 0.0f};
    CVector3f m_movement{0.0f, 0.0f, 0.0f};
    std::shared_ptr<NAnimationSystem::CStateMachineInstance> m_instance;
    std::shared_ptr<NCharacterSystem::CRuleSystem> m_rules;
    std::shared_ptr<const NAnimationSystem::CAnimationSet> m_set;
    std::vector<std::shared_ptr<NAnimationSystem::IAnimation>> m_clips; // kept loaded for the set
    std::unique_ptr<NCharacterSystem::CAnimationControl> m_animation;
    std::unique_ptr<CAnimatedModelEffects> m_effects;
    std::shared_ptr<NAnimationSystem::IRagdollInstance> m_ragdoll;
    std::shared_ptr<const NAnimationSystem::SRagdollParameters> m_ragdollParameters;
    const NAnimationSystem::SRagdollParameters* m_appliedParameters = nullptr;
    NCharacterSystem::ICharacterAnimationSource* m_source = nullptr;
    std::string m_stateMachineName;
    NAnimationSystem::EventIdString m_lastAct;
    bool m_loaded = false;
    bool m_inUse = false;
};
