#pragma once
#include "Base/Vector.h"
#include "Game/Character/Conditions/AnimationConditions.h"

#include <string>

// Conditions on the character's body and equipment: rule-finished layers and
// layer states, ground contact, heights and speeds, wounds, hits, weapons
// and smart objects.
namespace NAnimationSystem
{
#define ANIMATION_PLAIN_CONDITION(ClassName)                                                                 \
    class ClassName : public CAnimationCondition                                                             \
    {                                                                                                        \
        ANIMATION_CONDITION_CLASS(ClassName)                                                                 \
                                                                                                             \
    public:                                                                                                  \
        using CAnimationCondition::CAnimationCondition;                                                      \
        bool Evaluate(CStateMachineInstance& instance) const override;                                       \
    };

// ---------------------------------------------------------------- animation finished

// Layer 0 of an animated model's (or a weapon's) own animation control.
ANIMATION_PLAIN_CONDITION(CAnimatedModelAnimationFinishCondition)
ANIMATION_PLAIN_CONDITION(CWeaponAnimationFinishCondition)
// The rule-finished flag of the character's layer 0 (or layer 2) rules.
ANIMATION_PLAIN_CONDITION(CAnimationRuleFinishCondition)
ANIMATION_PLAIN_CONDITION(CRightArmAnimationFinished)
ANIMATION_PLAIN_CONDITION(CFeathersAnimationFinishedAC)

// Layer "Layer" is in state "State"; player only. A layer the character
// does not have is false.
class CLayerIsInStateCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CLayerIsInStateCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    StateIdString m_stateId;
    std::string m_state;
    int32_t m_layer = 0;
};

// ---------------------------------------------------------------- ground, air and falling

// The physics proxy touches ground (slides or stands), or does not.
ANIMATION_PLAIN_CONDITION(CGroundContactCondition)
ANIMATION_PLAIN_CONDITION(CInAirCondition)
// Standing again with the base animation past 0.2 s.
ANIMATION_PLAIN_CONDITION(CReelLandCondition)
// The fall value above 1.5; player only.
ANIMATION_PLAIN_CONDITION(CFallDamageCondition)

// Height over ground (water counts as ground with "IncludeWater") at most
// ("IsCloser") or at least the limit; both hold at the limit.
class CHeightOverGroundCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CHeightOverGroundCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

protected:
    // False without an animation control.
    bool Height(const CStateMachineInstance& instance, float& height) const;
    float m_height = 0.0f;
    bool m_includeWater = true;

private:
    bool m_isCloser = false;
};

// At most the limit.
class CHeightOverGroundConditionAC : public CHeightOverGroundCondition
{
    ANIMATION_CONDITION_CLASS(CHeightOverGroundConditionAC)

public:
    using CHeightOverGroundCondition::CHeightOverGroundCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
};

// The owner's height over the water surface less 200 m.
class CAtSeaLevelCondition : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CAtSeaLevelCondition)

public:
    explicit CAtSeaLevelCondition(const std::string& name) : CLimitCondition(name, "DistanceLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
};

// The proxy's vertical speed, or its horizontal speed; player only.
class CVerticalSpeedCondition : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CVerticalSpeedCondition)

public:
    explicit CVerticalSpeedCondition(const std::string& name) : CLimitCondition(name, "SpeedLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
};

class CHorizontalSpeedCondition : public CLimitCondition
{
    ANIMATION_CONDITION_CLASS(CHorizontalSpeedCondition)

public:
    explicit CHorizontalSpeedCondition(const std::string& name) : CLimitCondition(name, "SpeedLimit") {}
    bool Evaluate(CStateMachineInstance& instance) const override;
};

// ---------------------------------------------------------------- character state

ANIMATION_PLAIN_CONDITION(CAnimalIsWoundedAC)
// Player only: stumble accumulated beyond the threshold; the active weapon
// needs pumping; the local player's aim assistance holds a target.
ANIMATION_PLAIN_CONDITION(CStumbleThresholdReached)
ANIMATION_PLAIN_CONDITION(CEquipedWeaponRequiresPump)
ANIMATION_PLAIN_CONDITION(CPlayerIsAutoAimingCondition)

// The character's link to a smart object and the object's target are alive;
// "NotAttached" asks the opposite. The vehicle flags are only kept.
class CAttachedToSmartObjectCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CAttachedToSmartObjectCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    bool m_notAttached = false;
    bool m_onAirVehicle = false;
    bool m_onHelicopter = false;
    bool m_onLandVehicle = false;
    bool m_onSeaVehicle = false;
};

// The last hit came from within "Limit" (a cosine) of "ReferenceDirection"
// turned with the character, on body group "HitZone" when one is named;
// player only.
class CHitDirectionCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CHitDirectionCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    float m_limit = 0.0f;
    CVector3f m_reference{0.0f, 0.0f, 1.0f};
    std::string m_hitZone;
    RagdollRBGroupIdString m_hitZoneId;
};

#undef ANIMATION_PLAIN_CONDITION

void RegisterCharacterConditionTypes();
bool UnregisterCharacterConditionTypes();
} // namespace NAnimationSystem
