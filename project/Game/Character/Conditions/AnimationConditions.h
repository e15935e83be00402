#pragma once
#include "Base/Vector.h"
#include "Game/Animation/States/StateClass.h"

#include <atomic>
#include <cstdint>

class CCharacter;
class CGameCharacter;
struct SCharacterMotion;

// The game's conditions on what a character's animations and inputs are
// doing, and the random draws. Conditions keep nothing per character; the
// random generators and the drawn time are the shared exceptions.
namespace NAnimationSystem
{
// The common owner tests: the character around the owner, or only the
// player's kind of character.
class CAnimationCondition : public CCondition
{
public:
    using CCondition::CCondition;

protected:
    static CGameCharacter* Character(const CStateMachineInstance& instance);
    static CCharacter* PlayerCharacter(const CStateMachineInstance& instance);
    static SCharacterMotion* PlayerMotion(const CStateMachineInstance& instance);
};

// A measured value against a limit, above it with "IsLowerLimit" set.
class CLimitCondition : public CAnimationCondition
{
public:
    CLimitCondition(const std::string& name, const char* limitKey);
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

protected:
    bool Passes(float value) const { return PassesLimit(value, m_limit, m_isLowerLimit); }
    float m_limit = 0.0f;
    bool m_isLowerLimit = true;

private:
    const char* m_limitKey;
};

// ---------------------------------------------------------------- animation finished

// Layer 0 of the owner's animation control has finished; true without a control.
class CAnimationFinishCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CAnimationFinishCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
};

// As above on layer "Layer"; a layer the control does not have is false.
class CAnimationFinishConditionAC : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CAnimationFinishConditionAC)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    int32_t m_layer = 0;
};

// No blend in progress on layer "Layer".
class CLayerIsBlendFinished : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CLayerIsBlendFinished)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    int32_t m_layer = 0;
};

// The character's upper-body (1) or left-arm (3) layer has finished; player
// only. The head variant takes layer 1 of any character.
class CUpperBodyAnimationFinished : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CUpperBodyAnimationFinished)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
};

class CLeftArmAnimationFinished : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CLeftArmAnimationFinished)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
};

class CHeadAnimationFinishedAC : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CHeadAnimationFinishedAC)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
};

// ---------------------------------------------------------------- input and motion

// Length of the raw input; player only.
class CInputMagnitudeCondition : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CInputMagnitudeCondition)

public:
    explicit CInputMagnitudeCondition(const std::string& name) : CLimitCondition(name, "InputLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
};

// The input magnitude; player only, the AC variant for any character.
class CRealInputMagnitudeCondition : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CRealInputMagnitudeCondition)

public:
    explicit CRealInputMagnitudeCondition(const std::string& name) : CLimitCondition(name, "InputLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
};

class CRealInputMagnitudeConditionAC : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CRealInputMagnitudeConditionAC)

public:
    explicit CRealInputMagnitudeConditionAC(const std::string& name) : CLimitCondition(name, "InputLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
};

// The movement input along "Direction"; player only.
class CMovementInputCondition : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CMovementInputCondition)

public:
    explicit CMovementInputCondition(const std::string& name) : CLimitCondition(name, "InputLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    CVector2f m_direction{0.0f, 1.0f};
};

// Dashing is allowed ("NOT": is not); player only.
class CDashEnabledCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CDashEnabledCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    bool m_not = false;
};

// The view pitch against "AngleLimit" (degrees in files); player only.
class CViewPitchCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CViewPitchCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    float m_angleLimit = 0.0f; // radians
    bool m_isLowerLimit = true;
};

// The turn from the reference (0, -1) to the movement input beyond
// "RotationThreshold" (degrees in files); any character.
class CInputRotationDiff : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CInputRotationDiff)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    float m_threshold = 0.0f; // radians
};

class CInputRotationDiffAC : public CInputRotationDiff
{
    ANIMATION_CONDITION_CLASS(CInputRotationDiffAC)

public:
    using CInputRotationDiff::CInputRotationDiff;
};

// Distance from the character to its aim point; holds at the limit too with
// "IsLowerLimit" set; player only.
class CDistanceToTargetCondition : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CDistanceToTargetCondition)

public:
    explicit CDistanceToTargetCondition(const std::string& name) : CLimitCondition(name, "DistanceLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
};

// ---------------------------------------------------------------- character state

// Health above 0 ("DeadCondition": 0 or below).
class CCharacterIsAliveCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CCharacterIsAliveCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    bool m_deadCondition = false;
};

// ---------------------------------------------------------------- random draws

// Holds with the chance "SuccessChance" (percent in files). Each class draws
// from one generator for the whole process, one step per ask.
class CRandomSuccessChance : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CRandomSuccessChance)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

    float GetChance() const { return m_chance; }
    // The class's generator.
    static std::atomic<uint32_t>& Generator();

protected:
    bool Draw(std::atomic<uint32_t>& generator) const;

private:
    float m_chance = 0.5f;
};

class CRandomSuccessChanceAC : public CRandomSuccessChance
{
    ANIMATION_CONDITION_CLASS(CRandomSuccessChanceAC)

public:
    using CRandomSuccessChance::CRandomSuccessChance;
    bool Evaluate(CStateMachineInstance& instance) const override;
    static std::atomic<uint32_t>& Generator();
};

// Holds once the base layer's animation has passed a time drawn between
// the two limits; the drawn time is shared by every user of the condition.
class CRandomTimeAC : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CRandomTimeAC)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

    float GetDrawnTime() const { return m_drawnTime.load(); }

private:
    float m_startTime = 0.0f;
    float m_endTime = 0.0f;
    mutable std::atomic<float> m_drawnTime{-1.0f};
};

// Condition counterparts of the state registrations.
void RegisterAnimationConditionTypes();
bool UnregisterAnimationConditionTypes();
} // namespace NAnimationSystem
