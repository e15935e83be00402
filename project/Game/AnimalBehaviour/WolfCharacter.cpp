/*
 * Ties the wolf to its animation states: the queries compare the current state with fixed state
 * names, while Call and UpdateDead request acts. The two per-frame updates lean the living body to
 * the terrain and refresh its visibility.
 */
#include "Game/AnimalBehaviour/WolfCharacter.h"

#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"

using namespace NAnimalAIKeys;

bool CWolfCharacter::IsStandingIdle(bool ignoreBlend) const
{
    return InState(S_STD_IDLE()) && (ignoreBlend || IsBaseBlendFinished());
}

bool CWolfCharacter::IsLookingAt() const { return InState(S_LOOK_AT()); }

bool CWolfCharacter::IsRunning() const { return NSpeciesStates::IsQuadrupedRunning(GetBaseLayerState()); }

bool CWolfCharacter::CanCall() const
{
    // CanDoAct needs a non-const object, so the cast lets this const query ask it.
    return const_cast<CWolfCharacter*>(this)->CanDoAct(GetLayerCount(), ACT_CALL());
}

void CWolfCharacter::Call() { DoAct(ACT_CALL()); }

void CWolfCharacter::UpdateDead(float)
{
    // Chosen afresh every frame until a death state takes over.
    DoAct(IsRunningForDeath() ? ACT_DIE_RUNNING() : DeathActBySide(true));
}

void CWolfCharacter::UpdatePoseBegin(float dt)
{
    // Without health the lean is no longer updated.
    if (GetHealth() <= 0.0f)
        return;
    static const std::vector<const char*> kLimbs = {"LeftShoulder", "RightShoulder", "LeftUpLeg",
                                                    "RightUpLeg"};
    LeanToTerrain(dt, PitchFromRays(kLeanRayLength), LeanRate(true), kLimbs, false);
}

bool CWolfCharacter::Update(float dt)
{
    UpdateVisibility(dt);
    return true;
}
