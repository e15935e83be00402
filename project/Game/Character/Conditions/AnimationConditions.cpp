/*
 * Implements transition conditions of the animation state machine: tests on finished layers, input
 * and motion, character state and random draws. Evaluate reaches from the state machine instance
 * to its owner and reads the owner's animation source, motion or health, while Load and Save move
 * a condition's settings to and from a property container. A missing owner or character generally
 * answers false, though some animation tests answer true when just the animation source is
 * missing. The condition types must be registered through the table near the end, which the
 * register and unregister functions both walk.
 */
#include "Game/Character/Conditions/AnimationConditions.h"

#include "Base/Matrix.h"
#include "Game/Animation/States/StateKeys.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/Conditions/CharacterConditions.h"
#include "Game/Character/Conditions/RagdollConditions.h"
#include "Game/Character/Conditions/RayCastConditions.h"
#include "Game/Character/States/StateOwner.h"
#include "platform/System/Random.h"

#include <cmath>
#include <numbers>

namespace NAnimationSystem
{
namespace
{
// Angle settings are stored in containers as degrees and held in the conditions as radians, so
// Load multiplies by this factor and Save by the one below.
constexpr float kDegreesToRadians = 0.017453293f;
constexpr float kRadiansToDegrees = 57.29578f;

// The owner's animation control; null without one.
const NCharacterSystem::ICharacterAnimationSource* OwnerAnimation(const CStateMachineInstance& instance)
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    return base ? base->GetAnimationSource() : nullptr;
}

// A layer the control does not have answers false.
bool LayerFinished(const NCharacterSystem::ICharacterAnimationSource& source, int32_t layer)
{
    // The sign is tested before the cast, so a negative layer from loaded data never reaches the
    // source as a huge index.
    return layer >= 0 && static_cast<size_t>(layer) < source.GetLayerCount() &&
           source.IsLayerAnimationFinished(static_cast<size_t>(layer));
}

// Unlike CAnimationFinishCondition, a character without an animation source answers false here, so
// a transition waiting on this does not fire.
bool CharacterLayerFinished(const CGameCharacter* character, int32_t layer)
{
    if (!character)
        return false;
    const NCharacterSystem::ICharacterAnimationSource* source = character->GetBase().GetAnimationSource();
    return source && LayerFinished(*source, layer);
}
} // namespace

CGameCharacter* CAnimationCondition::Character(const CStateMachineInstance& instance)
{
    return GetOwnerCharacter(instance);
}

// Despite the name, this accepts any CCharacter, including an agent's human, and does not ask
// whether it is the player's. Other game characters, such as animals, give null, and the
// conditions built on it then answer false.
CCharacter* CAnimationCondition::PlayerCharacter(const CStateMachineInstance& instance)
{
    CGameCharacter* character = GetOwnerCharacter(instance);
    if (!character || !character->IsKindOf(CCharacter::StaticClassId()))
        return nullptr;
    return static_cast<CCharacter*>(character);
}

// The pointer refers to the character's own motion data, so it is valid no longer than the
// character and is fetched anew for each evaluation.
SCharacterMotion* CAnimationCondition::PlayerMotion(const CStateMachineInstance& instance)
{
    CCharacter* character = PlayerCharacter(instance);
    return character ? &character->GetMotion() : nullptr;
}

// The key under which the limit is stored differs between conditions, so the derived class passes
// it in. The pointer is kept and used later by Load and Save, so it must outlive the condition; a
// string literal does.
CLimitCondition::CLimitCondition(const std::string& name, const char* limitKey)
    : CAnimationCondition(name), m_limitKey(limitKey)
{
}

void CLimitCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, m_limitKey, m_limit);
    ReadFlagKey(container, "IsLowerLimit", m_isLowerLimit);
}

void CLimitCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, m_limitKey, m_limit);
    WriteFlagKey(container, "IsLowerLimit", m_isLowerLimit);
}

// ---------------------------------------------------------------- animation finished

bool CAnimationFinishCondition::Evaluate(CStateMachineInstance& instance) const
{
    // No owner at all answers false, but an owner without an animation source counts as finished,
    // so a state does not wait for an animation that cannot play. With a source, layer 0 decides.
    if (!GetInstanceOwner(instance))
        return false;
    const NCharacterSystem::ICharacterAnimationSource* source = OwnerAnimation(instance);
    return !source || LayerFinished(*source, 0);
}

bool CAnimationFinishConditionAC::Evaluate(CStateMachineInstance& instance) const
{
    if (!GetInstanceOwner(instance))
        return false;
    // Same rule as CAnimationFinishCondition, but for the loaded layer. If a source exists and
    // lacks that layer, the answer is false, not true.
    const NCharacterSystem::ICharacterAnimationSource* source = OwnerAnimation(instance);
    return !source || LayerFinished(*source, m_layer);
}

void CAnimationFinishConditionAC::Load(const CPropertyContainerIdString& container)
{
    ReadIntKey(container, "Layer", m_layer);
}

void CAnimationFinishConditionAC::Save(CPropertyContainerIdString& container) const
{
    WriteIntKey(container, "Layer", m_layer);
}

// Tests the layer's blend, not its clip. A missing source answers false here, in contrast to the
// animation finished conditions above.
bool CLayerIsBlendFinished::Evaluate(CStateMachineInstance& instance) const
{
    const NCharacterSystem::ICharacterAnimationSource* source = OwnerAnimation(instance);
    return source && m_layer >= 0 && static_cast<size_t>(m_layer) < source->GetLayerCount() &&
           source->IsLayerBlendFinished(static_cast<size_t>(m_layer));
}

void CLayerIsBlendFinished::Load(const CPropertyContainerIdString& container)
{
    ReadIntKey(container, "Layer", m_layer);
}

void CLayerIsBlendFinished::Save(CPropertyContainerIdString& container) const
{
    WriteIntKey(container, "Layer", m_layer);
}

// The upper body is layer 1 and the left arm, below, layer 3. These indices are fixed here and
// must match the layers of the character's animation control.
bool CUpperBodyAnimationFinished::Evaluate(CStateMachineInstance& instance) const
{
    return CharacterLayerFinished(PlayerCharacter(instance), 1);
}

bool CLeftArmAnimationFinished::Evaluate(CStateMachineInstance& instance) const
{
    return CharacterLayerFinished(PlayerCharacter(instance), 3);
}

// Reads layer 1 like the upper body condition, but goes through Character, so it also works for
// game characters that are not a CCharacter.
bool CHeadAnimationFinishedAC::Evaluate(CStateMachineInstance& instance) const
{
    return CharacterLayerFinished(Character(instance), 1);
}

// ---------------------------------------------------------------- input and motion

bool CInputMagnitudeCondition::Evaluate(CStateMachineInstance& instance) const
{
    const SCharacterMotion* motion = PlayerMotion(instance);
    // Measures the length of the raw input vector, whereas the conditions below compare the
    // magnitude already held in inputMagnitude.
    return motion && Passes(motion->rawInput.Length());
}

bool CRealInputMagnitudeCondition::Evaluate(CStateMachineInstance& instance) const
{
    const SCharacterMotion* motion = PlayerMotion(instance);
    return motion && Passes(motion->inputMagnitude);
}

bool CRealInputMagnitudeConditionAC::Evaluate(CStateMachineInstance& instance) const
{
    // Takes the motion from the owner directly instead of through PlayerCharacter, so the
    // CCharacter class check of the condition above does not apply.
    const SCharacterMotion* motion = GetOwnerMotion(instance);
    return motion && Passes(motion->inputMagnitude);
}

bool CMovementInputCondition::Evaluate(CStateMachineInstance& instance) const
{
    const SCharacterMotion* motion = PlayerMotion(instance);
    // The direction has unit length but the input is not normalised, so the result grows with both
    // alignment and input strength: input (0, 0.5) against direction (0, 1) gives 0.5.
    return motion && Passes(CVector2f::Dot(motion->movementInput, m_direction));
}

void CMovementInputCondition::Load(const CPropertyContainerIdString& container)
{
    CLimitCondition::Load(container);
    ReadVec2Key(container, "Direction", m_direction);
    // A zero direction stays zero rather than turning into NaN.
    const float length = m_direction.Length();
    // Scales the direction to unit length, so (3, 4) becomes (0.6, 0.8). Save writes this scaled
    // vector, not the numbers first loaded.
    if (length > 0.0f)
        m_direction = {m_direction.x / length, m_direction.y / length};
}

void CMovementInputCondition::Save(CPropertyContainerIdString& container) const
{
    WriteVec2Key(container, "Direction", m_direction);
    CLimitCondition::Save(container);
}

bool CDashEnabledCondition::Evaluate(CStateMachineInstance& instance) const
{
    const SCharacterMotion* motion = PlayerMotion(instance);
    // The inequality inverts the flag when m_not is set: dash enabled passes with m_not false,
    // dash disabled passes with it true. Without motion data the answer is false in both settings.
    return motion && motion->dashEnabled != m_not;
}

void CDashEnabledCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFlagKey(container, "NOT", m_not);
}

void CDashEnabledCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFlagKey(container, "NOT", m_not);
}

bool CViewPitchCondition::Evaluate(CStateMachineInstance& instance) const
{
    const SCharacterMotion* motion = PlayerMotion(instance);
    return motion && PassesLimit(motion->viewPitch, m_angleLimit, m_isLowerLimit);
}

void CViewPitchCondition::Load(const CPropertyContainerIdString& container)
{
    // Seeding the value with the current limit in degrees means that an absent key keeps the
    // limit, apart from rounding.
    float degrees = m_angleLimit * kRadiansToDegrees;
    ReadFloatKey(container, "AngleLimit", degrees);
    m_angleLimit = degrees * kDegreesToRadians;
    ReadFlagKey(container, "IsLowerLimit", m_isLowerLimit);
}

void CViewPitchCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "AngleLimit", m_angleLimit * kRadiansToDegrees);
    WriteFlagKey(container, "IsLowerLimit", m_isLowerLimit);
}

// Compares the movement input's direction with straight back, (0, -1), as a signed angle. Input
// (0, -1) gives 0, (1, 0) gives -pi/2, and (-1, 0) gives -3pi/2, which wraps to pi/2. Zero input
// counts as angle 0 and so also gives -pi/2.
bool CInputRotationDiff::Evaluate(CStateMachineInstance& instance) const
{
    const SCharacterMotion* motion = GetOwnerMotion(instance);
    if (!motion)
        return false;
    constexpr float kPi = std::numbers::pi_v<float>;
    float diff = std::atan2(-1.0f, 0.0f) - std::atan2(motion->movementInput.y, motion->movementInput.x);
    // The raw difference of two angles can lie outside -pi to pi. One turn added or subtracted
    // brings it back, so that the sign tells the side and the size is the shorter way round.
    if (diff > kPi)
        diff -= 2.0f * kPi;
    if (diff < -kPi)
        diff += 2.0f * kPi;
    // The threshold's sign chooses the side: a positive one passes for larger differences, a
    // negative one for differences further below zero. A threshold of exactly zero never passes.
    if (m_threshold > 0.0f)
        return diff > m_threshold;
    return m_threshold < 0.0f && diff < m_threshold;
}

void CInputRotationDiff::Load(const CPropertyContainerIdString& container)
{
    // Absent, the threshold is pi degrees, not pi radians.
    float degrees = 3.1415927f;
    ReadFloatKey(container, "RotationThreshold", degrees);
    m_threshold = degrees * kDegreesToRadians;
}

void CInputRotationDiff::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "RotationThreshold", m_threshold * kRadiansToDegrees);
}

bool CDistanceToTargetCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    if (!character)
        return false;
    const CVector3f position = character->GetBase().GetWorldTransform().GetTranslation();
    const float distance = CVector3f::Distance(character->GetMotion().aimPoint, position);
    // A distance equal to the limit passes as a lower limit and fails as an upper one: at limit 5,
    // a distance of 5 passes with m_isLowerLimit set and fails without it.
    return m_isLowerLimit ? distance >= m_limit : distance < m_limit;
}

// ---------------------------------------------------------------- character state

bool CCharacterIsAliveCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CCharacter* character = PlayerCharacter(instance);
    if (!character)
        return false;
    // Alive means health above zero, so exactly zero counts as dead. The missing character was
    // handled earlier, so the dead variant does not pass for an owner that has no CCharacter.
    const bool alive = character->GetHealth() > 0.0f;
    return m_deadCondition ? !alive : alive;
}

void CCharacterIsAliveCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFlagKey(container, "DeadCondition", m_deadCondition);
}

void CCharacterIsAliveCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFlagKey(container, "DeadCondition", m_deadCondition);
}

// ---------------------------------------------------------------- random draws

std::atomic<uint32_t>& CRandomSuccessChance::Generator()
{
    static std::atomic<uint32_t> state{0};
    return state;
}

std::atomic<uint32_t>& CRandomSuccessChanceAC::Generator()
{
    static std::atomic<uint32_t> state{0};
    return state;
}

// Advances the given generator by one step and compares the result with the chance. Both Evaluate
// methods use it, each passing its own class's generator.
bool CRandomSuccessChance::Draw(std::atomic<uint32_t>& generator) const
{
    // One step of the sequence per draw, whichever job draws.
    uint32_t previous = generator.load();
    uint32_t next = 0;
    // When another thread has changed the state first, the exchange fails and puts the current
    // state into previous, so the next step is computed again from there and no two draws use the
    // same step.
    do
        next = NPlatform::NextRandState(previous);
    while (!generator.compare_exchange_weak(previous, next));
    // Keeps bits 16 to 30 of the state, giving 0 to 32767; the mask also removes sign bits brought
    // in by the shift. With a chance of 0.25 the bound is 8191.75, so 8192 of the 32768 values
    // pass. A chance of 1 passes for all of them.
    const int32_t r = (static_cast<int32_t>(next) >> 16) & 0x7FFF;
    return static_cast<float>(r) <= m_chance * 32767.0f;
}

bool CRandomSuccessChance::Evaluate(CStateMachineInstance&) const { return Draw(Generator()); }

bool CRandomSuccessChanceAC::Evaluate(CStateMachineInstance&) const { return Draw(Generator()); }

void CRandomSuccessChance::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "SuccessChance", m_chance);
    // The container holds a percentage and the member a fraction: 25 becomes 0.25, and Save turns
    // it back into 25. Values under 0.99 are raised to 1 percent first, so a stored 0 ends up as
    // 0.01.
    if (m_chance < 0.99f)
        m_chance = 1.0f;
    m_chance /= 100.0f;
}

void CRandomSuccessChance::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "SuccessChance", m_chance * 100.0f);
}

bool CRandomTimeAC::Evaluate(CStateMachineInstance& instance) const
{
    const NCharacterSystem::ICharacterAnimationSource* source = OwnerAnimation(instance);
    // Without an animation source there is no time to wait for, so the condition passes at once,
    // and no time is drawn.
    if (!source)
        return true;
    float drawn = m_drawnTime.load();
    // A negative value stands for not drawn yet; otherwise the earlier draw is used again. The
    // time is held in the condition and not in the instance, so instances evaluating the same
    // condition object share it.
    if (drawn < 0.0f)
    {
        const float u = static_cast<float>(NPlatform::Rand()) / 16383.5f - 1.0f;
        drawn = m_startTime + u * (m_endTime - m_startTime);
        m_drawnTime.exchange(drawn);
    }
    float time = 0.0f;
    // A source that cannot tell its time is treated as being at the start of the animation.
    if (!source->GetAnimationTime(time))
        time = 0.0f;
    return drawn <= time;
}

void CRandomTimeAC::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "StartTime", m_startTime);
    ReadFloatKey(container, "EndTime", m_endTime);
}

void CRandomTimeAC::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "StartTime", m_startTime);
    WriteFloatKey(container, "EndTime", m_endTime);
}

// ---------------------------------------------------------------- registration

namespace
{
// Pairs the two static functions of a condition type so that one table can serve both registration
// and unregistration.
struct SConditionType
{
    void (*registerType)();
    bool (*unregisterType)();
};

template <class TCondition> constexpr SConditionType ConditionType()
{
    return {&TCondition::RegisterType, &TCondition::UnregisterType};
}

// A new condition type of this group is added here once, and both functions below then pick it up.
constexpr SConditionType kConditionTypes[] = {
    ConditionType<CAnimationFinishCondition>(),
    ConditionType<CAnimationFinishConditionAC>(),
    ConditionType<CLayerIsBlendFinished>(),
    ConditionType<CUpperBodyAnimationFinished>(),
    ConditionType<CLeftArmAnimationFinished>(),
    ConditionType<CHeadAnimationFinishedAC>(),
    ConditionType<CInputMagnitudeCondition>(),
    ConditionType<CRealInputMagnitudeCondition>(),
    ConditionType<CRealInputMagnitudeConditionAC>(),
    ConditionType<CMovementInputCondition>(),
    ConditionType<CDashEnabledCondition>(),
    ConditionType<CViewPitchCondition>(),
    ConditionType<CInputRotationDiff>(),
    ConditionType<CInputRotationDiffAC>(),
    ConditionType<CDistanceToTargetCondition>(),
    ConditionType<CCharacterIsAliveCondition>(),
    ConditionType<CRandomSuccessChance>(),
    ConditionType<CRandomSuccessChanceAC>(),
    ConditionType<CRandomTimeAC>(),
};
} // namespace

// Covers the character, ray cast and ragdoll condition groups as well, so one call makes all four
// groups known.
void RegisterAnimationConditionTypes()
{
    for (const SConditionType& type : kConditionTypes)
        type.registerType();
    RegisterCharacterConditionTypes();
    RegisterRayCastConditionTypes();
    RegisterRagdollConditionTypes();
}

bool UnregisterAnimationConditionTypes()
{
    // The unregister call stands to the left of the && here and in the lines below. With the
    // operands swapped, the first failure would short-circuit and leave the remaining types
    // registered. The result is true only if every call succeeded.
    bool all = true;
    for (const SConditionType& type : kConditionTypes)
        all = type.unregisterType() && all;
    all = UnregisterCharacterConditionTypes() && all;
    all = UnregisterRagdollConditionTypes() && all;
    return UnregisterRayCastConditionTypes() && all;
}
} // namespace NAnimationSystem
