/*
 * Answers yes-or-no questions about the object that owns a state machine: which animation layers
 * have finished, whether it touches ground, how high and fast it is, and what hit it or what it
 * carries. Evaluate first resolves the owner from the instance, as an animated model, a weapon, a
 * character or the player's kind of character, and then reads its live state. An owner that is
 * missing or of the wrong kind gives false, also in the conditions that ask for an absence. Load
 * and Save carry the settings, and ids derived from text are rebuilt on Load. One table at the end
 * drives both registering and unregistering of the condition classes.
 */
#include "Game/Character/Conditions/CharacterConditions.h"

#include "Base/Matrix.h"
#include "Game/Animation/States/StateKeys.h"
#include "Game/Character/AnimatedModel.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/States/StateOwner.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Physics/PhysicsSystem.h"

#include <cmath>

namespace NAnimationSystem
{
namespace
{
// Any contact state other than 1 and 2 counts as being in the air.
constexpr int32_t kContactSliding = 1;
constexpr int32_t kContactStanding = 2;
// Added to the water height before the owner's height is compared, so the measured value is 0 at
// 200 units above the surface.
constexpr float kSeaLevelDepth = 200.0f;

// The layer count is checked before the layer is asked for, so a source with no layers gives false
// and is not queried. A null source gives false too.
bool SourceLayerFinished(const NCharacterSystem::ICharacterAnimationSource* source, size_t layer)
{
    return source && layer < source->GetLayerCount() && source->IsLayerAnimationFinished(layer);
}

// Accepts null and passes it on, so callers can hand over the result of Character or
// PlayerCharacter untested and check only the source.
const NCharacterSystem::ICharacterAnimationSource* CharacterAnimation(const CGameCharacter* character)
{
    return character ? character->GetBase().GetAnimationSource() : nullptr;
}

// Asks for the rule-finished flag, which is a separate query from the animation-finished flag used
// by SourceLayerFinished.
bool CharacterRuleFinished(const CGameCharacter* character, size_t layer)
{
    const NCharacterSystem::ICharacterAnimationSource* source = CharacterAnimation(character);
    return source && source->IsLayerRuleFinished(layer);
}

bool HasGroundContact(const CGameCharacter& character)
{
    const int32_t contact = character.GetContactState();
    return contact == kContactSliding || contact == kContactStanding;
}

// Rotates v from the character's space into the world by summing the matrix rows weighted by its
// components. The translation is left out because v is a direction: (0, 0, 1) gives row 2 wherever
// the character stands.
CVector3f TurnWithCharacter(const CMatrix4f& transform, const CVector3f& v)
{
    return transform.GetRow(0) * v.x + transform.GetRow(1) * v.y + transform.GetRow(2) * v.z;
}
} // namespace

// ---------------------------------------------------------------- animation finished

bool CAnimatedModelAnimationFinishCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CRtti* owner = GetInstanceOwner(instance);
    // The kind test has to come before the static_cast below, which checks nothing itself.
    if (!owner || !owner->IsKindOf(CAnimatedModel::StaticClassId()))
        return false;
    return SourceLayerFinished(static_cast<const CAnimatedModel*>(owner)->GetAnimationSource(), 0);
}

bool CWeaponAnimationFinishCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CRtti* owner = GetInstanceOwner(instance);
    if (!owner || !owner->IsKindOf(CWeapon::StaticClassId()))
        return false;
    return SourceLayerFinished(static_cast<const CWeapon*>(owner)->GetAnimationSource(), 0);
}

bool CAnimationRuleFinishCondition::Evaluate(CStateMachineInstance& instance) const
{
    return CharacterRuleFinished(Character(instance), 0);
}

bool CRightArmAnimationFinished::Evaluate(CStateMachineInstance& instance) const
{
    return CharacterRuleFinished(Character(instance), 2);
}

// Reads the same layer 2 flag as CRightArmAnimationFinished, but is a class of its own with its
// own entry in the registration table.
bool CFeathersAnimationFinishedAC::Evaluate(CStateMachineInstance& instance) const
{
    return CharacterRuleFinished(Character(instance), 2);
}

bool CLayerIsInStateCondition::Evaluate(CStateMachineInstance& instance) const
{
    const NCharacterSystem::ICharacterAnimationSource* source = CharacterAnimation(PlayerCharacter(instance));
    std::string name;
    // The sign test must precede the cast: -1 as size_t would become a huge layer index.
    // GetLayerStateName fills the name only as the last step, so the comparison below is reached
    // only after it reports success.
    if (!source || m_layer < 0 || !source->GetLayerStateName(static_cast<size_t>(m_layer), name))
        return false;
    return StateIdString(name) == m_stateId;
}

void CLayerIsInStateCondition::Load(const CPropertyContainerIdString& container)
{
    ReadTextKey(container, "State", m_state);
    // Evaluate compares ids, so the id has to follow the text each time it is read.
    m_stateId = StateIdString(m_state);
    ReadIntKey(container, "Layer", m_layer);
}

// Only the text is written; the id is derived from it again by Load.
void CLayerIsInStateCondition::Save(CPropertyContainerIdString& container) const
{
    WriteTextKey(container, "State", m_state);
    WriteIntKey(container, "Layer", m_layer);
}

// ---------------------------------------------------------------- ground, air and falling

bool CGroundContactCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CGameCharacter* character = Character(instance);
    return character && HasGroundContact(*character);
}

// Not the exact negation of CGroundContactCondition: without a character both are false.
bool CInAirCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CGameCharacter* character = Character(instance);
    return character && !HasGroundContact(*character);
}

bool CReelLandCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CGameCharacter* character = Character(instance);
    if (!character || character->GetContactState() != kContactStanding)
        return false;
    // Without a base layer the landing counts as long past.
    float time = 1.0f;
    const NCharacterSystem::ICharacterAnimationSource* source = CharacterAnimation(character);
    // A failed query puts the default back, so whatever the call may have left in time is not
    // used. The result is then 1.0 > 0.2, and the condition holds for a standing character.
    if (!source || !source->GetAnimationTime(time))
        time = 1.0f;
    return time > 0.2f;
}

bool CFallDamageCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    return character && character->GetFallValue() > 1.5f;
}

// Shared by this class and its AC variant. When it returns false, height is left as the caller set
// it and must not be compared.
bool CHeightOverGroundCondition::Height(const CStateMachineInstance& instance, float& height) const
{
    const NCharacterSystem::ICharacterAnimationSource* source = CharacterAnimation(Character(instance));
    if (!source)
        return false;
    height = source->GetHeightOverGround(m_includeWater);
    return true;
}

bool CHeightOverGroundCondition::Evaluate(CStateMachineInstance& instance) const
{
    float height = 0.0f;
    if (!Height(instance, height))
        return false;
    // With a limit of 5, a height of 3 holds only when m_isCloser is set and a height of 8 only
    // when it is not.
    return m_isCloser ? height <= m_height : height >= m_height;
}

void CHeightOverGroundCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "HeightOverGround", m_height);
    ReadFlagKey(container, "IsCloser", m_isCloser);
    ReadFlagKey(container, "IncludeWater", m_includeWater);
}

void CHeightOverGroundCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "HeightOverGround", m_height);
    WriteFlagKey(container, "IsCloser", m_isCloser);
    WriteFlagKey(container, "IncludeWater", m_includeWater);
}

bool CHeightOverGroundConditionAC::Evaluate(CStateMachineInstance& instance) const
{
    float height = 0.0f;
    return Height(instance, height) && height <= m_height;
}

// IsCloser is neither read nor written here, since this variant has a fixed direction and its
// Evaluate does not consult the flag.
void CHeightOverGroundConditionAC::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "HeightOverGround", m_height);
    ReadFlagKey(container, "IncludeWater", m_includeWater);
}

void CHeightOverGroundConditionAC::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "HeightOverGround", m_height);
    WriteFlagKey(container, "IncludeWater", m_includeWater);
}

bool CAtSeaLevelCondition::Evaluate(CStateMachineInstance& instance) const
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    if (!base)
        return false;
    const CVector3f position = base->GetWorldTransform().GetTranslation();
    // No sea: the water surface lies at 0.
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    const CPhysicsSystem::IPfxSea* sea = physics ? physics->GetSea() : nullptr;
    const float water = sea ? sea->GetWaterHeight(position.x, position.z) : 0.0f;
    // With water at 0, an owner at height 210 yields 10 and one at 150 yields -50. The limit is
    // therefore relative to 200 above the surface, and negative limits are meaningful.
    return Passes(position.y - (water + kSeaLevelDepth));
}

bool CVerticalSpeedCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    // The speed keeps its sign: with y as the up axis, falling gives negative values, so a limit
    // on falling has to be negative.
    return character && Passes(character->GetLinearVelocity().y);
}

bool CHorizontalSpeedCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    if (!character)
        return false;
    const CVector3f velocity = character->GetLinearVelocity();
    // Only x and z count, so a straight fall measures 0. A velocity of (3, -9, 4) gives 5.
    return Passes(std::sqrt(velocity.z * velocity.z + velocity.x * velocity.x));
}

// ---------------------------------------------------------------- character state

bool CAnimalIsWoundedAC::Evaluate(CStateMachineInstance& instance) const
{
    const CGameCharacter* character = Character(instance);
    return character && character->IsWounded();
}

bool CStumbleThresholdReached::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    // Strictly greater: an accumulator equal to the threshold does not trigger yet.
    return character && character->GetStumbleAccumulator() > character->GetStumbleThreshold();
}

// Each link from character to inventory to active weapon may be absent, and an unarmed character
// gives false.
bool CEquipedWeaponRequiresPump::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    const CInventory* inventory = character ? character->GetInventory() : nullptr;
    const CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    return weapon && weapon->GetParameters().requiresPumping;
}

bool CPlayerIsAutoAimingCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    return character && character->IsLocalPlayer() && character->IsAimAssistHolding();
}

bool CAttachedToSmartObjectCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CGameCharacter* character = Character(instance);
    if (!character)
        return false;
    // A dead link settles the answer by itself. With a live link the "NotAttached" form is false,
    // whatever the target's state, and the plain form also needs the target alive.
    if (!character->IsSmartObjectLinkAlive())
        return m_notAttached;
    return !m_notAttached && character->IsSmartObjectTargetAlive();
}

void CAttachedToSmartObjectCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFlagKey(container, "NotAttached", m_notAttached);
    ReadFlagKey(container, "OnAirVehicle", m_onAirVehicle);
    ReadFlagKey(container, "OnHelicopter", m_onHelicopter);
    ReadFlagKey(container, "OnLandVehicle", m_onLandVehicle);
    ReadFlagKey(container, "OnSeaVehicle", m_onSeaVehicle);
}

// The vehicle flags play no part in Evaluate but are written back, so loading and saving keeps
// them.
void CAttachedToSmartObjectCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFlagKey(container, "NotAttached", m_notAttached);
    WriteFlagKey(container, "OnAirVehicle", m_onAirVehicle);
    WriteFlagKey(container, "OnHelicopter", m_onHelicopter);
    WriteFlagKey(container, "OnLandVehicle", m_onLandVehicle);
    WriteFlagKey(container, "OnSeaVehicle", m_onSeaVehicle);
}

bool CHitDirectionCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    if (!character)
        return false;
    const CVector3f reference = TurnWithCharacter(character->GetBase().GetWorldTransform(), m_reference);
    const CVector3f& hit = character->GetLastHitDirection();
    const float squared = CVector3f::Dot(hit, hit);
    // No hit yet: the direction is zero.
    if (!(squared > 0.0f))
        return false;
    // Only the hit is normalized here, so the product is a cosine as long as ReferenceDirection
    // has length 1 and the transform carries no scale. A limit of 0.5 then accepts hits less than
    // 60 degrees off, and exactly 60 fails. The default 0 accepts the half space around the
    // reference.
    if (!(CVector3f::Dot(hit * (1.0f / std::sqrt(squared)), reference) > m_limit))
        return false;
    // The text decides whether a zone is asked for at all; the id made from it in Load does the
    // comparing.
    return m_hitZone.empty() || character->GetLastHitBodyGroup() == m_hitZoneId;
}

void CHitDirectionCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "Limit", m_limit);
    ReadVec3Key(container, "ReferenceDirection", m_reference);
    ReadTextKey(container, "HitZone", m_hitZone);
    m_hitZoneId = RagdollRBGroupIdString(m_hitZone);
}

void CHitDirectionCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "Limit", m_limit);
    WriteVec3Key(container, "ReferenceDirection", m_reference);
    WriteTextKey(container, "HitZone", m_hitZone);
}

// ---------------------------------------------------------------- registration

namespace
{
struct SCharacterConditionType
{
    void (*registerType)();
    bool (*unregisterType)();
};

// TCondition must offer static RegisterType and UnregisterType functions that fit the two
// pointers.
template <class TCondition> constexpr SCharacterConditionType CharacterConditionType()
{
    return {&TCondition::RegisterType, &TCondition::UnregisterType};
}

// A condition class added to this file needs a row here, or neither function below will reach it.
constexpr SCharacterConditionType kCharacterConditionTypes[] = {
    CharacterConditionType<CAnimatedModelAnimationFinishCondition>(),
    CharacterConditionType<CWeaponAnimationFinishCondition>(),
    CharacterConditionType<CAnimationRuleFinishCondition>(),
    CharacterConditionType<CRightArmAnimationFinished>(),
    CharacterConditionType<CFeathersAnimationFinishedAC>(),
    CharacterConditionType<CLayerIsInStateCondition>(),
    CharacterConditionType<CGroundContactCondition>(),
    CharacterConditionType<CInAirCondition>(),
    CharacterConditionType<CReelLandCondition>(),
    CharacterConditionType<CFallDamageCondition>(),
    CharacterConditionType<CHeightOverGroundCondition>(),
    CharacterConditionType<CHeightOverGroundConditionAC>(),
    CharacterConditionType<CAtSeaLevelCondition>(),
    CharacterConditionType<CVerticalSpeedCondition>(),
    CharacterConditionType<CHorizontalSpeedCondition>(),
    CharacterConditionType<CAnimalIsWoundedAC>(),
    CharacterConditionType<CStumbleThresholdReached>(),
    CharacterConditionType<CEquipedWeaponRequiresPump>(),
    CharacterConditionType<CPlayerIsAutoAimingCondition>(),
    CharacterConditionType<CAttachedToSmartObjectCondition>(),
    CharacterConditionType<CHitDirectionCondition>(),
};
} // namespace

void RegisterCharacterConditionTypes()
{
    for (const SCharacterConditionType& type : kCharacterConditionTypes)
        type.registerType();
}

// Runs through the whole table even after a failure and returns true only if each type reported
// success.
bool UnregisterCharacterConditionTypes()
{
    bool all = true;
    // The call stands left of && on purpose: the other way round, the first false would
    // short-circuit and leave the remaining types registered.
    for (const SCharacterConditionType& type : kCharacterConditionTypes)
        all = type.unregisterType() && all;
    return all;
}
} // namespace NAnimationSystem
