#pragma once
#include "AI/AgentAvatar.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/GameCharacter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnimalCharacterSounds;
class CAnimalComponent;
class IAnimalSoundHost;
class CAnimalType;
class CPopulationAnimal;
class IAnimalWorld;
struct STarget;
namespace Input
{
class CInputActionMap;
}
namespace NVumAI
{
class CAgent;
}

// What the character manager makes an animal body from.
struct SAnimalCharacterDescription
{
    std::string name = "animal";
    // 1 deer, 2 land bird, 3 wolf.
    int32_t animalKind = 1;
    int32_t sizePercent = 100;
    float health = 100.0f;
    // Layers 0 and 1 take the first two, layer 3 the third, layer 2 the fourth.
    std::array<std::string, 4> stateMachines;
    // The paper-doll variant's model name and whether it has a model.
    std::string paperDollModel;
};

// One antler or other feature model the population attached.
struct SAnimalFeature
{
    bool mirrored = false;
    int32_t bone = -1;
    CVector3f offset;
    bool borrowed = false;
    CMatrix4f matrix;
    bool hasPhysics = false;
    float value = 0.0f;
    std::string model;
};

// Builds antlers from an animal's weight fraction; the population owns the
// real builder.
class IAntlerBuilder
{
public:
    virtual ~IAntlerBuilder() = default;
    // The two integer counts of the measure record and the first length;
    // false when no antlers can be built.
    virtual bool Build(float weightFraction, int32_t& countA, int32_t& countB, float& firstLength) = 0;
};

// The body of a wild animal: the animated, damageable character the animal
// AI drives through its inputs and acts. It reports what it is doing, keeps
// its look-at point smooth and its population entry up to date.
class CAnimalCharacter : public CGameCharacter,
                         public IAgentBody,
                         public std::enable_shared_from_this<CAnimalCharacter>
{
    RTTI_CLASS_IDENTITY("CAnimalCharacter", CGameCharacter)

public:
    static constexpr float kHitReactionTime = 0.3f;
    static constexpr float kRagdollVelocityLimit = 202.8f;

    // world: what the body, its steering and actions read of the world.
    CAnimalCharacter(const SAnimalCharacterDescription& description, const IAnimalWorld& world);
    ~CAnimalCharacter() override;

    // --- The animal-body operations -------------------------------------------
    // Applies the damage and copies health into previous health.
    virtual float TakeDamage(float amount, int32_t damageType, void* source);
    virtual void Init(const SAnimalCharacterDescription& description);
    // Unrotated at the position, ghost mode off.
    virtual void Teleport(const CVector3f& position);
    virtual void PlaceWoundEffect() {}
    virtual bool IsLyingDead() const;
    virtual void ApplyAnimalType(const CAnimalType& type);
    virtual bool IsEating() const { return false; }
    virtual bool IsStandingIdle(bool ignoreBlend) const
    {
        (void)ignoreBlend;
        return false;
    }
    virtual bool IsLookingAt() const { return false; }
    virtual bool IsRunning() const { return false; }
    virtual bool IsLying() const { return false; }
    virtual bool IsLayingDown() const { return false; }
    virtual bool IsGettingUp() const { return false; }
    virtual bool IsSleeping() const { return false; }
    virtual bool IsLyingAwake() const { return false; }
    virtual bool IsCharging() const;
    virtual bool IsFlying(bool onlyFlightStates, bool ignoreBlend) const
    {
        (void)onlyFlightStates;
        (void)ignoreBlend;
        return false;
    }
    virtual bool IsAirborne() const { return false; }
    virtual bool CanFly() const { return false; }
    virtual bool CanHide() const;
    virtual bool CanCall() const { return false; }
    virtual void Call() {}
    virtual void UpdateDead(float dt) { (void)dt; }
    virtual void UpdatePoseBegin(float dt) { (void)dt; }
    virtual void UpdatePoseMiddle(float dt) { (void)dt; }
    virtual void UpdatePoseEnd() {}
    virtual void OnHitReaction(const CVector3f& direction, const std::string& body, const std::string& part)
    {
        (void)direction;
        (void)body;
        (void)part;
    }

    // --- The frame --------------------------------------------------------------
    // Nothing unless initialised, active and the game runs.
    void UpdatePhase(int32_t phase, float dt) override;
    // Main thread, after the update: the model matrices and, once its time in
    // S_DEAD has run out, the corpse freeze.
    void UpdatePostFrame();
    // The visibility times and the dead-look events; the species' object update.
    void UpdateVisibility(float dt);
    void UpdateLookAt(float dt);
    void UpdateInterestPoint(float dt);
    // Layer 0 entered a state: listeners, ghost mode, the call sound.
    void OnBaseLayerStateChanged(const NAnimationSystem::StateIdString& state, bool ghostMode);

    void SetLookAtTarget(const CVector3f& point, bool snap);
    // Kind 2 (antlers) only: the builder makes them and the first antlers of
    // an unmeasured population animal give it its trophy score.
    bool AttachFeatures(int32_t kind, const std::string& boneName, const std::string& modelName,
                        bool mirrored, bool borrowed, float value, float baseScore);
    void SetHighlight(uint32_t colour, uint8_t intensity);
    void SetAlpha(float alpha);
    // Ready for the spawn system to use again.
    void Reset();
    bool IsDying() const;
    // lookup3 of "%s_%d": the paper doll's model name and the size percent.
    uint32_t GetInternalsKey() const;

    // --- IAgentBody ---------------------------------------------------------------
    std::shared_ptr<CGameObject> GetGameObject() override { return nullptr; }
    void Activate() override;
    void Deactivate() override;
    void ResetBody() override { Reset(); }
    const CMatrix4f& GetWorldMatrix() const override { return GetCharacterBase().GetWorldTransform(); }
    int32_t GetPlacementValue() const override { return m_placementValue; }
    void SetPlacementValue(int32_t value) override { m_placementValue = value; }
    void LinkAvatar(CAgentAvatar& avatar) override { m_avatar = &avatar; }
    std::shared_ptr<CRtti> GetCharacter() override { return weak_from_this().lock(); }
    Input::CInputActionMap* GetInputActionMap() override { return m_inputs.get(); }
    CVector3f GetVelocity() const override;

    void SetVisible(bool visible);
    bool IsVisible() const { return m_wantedVisible; }
    bool IsAppliedVisible() const { return m_appliedVisible; }

    // --- State the AI and the steering read -------------------------------------
    const IAnimalWorld& GetWorld() const { return m_world; }
    CPopulationAnimal* GetPopulationEntry() const { return m_entry; }
    void SetPopulationEntry(CPopulationAnimal* entry) { m_entry = entry; }
    // The entry's type, else the one ApplyAnimalType was given; null without.
    const CAnimalType* GetAnimalType() const;
    int32_t GetAnimalKind() const { return m_animalKind; }
    int32_t GetSizePercent() const { return m_sizePercent; }
    float GetScale() const { return m_scale; }
    CVector3f GetPosition() const { return GetWorldMatrix().GetTranslation(); }
    // Horizontal, unit: the body looks along its local -z.
    CVector3f GetFacing() const;
    const CVector3f& GetBodyCentre() const { return m_bodyCentre; }
    const SInterestRecord& GetInterestRecord() const { return m_interest; }
    // What the population entry reported: the world point and its mode.
    void SetInterest(const CVector3f& point, int32_t mode)
    {
        m_interestPoint = point;
        m_interestMode = mode;
    }
    const CVector3f& GetInterestPoint() const { return m_interestPoint; }
    int32_t GetInterestMode() const { return m_interestMode; }
    const CVector3f& GetLastHitDirection() const { return m_lastHitDirection; }
    float GetVisibleTime() const { return m_visibleTime; }
    float GetOutOfViewTime() const { return m_outOfViewTime; }
    float GetHitReactionTime() const { return m_hitReactionTime; }
    void SetHitReactionTime(float time) { m_hitReactionTime = time; }
    float GetTerrainPitch() const { return m_terrainPitch; }
    const std::array<float, 9>& GetTuning() const { return m_tuning; }
    const NAnimationSystem::ModifierIdString& GetSpeciesModifier() const { return m_speciesModifier; }
    const CVector3f& GetLookAtTarget() const { return m_lookAtTarget; }
    const CVector3f& GetSmoothedLookAt() const { return m_lookAtSmoothed; }
    const std::vector<SAnimalFeature>& GetFeatures() const { return m_features; }
    CAnimalCharacterSounds* GetSounds() const { return m_sounds.get(); }
    void SetSounds(std::unique_ptr<CAnimalCharacterSounds> sounds);
    CAnimalComponent* GetAnimalComponent() const { return m_animalComponent.get(); }
    void SetAntlerBuilder(IAntlerBuilder* builder) { m_antlers = builder; }
    // The sound side the body's sounds use; the game's by default.
    void SetSoundHost(IAnimalSoundHost* host) { m_soundHost = host; }
    IAnimalSoundHost* GetSoundHost() const { return m_soundHost; }
    NVumAI::CPathfindAgentWrapper& GetPathfindWrapper() { return m_pathfindWrapper; }
    STarget* GetTargetRecord() const { return m_target.get(); }
    bool IsTargetRegistered() const { return m_targetRegistered; }

    // The state layer 0 is in or entering.
    const NAnimationSystem::StateIdString& GetBaseLayerState() const { return m_baseLayerState; }
    // The ground material index under the body (the ground probe writes it).
    int32_t GetGroundMaterial() const { return m_groundMaterial; }
    void SetGroundMaterial(int32_t material) { m_groundMaterial = material; }
    // The clearance of the movement layer's rule system.
    float GetClearance() const { return m_clearance; }
    void SetClearance(float clearance) { m_clearance = clearance; }
    // The movement state's trot request: the controller trots while it is set.
    bool GetTrotFlag() const { return m_trot; }
    void SetTrotFlag(bool on) { m_trot = on; }
    void SetAnimationTimeScale(float scale) { m_animationTimeScale = scale; }
    float GetAnimationTimeScale() const { return m_animationTimeScale; }
    // Modifiers set on the animation layers this frame.
    void SetModifier(const NAnimationSystem::ModifierIdString& modifier) { m_modifiers.push_back(modifier); }
    const std::vector<NAnimationSystem::ModifierIdString>& GetModifiers() const { return m_modifiers; }
    // Where a body without a physics proxy is moving (the controller's own).
    void SetMotionVelocity(const CVector3f& velocity) { m_motionVelocity = velocity; }

    // Health of the damageable part.
    float GetHealth() const { return m_health; }
    float GetMaxHealth() const { return m_maxHealth; }
    float GetPreviousHealth() const { return m_previousHealth; }
    bool IsDead() const { return m_dead; }
    bool IsInitialised() const { return m_initialised; }
    bool IsActive() const { return m_active; }
    bool IsGhostMode() const { return m_ghostMode; }
    bool IsCorpseFrozen() const { return m_corpseFrozen; }
    float GetTimeInDead() const { return m_timeInDead; }
    int32_t GetLodIndex() const { return m_lodIndex; }
    uint32_t GetHighlightColour() const { return m_highlightColour; }
    uint8_t GetHighlightIntensity() const { return m_highlightIntensity; }
    uint8_t GetFade() const { return m_fade; }

    // The steps of each phase that the base character and the character base
    // own; a recording body in tests shows their order.
    virtual void OnPhaseStep(const char* step) { (void)step; }

protected:
    // The state queries read the base layer's state.
    bool InState(const NAnimationSystem::StateIdString& state) const { return m_baseLayerState == state; }
    void SetBaseLayerState(const NAnimationSystem::StateIdString& state) { m_baseLayerState = state; }
    virtual void OnDeath() {}
    // The corpse freeze; the frozen flag is the caller's.
    virtual void FreezeCorpse() {}
    virtual void UnfreezeCorpse() {}

private:
    friend class CAnimalComponent;
    void RunComponentPhase(int32_t phase, float dt);

    // Publishes the body as an obstacle box while it stands still.
    class CPathfindAgentWrapperCharacterBase final : public NVumAI::CPathfindAgentWrapper
    {
    public:
        explicit CPathfindAgentWrapperCharacterBase(const CAnimalCharacter& body) : m_body(body) {}
        bool IsStationary() const override { return m_body.GetVelocity().Length() <= 1.0f; }

    private:
        const CAnimalCharacter& m_body;
    };

    const IAnimalWorld& m_world;
    bool m_wantedVisible = true;
    bool m_appliedVisible = false;
    std::unique_ptr<CAnimalCharacterSounds> m_sounds;
    std::unique_ptr<CAnimalComponent> m_animalComponent;
    float m_visibleTime = 0.0f;
    float m_outOfViewTime = 0.0f;
    CPathfindAgentWrapperCharacterBase m_pathfindWrapper{*this};
    std::unique_ptr<STarget> m_target;
    bool m_targetRegistered = false;
    CVector3f m_bodyCentre;
    CSendEvent m_lookAtDead;
    CSendEvent m_clearLookAtDead;
    CPopulationAnimal* m_entry = nullptr;
    int32_t m_sizePercent = 100;
    float m_scale = 1.0f;
    bool m_corpseFrozen = false;
    bool m_freezePending = false;
    float m_timeInDead = 0.0f;
    CVector3f m_lookAtTarget{0.0f, 0.0f, -10.0f};
    CVector3f m_lookAtSmoothed{0.0f, 0.0f, -10.0f};
    SInterestRecord m_interest;
    CVector3f m_interestPoint;
    int32_t m_interestMode = 0;
    CVector3f m_lastHitDirection;
    float m_hitReactionTime = 0.0f;
    int32_t m_animalKind = 0;
    float m_terrainPitch = 0.0f;
    std::array<float, 9> m_tuning{};
    bool m_featureBodiesPending = false;
    std::vector<SAnimalFeature> m_features;
    NAnimationSystem::ModifierIdString m_speciesModifier;

    const CAnimalType* m_type = nullptr;
    std::string m_paperDollModel;
    CAgentAvatar* m_avatar = nullptr;
    IAntlerBuilder* m_antlers = nullptr;
    IAnimalSoundHost* m_soundHost = nullptr;
    std::unique_ptr<Input::CInputActionMap> m_inputs;
    NAnimationSystem::StateIdString m_baseLayerState;
    std::vector<NAnimationSystem::ModifierIdString> m_modifiers;
    CVector3f m_motionVelocity;
    int32_t m_groundMaterial = -1;
    float m_clearance = 0.0f;
    float m_animationTimeScale = 1.0f;
    float m_health = 100.0f;
    float m_maxHealth = 100.0f;
    float m_previousHealth = 100.0f;
    int32_t m_placementValue = 0;
    int32_t m_lodIndex = 0;
    uint32_t m_highlightColour = 0;
    uint8_t m_highlightIntensity = 0;
    uint8_t m_fade = 255;
    bool m_dead = false;
    bool m_trot = false;
    bool m_initialised = false;
    bool m_active = false;
    bool m_ghostMode = false;
};

// The animal body behind the agent's avatar; null without one.
CAnimalCharacter* GetAgentAnimalCharacter(const NVumAI::CAgent& agent);
