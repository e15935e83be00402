#pragma once
#include "AI/AgentAvatar.h"
#include "AI/IntrusivePointer.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Character/CharacterControlState.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/GameCharacter.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace NVumAI
{
class CAIPredefinedPathfindingAgent;
}

// The animal tuning values the controllers read.
struct SAnimalTuning
{
    float walkSpeed = 1.5f;
    float runSpeed = 8.0f;
    float chargeSpeed = 10.0f;
    float woundWeightThreshold = 0.5f;
    float lieDownThreshold = 1.0f;
    float driftSpeedAmplitude = 0.5f;
    float driftSpeedBase = 0.5f;
    float driftFactor = 1.0f;
};

// What the animal AI keeps about its body that the controllers use.
struct SAnimalAIRecord
{
    static constexpr int32_t kNoWound = 6;
    bool busy = false;
    bool wounded = false;
    bool locked = false;
    int32_t currentWoundKind = kNoWound;
    int32_t threatState = 0;
    CVector3f threatPoint{0.0f, 0.0f, 0.0f};
    float damageOverTime = 0.0f;
    float damageRate = 0.0f;
    // (weight, wound kind) per wound.
    std::vector<std::pair<float, int32_t>> wounds;
    std::vector<float> addedDamageOverTime;
    int32_t pathRefreshes = 0;
};

// An animal's body. Its species, AI and per-phase update come with the
// animal code; here what the controllers and the components need.
class CAnimalCharacter : public CGameCharacter
{
public:
    static const CRtti::TClassId& StaticClassId();
    const CRtti::TClassId* GetClassId() const override { return &StaticClassId(); }
    bool IsKindOf(const CRtti::TClassId& id) const override
    {
        return id == StaticClassId() || CGameCharacter::IsKindOf(id);
    }
    const char* GetClassName() const override { return "CAnimalCharacter"; }

    // Water surfaces lie at this height.
    static constexpr float kWaterLevel = 200.0f;

    explicit CAnimalCharacter(const CCharacterInfo& info = CCharacterInfo());
    ~CAnimalCharacter() override;

    // The base described by the info; the kind picks the controller.
    void Init(const CCharacterInfo& info);
    int32_t GetAnimalKind() const { return m_kind; }

    SCharacterControlState& GetAnimalControlState() { return m_controlStateRecord; }
    SAnimalTuning& GetTuning() { return m_tuning; }
    SAnimalAIRecord& GetAI() { return m_ai; }

    // Steering limits: radians per second, metres per second squared, and
    // the turn amount's limit and rate at walking and at running speed.
    float turnRate = 3.0f;
    float acceleration = 4.0f;
    CVector2f turnLimitRange{0.5f, 1.0f};
    CVector2f turnRateRange{1.0f, 2.0f};
    // Written by the controllers for the animation.
    float animationSpeedParameter = 0.0f;
    bool animationSpeedEnabled = false;
    // A posture value (how far the body leans) and a timer the AI runs.
    float postureValue = 0.0f;
    float bodyTimer = 0.0f;
    // A land bird's speed wobble ranges and hover height.
    CVector2f wobblePeriodRange{0.5f, 1.5f};
    CVector2f wobbleFactorRange{-0.2f, 0.2f};
    float hoverHeight = 0.5f;
    // The bones a floating body is pushed at.
    std::array<int32_t, 4> driftBones{0, 1, 2, 3};

    // The height of the body over the terrain; the terrain's own without a
    // landscape is 0.
    float GetHeightAboveTerrain() const;

    NVumAI::CAIPredefinedPathfindingAgent* GetPathfindingAgent() const { return m_agent.Get(); }
    void SetPathfindingAgent(NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> agent);
    NVumAI::CPathfindAgentWrapper& GetPathfindWrapper() { return m_pathfindWrapper; }

    std::unique_ptr<NCharacterSystem::ICharacterComponent>& ComponentSlot() { return m_ownedComponent; }

private:
    class CPathfindWrapper final : public NVumAI::CPathfindAgentWrapper
    {
    public:
        explicit CPathfindWrapper(const CAnimalCharacter& owner) : m_owner(owner) {}
        bool IsStationary() const override;

    private:
        const CAnimalCharacter& m_owner;
    };

    int32_t m_kind = CCharacterInfo::kNoAnimalKind;
    SCharacterControlState m_controlStateRecord;
    SAnimalTuning m_tuning;
    SAnimalAIRecord m_ai;
    NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> m_agent;
    CPathfindWrapper m_pathfindWrapper;
    std::unique_ptr<NCharacterSystem::ICharacterComponent> m_ownedComponent;
};

// Steps an animal through its phases and names the controller of its
// states: the walking or bird controller by kind, the floating one for the
// dead.
class CAnimalComponent final : public NCharacterSystem::ICharacterComponent
{
public:
    void Init(NCharacterSystem::CCharacterBase& character) override;
    void Update(float dt, int32_t phase, NCharacterSystem::CCharacterBase& character) override;
    uint32_t GetControllerForState(const NAnimationSystem::StateIdString& state) const override;
    bool IsActive() const override { return true; }
    // States with a controller of their own, sorted by state.
    void SetStateTable(std::vector<std::pair<NAnimationSystem::StateIdString, uint32_t>> table);
    uint32_t GetMainControllerKey() const { return m_mainKey; }

private:
    std::vector<std::pair<NAnimationSystem::StateIdString, uint32_t>> m_table;
    uint32_t m_mainKey = 0;
    uint32_t m_floatingKey = 0;
};

// What an animal is made from.
struct SAnimalDescription
{
    CCharacterInfo info;
};

// The body initialised from the description, its component, and, with an AI
// system, its own pathfinding agent.
void CreateAnimalComponents(const SAnimalDescription& description, CAnimalCharacter& character);
