/*
 * Reads a four-legged body's animation state to answer what it is doing, and turns calls, hits and
 * death into animation acts. The queries compare the base layer's state with fixed sets of states,
 * so they change as the animation does and store nothing. The one thing kept is the chosen death
 * act, which UpdateDead picks on its first run and asks for again until the body lies dead.
 */
#include "Game/AnimalBehaviour/DeerCharacter.h"

#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "platform/System/Random.h"

#include <array>

using namespace NAnimalAIKeys;

namespace NSpeciesStates
{
// Starting, stopping, trotting, stotting and interrupted gaits all count as running, not just the
// full run loop.
bool IsQuadrupedRunning(const NAnimationSystem::StateIdString& state)
{
    return state == S_NAVIGATE_RUN() || state == S_START_RUN() || state == S_STOP_RUN() ||
           state == S_NAVIGATE_TROT() || state == S_NAVIGATE_STOTT() || state == S_NAVIGATE_RUN_INTERRUPT() ||
           state == S_NAVIGATE_TROT_INTERRUPT();
}

// The passages between awake and asleep count as lying too. The hurt pose counts only when the
// caller asks for it.
bool IsLyingState(const NAnimationSystem::StateIdString& state, bool withHurt)
{
    return state == S_LYING_DOWN_AWAKE() || state == S_LYING_DOWN_AWAKE_TO_SLEEP() ||
           state == S_LYING_DOWN_SLEEPING() || state == S_LYING_DOWN_SLEEPING_TO_AWAKE() ||
           (withHurt && state == S_LYING_DOWN_HURT());
}
} // namespace NSpeciesStates

namespace
{
// The ragdoll bodies whose hit shakes the hips; "LefFoot" is the ragdoll's own spelling.
constexpr std::array<const char*, 10> kDeerHipBodies = {
    "ragdoll_Spine",     "ragdoll_Hips",         "ragdoll_RightUpLeg", "ragdoll_RightLeg",
    "ragdoll_RightFoot", "ragdoll_RightToeBase", "ragdoll_LeftUpLeg",  "ragdoll_LeftLeg",
    "ragdoll_LefFoot",   "ragdoll_LeftToeBase"};

// Compares whole names, case included, so a body with any other spelling falls through to the
// spine flinch in OnHitReaction.
bool IsDeerHipBody(const std::string& body)
{
    for (const char* name : kDeerHipBodies)
        if (body == name)
            return true;
    return false;
}
} // namespace

bool CDeerCharacter::IsEating() const { return InState(S_IDLE_EAT()) && IsBaseBlendFinished(); }

bool CDeerCharacter::IsStandingIdle(bool ignoreBlend) const
{
    return InState(S_STD_IDLE()) && (ignoreBlend || IsBaseBlendFinished());
}

bool CDeerCharacter::IsLookingAt() const { return InState(S_LOOK_AT()); }

bool CDeerCharacter::IsRunning() const { return NSpeciesStates::IsQuadrupedRunning(GetBaseLayerState()); }

bool CDeerCharacter::IsLying() const { return NSpeciesStates::IsLyingState(GetBaseLayerState(), true); }

bool CDeerCharacter::IsLayingDown() const { return InState(S_LAY_DOWN_HURT()) || InState(S_LAY_DOWN()); }

bool CDeerCharacter::IsGettingUp() const { return InState(S_GET_UP()) || InState(S_LAY_TO_RUN()); }

bool CDeerCharacter::IsSleeping() const { return InState(S_LYING_DOWN_SLEEPING()); }

bool CDeerCharacter::IsLyingAwake() const { return InState(S_LYING_DOWN_AWAKE()); }

bool CDeerCharacter::CanCall() const
{
    // The cast lets a const query use CanDoAct, which tests the act without starting it here.
    return const_cast<CDeerCharacter*>(this)->CanDoAct(GetLayerCount(), ACT_CALL());
}

void CDeerCharacter::Call() { DoAct(ACT_CALL()); }

void CDeerCharacter::UpdateDead(float)
{
    if (IsLyingDead())
        return;
    // An id of 0 means no act is chosen yet. The choice is made once because the death animation
    // itself changes the state that IsLying and IsRunningForDeath look at.
    if (m_deathAct.GetId() == 0)
    {
        if (IsLying())
            m_deathAct = ACT_DIE_LYING_DOWN();
        else if (IsRunningForDeath())
            m_deathAct = ACT_DIE_RUNNING();
        else
            m_deathAct = DeathActBySide(true);
    }
    DoAct(m_deathAct);
}

void CDeerCharacter::UpdatePoseBegin(float dt)
{
    // A body without health is no longer leaned to the slope.
    if (GetHealth() <= 0.0f)
        return;
    static const std::vector<const char*> kLimbs = {"LeftShoulder", "RightShoulder", "LeftUpLeg",
                                                    "RightUpLeg"};
    const CAnimalType* type = GetAnimalType();
    LeanToTerrain(dt, PitchFromRays(kLeanRayLength), LeanRate(true), kLimbs,
                  type && type->invertedTerrainAlignment);
}

void CDeerCharacter::OnHitReaction(const CVector3f& direction, const std::string& body,
                                   const std::string& part)
{
    if (IsSleeping() || IsLying())
        return;
    // A direction against the matrix's first row gives a negative product and picks the RIGHT
    // acts; 0 or more picks the LEFT ones.
    const bool fromLeft = CVector3f::Dot(direction, GetWorldMatrix().GetRow(0)) < 0.0f;
    if (part == "Head" || part == "Neck")
        DoAct(fromLeft ? ACT_HIT_HEAD_RIGHT() : ACT_HIT_HEAD_LEFT());
    else if (IsDeerHipBody(body))
        DoAct(fromLeft ? ACT_HIT_HIP_RIGHT() : ACT_HIT_HIP_LEFT());
    else
        DoAct(fromLeft ? ACT_HIT_SPINE2_RIGHT() : ACT_HIT_SPINE2_LEFT());
}

bool CDeerCharacter::Update(float dt)
{
    UpdateVisibility(dt);
    return true;
}
