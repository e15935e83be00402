/*
 * Registers and removes the game's animation state classes by walking one table of function
 * pointers. Both passes use the same table in the same order, so a class added to it is covered by
 * both.
 */
#include "Game/Character/States/AnimationStateTypes.h"

#include "Game/Animation/States/RuleState.h"
#include "Game/Character/States/BlendStates.h"
#include "Game/Character/States/FallStates.h"
#include "Game/Character/States/NavigationStates.h"

namespace NAnimationSystem
{
namespace
{
struct SStateType
{
    void (*registerType)();
    bool (*unregisterType)();
};

// The class must have static RegisterType and UnregisterType functions with these exact
// signatures, or the table does not compile.
template <class TState> constexpr SStateType StateType()
{
    return {&TState::RegisterType, &TState::UnregisterType};
}

// Built at compile time, so the table is ready before any start-up code runs.
constexpr SStateType kStateTypes[] = {
    StateType<CRuleState>(),
    StateType<CBasicNavigationState>(),
    StateType<CFPSNavigationState>(),
    StateType<CAIBasicNavigationState>(),
    StateType<CAimNavigationState>(),
    StateType<CStrafeRotationState>(),
    StateType<CBasicNavigationWieldState>(),
    StateType<CQuadrupedNavigationState>(),
    StateType<CLandBirdNavigationState>(),
    StateType<CLandBirdFlyingNavigationState>(),
    StateType<CStartBlendState>(),
    StateType<CStopBlendState>(),
    StateType<CTurnBlendState>(),
    StateType<CRotateBlendState>(),
    StateType<CLoopState>(),
    StateType<CSetStartTimeState>(),
    StateType<CContinueVelocityState>(),
    StateType<CVelocityTimeVariableState>(),
    StateType<CPoseMatchingState>(),
    StateType<CJumpControllerState>(),
    StateType<CVelocityControlledState>(),
    StateType<CFallState>(),
    StateType<CJumpToFallTransitionState>(),
    StateType<CQuadrupedWoundedState>(),
    StateType<CReloadState>(),
    StateType<CWeaponReloadState>(),
};
} // namespace

void RegisterAnimationStateTypes()
{
    for (const SStateType& type : kStateTypes)
        type.registerType();
}

bool UnregisterAnimationStateTypes()
{
    bool all = true;
    // The call stands left of && so that it is made even after a failure; the other way round, the
    // first false would skip all later classes.
    for (const SStateType& type : kStateTypes)
        all = type.unregisterType() && all;
    return all;
}
} // namespace NAnimationSystem
